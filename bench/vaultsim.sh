#!/usr/bin/env bash
# Development vault server benchmark: seeds a 20,000-record library in a temporary directory,
# measures the seeding time, catalog latency against the HTTP floor, and thumbnail throughput.
# Loopback only; bounded in requests. Paste the output into docs/performance.md.
#   bench/vaultsim.sh [records] [rounds] [thumbnails]
set -euo pipefail
cd "$(dirname "$0")/.."
records="${1:-20000}"
rounds="${2:-200}"
thumbnails="${3:-60}"

source bench/vaultsim_server.sh

start=$(now)
start_vaultsim --records "$records"
seeded=$(now)

echo "## zavo-vaultsim benchmark ($(date -u +%Y-%m-%d), $(nproc) cores)"
echo
printf 'Seeding %s records and starting: %.1f s\n\n' "$records" "$(echo "$seeded - $start" | bc)"
"$bin/zavo-vaultsim-bench" --port "$port" --rounds "$rounds" --thumbnails "$thumbnails" --concurrency 4
