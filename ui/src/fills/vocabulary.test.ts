import { describe, expect, it } from 'vitest';
import { builtInRamps, oneBitPatterns } from './vocabulary';

describe('the fill vocabularies', () => {
  it('has 26 one-bit patterns of "#" and ".", the fourteenth "Diagonal" and one backslash', () => {
    expect(oneBitPatterns).toHaveLength(26);
    expect(oneBitPatterns[13].name).toBe('Diagonal \u005c');
    expect(oneBitPatterns[13].name).toHaveLength(10);
    expect(new Set(oneBitPatterns.map((p) => p.name)).size).toBe(26);
    for (const p of oneBitPatterns) for (const row of p.rows) expect(row).toMatch(/^[#.]+$/);
    expect(oneBitPatterns.find((p) => p.name === '6%')?.rows.join('/')).toBe(
      '#......./......../......../......../....#.../......../......../........',
    );
  });

  it('lists the automatic ramp first, then the built-in ramps of colours 0-15', () => {
    expect(builtInRamps[0]).toEqual({ name: 'Primary → secondary (auto)', colors: null });
    expect(builtInRamps.map((r) => r.name).slice(-3)).toEqual(['Rainbow', 'Night', 'Neon']);
    expect(builtInRamps).toHaveLength(16);
    for (const r of builtInRamps.slice(1)) for (const c of r.colors ?? []) expect(c >= 0 && c <= 15).toBe(true);
  });
});
