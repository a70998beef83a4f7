// The real pusher-js client against the real kvor-server: handshake, private and presence
// subscriptions, refused channels, broadcasts and reconnection after a restart.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createHmac } from 'node:crypto';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const Pusher = require('../../client/node_modules/pusher-js/dist/node/pusher.js');
const BIN = process.env.KVOR_SERVER_BIN;
const KEY = 'kvor-local';

let dataDir, port, server;

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => { const p = s.address().port; s.close(() => resolve(p)); });
  });
}

async function startServer() {
  server = spawn(BIN, ['--port', String(port), '--payments-port', String(await freePort()), '--data-dir', dataDir, '--threads', '2'],
    { stdio: ['ignore', 'ignore', 'pipe'] });
  for (let i = 0; i < 100; i++) {
    try { const r = await fetch(`http://127.0.0.1:${port}/api/health`); if (r.ok) return; } catch { /* not yet */ }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('server did not start');
}
async function stopServer() {
  const exited = new Promise((r) => server.once('exit', r));
  server.kill('SIGTERM');
  await exited;
}

async function api(method, route, body, token) {
  const res = await fetch(`http://127.0.0.1:${port}/api${route}`, {
    method, headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body ? JSON.stringify(body) : undefined,
  });
  return { status: res.status, body: await res.json().catch(() => null) };
}

let n = 0;
async function makeUser(name) {
  const email = `${name}-${process.pid}-${n++}@example.test`;
  const up = await api('POST', '/user', { name, email, password: 'abc12345' });
  assert.equal(up.status, 201);
  const signin = await api('POST', '/auth', { email, password: 'abc12345' });
  assert.equal(signin.status, 200);
  return { id: signin.body.user.id, name, token: signin.body.token };
}

function connect(user, authorizer) {
  return new Pusher(KEY, {
    wsHost: '127.0.0.1', wsPort: port, forceTLS: false, enabledTransports: ['ws'], cluster: 'mt1',
    channelAuthorization: {
      customHandler: authorizer ?? (async ({ socketId, channelName }, cb) => {
        const r = await api('POST', '/broadcasting/auth', { socket_id: socketId, channel_name: channelName }, user.token);
        if (r.status !== 200) cb(new Error(`auth ${r.status}`), null); else cb(null, r.body);
      }),
    },
  });
}

// Presence channels belong to notes, which this server does not have yet; the protocol
// itself is exercised by signing as a trusted backend would, with the data folder's secret.
function presenceAuthorizer(user) {
  const secret = readFileSync(path.join(dataDir, 'push-secret'), 'utf8').trim();
  return ({ socketId, channelName }, cb) => {
    const channel_data = JSON.stringify({ user_id: String(user.id), user_info: { name: user.name, avatar: null } });
    const sig = createHmac('sha256', secret).update(`${socketId}:${channelName}:${channel_data}`).digest('hex');
    cb(null, { auth: `${KEY}:${sig}`, channel_data });
  };
}

const once = (emitter, event) => new Promise((resolve) => emitter.bind(event, resolve));
const connected = (p) => new Promise((resolve) => {
  if (p.connection.state === 'connected') resolve(); else p.connection.bind('connected', resolve);
});
const subscribed = (ch) => new Promise((resolve, reject) => {
  ch.bind('pusher:subscription_succeeded', resolve);
  ch.bind('pusher:subscription_error', reject);
});

before(async () => {
  assert.ok(BIN, 'KVOR_SERVER_BIN must point at kvor-server');
  dataDir = mkdtempSync(path.join(os.tmpdir(), 'kvor-e2e-'));
  port = await freePort();
  await startServer();
});
after(async () => { if (server && server.exitCode === null) await stopServer(); rmSync(dataDir, { recursive: true, force: true }); });

test('handshake gives a socket id and a ping is answered', async () => {
  const user = await makeUser('hand');
  const p = connect(user);
  await connected(p);
  assert.match(p.connection.socket_id, /^\d+\.\d+$/);
  const pong = new Promise((resolve) => p.connection.bind('message', (m) => { if (m.event === 'pusher:pong') resolve(); }));
  p.connection.send_event('pusher:ping', {});
  await pong;
  p.disconnect();
});

test('private channels: own enterprise and user accepted, others refused', async () => {
  const ana = await makeUser('ana');
  const bo = await makeUser('bo');
  const acme = await api('POST', '/enterprise', { name: 'Acme', description: '' }, ana.token);
  const other = await api('POST', '/enterprise', { name: 'Other', description: '' }, bo.token);
  const p = connect(ana);
  await connected(p);
  await subscribed(p.subscribe(`private-enterprise.${acme.body.id}`));
  await subscribed(p.subscribe(`private-user.${ana.id}`));
  await subscribed(p.subscribe(`private-enterprise.${acme.body.id}.user.${ana.id}`));
  for (const name of [`private-user.${bo.id}`, `private-enterprise.${other.body.id}`, `private-enterprise.${acme.body.id}.user.${bo.id}`]) {
    await assert.rejects(subscribed(p.subscribe(name)), undefined, name);
  }
  p.disconnect();
});

test('a forged signature is refused by the socket itself', async () => {
  const ana = await makeUser('forge');
  const p = connect(ana, (_params, cb) => cb(null, { auth: `${KEY}:${'0'.repeat(64)}` }));
  await connected(p);
  const err = await subscribed(p.subscribe(`private-user.${ana.id}`)).catch((e) => e);
  assert.equal(err.status, 401);
  p.disconnect();
});

test('a broadcast reaches every socket subscribed to the channel', async () => {
  const ana = await makeUser('cast');
  const acme = await api('POST', '/enterprise', { name: 'Cast', description: '' }, ana.token);
  const a = connect(ana); const b = connect(ana);
  await Promise.all([connected(a), connected(b)]);
  const channel = `private-user.${ana.id}`;
  const ca = a.subscribe(channel); const cb = b.subscribe(channel);
  await Promise.all([subscribed(ca), subscribed(cb)]);
  const gotA = once(ca, 'presence.updated');
  const got = once(cb, 'presence.updated');
  // dnd changes are broadcast as presence.updated on the user's channel.
  const r = await api('POST', '/presence/dnd', { dnd: true }, ana.token);
  assert.equal(r.status, 200);
  const data = await got;
  assert.equal(data.dnd, true);
  assert.equal((await gotA).dnd, true);
  assert.ok(acme.body.id);
  a.disconnect(); b.disconnect();
});

test('presence: member list, added and removed only at first and last socket', async () => {
  const ana = await makeUser('pa'); const bo = await makeUser('pb');
  const channel = 'presence-enterprise.1.note.1';
  const a = connect(ana, presenceAuthorizer(ana));
  await connected(a);
  const ca = a.subscribe(channel);
  const members = await subscribed(ca);
  assert.equal(members.count, 1);
  const events = [];
  ca.bind('pusher:member_added', (m) => events.push(['added', m.id]));
  ca.bind('pusher:member_removed', (m) => events.push(['removed', m.id]));

  const b1 = connect(bo, presenceAuthorizer(bo)); await connected(b1);
  const list = await subscribed(b1.subscribe(channel));
  assert.equal(list.count, 2);
  const b2 = connect(bo, presenceAuthorizer(bo)); await connected(b2);
  await subscribed(b2.subscribe(channel));
  b1.disconnect();
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual(events, [['added', String(bo.id)]]);
  const removed = once(ca, 'pusher:member_removed');
  b2.disconnect();
  await removed;
  assert.deepEqual(events, [['added', String(bo.id)], ['removed', String(bo.id)]]);
  a.disconnect();
});

test('after a server restart the client reconnects and resubscribes with fresh auth', async () => {
  const ana = await makeUser('restart');
  let auths = 0;
  const p = connect(ana, async ({ socketId, channelName }, cb) => {
    auths++;
    const r = await api('POST', '/broadcasting/auth', { socket_id: socketId, channel_name: channelName }, ana.token);
    cb(r.status === 200 ? null : new Error(String(r.status)), r.body);
  });
  await connected(p);
  const ch = p.subscribe(`private-user.${ana.id}`);
  await subscribed(ch);
  const firstSocket = p.connection.socket_id;
  const resubscribed = new Promise((resolve) => ch.bind('pusher:subscription_succeeded', resolve));
  await stopServer();
  await startServer();
  await resubscribed;
  assert.notEqual(p.connection.socket_id, firstSocket);
  assert.equal(auths, 2);
  const got = once(ch, 'presence.updated');
  await api('POST', '/presence/dnd', { dnd: true }, ana.token);
  assert.equal((await got).dnd, true);
  p.disconnect();
});
