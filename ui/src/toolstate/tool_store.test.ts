import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  createToolStore,
  defaultToolOptions,
  loadToolOptions,
  persistedOptionKeys,
  toolSwitchHooks,
  toolsKey,
} from './tool_store';
import { memoryStorage } from '../testing/memory_storage';
import { emptyTile } from '../fills/tile';

describe('loading the tool options', () => {
  it.each([
    ['nothing stored', null, {}],
    ['unreadable JSON', '{"brush": 4', {}],
    ['not an object', '[1, 2]', {}],
    ['a stored pencilMode of "spray" starts as "draw"', '{"pencilMode":"spray","brush":7}', { brush: 7 }],
    ['unknown keys are dropped', '{"nonsense":1,"shape":"ellipse"}', { shape: 'ellipse' }],
    ['a broken owner falls back whole', '{"brush":9,"fills":{"fill":3}}', {}],
  ] as const)('%s', (_name, text, changed) => {
    const got = loadToolOptions(text);
    expect(got).toEqual({ ...defaultToolOptions(), ...changed });
  });

  it('overlays the text and image options, merging the scales', () => {
    const got = loadToolOptions(JSON.stringify({ text: { size: 24, scales: { 'builtin:8x8': 3, 'My:font': 2 } }, image: { w: 10 } }));
    expect(got.text).toEqual({
      ...defaultToolOptions().text,
      size: 24,
      scales: { 'builtin:3x5': 2, 'builtin:8x8': 3, 'My:font': 2 },
    });
    expect(got.image).toEqual({ ...defaultToolOptions().image, w: 10 });
  });

  it('keeps what a user stored in the fills, pattern and generated settings overlaid', () => {
    const tile = { name: 'brick', w: 2, h: 1, pix: '0a', scale: 1 };
    const stored = {
      fills: {
        fill: {
          kind: 'tile',
          tile,
          pattern: { rows: ['#..'], scale: 2 },
          gen: { id: 'truchet', sets: { truchet: { scale: 4 } } },
          stray: 1,
        },
        elsewhere: { kind: 'solid' },
      },
    };
    const got = loadToolOptions(JSON.stringify(stored));
    const defaults = defaultToolOptions();
    expect(got.fills.fill).toEqual({
      ...defaults.fills.fill,
      kind: 'tile',
      tile: { ...emptyTile(), ...tile },
      pattern: { ...defaults.fills.fill.pattern, rows: ['#..'], scale: 2 },
      gen: { ...defaults.fills.fill.gen, id: 'truchet', sets: { truchet: { scale: 4 } } },
    });
    expect(got.fills.gradient).toEqual(defaults.fills.gradient);
    expect(got.fills.gradient).toMatchObject({ kind: 'linear', rampColors: true });
    expect(got.fills.pencil.kind).toBe('pattern');
    expect(Object.keys(got.fills)).toEqual(['fill', 'gradient', 'shapes', 'text', 'image', 'pencil']);
  });

  it('loads a stored tile that fails its check as the empty tile, the rest of that style kept', () => {
    const stored = { fills: { pencil: { kind: 'tile', level: 0.25, tile: { name: 'x', w: 2, h: 1, pix: '0g' } } } };
    const got = loadToolOptions(JSON.stringify(stored));
    expect(got.fills.pencil).toEqual({ ...defaultToolOptions().fills.pencil, kind: 'tile', level: 0.25, tile: emptyTile() });
  });
});

describe('the tool store', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    toolSwitchHooks.refuse = () => null;
    toolSwitchHooks.beforeSwitch = () => undefined;
    toolSwitchHooks.say = () => undefined;
  });

  it('writes once, 300 ms after the last of ten quick changes, the persisted keys in order', () => {
    const storage = memoryStorage();
    const tools = createToolStore(storage);
    for (let i = 1; i <= 10; i++) {
      tools.setOptions({ brush: i });
      vi.advanceTimersByTime(299);
    }
    expect(storage.writes).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(storage.writes).toHaveLength(1);
    const [key, text] = storage.writes[0];
    expect(key).toBe(toolsKey);
    const written = JSON.parse(text) as Record<string, unknown>;
    expect(Object.keys(written)).toEqual(persistedOptionKeys);
    expect(written.brush).toBe(10);
    // The tool, the selection, the clipboard and the sprites' hiding are never stored.
    expect(text).not.toMatch(/"tool"|"sel"|"clip"|spritesHidden|selVersion/);
  });

  it('writes the stored fills back as they loaded', () => {
    const stored = { fills: { pencil: { kind: 'dither', level: 0.75, dither: 'blue' } } };
    const storage = memoryStorage({ [toolsKey]: JSON.stringify(stored) });
    const tools = createToolStore(storage);
    tools.setOptions({ brush: 2 });
    vi.advanceTimersByTime(300);
    const written = JSON.parse(storage.writes[0][1]) as { fills: Record<string, Record<string, unknown>> };
    expect(written.fills.pencil).toEqual(JSON.parse(JSON.stringify(loadToolOptions(JSON.stringify(stored)).fills.pencil)));
    expect(written.fills.pencil).toMatchObject(stored.fills.pencil);
  });

  it('setTool asks the hooks, and the current tool neither calls them nor notifies', () => {
    const tools = createToolStore(memoryStorage());
    const seen: string[] = [];
    toolSwitchHooks.refuse = (id) => (id === 'text' ? 'The Text tool needs a bitmap format.' : null);
    toolSwitchHooks.beforeSwitch = (from, to) => void seen.push(`${from}>${to}`);
    toolSwitchHooks.say = (text) => void seen.push(text);
    let notified = 0;
    tools.subscribe(() => void (notified += 1));
    tools.setTool('pencil');
    expect([seen, notified]).toEqual([[], 0]);
    tools.setTool('text');
    expect(tools.getState().tool).toBe('pencil');
    tools.setTool('fill');
    expect(tools.getState().tool).toBe('fill');
    expect(seen).toEqual(['The Text tool needs a bitmap format.', 'pencil>fill']);
  });

  it('merges fills and selections, raising the selection version', () => {
    const tools = createToolStore(memoryStorage());
    tools.setFill('shapes', { kind: 'dither', level: 0.25 });
    expect(tools.fillOf('shapes')).toMatchObject({ kind: 'dither', level: 0.25, dither: 'bayer4' });
    tools.setSel({ mask: 'm' });
    tools.setSel({ float: 'f' });
    expect(tools.getState().sel).toEqual({ mask: 'm', float: 'f' });
    expect(tools.getState().selVersion).toBe(2);
  });
});

