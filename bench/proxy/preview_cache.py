#!/usr/bin/env python3
"""Preview cache benchmark: a 30 KiB thumbnail served by zavo-local-proxy from its disk cache.

Starts, in temporary directories, a small upstream that answers every quick-preview URL with a
30 KiB immutable JPEG stand-in, and zavo-local-proxy pointed at it with its own cache folder.
Then:
  1. hit latency: one picture fetched once (kept), then requested again and again over one
     keep-alive connection with the same session cookie (wrk, 1 connection): p50, p90, p99;
     for scale, a UI file of the same size from the proxy's file service (also read from disk
     at every request, without the cache's lock, hash check and session lookup);
  2. memory at the cap: --pictures distinct thumbnails pass through a cache capped at --cap-mib,
     the proxy's resident memory sampled every --pictures/10 pictures, and the upstream's count
     of requests checked against what a full cache must fetch again.
Prints a markdown table. Binaries come from $ZAVO_BIN_DIR (default build/release/bin); needs wrk.

    bench/proxy/preview_cache.py [--duration S] [--pictures N] [--cap-mib M]
"""

import argparse
import http.client
import os
import re
import shutil
import subprocess
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

from run import child_env, free_port, rss_kib, wait_for_port  # the proxy benchmark's helpers

REPO = Path(__file__).resolve().parent.parent.parent
PICTURE_BYTES = 30 * 1024
SESSION = "zavo_session=bench-session"


class Upstream(BaseHTTPRequestHandler):
    """Every GET answers a picture of its own, marked immutable, and is counted."""
    protocol_version = "HTTP/1.1"
    wbufsize = 64 * 1024  # head and body in one write, flushed after each answer
    requests = 0
    lock = threading.Lock()

    def do_GET(self):
        with Upstream.lock:
            Upstream.requests += 1
        body = (self.path.encode() * (PICTURE_BYTES // len(self.path) + 1))[:PICTURE_BYTES]
        self.send_response(200)
        self.send_header("Content-Type", "image/jpeg")
        self.send_header("Cache-Control", "private, max-age=31536000, immutable")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def thumb(i):
    return f"/api/quick-preview/f-{i}/thumbnail?v=1"


def get(port, path, connection=None):
    conn = connection or http.client.HTTPConnection("127.0.0.1", port)
    conn.request("GET", path, headers={"Cookie": SESSION})
    res = conn.getresponse()
    body = res.read()
    assert res.status == 200 and len(body) == PICTURE_BYTES, (path, res.status, len(body))
    assert res.getheader("Cache-Control", "").endswith("immutable"), path
    return conn


def wrk_latency(port, path, duration):
    """p50, p90 and p99 in ms of `path` over one connection, and the requests per second."""
    out = subprocess.run(
        ["wrk", "-t1", "-c1", f"-d{duration}s", "--latency", "-H", f"Cookie: {SESSION}",
         f"http://127.0.0.1:{port}{path}"], capture_output=True, text=True, check=True).stdout
    def ms(label):
        m = re.search(rf"^\s*{label}%\s+([\d.]+)(us|ms|s)\s*$", out, re.M)
        value, unit = float(m.group(1)), m.group(2)
        return value / 1000 if unit == "us" else value * 1000 if unit == "s" else value
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    return ms(50), ms(90), ms(99), rps


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--duration", type=int, default=5, help="seconds per wrk run")
    ap.add_argument("--pictures", type=int, default=6000, help="distinct thumbnails for the cap")
    ap.add_argument("--cap-mib", type=int, default=64, help="the cache's cap for the memory run")
    args = ap.parse_args()

    bin_dir = Path(os.environ.get("ZAVO_BIN_DIR", REPO / "build" / "release" / "bin"))
    work = Path(tempfile.mkdtemp(prefix="zavo-preview-bench-"))
    (work / "ui").mkdir()
    (work / "ui" / "thumb.jpg").write_bytes(b"j" * PICTURE_BYTES)
    upstream = ThreadingHTTPServer(("127.0.0.1", 0), Upstream)
    threading.Thread(target=upstream.serve_forever, daemon=True).start()
    upstream_port = upstream.server_address[1]
    port = free_port()
    env = child_env()
    env.update(ZAVO_SERVER_URL=f"http://127.0.0.1:{upstream_port}", ZAVO_LOCAL_PROXY_PORT=str(port),
               ZAVO_UI_DIR=str(work / "ui"), XDG_CACHE_HOME=str(work / "cache"),
               ZAVO_PREVIEW_CACHE_BYTES=str(args.cap_mib * 1024 * 1024))
    proxy = subprocess.Popen([bin_dir / "zavo-local-proxy"], env=env, stdout=subprocess.DEVNULL)
    try:
        wait_for_port(port, proxy)
        get(port, thumb(0))
        before = Upstream.requests
        hit = wrk_latency(port, thumb(0), args.duration)
        assert Upstream.requests == before, "a hit went to the upstream"
        static = wrk_latency(port, "/thumb.jpg", args.duration)

        samples = []
        conn = None
        step = max(1, args.pictures // 10)
        for i in range(1, args.pictures + 1):
            conn = get(port, thumb(i), conn)
            if i % step == 0:
                samples.append((i, rss_kib(proxy.pid)))
        kept = sum(f.stat().st_size for f in (work / "cache").rglob("entries/*"))
        # The last pictures are kept; the first ones have made room for them.
        before = Upstream.requests
        get(port, thumb(args.pictures), conn)
        last_from_disk = Upstream.requests == before
        get(port, thumb(1), conn)
        first_fetched_again = Upstream.requests == before + 1

        print(f"| cache hit, 30 KiB thumbnail, 1 connection | p50 {hit[0]:.3f} ms, "
              f"p90 {hit[1]:.3f} ms, p99 {hit[2]:.3f} ms | {hit[3]:.0f} req/s |")
        print(f"| UI file of 30 KiB, 1 connection | p50 {static[0]:.3f} ms, "
              f"p90 {static[1]:.3f} ms, p99 {static[2]:.3f} ms | {static[3]:.0f} req/s |")
        print(f"\nmemory over {args.pictures} distinct thumbnails, cap {args.cap_mib} MiB "
              f"(kept at the end: {kept / 1048576:.1f} MiB; newest from disk: {last_from_disk}, "
              f"oldest fetched again: {first_fetched_again}):")
        print("| pictures | RSS (MiB) |\n|---|---|")
        for i, kib in samples:
            print(f"| {i} | {kib / 1024:.1f} |")
        print(f"\nload average at the end: {os.getloadavg()[0]:.1f}")
    finally:
        proxy.terminate()
        proxy.wait()
        upstream.shutdown()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
