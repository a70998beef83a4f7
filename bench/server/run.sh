#!/usr/bin/env bash
# Server benchmarks: push fan-out and GET /api/auth/me under wrk. Prints figures, never fails.
# Usage: bench/server/run.sh [path/to/kvor-server]
set -u
here="$(cd "$(dirname "$0")" && pwd)"
bin="${1:-$here/../../build/bin/kvor-server}"
data="$(mktemp -d)"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$bin" --port "$port" --payments-port "$((port + 1))" --data-dir "$data" >/dev/null 2>&1 &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$data"' EXIT
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$port/api/health" >/dev/null && break; sleep 0.05; done
ulimit -n 4096 2>/dev/null || true
node --experimental-websocket --no-warnings "$here/fanout.mjs" "$port" 1000 100 || echo "fan-out benchmark failed"
if command -v wrk >/dev/null; then
  email="wrk-$RANDOM@example.test"
  curl -s -X POST -H 'Content-Type: application/json' -d "{\"name\":\"W\",\"email\":\"$email\",\"password\":\"abc12345\"}" "http://127.0.0.1:$port/api/user" >/dev/null
  token=$(curl -s -X POST -H 'Content-Type: application/json' -d "{\"email\":\"$email\",\"password\":\"abc12345\"}" "http://127.0.0.1:$port/api/auth" | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')
  wrk -t2 -c32 -d10s --latency -H "Authorization: Bearer $token" "http://127.0.0.1:$port/api/auth/me" | grep -E "Requests/sec|99%|50%"
else
  echo "wrk not installed; skipping GET /api/auth/me"
fi
exit 0
