#!/usr/bin/env bash
# `make bench`: the local proxy benchmark, then every other bench/<area>/run.sh that exists.
# Each one is optional: one that fails is reported and the others still run. Loopback only.
set -uo pipefail
cd "$(dirname "$0")/.."
export ZAVO_BIN_DIR="${ZAVO_BIN_DIR:-$PWD/build/release/bin}"

failed=()
run_one() {
  echo "== $1"
  "$@" || failed+=("$1")
}

# Arguments go to the proxy benchmark (for example --no-write or --quick).
[[ -x bench/proxy/run.py ]] && run_one bench/proxy/run.py "$@"
[[ -x bench/proxy/preview_cache.py ]] && run_one bench/proxy/preview_cache.py
for script in bench/*/run.sh; do
  [[ -x $script && $script != bench/proxy/* ]] && run_one "$script"
done

if ((${#failed[@]})); then
  echo "bench: failed: ${failed[*]}" >&2
  exit 1
fi
