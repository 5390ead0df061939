#!/usr/bin/env bash
# Originals delivery of large files: `GiB` gibibytes of 256 MiB files are brought into the
# development vault server from a browse root, delivered as an originals ZIP, and the job is timed
# against reading the same files (`cat > /dev/null`) and copying them into one file on the same
# disk, in the same run. The server's peak resident memory while building is reported beside its
# memory before the job. The ZIP is then checked
# entry by entry (sizes, CRC and the receipt's SHA-256), so a run over 4 GiB also shows that the
# ZIP64 records are written and read back.
#   bench/large_delivery.sh [GiB]      default 1; 5 makes a ZIP over 4 GiB
# Needs about twice `GiB` of free space under ${TMPDIR:-/tmp}.
set -euo pipefail
cd "$(dirname "$0")/.."
gib="${1:-1}"
files=$((gib * 4))
for tool in curl python3 bc; do
  command -v "$tool" >/dev/null || { echo "large_delivery: needs $tool" >&2; exit 1; }
done

source bench/vaultsim_server.sh

# Incompressible content, different in every file, so neither the disk nor the ZIP can shortcut.
mkdir -p "$data/root"
python3 - "$data/root" "$files" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
block = os.urandom(1 << 20)
for i in range(count):
    with open(os.path.join(root, f"master-{i:02d}.tif"), "wb") as f:
        for n in range(256):
            f.write(i.to_bytes(4, "little") + n.to_bytes(4, "little") + block[8:])
EOF

ZAVO_BROWSE_ROOTS="$data/root" start_vaultsim --records 40 --lazy-images --threads 2

ids=$(python3 - "$url" "$data/root" <<'EOF'
import json, os, sys, urllib.request
url, root = sys.argv[1], sys.argv[2]
paths = sorted(os.path.join(root, name) for name in os.listdir(root))
request = urllib.request.Request(url + "/api/fs/ingest", data=json.dumps({"paths": paths}).encode(),
                                 headers={"Content-Type": "application/json"})
answers = json.load(urllib.request.urlopen(request))["assets"]
failed = [a for a in answers if "assetId" not in a]
if failed:
    sys.exit(f"large_delivery: not brought in: {failed}")
print(json.dumps([a["assetId"] for a in answers]))
EOF
)

idle_kb=$(rss_kb)
read -r job_s zip_bytes job_peak_kb id < <(export_job "{\"ids\": $ids, \"mode\": \"original\"}")
zip_file=$(ls "$data"/vault/exports/"$id"/*.zip)

sync
t=$(now); cat "$data"/root/* >/dev/null; cat_s=$(echo "$(now) - $t" | bc)
t=$(now); cat "$data"/root/* >"$data/copy"; sync; copy_s=$(echo "$(now) - $t" | bc)
rm -f "$data/copy"
source_bytes=$(du -cb "$data"/root/* | tail -1 | cut -f1)

# Every entry read back (CRC checked by the reader) and hashed against the receipt.
check=$(python3 - "$zip_file" "$data/root" <<'EOF'
import hashlib, json, os, sys, zipfile
path, root = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(path) as z:
    receipt = json.loads(z.read("delivery-receipt.json"))
    listed = {item["name"]: item for item in receipt["files"]}
    zip64 = os.path.getsize(path) > 0xFFFFFFFF
    checked = 0
    for info in z.infolist():
        if info.filename == "delivery-receipt.json":
            continue
        digest = hashlib.sha256()
        with z.open(info) as entry:
            for chunk in iter(lambda: entry.read(1 << 20), b""):
                digest.update(chunk)
        item = listed[info.filename]
        if digest.hexdigest() != item["sha256"] or info.file_size != item["bytes"]:
            sys.exit(f"large_delivery: {info.filename} does not match its receipt")
        checked += 1
print(checked, "yes" if zip64 else "no")
EOF
)

mib() { echo "scale=1; $1 / 1048576" | bc; }
rate() { echo "scale=1; $1 / 1048576 / $2" | bc; }
echo "## Large originals delivery ($(date -u +%Y-%m-%d), $(nproc) cores, $files files of 256 MiB)"
echo
echo "| What | Time (s) | Bytes (MiB) | MiB/s | Peak RSS (MiB) |"
echo "|---|---|---|---|---|"
printf '| Originals ZIP job | %.2f | %s | %s | %s |\n' "$job_s" "$(mib "$zip_bytes")" \
  "$(rate "$zip_bytes" "$job_s")" "$((job_peak_kb / 1024))"
printf '| `cat > /dev/null` of the same files | %.2f | %s | %s | |\n' "$cat_s" "$(mib "$source_bytes")" \
  "$(rate "$source_bytes" "$cat_s")"
printf '| `cat` of the same files into one file on the same disk, with `sync` | %.2f | %s | %s | |\n' "$copy_s" \
  "$(mib "$source_bytes")" "$(rate "$source_bytes" "$copy_s")"
echo
echo "Server resident memory before the job: $((idle_kb / 1024)) MiB."
read -r checked zip64 <<<"$check"
echo "Entries read back and matching the receipt: $checked of $files; ZIP over 4 GiB (ZIP64): $zip64."
