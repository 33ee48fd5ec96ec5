// Run in both windows' pages by vardello-pagescript for window_crt_test.sh. It never draws: it
// watches the tubes the page shows (the CRT view and the preview's CRT TV), and once a tube has
// drawn and stayed as it is (no drawing, the same canvas) for a second, it works out the tube's
// pixels at 50 points of its canvas that nothing covers with crt_math's reference (the page's own,
// on the signal shown and the settings of the last drawing) and reports them with where the canvas
// sits in the page; the test compares them with the screen. Every drawing is counted at once in
// `counts`, so the test can tell that none came between a report and its screenshot. The preview
// window hands its part to the main window through local storage; the main window writes the report.
// At the start the preview opens as a CRT TV and the Tube panel is the CRT view's only open panel,
// so its Beam value shows near the top (`beam`: where it is).
(() => {
  const inPreview = new URLSearchParams(location.search).get('preview') === '1';
  const shared = 'crtcheck.preview';
  if (!inPreview) {
    localStorage.setItem('vardello.preview', JSON.stringify({ mode: 'crt', v: 2 }));
    localStorage.setItem('vardello.panel.Screen', '0');
    localStorage.setItem('vardello.panel.Signal', '0');
    localStorage.setItem('vardello.panel.Tube', '1');
    localStorage.removeItem(shared);
  }
  const post = (r) =>
    fetch('/call', { method: 'POST', headers: { 'x-cmd': 'script_report', 'x-args': '%7B%7D' }, body: JSON.stringify(r) });
  const quietMs = 1000;

  // The tubes of this page: [name, canvas, drawings so far, reference()].
  const tubes = () => {
    const out = [];
    const crt = globalThis.__vardelloCrt?.view.current;
    if (crt?.renderer) out.push(['crt', crt.canvas, crt.renderer.passes.tube + crt.renderer.passes.copy, () => crt.reference()]);
    const tube = globalThis.__vardelloPreviewTube?.current;
    if (tube?.renderer) out.push([inPreview ? 'popout' : 'docked', tube.canvas, tube.renderer.passes.tube + tube.renderer.passes.copy, () => tube.reference()]);
    return out;
  };

  // 50 points of the canvas (device pixels) where the canvas itself is what the page shows, 32 px
  // clear of anything over it (a panel's shadow falls outside its box).
  const clear = (canvas, rect, cx, cy) =>
    [[0, 0], [-32, 0], [32, 0], [0, -32], [0, 32], [-32, -32], [32, -32], [-32, 32], [32, 32]].every(([dx, dy]) => {
      const [x, y] = [cx + dx, cy + dy];
      const inside = x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
      return (!inside && (dx !== 0 || dy !== 0)) || document.elementFromPoint(x, y) === canvas;
    });
  const pointsOn = (canvas) => {
    const rect = canvas.getBoundingClientRect();
    const [w, h] = [canvas.width, canvas.height];
    let seed = 11;
    const next = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    const points = [];
    for (let tries = 0; points.length < 50 && tries < 5000; tries++) {
      const [x, y] = [Math.floor(next() * w), Math.floor(next() * h)];
      const cx = rect.left + ((x + 0.5) * rect.width) / w;
      const cy = rect.top + ((y + 0.5) * rect.height) / h;
      if (clear(canvas, rect, cx, cy)) points.push([x, y]);
    }
    return points;
  };

  const entryOf = (canvas, drawn, reference) => {
    const r = reference();
    if (!r) return null;
    const [w, h] = r.canvas;
    const points = pointsOn(canvas);
    const want = points.map(([x, y]) => r.reference.pixel(w, h, x, y, r.options).map((v) => Math.round(v * 100) / 100));
    const rect = canvas.getBoundingClientRect();
    return { drawn, canvas: r.canvas, rect: [rect.left, rect.top, rect.width, rect.height], ratio: devicePixelRatio, beam: r.options.beam, points, want };
  };

  const report = { counts: {}, tubes: {} };
  let fromPreview = { counts: {}, tubes: {} };
  const send = () =>
    post({ counts: { ...report.counts, ...fromPreview.counts }, tubes: { ...report.tubes, ...fromPreview.tubes }, beam: report.beam ?? null });
  const publish = () => {
    if (inPreview) localStorage.setItem(shared, JSON.stringify(report));
    else void send();
  };
  if (!inPreview)
    window.addEventListener('storage', (e) => {
      if (e.key !== shared || !e.newValue) return;
      fromPreview = JSON.parse(e.newValue);
      void send();
    });

  // Per tube: what it was at the last look, since when, and what was reported.
  const seen = new Map();
  setInterval(() => {
    let changed = false;
    const names = new Set();
    for (const [name, canvas, drawn, reference] of tubes()) {
      names.add(name);
      const key = `${drawn}:${canvas.width}x${canvas.height}`;
      let s = seen.get(name);
      if (!s || s.canvas !== canvas || s.key !== key) {
        s = { canvas, key, since: performance.now(), reported: s?.canvas === canvas ? s.reported : '' };
        seen.set(name, s);
      }
      if (report.counts[name] !== drawn) {
        report.counts[name] = drawn;
        changed = true;
      }
      if (drawn > 0 && s.reported !== key && performance.now() - s.since >= quietMs) {
        try {
          const entry = entryOf(canvas, drawn, reference);
          if (entry) {
            report.tubes[name] = entry;
            s.reported = key;
            changed = true;
          }
        } catch (e) {
          report.tubes[name] = { error: String(e) };
          changed = true;
        }
      }
    }
    for (const name of Object.keys(report.counts))
      if (!names.has(name)) {
        delete report.counts[name];
        delete report.tubes[name];
        seen.delete(name);
        changed = true;
      }
    if (!inPreview) {
      const field = document.querySelector('input[aria-label="Beam value"]');
      const box = field?.getBoundingClientRect();
      const beam = box && box.width > 0 ? [box.left + box.width / 2, box.top + box.height / 2] : null;
      if (JSON.stringify(beam) !== JSON.stringify(report.beam ?? null)) {
        report.beam = beam;
        changed = true;
      }
    }
    if (changed) publish();
  }, 100);
})();
