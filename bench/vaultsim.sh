#!/usr/bin/env bash
# Development vault server benchmark: seeds a 20,000-record library in a temporary directory,
# measures the seeding time, catalog latency against the HTTP floor, and thumbnail throughput.
# Loopback only; bounded in requests. Paste the output into docs/performance.md.
#   bench/vaultsim.sh [records] [rounds] [thumbnails]
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${ZAVO_BIN_DIR:-$PWD/build/release/bin}"
records="${1:-20000}"
rounds="${2:-200}"
thumbnails="${3:-60}"

data="$(mktemp -d)"
out="$data/server.out"
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT INT TERM

start=$(date +%s.%N)
"$bin/zavo-vaultsim" --data-dir "$data/vault" --listen 127.0.0.1:0 --records "$records" >"$out" 2>&1 &
pid=$!
until grep -q "listening on" "$out"; do
  kill -0 "$pid" 2>/dev/null || { cat "$out"; exit 1; }
  sleep 0.05
done
seeded=$(date +%s.%N)
port=$(sed -n 's/.*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$out" | head -1)

echo "## zavo-vaultsim benchmark ($(date -u +%Y-%m-%d), $(nproc) cores)"
echo
printf 'Seeding %s records and starting: %.1f s\n\n' "$records" "$(echo "$seeded - $start" | bc)"
"$bin/zavo-vaultsim-bench" --port "$port" --rounds "$rounds" --thumbnails "$thumbnails" --concurrency 4
