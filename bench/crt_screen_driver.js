// The CRT view's redraws as a person sees them, run inside the application's page (Chromium
// through crt_screen.mjs, WebKitGTK through vardello-shell-bench --crt): the view at its own size
// (or the canvas size given). For PAL (one frame, crawl still) `steps` Beam steps through
// the CRT settings, as the Tube panel makes them, each timed from the change to the animation frame
// after the one in which the tube was drawn (the drawing has been painted by then); the epoch times
// of the change and of the drawing go with it, for the window's own clock of the screen. Then the
// 6567R8's two composite frames with the crawl "animated" for `crawlMs`: the times of the tube's
// redraws and the frame rate of the parity they follow. Needs a picture opened. Defines one global
// function and nothing else.

globalThis.vardelloCrtScreenBench = async function vardelloCrtScreenBench({ steps = 30, crawlMs = 3000, width = 0, height = 0 } = {}) {
  const store = globalThis.__vardello;
  const crt = globalThis.__vardelloCrt;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const epoch = () => performance.timeOrigin + performance.now();
  const until = async (f, what) => {
    const t0 = performance.now();
    while (!f()) {
      if (performance.now() - t0 > 120000) throw new Error(`timed out waiting for ${what}`);
      await sleep(5);
    }
  };
  crt.settings.set({ vic: '6569', connection: 'composite', crawl: 'still', beam: 0.55 });
  store.set({ view: 'crt' });
  await until(() => crt.view.current, 'the CRT view');
  if (width > 0 && height > 0) {
    const ratio = devicePixelRatio || 1;
    const el = document.querySelector('.crt-view');
    el.style.cssText = `right: auto; bottom: auto; width: ${width / ratio}px; height: ${height / ratio}px`;
    await until(() => crt.view.current.canvas.width === width && crt.view.current.canvas.height === height, `a ${width} × ${height} canvas`);
  }
  const view = crt.view.current;
  await until(() => view.level !== null && view.info?.vic === '6569', 'the PAL signal drawn');
  await sleep(500);

  // Each drawing's epoch time, as the view makes it.
  const drawings = [];
  const draw = view.draw.bind(view);
  view.draw = () => {
    draw();
    drawings.push(epoch());
  };

  const rows = [];
  for (let i = 0; i < steps; i++) {
    await frame();
    await sleep(30);
    const n = drawings.length;
    const t0 = performance.now();
    const at = epoch();
    crt.settings.set({ beam: i % 2 ? 0.55 : 0.6 });
    while (drawings.length === n) {
      if (performance.now() - t0 > 30000) throw new Error('a Beam step was never drawn');
      await frame();
    }
    // This frame's callbacks ran after the view's drawing; the next one starts once it is painted.
    await frame();
    rows.push({ total: performance.now() - t0, at, drawn: drawings[n] });
  }

  // The crawl on a two-frame signal.
  crt.settings.set({ vic: '6567r8', connection: 'composite', crawl: 'still' });
  await until(() => view.info?.vic === '6567r8' && view.renderer.frames === 2, 'the NTSC signal');
  await sleep(300);
  crt.settings.set({ crawl: 'animated' });
  await sleep(300);
  const start = drawings.length;
  await sleep(crawlMs);
  const crawl = drawings.slice(start);
  crt.settings.set({ crawl: 'still', vic: '6569', beam: 0.55 });
  view.draw = draw;

  const gl = view.canvas.getContext('webgl2');
  const debug = gl.getExtension('WEBGL_debug_renderer_info');
  return {
    canvas: [view.canvas.width, view.canvas.height],
    renderer: debug ? gl.getParameter(debug.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER),
    preserved: gl.getContextAttributes().preserveDrawingBuffer,
    rows,
    crawl: { times: crawl, ms: crawlMs, frameHz: view.info.frameHz },
  };
};
