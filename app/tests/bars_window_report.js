// Run in the main window's page by vardello-pagescript for window_bars_test.sh, after
// ui/tests/harness/options_bar_fit.js. Once the first picture is shown, the keys F9 and F8 (taken
// here, not by the application) run a step each and report everything so far:
//   F9        every offered tool in every format at the window's width (a sweep, in `sweeps`),
//   F8 first  the toolbar of a sprite format (the Sprites tool) with the Pencil in hand,
//   F8 again  the toolbar of ECM (the Snap tool),
//   F8 third  the docked preview's header (F3 opens it first) and the panels' carets;
// with the icons' boxes in CSS pixels and the device pixel ratio.
(() => {
  if (new URLSearchParams(location.search).has('preview')) return;
  // No automatic refine after each format's render: the sweep needs only the picture.
  localStorage.setItem('vardello.autoRefine', '0');
  const report = { ready: false, steps: 0, busy: false, sweeps: [], icons: {}, dpr: window.devicePixelRatio, error: null };
  const send = () =>
    fetch('/call', { method: 'POST', headers: { 'x-cmd': 'script_report', 'x-args': '%7B%7D' }, body: JSON.stringify(report) });
  const steps = ['icons:koalaspr', 'icons:ecm', 'icons:preview'];
  let iconStep = 0;

  async function step(kind) {
    const fit = globalThis.__optionsBarFit;
    report.busy = true;
    await send();
    try {
      if (kind === 'sweep') report.sweeps.push(await fit.sweep());
      else {
        const name = steps[iconStep++];
        const format = name.slice('icons:'.length);
        if (format === 'koalaspr' || format === 'ecm') {
          await fit.setFormat(format);
          await fit.chooseTool('pencil');
        }
        await fit.steady();
        report.icons[name] = fit.iconBoxes();
      }
    } catch (e) {
      report.error = String(e);
    }
    report.steps += 1;
    report.busy = false;
    await send();
  }

  window.addEventListener(
    'keydown',
    (e) => {
      if (e.key !== 'F9' && e.key !== 'F8') return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (!report.ready || report.busy) return;
      void step(e.key === 'F9' ? 'sweep' : 'icons');
    },
    true,
  );

  const boot = setInterval(() => {
    if (globalThis.__vardello?.getState().pic == null || !globalThis.__optionsBarFit) return;
    clearInterval(boot);
    report.ready = true;
    void send();
  }, 100);
})();
