// The CRT renderer in Chromium (WebGL 2 on SwiftShader), on half-float targets and with both float
// colour-buffer extensions hidden (8-bit targets): synthetic signals drawn at 1440 × 900 match
// crt_math's reference tube at 50 points, fitted and zoomed; a white field is white; the frames of
// a two-frame signal and the copies of its frames kept for the crawl; which changes make the light
// again; a lost and restored context; the renderer's refusals.

import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { CrtReference, fittedView, zoomView, type CrtRect, type TubeOptions } from '../../src/views/crt_math';
import { barsSignal, palInfo, ntscInfo, redBlueSignal } from '../../src/testing/crt_signals';
import { openTestPage, startSession, type Session } from '../harness/session';

const session: Session = await startSession();
const W = 1440;
const H = 900;

afterAll(async () => {
  expect(await session.close()).toBe(0);
});

// An init script: the page's WebGL has neither float colour-buffer extension.
function hideFloatTargets(): void {
  const proto = WebGL2RenderingContext.prototype;
  const hidden = (name: string) => /^EXT_color_buffer_(half_)?float$/.test(name);
  // eslint-disable-next-line @typescript-eslint/unbound-method -- called with its own context below
  const get = proto.getExtension;
  proto.getExtension = function (this: WebGL2RenderingContext, name: string) {
    return hidden(name) ? null : get.call(this, name);
  } as typeof get;
  // eslint-disable-next-line @typescript-eslint/unbound-method -- called with its own context below
  const list = proto.getSupportedExtensions;
  proto.getSupportedExtensions = function (this: WebGL2RenderingContext) {
    return (list.call(this) ?? []).filter((n: string) => !hidden(n));
  };
}

// 50 points over the canvas from a fixed seed, with a few on the white line.
function points(seed: number, count = 50): [number, number][] {
  let s = seed;
  const next = () => {
    s = (s * 1103515245 + 12345) % 2147483648;
    return s / 2147483648;
  };
  return Array.from({ length: count }, () => [Math.floor(next() * W), Math.floor(next() * H)]);
}

const defaults: TubeOptions = { mask: 'slot', maskStrength: 0.3, maskPitch: 1.15, beam: 0.55, glow: 0.12, gamma: 2.2, overscan: 0, frame: 0 };

describe.each([
  ['half-float targets', false, 2],
  ['8-bit targets (both float extensions hidden)', true, 3],
])('the CRT renderer with %s', (_name, hide, tolerance) => {
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    ({ page, problems } = await openTestPage(session, {
      before: async (p) => {
        await p.setViewportSize({ width: 1500, height: 1000 });
        if (hide) await p.addInitScript(hideFloatTargets);
      },
    }));
    const eightBit = await page.evaluate(
      ([w, h]) => {
        const t = (window as any).__testPage.crt;
        const canvas = document.createElement('canvas');
        canvas.width = w;
        canvas.height = h;
        canvas.style.cssText = 'position: fixed; left: 0; top: 0; z-index: 99';
        document.body.appendChild(canvas);
        const renderer = new t.CrtRenderer(canvas);
        const info = t.signals.palInfo;
        renderer.setSignal(t.signals.barsSignal(info), info.samples, info.lines, info);
        (window as any).__crt = { canvas, renderer };
        return renderer.eightBit;
      },
      [W, H],
    );
    expect(eightBit).toBe(hide);
  });

  afterAll(async () => {
    expect(problems).toEqual([]);
    await page.close();
  });

  const draw = (options: TubeOptions, at: [number, number][]) =>
    page.evaluate(
      ([o, p]) => {
        const { renderer } = (window as any).__crt;
        renderer.render(o);
        return renderer.readPixels(p) as [number, number, number][];
      },
      [options, at] as const,
    );

  function compare(reference: CrtReference, options: TubeOptions, at: [number, number][], got: [number, number, number][]): string[] {
    const wrong: string[] = [];
    at.forEach(([x, y], i) => {
      const want = reference.pixel(W, H, x, y, options);
      if (want.some((v, c) => Math.abs(v - got[i][c]) > tolerance))
        wrong.push(`(${x}, ${y}): ${got[i].join()} for ${want.map((v) => v.toFixed(1)).join()}`);
    });
    return wrong;
  }

  const fitted = fittedView(palInfo, 0, W, H);
  const bars = new CrtReference(barsSignal(palInfo), palInfo, 2.2);
  const bars26 = new CrtReference(barsSignal(palInfo), palInfo, 2.6);

  it.each([
    ['fitted, slot mask', defaults, fitted, 1],
    ['zoomed to 20 lines on the white line, shadow mask, a big beam, gamma 2.6', { ...defaults, mask: 'shadow', beam: 1.2, gamma: 2.6 }, zoomView(fitted, 20 / 288, 0.55, 0.5, fitted), 2],
    ['fitted with 5 % overscan, aperture grille at full strength', { ...defaults, mask: 'aperture', maskStrength: 1, overscan: 0.05 }, fittedView(palInfo, 0.05, W, H), 3],
    ['zoomed to 8 hires pixels, no glow', { ...defaults, glow: 0 }, zoomView(fitted, 8 / fitted.w, 0.3, 0.52, fitted), 4],
  ] as [string, TubeOptions, CrtRect, number][])('draws the bars as the reference does: %s', async (_case, options, view, seed) => {
    const o = { ...options, view };
    const at = points(seed);
    const got = await draw(o, at);
    expect(compare(options.gamma === 2.6 ? bars26 : bars, o, at, got)).toEqual([]);
  });

  it('shows a full-white field white: 254 at the fit, 255 zoomed to 20 lines', async () => {
    const brightest = (view: CrtRect) =>
      page.evaluate(
        ([v, w, h]) => {
          const t = (window as any).__testPage.crt;
          const canvas = document.createElement('canvas');
          canvas.width = w;
          canvas.height = h;
          const r = new t.CrtRenderer(canvas);
          const info = t.signals.palInfo;
          r.setSignal(t.signals.whiteSignal(info), info.samples, info.lines, info);
          r.render({ mask: 'none', maskStrength: 0.3, maskPitch: 1.15, beam: 0.55, glow: 0, gamma: 2.2, overscan: 0, frame: 0, view: v });
          const column = Array.from({ length: h }, (_, y) => [Math.floor(w / 2), y]);
          const best = Math.max(...(r.readPixels(column) as number[][]).flat());
          r.dispose();
          return best;
        },
        [view, W, H] as const,
      );
    expect(Math.abs((await brightest(fitted)) - 254)).toBeLessThanOrEqual(1);
    expect(await brightest(zoomView(fitted, 20 / 288, 0.5, 0.5, fitted))).toBeGreaterThanOrEqual(254);
  });

  it('shows the first of two frames still, both at half averaged, the second at frame 1; each frame drawn alone is kept and shown again by a copy', async () => {
    const info = ntscInfo;
    const reference = new CrtReference(redBlueSignal(info), info, 2.2);
    const view = fittedView(info, 0, W, H);
    const at: [number, number][] = [
      [700, 450],
      [200, 300],
      [1000, 600],
    ];
    // The frames 0, 0.5 and 1, then 0 and 1 again (copies), the blend, a new beam and the old one.
    const steps = [{ frame: 0 }, { frame: 0.5 }, { frame: 1 }, { frame: 0 }, { frame: 1 }, { frame: 0.5 }, { frame: 0, beam: 0.8 }, { frame: 0 }];
    const drawn = await page.evaluate(
      ([v, p, changes]) => {
        const t = (window as any).__testPage.crt;
        const canvas = document.createElement('canvas');
        canvas.width = 1440;
        canvas.height = 900;
        const r = new t.CrtRenderer(canvas);
        const info = t.signals.ntscInfo;
        r.setSignal(t.signals.redBlueSignal(info), info.samples, info.lines, info);
        const o = { mask: 'slot', maskStrength: 0.3, maskPitch: 1.15, beam: 0.55, glow: 0.12, gamma: 2.2, overscan: 0, view: v };
        const out = changes.map((change) => {
          const before = { ...r.passes };
          r.render({ ...o, ...change });
          return { passes: [r.passes.tube - before.tube, r.passes.copy - before.copy], pixels: r.readPixels(p) };
        });
        r.dispose();
        return out as { passes: [number, number]; pixels: [number, number, number][] }[];
      },
      [view, at, steps] as const,
    );
    const frames = drawn.slice(0, 3).map((d) => d.pixels);
    frames.forEach((got, i) => {
      const options = { ...defaults, view, frame: [0, 0.5, 1][i] };
      expect(compare(reference, options, at, got)).toEqual([]);
    });
    expect(frames[0][0][2]).toBe(0);
    expect(frames[2][0][0]).toBe(0);
    expect(frames[1][0][0]).toBeGreaterThan(100);
    expect(frames[1][0][2]).toBeGreaterThan(100);
    expect(drawn.map((d) => d.passes)).toEqual([[1, 0], [1, 0], [1, 0], [0, 1], [0, 1], [1, 0], [1, 0], [1, 0]]);
    expect(drawn[3].pixels).toEqual(frames[0]);
    expect(drawn[4].pixels).toEqual(frames[2]);
    expect(drawn[5].pixels).toEqual(frames[1]);
    expect(drawn[6].pixels).not.toEqual(frames[0]);
    expect(drawn[7].pixels).toEqual(frames[0]);
  });

  it('makes the light again for a new gamma only, and the glow only when it is wanted', async () => {
    const passes = await page.evaluate(() => {
      // A small canvas: only the counts matter here.
      const t = (window as any).__testPage.crt;
      const canvas = document.createElement('canvas');
      canvas.width = 360;
      canvas.height = 225;
      const renderer = new t.CrtRenderer(canvas);
      const info = t.signals.palInfo;
      renderer.setSignal(t.signals.barsSignal(info), info.samples, info.lines, info);
      const o = { mask: 'slot', maskStrength: 0.3, maskPitch: 1.15, beam: 0.55, glow: 0.12, gamma: 2.2, overscan: 0, frame: 0 };
      renderer.render(o);
      const before = { ...renderer.passes };
      for (const change of [{ mask: 'shadow' }, { maskStrength: 0.8 }, { maskPitch: 2 }, { beam: 1.1 }, { glow: 0.4 }, { overscan: 0.1 }, { frame: 1 }, { view: { x: 30, y: 40, w: 20, h: 10 } }])
        renderer.render({ ...o, ...change });
      const tubeOnly = { ...renderer.passes };
      renderer.render({ ...o, gamma: 2.5 });
      const gamma = { ...renderer.passes };
      renderer.render({ ...o, gamma: 2.5, glow: 0 });
      const noGlow = { ...renderer.passes };
      renderer.render({ ...o, gamma: 2.2, glow: 0 });
      renderer.render({ ...o, gamma: 2.2 });
      const last = { ...renderer.passes };
      renderer.dispose();
      return { before, tubeOnly, gamma, noGlow, last };
    });
    expect(passes.tubeOnly.light).toBe(passes.before.light);
    expect(passes.tubeOnly.glow).toBe(passes.before.glow);
    expect(passes.tubeOnly.tube).toBe(passes.before.tube + 8);
    expect(passes.gamma.light).toBe(passes.before.light + 1);
    expect(passes.gamma.glow).toBe(passes.before.glow + 1);
    expect(passes.noGlow.glow).toBe(passes.gamma.glow);
    // Back to 2.2 without glow: light only; then the glow is wanted again and made.
    expect(passes.last.light).toBe(passes.gamma.light + 1);
    expect(passes.last.glow).toBe(passes.gamma.glow + 1);
  });

  it('draws the same pixels after its context is lost and restored', async () => {
    const at = points(9, 20);
    const before = await draw(defaults, at);
    const after = await page.evaluate(async (p) => {
      const { renderer, canvas } = (window as any).__crt;
      const gl = canvas.getContext('webgl2');
      const ext = gl.getExtension('WEBGL_lose_context');
      const event = (name: string) =>
        Promise.race([
          new Promise((resolve) => canvas.addEventListener(name, resolve, { once: true })),
          new Promise((_resolve, reject) => setTimeout(() => reject(new Error(`no ${name} (${document.visibilityState})`)), 5000)),
        ]);
      const lost = event('webglcontextlost');
      ext.loseContext();
      await lost;
      // Restoring is allowed once the lost event's dispatch has ended.
      await new Promise((resolve) => setTimeout(resolve, 0));
      const o = { mask: 'slot', maskStrength: 0.3, maskPitch: 1.15, beam: 0.55, glow: 0.12, gamma: 2.2, overscan: 0, frame: 0 };
      // Drawing while lost does nothing and says nothing.
      const whileLost = renderer.render(o).level;
      const restored = event('webglcontextrestored');
      ext.restoreContext();
      await restored;
      renderer.render(o);
      return { whileLost, pixels: renderer.readPixels(p) };
    }, at);
    expect(after.whileLost).toBeCloseTo(0.9451685806771667 * 0.782, 9);
    expect(after.pixels).toEqual(before);
  });

  it('refuses drawing without a signal and a signal that is no whole number of frames', async () => {
    const texts = await page.evaluate(() => {
      const t = (window as any).__testPage.crt;
      const r = new t.CrtRenderer(document.createElement('canvas'));
      const out: string[] = [];
      const o = { mask: 'none', maskStrength: 0, maskPitch: 1.15, beam: 0.55, glow: 0, gamma: 2.2, overscan: 0, frame: 0 };
      try {
        r.render(o);
      } catch (e) {
        out.push(String((e as Error).message));
      }
      try {
        r.setSignal(new Uint16Array(1_594_081), 1845, 288, t.signals.palInfo);
      } catch (e) {
        out.push(String((e as Error).message));
      }
      r.dispose();
      return out;
    });
    expect(texts).toEqual([
      'no signal yet: setSignal() first',
      "signal: 1,594,081 values isn't a whole number of 1845 x 288 RGB frames",
    ]);
  });
});
