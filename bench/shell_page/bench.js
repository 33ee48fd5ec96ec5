// Round trips through the window's channel, timed in the page: an empty call and a call whose
// reply carries 192,000 bytes (a 320 × 200 render's three planes; the shell sends them deflated).

async function call(cmd, body = new Uint8Array(0)) {
  const response = await fetch('/call', {
    method: 'POST',
    headers: { 'x-cmd': cmd, 'x-args': '%7B%7D' },
    body,
  });
  // A large frame comes deflated, as the page's own call client reads it.
  const deflated = response.headers.get('x-frame-encoding') === 'deflate';
  const bytes = new Uint8Array(
    await (deflated ? new Response(response.body.pipeThrough(new DecompressionStream('deflate'))) : response).arrayBuffer(),
  );
  const n = new DataView(bytes.buffer).getUint32(0, true);
  return { json: JSON.parse(new TextDecoder().decode(bytes.subarray(4, 4 + n))), bytes: bytes.subarray(4 + n) };
}

async function time(cmd, rounds, expectBytes) {
  for (let i = 0; i < 20; i++) await call(cmd); // warm-up
  const ms = [];
  for (let i = 0; i < rounds; i++) {
    const t0 = performance.now();
    const r = await call(cmd);
    ms.push(performance.now() - t0);
    if (r.bytes.length !== expectBytes) throw new Error(`${cmd}: ${r.bytes.length} bytes`);
  }
  ms.sort((a, b) => a - b);
  const at = (q) => ms[Math.min(ms.length - 1, Math.floor(q * ms.length))];
  return {
    rounds,
    median: (ms[(rounds >> 1) - 1] + ms[rounds >> 1]) / 2,
    p10: at(0.1),
    p90: at(0.9),
    min: ms[0],
    max: ms[ms.length - 1],
    mean: ms.reduce((a, b) => a + b, 0) / rounds,
  };
}

const result = {};
try {
  result.empty = await time('empty', 200, 0);
  result.render = await time('render', 200, 192000);
} catch (e) {
  result.error = String(e);
}
await call('result', new TextEncoder().encode(JSON.stringify(result)));
