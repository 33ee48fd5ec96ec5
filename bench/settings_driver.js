// The settings-to-picture sequence, run inside the application's page (Chromium through
// settings_to_picture.mjs, WebKitGTK through vardello-shell-bench): for each format at quality
// fast, `changes` settings changes through `__vardello.updateSettings`, each timed from the call
// (which sends "set_settings") to the picture drawn: the animation frame after the one in which
// the picture view drew the new render. The back end's own `ms` and the transfer of the render
// reply (where the browser times it) come apart. Needs a picture opened. Defines two global
// functions and nothing else.

globalThis.vardelloSettingsBench = async function vardelloSettingsBench(changes, formats, between) {
  const store = globalThis.__vardello;
  const settled = (format) =>
    new Promise((resolve) => {
      const check = () => {
        const s = store.getState();
        if (store.queuedSettings.length === 0 && !s.busy && s.pic && s.doc.settings.format === format) resolve();
        else setTimeout(check, 20);
      };
      setTimeout(check, 50);
    });
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
  const results = [];
  for (const format of formats) {
    store.updateSettings((s) => {
      s.format = format;
      s.quality = 'fast';
    }, 'Format');
    await settled(format);
    await nextFrame();
    if (between) await between(format, 'before');
    const rows = [];
    for (let i = 0; i < changes; i++) {
      const previous = store.getState().pic;
      performance.clearResourceTimings();
      // The view sends "vardello-frame" while it draws a new picture; the frame after that one
      // starts once the drawn one has been painted.
      const drawn = new Promise((resolve) => {
        const onFrame = (e) => {
          if (e.detail === null || store.getState().pic === previous) return;
          window.removeEventListener('vardello-frame', onFrame);
          resolve(nextFrame());
        };
        window.addEventListener('vardello-frame', onFrame);
      });
      const t0 = performance.now();
      store.updateSettings((s) => {
        s.tone = { ...(s.tone ?? {}), brightness: ((i % 10) - 5) * 0.02 + 0.01 };
      }, 'Brightness');
      const t1 = await drawn;
      const calls = performance.getEntriesByType('resource').filter((r) => r.name.endsWith('/call'));
      const render = calls[calls.length - 1];
      const ms = Number(store.getState().pic.ms ?? 0);
      const transfer = render && render.responseEnd > 0 ? render.responseEnd - render.requestStart - ms : NaN;
      rows.push({ total: t1 - t0, ms, transfer });
      await new Promise((r) => setTimeout(r, 30));
    }
    if (between) await between(format, 'after');
    results.push({ format, rows });
  }
  return results;
};

// Opening the picture as a new document: by path inside the shell, by its bytes in a browser.
globalThis.vardelloBenchOpen = async function vardelloBenchOpen(picture) {
  const store = globalThis.__vardello;
  const byPath = typeof picture === 'string';
  const open = (command) =>
    byPath
      ? store.apply(command, { path: picture, keep: false })
      : store.apply(command, { name: 'picture.jpg', keep: false }, picture);
  const ok = await open(byPath ? 'open_file' : 'open_file_bytes');
  if (!ok) throw new Error(store.getState().message?.text ?? 'the picture did not open');
};
