#!/usr/bin/env python3
"""Keeps N sign-in loops running against a kvor-server until killed: each loop posts
POST /api/auth with a right password over its own keep-alive connection, so that every
request costs the server a full Argon2id verification. Prints the sign-ins done on exit.
Usage: signin_loops.py PORT EMAIL PASSWORD LOOPS"""
import http.client
import json
import signal
import sys
import threading

port, email, password, loops = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
body = json.dumps({"email": email, "password": password})
done = [0] * loops
codes = {}
stop = threading.Event()


def loop(n):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    while not stop.is_set():
        try:
            conn.request("POST", "/api/auth", body, {"Content-Type": "application/json"})
            res = conn.getresponse()
            res.read()
            codes[res.status] = codes.get(res.status, 0) + 1
            done[n] += 1
        except Exception:
            conn.close()
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)


threads = [threading.Thread(target=loop, args=(i,), daemon=True) for i in range(loops)]
for t in threads:
    t.start()
signal.signal(signal.SIGTERM, lambda *_: stop.set())
while not stop.wait(0.5):
    pass
print(f"  sign-ins answered: {sum(done)} {dict(sorted(codes.items()))}")
