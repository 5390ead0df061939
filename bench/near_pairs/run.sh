#!/usr/bin/env bash
# Duplicate review benchmark (see bench/near_pairs_bench.cpp): near pairs at 20,000 and 200,000
# hashes, multi-index against the full comparison in the same run, and exact grouping of 20,000
# files. Paste the output into docs/performance.md.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin="${ZAVO_BIN_DIR:-$PWD/build/release/bin}"
echo "## Duplicate review benchmark ($(date -u +%Y-%m-%d), $(nproc) cores)"
echo
"$bin/zavo-near-pairs-bench" "$@"
