// The CRT view's measurements, run inside the application's page (Chromium through crt_view.mjs,
// WebKitGTK through vardello-pagescript): the view at 1440 × 900 canvas pixels, for PAL and for
// the 6567R8's two composite frames, a new signal end to end (from the settings change, its 60 ms
// wait included, to the drawn tube) and tube redraws (zoom, pan, a tube setting, the crawl's other
// frame), each timed from the change to the end of the GPU's work. Needs a picture opened.
// Defines one global function and nothing else.

globalThis.vardelloCrtBench = async function vardelloCrtBench(runs) {
  const store = globalThis.__vardello;
  const crt = globalThis.__vardelloCrt;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const until = async (f, what) => {
    const t0 = performance.now();
    while (!f()) {
      if (performance.now() - t0 > 120000) throw new Error(`timed out waiting for ${what}`);
      await sleep(2);
    }
  };
  const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  store.set({ view: 'crt' });
  await until(() => crt.view.current, 'the CRT view');
  const ratio = devicePixelRatio || 1;
  const el = document.querySelector('.crt-view');
  el.style.cssText = `right: auto; bottom: auto; width: ${1440 / ratio}px; height: ${900 / ratio}px`;
  await until(() => crt.view.current.canvas.width === 1440 && crt.view.current.canvas.height === 900, 'a 1440 × 900 canvas');
  const view = crt.view.current;
  crt.settings.set({ crawl: 'still' });
  await until(() => view.level !== null, 'the first signal drawn');
  await sleep(500);
  const results = [];
  for (const vic of ['6569', '6567r8']) {
    const signal = [];
    for (let i = 0; i < Math.max(3, Math.ceil(runs / 3)); i++) {
      const before = view.values;
      const t0 = performance.now();
      // A new signal: the chip for the first, then a Color change each time.
      crt.settings.set(i === 0 ? { vic, connection: 'composite', saturation: 1.02 } : { saturation: 1 + (i % 2) * 0.01 });
      await until(() => view.values !== before && view.level !== null, 'the new signal drawn');
      view.renderer.readPixels([[0, 0]]);
      signal.push({ total: performance.now() - t0, ms: view.info.ms });
      await sleep(50);
    }
    const fitted = { ...view.view };
    const redraws = {};
    const time = async (name, change) => {
      const t = [];
      for (let i = 0; i < runs; i++) {
        await frame();
        // A drawing the view scheduled itself (a zoom or a setting asks for one) has run in this
        // frame: it is finished before the clock starts, so it isn't counted with the one timed.
        view.renderer.readPixels([[0, 0]]);
        const t0 = performance.now();
        change(i);
        view.draw();
        view.renderer.readPixels([[0, 0]]);
        t.push(performance.now() - t0);
      }
      redraws[name] = median(t);
    };
    await time('zoom', (i) => {
      view.view = { ...fitted };
      view.zoomBy(0.5 + 0.01 * i, 0.4, 0.6);
    });
    await time('pan', (i) => {
      view.view = { ...view.view, x: view.view.x + (i % 2 ? 3 : -3), y: view.view.y + 1 };
    });
    await time('tube', (i) => crt.settings.set({ beam: 0.55 + (i % 2) * 0.05 }));
    if (view.renderer.frames >= 2) {
      crt.settings.set({ crawl: 'animated' });
      await time('crawl', (i) => {
        view.clock = () => (i % 2) * (1000 / view.info.frameHz) + 1;
      });
      view.clock = () => performance.now();
      crt.settings.set({ crawl: 'still' });
    }
    view.fit();
    results.push({ vic, frames: view.renderer.frames, signal, redraws });
  }
  const gl = view.canvas.getContext('webgl2');
  const debug = gl.getExtension('WEBGL_debug_renderer_info');
  return {
    renderer: debug ? gl.getParameter(debug.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER),
    version: gl.getParameter(gl.VERSION),
    eightBit: view.renderer.eightBit,
    results,
  };
};
