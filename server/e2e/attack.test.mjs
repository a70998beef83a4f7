// A hostile client against the real kvor-server, each attack bounded in count and time and
// on loopback only: JSON nested 60 000 levels deep, bodies built to be costly to parse,
// over-long targets and headers, ambiguous framing, a WebSocket that floods frames and never
// reads, and a client that takes every descriptor the server has. The server must answer
// each with its 4xx (or close the socket), keep its memory and CPU, and keep serving.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const BIN = process.env.KVOR_SERVER_BIN;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

/** Starts kvor-server on free ports with its own data folder; `files` sets `ulimit -n` first. */
async function startServer({ args = [], files } = {}) {
  const dataDir = mkdtempSync(path.join(os.tmpdir(), 'kvor-attack-'));
  const port = await freePort();
  const all = ['--port', String(port), '--payments-port', String(await freePort()), '--data-dir', dataDir,
    '--threads', '2', ...args];
  const child = files
    ? spawn('bash', ['-c', `ulimit -n ${files} && exec "$0" "$@"`, BIN, ...all], { stdio: ['ignore', 'ignore', 'ignore'] })
    : spawn(BIN, all, { stdio: ['ignore', 'ignore', 'ignore'] });
  for (let i = 0; i < 100; i++) {
    try { const r = await fetch(`http://127.0.0.1:${port}/api/health`); if (r.ok) break; } catch { /* not yet */ }
    await sleep(50);
  }
  const server = {
    child, port, dataDir,
    url: (route) => `http://127.0.0.1:${port}/api${route}`,
    status(field) {
      const line = readFileSync(`/proc/${child.pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${field}:`));
      return Number(line.split(/\s+/)[1]) * 1024;  // kB → bytes
    },
    rss() { return this.status('VmRSS'); },
    /** CPU seconds the process has used (user + system). */
    cpu() {
      const fields = readFileSync(`/proc/${child.pid}/stat`, 'utf8').split(') ')[1].split(' ');
      return (Number(fields[11]) + Number(fields[12])) / 100;
    },
    async health() {
      const r = await fetch(`http://127.0.0.1:${port}/api/health`, { signal: AbortSignal.timeout(2000) });
      return r.status;
    },
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await exited;
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
  assert.equal(await server.health(), 200, 'server did not start');
  return server;
}

/** Writes bytes on a new connection and returns the status of the answer (0 when none came). */
function rawStatus(port, bytes) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    let got = '';
    const done = () => { socket.destroy(); const m = /^HTTP\/1\.1 (\d{3})/.exec(got); resolve(m ? Number(m[1]) : 0); };
    socket.setTimeout(5000, done);
    socket.on('data', (chunk) => { got += chunk.toString('latin1'); if (got.includes('\r\n\r\n')) done(); });
    socket.on('error', done);
    socket.on('close', done);
    socket.write(bytes);
  });
}

const deepArrays = (n) => '['.repeat(n) + ']'.repeat(n);
const deepObjects = (n) => '{"a":'.repeat(n) + '1' + '}'.repeat(n);

let server, token;

before(async () => {
  assert.ok(BIN, 'KVOR_SERVER_BIN must point at kvor-server');
  server = await startServer();
  const email = `attack-${process.pid}@example.test`;
  const json = { 'Content-Type': 'application/json' };
  await fetch(server.url('/user'), { method: 'POST', headers: json, body: JSON.stringify({ name: 'A', email, password: 'abc12345' }) });
  const signin = await fetch(server.url('/auth'), { method: 'POST', headers: json, body: JSON.stringify({ email, password: 'abc12345' }) });
  token = (await signin.json()).token;
  assert.ok(token);
});
after(async () => { await server?.stop(); });

test('JSON nested 60 000 levels deep gets a 4xx at every route that stores JSON, and the server stays up', async () => {
  const routes = [
    ['PUT', '/folder/sidebar-style', (v) => `{"sidebar_style":{"a":${v}}}`],
    ['PUT', '/enterprise/preferences', (v) => `{"preferences":{"a":${v}}}`],
    ['PATCH', '/environment/preferences/column-visibility', (v) => `{"column_visibility":${v}}`],
    ['POST', '/enterprise', (v) => `{"name":"x","description":${v}}`],
    ['POST', '/folder', (v) => `{"name":${v}}`],
    ['POST', '/card', (v) => `{"title":"x","custom_fields":${v}}`],
    ['POST', '/user-theme', (v) => `{"theme":${v}}`],
    ['POST', '/auth', (v) => `{"email":${v}}`],
  ];
  for (const [method, route, wrap] of routes) {
    for (const [shape, value] of [['arrays', deepArrays(60000)], ['objects', deepObjects(60000)]]) {
      const res = await fetch(server.url(route), {
        method, body: wrap(value),
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}`, 'X-Enterprise-Id': '1' },
      });
      assert.ok([400, 413, 422].includes(res.status), `${method} ${route} with deep ${shape}: ${res.status}`);
      await res.arrayBuffer();
    }
  }
  assert.equal(server.child.exitCode, null);
  assert.equal(await server.health(), 200);
});

test('bodies built to be costly to parse cost a bounded amount of memory', async () => {
  const before = server.status('VmHWM');
  // Four 7.5 MB bodies at once to an anonymous route: many tiny values, and deep nesting.
  const many = '[' + '[],'.repeat(2_500_000) + '0]';
  const deep = '['.repeat(7_500_000);
  const send = (body) => fetch(server.url('/auth'), { method: 'POST', body, headers: { 'Content-Type': 'application/json' } })
    .then(async (r) => { await r.arrayBuffer(); return r.status; });
  const statuses = await Promise.all([send(many), send(deep), send(many), send(deep)]);
  for (const s of statuses) assert.ok(s === 400 || s === 413, `status ${s}`);
  const peak = server.status('VmHWM') - before;
  assert.ok(peak < 160 * 1024 * 1024, `peak grew by ${Math.round(peak / 1048576)} MB for 30 MB of bodies`);
  assert.equal(await server.health(), 200);
});

test('over-long targets and headers and ambiguous framing get 414, 431 and 400', async () => {
  const end = 'Host: 127.0.0.1\r\nConnection: close\r\n';
  const cases = [
    ['100 KB target', `GET /api/health?${'a'.repeat(100 * 1024)} HTTP/1.1\r\n${end}\r\n`, 414],
    ['17 KB header', `GET /api/health HTTP/1.1\r\nX-Big: ${'b'.repeat(17 * 1024)}\r\n${end}\r\n`, 431],
    ['gzip beside a length', `POST /api/auth HTTP/1.1\r\n${end}Transfer-Encoding: gzip\r\nContent-Length: 2\r\n\r\n{}`, 400],
    ['chunked beside a length', `POST /api/auth HTTP/1.1\r\n${end}Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n2\r\n{}\r\n0\r\n\r\n`, 400],
    ['gzip, chunked', `POST /api/auth HTTP/1.1\r\n${end}Transfer-Encoding: gzip, chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n`, 400],
    ['chunked, then a smuggled request', `POST /api/auth HTTP/1.1\r\n${end}Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n0\r\n\r\nGET /api/auth/me HTTP/1.1\r\n\r\n`, 400],
  ];
  for (const [what, bytes, status] of cases) assert.equal(await rawStatus(server.port, bytes), status, what);
  assert.equal(await server.health(), 200);
});

/** A raw WebSocket on /app/<key>: resolves once the upgrade is answered. */
function openRawSocket(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('error', reject);
    socket.write('GET /app/kvor-local?protocol=7&client=js&version=8.4.0 HTTP/1.1\r\nHost: 127.0.0.1\r\n' +
      'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n');
    let got = Buffer.alloc(0);
    const onData = (chunk) => {
      got = Buffer.concat([got, chunk]);
      if (!got.includes('\r\n\r\n')) return;
      socket.off('data', onData);
      socket.off('error', reject);
      if (!got.toString('latin1').startsWith('HTTP/1.1 101')) reject(new Error(got.toString('latin1', 0, 80)));
      else resolve(socket);
    };
    socket.on('data', onData);
  });
}

test('a WebSocket that floods frames and never reads is closed, and the memory comes back', async () => {
  // Warm up: one socket's worth of buffers and threads, so that "before" is the steady state.
  const warm = await openRawSocket(server.port);
  warm.destroy();
  await sleep(300);
  const before = server.rss();

  const socket = await openRawSocket(server.port);
  socket.pause();  // never reads again
  const closed = new Promise((resolve) => socket.once('close', resolve));
  socket.on('error', () => {});
  // 14 MB of masked one-byte text frames, as fast as the connection takes them.
  const frame = Buffer.from([0x81, 0x81, 1, 2, 3, 4, 'x'.charCodeAt(0) ^ 1]);
  const chunk = Buffer.concat(Array(150_000).fill(frame));  // about 1 MB
  for (let i = 0; i < 14 && !socket.destroyed; i++) {
    if (!socket.write(chunk)) await Promise.race([new Promise((r) => socket.once('drain', r)), closed, sleep(2000)]);
  }
  socket.resume();  // let the close be seen
  const outcome = await Promise.race([closed.then(() => 'closed'), sleep(8000).then(() => 'still open')]);
  assert.equal(outcome, 'closed');
  await sleep(500);
  const grown = server.rss() - before;
  assert.ok(grown < 20 * 1024 * 1024, `RSS grew by ${Math.round(grown / 1048576)} MB`);
  assert.equal(await server.health(), 200);
});

test('with every descriptor taken the server idles, and serves again once some close', async () => {
  // 128 descriptors and connection limits above them: accept() itself runs out.
  const small = await startServer({ files: 128, args: ['--max-connections', '1000', '--max-connections-per-address', '1000'] });
  try {
    const held = [];
    for (let i = 0; i < 200; i++) {
      const s = net.connect(small.port, '127.0.0.1');
      s.on('error', () => {});
      held.push(s);
    }
    await Promise.all(held.map((s) => new Promise((r) => { s.once('connect', r); s.once('error', r); setTimeout(r, 2000); })));
    await sleep(300);
    const cpuBefore = small.cpu();
    await sleep(1500);
    const used = small.cpu() - cpuBefore;
    assert.ok(used < 0.3, `the server used ${used.toFixed(2)} s of CPU in 1.5 s while out of descriptors`);
    for (const s of held) s.destroy();
    let status = 0;
    const until = Date.now() + 5000;
    while (status !== 200 && Date.now() < until) {
      status = await small.health().catch(() => 0);
      if (status !== 200) await sleep(100);
    }
    assert.equal(status, 200, 'requests succeed again once connections close');
    assert.equal(small.child.exitCode, null);
  } finally {
    await small.stop();
  }
});

test('connections past the per-address limit are answered with 503', async () => {
  const small = await startServer({ args: ['--max-connections-per-address', '8', '--max-sockets-per-address', '2'] });
  try {
    const held = [];
    for (let i = 0; i < 8; i++) held.push(await new Promise((r) => { const s = net.connect(small.port, '127.0.0.1', () => r(s)); }));
    await sleep(100);
    assert.equal(await rawStatus(small.port, 'GET /api/health HTTP/1.1\r\nHost: x\r\n\r\n'), 503);
    for (const s of held) s.destroy();
    await sleep(100);
    assert.equal(await small.health(), 200);
    const sockets = [await openRawSocket(small.port), await openRawSocket(small.port)];
    await assert.rejects(openRawSocket(small.port), /503/);
    for (const s of sockets) s.destroy();
  } finally {
    await small.stop();
  }
});
