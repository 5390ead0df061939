#!/usr/bin/env bash
# Runs the client against the development vault server with its sample library.
# Without a display the window is started under Xvfb; the UI is then also reachable
# from any browser at http://127.0.0.1:1420/.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="$PWD/build/release/bin"

pids=()
cleanup() { for p in "${pids[@]+"${pids[@]}"}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT INT TERM

if [[ -z "${ZAVO_SERVER_URL:-}" && -x "$bin/zavo-vaultsim" ]]; then
  "$bin/zavo-vaultsim" &
  pids+=($!)
fi

export ZAVO_UI_DIR="${ZAVO_UI_DIR:-$PWD/ui}"
if [[ -x "$bin/zavo-rader" ]]; then
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "No display found: starting the window under Xvfb."
    echo "The UI is also reachable at http://127.0.0.1:1420/ from any browser on this machine."
    if [[ $(id -u) -eq 0 ]]; then
      # Chromium's sandbox cannot run as root; this only concerns a root session without a display.
      export QTWEBENGINE_DISABLE_SANDBOX=1
    fi
    xvfb-run -a -s "-screen 0 1600x1000x24" "$bin/zavo-rader"
  else
    "$bin/zavo-rader"
  fi
else
  "$bin/zavo-local-proxy"
fi
