// Run in the main window's page by vardello-pagescript for window_softbrush_test.sh: reports, whenever
// it changes, the picture's size, pixel shape, display aspect and wide-pixel table, the paint
// colours, the tool with its size, Soft and the Pencil's dither, the last history step, the
// device-pixel ratio, and where the shown "Soft" check box and the bar's "More" button sit.
(() => {
  if (new URLSearchParams(location.search).has('preview')) return;
  let last = '';
  const place = (el) => {
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 ? [r.left, r.top, r.width, r.height].map(Math.round) : null;
  };
  const tick = () => {
    const s = globalThis.__vardello?.getState();
    const t = globalThis.__vardelloTools?.getState();
    const done = (s?.doc?.history ?? []).filter((h) => h.done);
    const soft = [...document.querySelectorAll('.soft-choice input[type=checkbox]')].map(place).find((p) => p !== null) ?? null;
    const report = {
      ready: s?.pic != null && !s?.busy,
      w: s?.pic?.w ?? 0,
      h: s?.pic?.h ?? 0,
      px: s?.pic?.px ?? null,
      aspect: s?.doc?.settings.frame.aspect ?? null,
      variant: s?.doc?.settings.dither.wide ?? null,
      primary: s?.primary,
      tool: t?.tool,
      brush: t?.brush,
      soft: t?.soft,
      dither: t?.fills?.pencil?.dither,
      last: done.length ? done[done.length - 1].label : null,
      softBox: soft,
      more: place(document.querySelector('.more-button')),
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
