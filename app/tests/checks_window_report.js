// Run in the main window's page by vardello-pagescript for window_checks_test.sh: reports, whenever
// it changes, the brightness view, the toast's text, the last history step, the device-pixel ratio
// and where the Edit menu's "Clean up strays" row sits while the menu is open.
(() => {
  if (new URLSearchParams(location.search).has('preview')) return;
  let last = '';
  const tick = () => {
    const s = globalThis.__vardello?.getState();
    const views = globalThis.__vardelloViews?.getState();
    const row = document.querySelector('[data-action="cleanStrays"]');
    const r = row?.getBoundingClientRect();
    const done = (s?.doc?.history ?? []).filter((h) => h.done);
    const report = {
      ready: s?.pic != null && !s?.busy,
      luma: views?.luma,
      toast: document.querySelector('.toast .toast-text')?.textContent ?? null,
      last: done.length ? done[done.length - 1].label : null,
      cleanRow: r ? [r.left, r.top, r.width, r.height].map(Math.round) : null,
      cleanOn: row ? row.getAttribute('aria-disabled') !== 'true' : null,
      dpr: window.devicePixelRatio,
    };
    const text = JSON.stringify(report);
    if (text !== last) {
      last = text;
      void fetch('/call', { method: 'POST', headers: { 'x-cmd': 'script_report', 'x-args': '%7B%7D' }, body: text });
    }
  };
  setInterval(tick, 100);
})();
