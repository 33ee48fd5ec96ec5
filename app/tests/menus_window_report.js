// Run in the main window's page by vardello-pagescript for window_menus_test.sh: reports, whenever
// it changes, the view, zoom, grid and side panels, the open dialogs with where their headings sit,
// the menu bar brand's colour, and every key press the page was handed (as key, code and
// modifiers), so the test can tell what WebKitGTK delivered and what it did.
(() => {
  if (new URLSearchParams(location.search).has('preview')) return;
  const keys = [];
  window.addEventListener(
    'keydown',
    (e) => keys.push(`${e.ctrlKey ? 'Ctrl+' : ''}${e.altKey ? 'Alt+' : ''}${e.shiftKey ? 'Shift+' : ''}${e.key}|${e.code}`),
    true,
  );
  let last = '';
  const tick = () => {
    const s = globalThis.__vardello?.getState();
    const views = globalThis.__vardelloViews?.getState();
    const dialogs = [...document.querySelectorAll('.modal[aria-label]')].map((m) => {
      const r = (m.querySelector('h2') ?? m).getBoundingClientRect();
      return { label: m.getAttribute('aria-label'), heading: [r.left, r.top, r.width, r.height].map(Math.round) };
    });
    const status = document.querySelector('.statusbar')?.getBoundingClientRect();
    const report = {
      ready: s?.pic != null,
      view: s?.view,
      zoom: s?.zoom,
      fit: s?.fit,
      grid: s?.grid,
      sidePanels: views?.sidePanels,
      message: document.querySelector('.statusbar .message')?.textContent ?? null,
      status: status ? [status.left, status.top, status.width, status.height].map(Math.round) : null,
      dpr: window.devicePixelRatio,
      brand: (() => {
        const brand = document.querySelector('.menubar .brand');
        return brand ? getComputedStyle(brand).color : null;
      })(),
      dialogs,
      keys,
    };
    const text = JSON.stringify(report);
    if (text !== last) {
      last = text;
      void fetch('/call', { method: 'POST', headers: { 'x-cmd': 'script_report', 'x-args': '%7B%7D' }, body: text });
    }
  };
  setInterval(tick, 100);
})();
