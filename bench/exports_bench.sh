#!/usr/bin/env bash
# Delivery benchmark: a preview ZIP of 100 sample pictures (JPEG, longest edge 2000, 2 MB target)
# built by the development vault server, against baselines measured in the same run on the same
# files: libvips converting them alone (zavo-exports-bench: the export's own conversion, no ZIP),
# and `zip -0` / `zip -6` of the converted files; an originals ZIP against reading the same files
# (`cat > /dev/null`); the server's peak resident memory while each job builds. Loopback only.
#   bench/exports_bench.sh [pictures]
set -euo pipefail
cd "$(dirname "$0")/.."
count="${1:-100}"
for tool in zip curl python3; do
  command -v "$tool" >/dev/null || { echo "exports_bench: needs $tool" >&2; exit 1; }
done

source bench/vaultsim_server.sh
# Full-size sample pictures (longest edge 1600 px), made on first use.
start_vaultsim --records 400 --lazy-images --threads 2

# The first `count` JPEG and PNG pictures whose source is on the share, with their disk paths.
curl -s "$url/api/catalog?limit=500&visual=false" | python3 -c "
import json, sys
count, root = int(sys.argv[1]), sys.argv[2]
picked = [a for a in json.load(sys.stdin)['assets']
          if a['files'][0]['format'] in ('JPEG', 'PNG') and (a['sourceState'] or {}).get('state') != 'missing'][:count]
with open(root + '/ids.json', 'w') as f: json.dump([a['id'] for a in picked], f)
with open(root + '/sources.txt', 'w') as f:
    for a in picked: f.write(root + '/vault/share/Art/' + a['files'][0]['path'][len('/share/Art/'):] + '\n')
print(len(picked))
" "$count" "$data" >"$data/picked"
picked=$(cat "$data/picked")

ids=$(cat "$data/ids.json")

# Warm-up: makes every source picture once (an originals job), so that no timing includes that.
read -r _ _ _ warm < <(export_job "{\"ids\": $ids, \"mode\": \"original\"}")
source_bytes=$(xargs -d '\n' du -cb <"$data/sources.txt" | tail -1 | cut -f1)

idle_kb=$(rss_kb)
read -r preview_s preview_bytes preview_peak preview_id < <(export_job \
  "{\"ids\": $ids, \"mode\": \"preview\", \"options\": {\"format\": \"jpeg\", \"longestEdge\": 2000, \"targetMb\": 2}}")
read -r original_s original_bytes original_peak _ < <(export_job "{\"ids\": $ids, \"mode\": \"original\"}")

# Baselines on the same files.
mkdir -p "$data/converted"
(cd "$data/converted" && python3 -c "
import sys, zipfile
zipfile.ZipFile(sys.argv[1]).extractall('.')
" "$(ls "$data"/vault/exports/"$preview_id"/*.zip)")
rm -f "$data/converted/delivery-receipt.json"
read -r _ alone_bytes alone_s < <("$bin/zavo-exports-bench" "$data/sources.txt" "$data/alone" jpeg 2000 2)
t=$(now); (cd "$data/converted" && zip -q -0 "$data/store.zip" ./*); zip0_s=$(echo "$(now) - $t" | bc)
t=$(now); (cd "$data/converted" && zip -q -6 "$data/deflate.zip" ./*); zip6_s=$(echo "$(now) - $t" | bc)
sync; t=$(now); xargs -d '\n' cat <"$data/sources.txt" >/dev/null; cat_s=$(echo "$(now) - $t" | bc)

mib() { echo "scale=2; $1 / 1048576" | bc; }
rate() { echo "scale=1; $1 / 1048576 / $2" | bc; }
echo "## Delivery ZIPs ($(date -u +%Y-%m-%d), $(nproc) cores, $picked pictures, sources up to 1600 px)"
echo
echo "| What | Time (s) | Output (MiB) | MiB/s of output | Peak RSS (MiB) |"
echo "|---|---|---|---|---|"
printf '| Preview ZIP job (JPEG, 2000 px, 2 MB) | %s | %s | %s | %s |\n' "$preview_s" "$(mib "$preview_bytes")" \
  "$(rate "$preview_bytes" "$preview_s")" "$(echo "$preview_peak / 1024" | bc)"
printf '| libvips converting alone (same conversion, no ZIP) | %.2f | %s | %s | |\n' "$alone_s" "$(mib "$alone_bytes")" \
  "$(rate "$alone_bytes" "$alone_s")"
printf '| `zip -0` of the converted files | %.2f | %s | %s | |\n' "$zip0_s" "$(mib "$(stat -c %s "$data/store.zip")")" \
  "$(rate "$(stat -c %s "$data/store.zip")" "$zip0_s")"
printf '| `zip -6` of the converted files | %.2f | %s | %s | |\n' "$zip6_s" "$(mib "$(stat -c %s "$data/deflate.zip")")" \
  "$(rate "$(stat -c %s "$data/deflate.zip")" "$zip6_s")"
printf '| Originals ZIP job | %s | %s | %s | %s |\n' "$original_s" "$(mib "$original_bytes")" \
  "$(rate "$original_bytes" "$original_s")" "$(echo "$original_peak / 1024" | bc)"
printf '| `cat > /dev/null` of the same originals | %.2f | %s | %s | |\n' "$cat_s" "$(mib "$source_bytes")" \
  "$(rate "$source_bytes" "$cat_s")"
echo
echo "Server resident memory before the jobs: $((idle_kb / 1024)) MiB."
