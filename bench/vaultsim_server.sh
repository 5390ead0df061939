# Shared by the vault server benchmarks (sourced, not run): a temporary data folder removed on
# exit, the development vault server started in it, and readings of its memory.
#   source bench/vaultsim_server.sh
#   start_vaultsim [server options…]   sets pid, url and port; data is the temporary folder
bin="${ZAVO_BIN_DIR:-$PWD/build/release/bin}"
data="$(mktemp -d)"
out="$data/server.out"
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$data"
}
trap cleanup EXIT INT TERM

start_vaultsim() {
  "$bin/zavo-vaultsim" --data-dir "$data/vault" --listen 127.0.0.1:0 "$@" >"$out" 2>&1 &
  pid=$!
  until grep -q "listening on" "$out"; do
    kill -0 "$pid" 2>/dev/null || { cat "$out"; exit 1; }
    sleep 0.05
  done
  url=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$out" | head -1)
  port=${url##*:}
}

# Runs one export job (the JSON body of /api/exports/create) and waits until it is ready (polled
# every 50 ms); prints "seconds zip-bytes peak-kB job-id". A failed job ends the benchmark.
export_job() {
  local body="$1" start id state
  reset_peak
  start=$(now)
  id=$(curl -s -H 'Content-Type: application/json' -d "$body" "$url/api/exports/create" |
    python3 -c 'import json,sys; print(json.load(sys.stdin)["job"]["id"])')
  while :; do
    state=$(curl -s "$url/api/exports" | python3 -c "
import json, sys
job = [j for j in json.load(sys.stdin)['jobs'] if j['id'] == '$id'][0]
print(job['state'], job['zipBytes'], job['error'].replace(' ', '_'))")
    case "$state" in
      ready*) break ;;
      failed* | cancelled*) echo "export job $id: $state" >&2; exit 1 ;;
    esac
    sleep 0.05
  done
  printf '%.2f %s %s %s\n' "$(echo "$(now) - $start" | bc)" "$(echo "$state" | cut -d' ' -f2)" "$(peak_kb)" "$id"
}

now() { date +%s.%N; }
# Peak resident memory since the last reset_peak, and resident memory now, in kB.
peak_kb() { sed -n 's/^VmHWM:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$pid/status"; }
reset_peak() { echo 5 >"/proc/$pid/clear_refs"; }
rss_kb() { sed -n 's/^VmRSS:[[:space:]]*\([0-9]*\).*/\1/p' "/proc/$pid/status"; }
