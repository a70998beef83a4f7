// Push fan-out: N sockets on one private channel; each broadcast is triggered over HTTP
// (POST /api/presence/dnd, which broadcasts presence.updated on the user's channel) and
// timed from the request until every socket has the event. Prints p50, p99 and max.
// Usage: node --experimental-websocket fanout.mjs <port> [sockets=1000] [rounds=100]
const [port, sockets = 1000, rounds = 100] = process.argv.slice(2).map(Number);
const base = `http://127.0.0.1:${port}/api`;
const api = async (route, body, token) => (await fetch(base + route, {
  method: 'POST', headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
  body: JSON.stringify(body) })).json();

const email = `bench-${Date.now()}@example.test`;
await api('/user', { name: 'Bench', email, password: 'abc12345' });
const session = await api('/auth', { email, password: 'abc12345' });
const channel = `private-user.${session.user.id}`;

let pending = 0; let resolveRound;
const open = [];
for (let i = 0; i < sockets; i++) {
  open.push(new Promise((resolve, reject) => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/app/kvor-local?protocol=7&client=js&version=8.6.0`);
    ws.onerror = reject;
    ws.onmessage = async (m) => {
      const msg = JSON.parse(m.data);
      if (msg.event === 'pusher:connection_established') {
        const { socket_id } = JSON.parse(msg.data);
        const auth = await api('/broadcasting/auth', { socket_id, channel_name: channel }, session.token);
        ws.send(JSON.stringify({ event: 'pusher:subscribe', data: { channel, auth: auth.auth } }));
      } else if (msg.event === 'pusher_internal:subscription_succeeded') {
        resolve(ws);
      } else if (msg.event === 'presence.updated') {
        if (--pending === 0) resolveRound();
      }
    };
  }));
}
const all = await Promise.all(open);
const times = [];
for (let r = 0; r < rounds; r++) {
  pending = sockets;
  const done = new Promise((resolve) => { resolveRound = resolve; });
  const start = process.hrtime.bigint();
  await api('/presence/dnd', { dnd: r % 2 === 0 }, session.token);
  await done;
  times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(2);
console.log(`push fan-out: ${sockets} sockets, ${rounds} broadcasts (HTTP trigger → last socket): p50 ${at(0.5)} ms, p99 ${at(0.99)} ms, max ${times.at(-1).toFixed(2)} ms`);
for (const ws of all) ws.close();
process.exit(0);
