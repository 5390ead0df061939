#!/usr/bin/env bash
# Installs what building, running and testing need, and nothing that is already there.
# Safe to run again: it only acts on what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git
  # proxy and shared native code
  libboost-dev libboost-system-dev libcurl4-openssl-dev nlohmann-json3-dev ca-certificates
  libgtest-dev libgmock-dev
  # desktop window
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev qt6-base-dev-tools libgl-dev
  # development vault server
  libsqlite3-dev libvips-dev libzip-dev libqpdf-dev libssl-dev fonts-dejavu-core
  # browser and window tests
  nodejs npm chromium xvfb xauth xdotool dbus-x11 x11-apps
  # a small window manager: full screen on X11 needs one
  evilwm xfonts-base
  # Debian packages (CPack DEB: dpkg-shlibdeps from dpkg-dev, file) and their check
  dpkg-dev file lintian
  # benchmarks
  nginx-light wrk hyperfine curl procps python3
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# A node that is already on PATH (newer than Debian's) is fine as it is.
if command -v node >/dev/null && command -v npm >/dev/null; then
  kept=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || kept+=("$p"); done
  missing=("${kept[@]+"${kept[@]}"}")
fi

if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# JavaScript tools for the UI tests; never let a package fetch a browser of its own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 PUPPETEER_SKIP_DOWNLOAD=1
stamp=node_modules/.bootstrap-stamp
if [[ ! -f $stamp || package-lock.json -nt $stamp || package.json -nt $stamp ]]; then
  if [[ -f package-lock.json ]]; then npm ci --no-audit --no-fund; else npm install --no-audit --no-fund; fi
  touch "$stamp"
fi
