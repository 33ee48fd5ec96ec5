import { describe, expect, it } from 'vitest';
import { leadingNumber, sliderChanged } from './controls';
import { swatchTooltip } from './PalettePanel';

describe('a slider', () => {
  it.each([
    ['1.00×', 1],
    ['-0.25', -0.25],
    [' 45°', 45],
    ['12 px', 12],
    ['.5', 0.5],
    ['×2', null],
    ['', null],
    ['abc', null],
  ])('reads the value box text %j as %j', (text, value) => {
    expect(leadingNumber(text)).toBe(value);
  });

  it.each([
    [0, 0, false],
    [0.000009, 0, false],
    [0.00002, 0, true],
    [64, 64, false],
    [64.0005, 64, false],
    [64.001, 64, true],
  ])('value %d against default %d is marked changed: %s', (value, def, changed) => {
    expect(sliderChanged(value, def)).toBe(changed);
  });
});

describe('a paint palette swatch', () => {
  it.each([
    [0, 'black', 1234, '0 black · 1,234 pixels\nClick: primary · right-click: secondary'],
    [7, 'yellow', 0, '7 yellow\nClick: primary · right-click: secondary'],
    [3, 'cyan', undefined, '3 cyan\nClick: primary · right-click: secondary'],
  ])('tooltip of colour %d', (index, name, used, tooltip) => {
    expect(swatchTooltip(index, name, used)).toBe(tooltip);
  });
});
