// Run in the main window's page by vardello-pagescript for window_crt_test.sh: once the CRT view has
// drawn its signal and its size has settled, it draws again and reads its pixels at 50 points,
// works out the same pixels with crt_math's reference tube (the page's own, on the signal it
// shows), and reports both with where the canvas sits and the WebGL renderer's name.
(async () => {
  if (new URLSearchParams(location.search).has('preview')) return;
  const report = (r) =>
    fetch('/call', { method: 'POST', headers: { 'x-cmd': 'script_report', 'x-args': '%7B%7D' }, body: JSON.stringify(r) });
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  try {
    const started = performance.now();
    const drawn = () => globalThis.__vardelloCrt?.view.current?.level != null;
    while (!drawn()) {
      if (performance.now() - started > 240_000) throw new Error('the CRT view never drew');
      await sleep(100);
    }
    // The canvas keeps its size for a second.
    let size = '';
    for (let same = 0; same < 10; ) {
      const c = globalThis.__vardelloCrt.view.current;
      const now = `${c.canvas.width}x${c.canvas.height}`;
      same = now === size ? same + 1 : 0;
      size = now;
      await sleep(100);
    }
    const view = globalThis.__vardelloCrt.view.current;
    const { reference, options, canvas } = view.reference();
    const [w, h] = canvas;
    let seed = 11;
    const next = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    const points = Array.from({ length: 50 }, () => [Math.floor(next() * w), Math.floor(next() * h)]);
    const got = view.drawAndRead(points);
    const want = points.map(([x, y]) => reference.pixel(w, h, x, y, options).map((v) => Math.round(v * 100) / 100));
    const gl = view.canvas.getContext('webgl2');
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    const rect = view.canvas.getBoundingClientRect();
    await report({
      points,
      got,
      want,
      canvas,
      rect: [rect.left, rect.top, rect.width, rect.height],
      ratio: devicePixelRatio,
      renderer: info ? gl.getParameter(info.UNMASKED_RENDERER_WEBGL) : gl.getParameter(gl.RENDERER),
      eightBit: view.renderer.eightBit,
      info: document.querySelector('.crt-info')?.textContent ?? '',
    });
  } catch (e) {
    await report({ error: String(e) });
  }
})();
