#!/usr/bin/env bash
# The program prints one JSON line with its addresses, answers on loopback, and stops on SIGTERM.
set -eu
out=$(mktemp)
"$1" >"$out" &
pid=$!
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
base=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["addresses"]["http"])' "$out")
case "$base" in http://127.0.0.1:*) ;; *) echo "not a loopback address: $base"; exit 1;; esac
curl -sf "$base/healthz" | grep -q '"ok":true'
kill -TERM $pid
wait $pid
echo "devstack process: 1 passed, 0 failed"
