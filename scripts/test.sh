#!/usr/bin/env bash
# Builds and runs every test: native unit and integration tests under the sanitizers,
# then the UI's unit tests, the end-to-end tests against release binaries, and the Debian packages
# made from them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake --preset debug -DZAVO_WERROR=ON
cmake --build --preset debug -j "$jobs"
ctest --preset debug -j "$jobs"

cmake --preset release -DZAVO_WERROR=ON -DZAVO_BUILD_TESTS=OFF
cmake --build --preset release -j "$jobs"
# The Debian packages, which tests/package/ unpacks and checks.
cpack --preset release

export ZAVO_BIN_DIR="$PWD/build/release/bin"
npx tsc --noEmit -p jsconfig.json
# The page's tests and the package checks each start their own servers on free ports, so two files
# run at once; the window's tests share the fixed port 1420 and run one at a time after them.
status=0
node --test --test-concurrency=2 tests/ui/unit/ tests/e2e/ui/ tests/package/ || status=$?
node --test --test-concurrency=1 tests/e2e/window/ || status=$?
exit "$status"
