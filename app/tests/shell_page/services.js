// The shell's services seen from a page: events between the windows, the preview window, the
// page's grants, the opener, close interception, dialogs and drops. The mode comes in the query;
// vardello-shelltest judges the report and drives the desktop tools through its "sh" command.

const query = new URLSearchParams(location.search);
const mode = query.get('mode');
const isPreview = query.get('preview') === '1';
const shell = window.__vardelloShell;

async function call(cmd, args = {}) {
  const response = await fetch('/call', {
    method: 'POST',
    headers: { 'x-cmd': cmd, 'x-args': encodeURIComponent(JSON.stringify(args)) },
  });
  const bytes = new Uint8Array(await response.arrayBuffer());
  const n = new DataView(bytes.buffer).getUint32(0, true);
  return JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + n)));
}
async function op(name, args = {}) {
  const response = await fetch('/shell', {
    method: 'POST',
    headers: { 'x-op': name },
    body: JSON.stringify(args),
  });
  return response.json();
}
const sh = (...argv) => call('sh', { argv });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(test, ms = 5000) {
  for (let t = 0; t < ms; t += 50) {
    if (await test()) return true;
    await sleep(50);
  }
  return false;
}

const results = {};
function check(name, ok, detail = '') {
  results[name] = { ok: Boolean(ok), detail: typeof detail === 'string' ? detail : JSON.stringify(detail) };
}

// What the shell delivered, by kind.
const events = [];
const drops = [];
let ackCloses = true;
if (shell)
  shell.attach((m) => {
    if (m.kind === 'drop') drops.push(m.event);
    else {
      events.push(m);
      if (m.event === 'close-requested' && ackCloses) op('close_ack');
      if (m.event === 'close-requested') call('close_seen');
    }
  });
const eventFrom = (name, source) => events.find((e) => e.event === name && e.source === source);

async function servicesMain(start) {
  check('the page global names the window', shell && shell.label === 'main', shell && shell.label);
  await op('listen', { event: 'pong' });
  await op('listen', { event: 'ready' });
  const preview = { label: 'preview', url: 'services.html?mode=services&preview=1', title: 'Vardello preview',
                    width: 400, height: 300, x: 60, y: 60, resizable: true };
  for (const url of ['//evil.example/x', 'https://evil.example/', 'vardello://elsewhere/index.html', 'file:///etc/passwd']) {
    const answer = await op('window_create', { ...preview, url });
    check(`a window on ${url} is refused`, /only Vardello's own pages/.test(answer.error ?? ''), answer);
  }
  check('a malformed option is an error, not an end',
        'error' in (await op('window_create', { ...preview, resizable: 'yes' })) &&
        (await op('window_exists', { label: 'preview' })).ok === false);
  check('another label is refused', 'error' in (await op('window_create', { ...preview, label: 'other' })));
  const made = await op('window_create', preview);
  check('the preview window is created', 'ok' in made, made);
  check('a second preview is refused', 'error' in (await op('window_create', preview)));
  check('the preview says it is ready', await until(() => eventFrom('ready', 'preview')));
  await op('emit', { event: 'ping', payload: { n: 'é ✓ \u2028' } });
  check('an event from main reaches the preview and back',
        await until(() => eventFrom('pong', 'preview')?.payload?.n === 'é ✓ \u2028'), events);
  const big = 'x'.repeat(3 << 20);
  await op('emit', { event: 'ping', payload: { n: big } });
  check('a 3 MiB payload travels there and back',
        await until(() => events.some((e) => e.event === 'pong' && e.payload?.n?.length === big.length)));
  const info = await sh('xwininfo', '-name', 'Vardello preview');
  check('xwininfo finds "Vardello preview"', info.status === 0, info.out);

  await op('window_set_always_on_top', { label: 'preview', value: true });
  let state = '';
  const above = await until(async () => {
    state = (await sh('xprop', '-name', 'Vardello preview', '_NET_WM_STATE')).out;
    return state.includes('_NET_WM_STATE_ABOVE');
  });
  check('always on top shows _NET_WM_STATE_ABOVE', above, state);
  const wmState = async (want) => {
    let got = '';
    const ok = await until(async () => (got = (await sh('xprop', '-name', 'Vardello preview', '_NET_WM_STATE')).out).includes(want));
    return [ok, got];
  };
  await op('window_toggle_maximize', { label: 'preview' });
  check('toggle maximize maximizes the preview', ...(await wmState('_NET_WM_STATE_MAXIMIZED_HORZ')));
  await op('window_toggle_maximize', { label: 'preview' });
  const unmax = await until(async () => !(await sh('xprop', '-name', 'Vardello preview', '_NET_WM_STATE')).out.includes('MAXIMIZED'));
  check('and back', unmax);
  await op('window_set_title', { label: 'preview', title: 'Vardello preview ✓' });
  const titled = await until(async () => (await sh('xdotool', 'search', '--name', '^Vardello preview ✓$')).status === 0);
  check('set title renames the window', titled);
  await op('window_set_title', { label: 'preview', title: 'Vardello preview' });
  await until(async () => (await sh('xdotool', 'search', '--name', '^Vardello preview$')).status === 0);
  check('dragging needs a button press first', /No button was pressed/.test((await op('window_start_dragging', { label: 'preview' })).error ?? ''));
  // A press on the preview's page starts a move of its window (as a title bar drawn by the page).
  const geometry = async (id) => Object.fromEntries(
    (await sh('xdotool', 'getwindowgeometry', '--shell', id)).out.trim().split('\n').map((l) => l.split('=')));
  const previewId = (await sh('xdotool', 'search', '--onlyvisible', '--name', '^Vardello preview$')).out.trim().split('\n')[0];
  const g0 = await geometry(previewId);
  const px = Number(g0.X) + 100, py = Number(g0.Y) + 100;
  await sh('xdotool', 'mousemove', String(px), String(py));
  await sleep(200);
  await sh('xdotool', 'mousedown', '1');
  await sleep(400);
  for (let i = 1; i <= 8; i++) {
    await sh('xdotool', 'mousemove', String(px + 25 * i), String(py + 20 * i));
    await sleep(60);
  }
  await sleep(300);
  await sh('xdotool', 'mouseup', '1');
  let g1 = g0;
  const moved = await until(async () => {
    g1 = await geometry(previewId);
    return Math.abs(Number(g1.X) - Number(g0.X) - 200) <= 4 && Math.abs(Number(g1.Y) - Number(g0.Y) - 160) <= 4;
  }, 2000);
  check('start dragging moves the window with the pointer', moved, { from: [g0.X, g0.Y], to: [g1.X, g1.Y] });
  check('a window that does not exist is refused', 'error' in (await op('window_focus', { label: 'nowhere' })));
  // Another program's text on the clipboard: our page may read it (after a click, as a paste is).
  // Started in the background; waited for until it owns the clipboard (slow on a busy machine).
  await sh('bash', '-c', `m=$(mktemp); /usr/bin/python3 ${start.tools}/clipboard_owner.py 'from elsewhere ✓' 6 >"$m" 2>/dev/null &
    for _ in $(seq 200); do grep -q owned "$m" && break; sleep 0.05; done; rm -f "$m"`);
  const pasted = new Promise((resolve) => {
    document.addEventListener('click', () => navigator.clipboard.readText().then(resolve, (e) => resolve(`refused: ${e}`)), { once: true });
  });
  const mainId = (await sh('xdotool', 'search', '--onlyvisible', '--name', '^Vardello$')).out.trim().split('\n')[0];
  await sh('xdotool', 'mousemove', '--window', mainId, '1000', '600', 'click', '1');
  const text = await Promise.race([pasted, sleep(4000).then(() => 'no answer')]);
  check('our page may read the clipboard', text === 'from elsewhere ✓', text);
  const area = await op('window_work_area');
  check('the work area in device pixels with its scale',
        area.ok && area.ok.width > 0 && area.ok.width <= 1920 && area.ok.height <= 1200 && area.ok.scaleFactor === 1,
        area);
  for (const name of ['message', 'window_state_save', 'open_path', 'menu_new'])
    check(`"${name}" is not granted`, /doesn't offer/.test((await op(name)).error ?? ''));

  const urls = { 'https://vardello.org/': true, 'https://vardello.org/help': true, 'http://vardello.org/': false,
                 'https://vardello.org.evil.example/': false, 'https://evil.example/vardello.org': false,
                 'https://a@vardello.org/': false, 'https://vardello.org:8443/': false,
                 'file:///etc/passwd': false, 'javascript:alert(1)': false, '/etc/passwd': false };
  for (const [url, ok] of Object.entries(urls)) {
    const answer = await op('open_url', { url });
    check(`the opener ${ok ? 'opens' : 'refuses'} ${url}`, ok ? 'ok' in answer : 'error' in answer, answer);
  }

  await op('window_minimize', { label: 'preview' });
  check('minimize hides the preview', ...(await wmState('_NET_WM_STATE_HIDDEN')));
  await op('window_close', { label: 'preview' });
  check('closing the preview closes it', await until(async () => (await op('window_exists', { label: 'preview' })).ok === false));
  check('main runs on after the preview closed', (await op('window_exists', { label: 'main' })).ok === true);
  events.length = 0;
  await op('window_create', preview);
  check('the preview opens again', await until(() => eventFrom('ready', 'preview')));

  await op('listen', { event: 'close-requested' });
  await sh('wmctrl', '-F', '-c', 'Vardello');
  check('with a close listener the page gets "close-requested"', await until(() => eventFrom('close-requested', 'main')));
  await sleep(300);
  const still = await sh('xdotool', 'search', '--name', '^Vardello$');
  check('and the window stays', still.status === 0 && still.out.trim() !== '', still);

  await call('report', results);
  // The page's own destroy of main, with the preview open: the process ends with 0.
  await op('window_destroy', { label: 'main' });
}

async function servicesPreview() {
  document.addEventListener('mousedown', () => op('window_start_dragging'));
  await op('listen', { event: 'ping' });
  shell.attach((m) => {
    events.push(m);
    if (m.event === 'ping') op('emit', { event: 'pong', payload: m.payload, target: 'main' });
  });
  await op('emit', { event: 'ready', target: 'main' });
}

async function closeUnacked() {
  ackCloses = false;
  await op('listen', { event: 'close-requested' });
  await call('ready');
}

async function closeDead() {
  await op('listen', { event: 'close-requested' });
  await call('ready');
}

async function dialogs(start) {
  const dir = start.dir;
  // Polled here: a tool waiting on its own could hold the command thread past the end.
  const find = async (title) => {
    let out = '';
    await until(async () => (out = (await sh('xdotool', 'search', '--onlyvisible', '--name', title)).out.trim()), 10000);
    return out.split('\n')[0];
  };
  const type = async (title, keys) => {
    const id = await find(title);
    await sh('xdotool', 'windowactivate', id);
    await sleep(300);
    for (const k of keys) {
      if (k.startsWith('key:')) await sh('xdotool', 'key', '--clearmodifiers', k.slice(4));
      else await sh('xdotool', 'type', '--delay', '30', k);
      await sleep(250);
    }
  };
  const filters = [{ name: 'Pictures', extensions: ['png', 'JPG'] }];
  let answer = op('dialog_open', { title: 'Pick a picture', filters, defaultPath: dir });
  await type('Pick a picture', [`${dir}/upper.PNG`, 'key:Return']);
  let got = await answer;
  check('the open dialog gives the typed path', JSON.stringify(got.ok) === JSON.stringify([`${dir}/upper.PNG`]), got);

  answer = op('dialog_open', { title: 'Pick nothing', filters });
  await type('Pick nothing', ['key:Escape']);
  got = await answer;
  check('Escape gives none', 'ok' in got && got.ok === null, got);

  let settled = false;
  answer = op('dialog_save', { title: 'Save it', filters, defaultPath: `${dir}/existing.png` });
  answer.then(() => (settled = true));
  const before = (await sh('wmctrl', '-l')).out.trim().split('\n').length;
  await type('Save it', ['key:Return']);
  await sleep(800);
  const after = (await sh('wmctrl', '-l')).out.trim().split('\n').length;
  check('saving over an existing file asks first', !settled && after > before, `${before} -> ${after} windows`);
  await sh('xdotool', 'key', 'Escape');
  await sleep(400);
  await sh('xdotool', 'key', 'Escape');
  got = await answer;
  check('declining the question and the dialog gives none', 'ok' in got && got.ok === null, got);

  answer = op('dialog_save', { title: 'Save new', defaultPath: `${dir}/fresh.png` });
  await type('Save new', ['key:Return']);
  got = await answer;
  check('a new name is saved without asking', got.ok === `${dir}/fresh.png`, got);
  await call('report', results);
  await op('window_destroy');
}

async function dropTest(start) {
  // The shell takes the drag: the page's own drag events never fire.
  const domDrags = [];
  for (const type of ['dragenter', 'dragover', 'drop'])
    document.addEventListener(type, (e) => (domDrags.push(type), e.preventDefault()));
  const drag = (...uris) => sh('bash', `${start.tools}/drag_drop.sh`, 'Vardello', ...uris);
  const file = `${start.dir}/dropped picture.png`;
  const r = await drag('file://' + encodeURI(file));
  const types = drops.map((d) => d.type);
  check('a drag onto the view gives enter, over and drop',
        types[0] === 'enter' && types.includes('over') && types[types.length - 1] === 'drop', { types, r });
  const dropped = drops.find((d) => d.type === 'drop');
  check('the drop carries the absolute path', JSON.stringify(dropped?.paths) === JSON.stringify([file]), dropped);
  check('the enter carries the path too', JSON.stringify(drops[0]?.paths) === JSON.stringify([file]), drops[0]);
  await sleep(500);
  check('the view stays on the page', location.href.startsWith('vardello://localhost/services.html'), location.href);
  check('the page itself sees no drag', domDrags.length === 0, domDrags.slice(0, 5));
  drops.length = 0;
  await sh('bash', `${start.tools}/drag_drop.sh`, '--away', 'Vardello', 'file://' + encodeURI(file));
  const away = drops.map((d) => d.type);
  check('a drag that comes and goes gives enter, over and leave, no drop',
        away[0] === 'enter' && away.includes('over') && away[away.length - 1] === 'leave' && !away.includes('drop'), away);
  drops.length = 0;
  await drag('https://vardello.org/picture.png');
  const web = drops.find((d) => d.type === 'drop');
  check('a dropped https address gives no path', web && JSON.stringify(web.paths) === '[]', drops);
  await sleep(500);
  check('and the view stays again', location.href.startsWith('vardello://localhost/services.html'), location.href);
  await call('report', results);
  await op('window_destroy');
}

const start = await call('start');
try {
  if (mode === 'services' && isPreview) await servicesPreview();
  else if (mode === 'services') await servicesMain(start);
  else if (mode === 'close-unacked') await closeUnacked();
  else if (mode === 'close-dead') await closeDead();
  else if (mode === 'dialogs') await dialogs(start);
  else if (mode === 'drops') await dropTest(start);
} catch (e) {
  check('the checks ran to the end', false, String(e && e.stack ? e.stack : e));
  await call('report', results);
  await op('window_destroy', { label: 'main' });
}
