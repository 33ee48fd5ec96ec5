// The shell's checks, run inside the real web view under the real policy. The recording
// dispatcher of vardello-shelltest answers the commands below and judges the report.

async function call(cmd, args = {}, body = new Uint8Array(0)) {
  const response = await fetch('/call', {
    method: 'POST',
    headers: { 'x-cmd': cmd, 'x-args': encodeURIComponent(JSON.stringify(args)) },
    body,
  });
  // A large frame comes deflated, as the page's own call client reads it.
  const encoding = response.headers.get('x-frame-encoding');
  const frame = encoding === 'deflate' ? new Response(response.body.pipeThrough(new DecompressionStream('deflate'))) : response;
  const bytes = new Uint8Array(await frame.arrayBuffer());
  const n = new DataView(bytes.buffer).getUint32(0, true);
  const json = JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + n)));
  return { status: response.status, json, bytes: bytes.subarray(4 + n), encoding };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const results = {};
function check(name, ok, detail = '') {
  results[name] = { ok: Boolean(ok), detail: String(detail) };
}

async function fails(thunk) {
  try {
    await thunk();
    return false;
  } catch {
    return true;
  }
}

async function runChecks() {
  check('an inline script does not run', window.__inlineRan !== true);
  const width = document.getElementById('styled').getBoundingClientRect().width;
  check('an inline style applies', width === 37, `width ${width}`);
  let evalError = '';
  try {
    eval('1 + 1');
  } catch (e) {
    evalError = String(e);
  }
  check('eval throws', evalError !== '', evalError);
  check('new Function throws', await fails(() => new Function('return 1')()));
  check('the document-start user script runs', window.__shellUserScript === 1);

  const policy = "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; " +
    "script-src 'self'; connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; base-uri 'self'";
  const page = await fetch('/index.html?preview=1');
  const script = await fetch('/checks.js');
  const style = await fetch('/checks.css');
  check('HTML carries exactly the policy', page.headers.get('content-security-policy') === policy,
        page.headers.get('content-security-policy'));
  check('scripts and stylesheets carry none',
        script.headers.get('content-security-policy') === null && style.headers.get('content-security-policy') === null);
  check('types by extension', page.headers.get('content-type') === 'text/html' &&
        script.headers.get('content-type') === 'text/javascript' && style.headers.get('content-type') === 'text/css',
        [page, script, style].map((r) => r.headers.get('content-type')).join(', '));
  check('a permission request is denied', (await Notification.requestPermission()) === 'denied');

  const big = new Uint8Array(1 << 20);
  for (let i = 0; i < big.length; i++) big[i] = (i * 31 + (i >> 11)) & 255;
  const echo = await call('echo', {}, big);
  let same = echo.bytes.length === big.length;
  for (let i = 0; same && i < big.length; i++) same = echo.bytes[i] === big[i];
  check('a 1 MiB body comes back intact', same, `${echo.bytes.length} bytes`);

  // Every third call carries a 300 KB body, so later small calls finish reading theirs first.
  const settled = [];
  const replies = await Promise.all(
    Array.from({ length: 200 }, (_, i) =>
      call('seq', { i }, new Uint8Array(i % 3 === 0 ? 300_000 : 0)).then((r) => (settled.push(i), r)),
    ),
  );
  const runOrder = replies.every((r, i) => r.json.i === i && r.json.seen === i);
  const answerOrder = settled.every((v, i) => v === i);
  check('200 calls run and answer in send order', runOrder && answerOrder,
        `run ${replies.map((r) => r.json.seen).slice(0, 8)}… answered ${settled.slice(0, 8)}…`);

  // The test build's limit is 3 MiB (the application's is 513 MiB).
  const over = await call('echo', {}, new Uint8Array((3 << 20) + 1));
  check('a body over the limit gets an error frame',
        /larger than 513 MiB/.test(over.json.error ?? '') && over.bytes.length === 0,
        JSON.stringify(over.json));
  const at = await call('echo', {}, new Uint8Array(3 << 20));
  check('a body at the limit runs', at.bytes.length === 3 << 20, `${at.bytes.length} bytes`);

  const thrown = await call('throw');
  check('a throwing handler still answers', thrown.json.error === 'internal error in throw: boom',
        JSON.stringify(thrown.json));
  check('a large reply comes deflated, a small one as it is', echo.encoding === 'deflate' && thrown.encoding === null,
        `${echo.encoding}, ${thrown.encoding}`);

  check('a fetch elsewhere fails', await fails(() => fetch('https://example.invalid/')));
  check('a fetch to the loopback fails', await fails(() => fetch('http://127.0.0.1:9/call')));
  const get = await fetch('/call');
  check('GET /call is refused', get.status === 405, get.status);
  check('window.open gives null', window.open('vardello://localhost/index.html') === null &&
        window.open('https://example.invalid/') === null);

  await call('evaluate');
  for (let i = 0; i < 100 && window.__evaluated !== 42; i++) await sleep(20);
  check('evaluate_javascript runs', window.__evaluated === 42);

  const before = localStorage.getItem('vardello.shelltest.runs');
  localStorage.setItem('vardello.shelltest.runs', String(Number(before ?? 0) + 1));
  results.storedRuns = before;
}

const start = await call('start');
if (start.json.load === 1) {
  try {
    await runChecks();
  } catch (e) {
    check('the checks ran to the end', false, String(e));
  }
  await call('report', results);
  document.getElementById('out').textContent = 'navigating';
  // Blocked by the shell: the page stays and goes on.
  location.href = 'https://example.invalid/';
  await sleep(700);
  await call('still_here', { href: location.href });
  // The shell reloads the page after its web process ends.
  await call('terminate');
} else {
  await call('done', { load: start.json.load });
}
