#!/usr/bin/env python3
"""Local proxy benchmark: zavo-local-proxy against nginx in the same role, on loopback.

Starts, in temporary directories, a fast upstream (nginx with fixed answers), nginx configured
as a careful reverse proxy to it, and zavo-local-proxy pointed at it; runs every scenario against
the upstream directly, through nginx and through our proxy, interleaved, and prints one markdown
table of medians with our/nginx ratios and the targets. The same table goes into the section
"## Local proxy" of docs/performance.md unless --no-write is given or the machine was busy.

    bench/proxy/run.py [--repeats N] [--duration S] [--scenarios a,b] [--no-write] [--quick]

Binaries come from $ZAVO_BIN_DIR (default build/release/bin). Needs nginx, wrk and curl.
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
DOC = REPO / "docs" / "performance.md"
SECTION = "## Local proxy"
MIB = 1024 * 1024
CLK_TCK = os.sysconf("SC_CLK_TCK")

SMALL_STATIC_BYTES = 4 * 1024
SLOW_RATE = "16M"  # curl counts in 1024s: 16 MiB/s

# Scenarios run with wrk: path, connections, wrk threads, request body, which sides take part.
WRK_SCENARIOS = [
    dict(key="small16", title="small forwarded GET, 16 connections", path="/api/small",
         conns=16, threads=2, post=0, sides=("direct", "nginx", "ours")),
    dict(key="small1", title="small forwarded GET, 1 connection", path="/api/small",
         conns=1, threads=1, post=0, sides=("direct", "nginx", "ours")),
    dict(key="static", title=f"small static file ({SMALL_STATIC_BYTES // 1024} KiB), 16 connections",
         path="/js/app.js", conns=16, threads=2, post=0, sides=("nginx", "ours")),
    dict(key="get1m", title="1 MiB GET, 4 connections", path="/api/files/blob-1m",
         conns=4, threads=2, post=0, sides=("direct", "nginx", "ours")),
    dict(key="post1m", title="1 MiB POST, 4 connections", path="/api/upload",
         conns=4, threads=2, post=MIB, sides=("direct", "nginx", "ours")),
]
OTHER_SCENARIOS = ["download", "slow"]
SIDE_NAMES = {"direct": "upstream direct", "nginx": "nginx proxy", "ours": "zavo-local-proxy"}


# ---- processes ------------------------------------------------------------------------------

def child_env():
    """The environment for everything started here: no proxy settings (curl and libcurl would
    honour them and leave loopback)."""
    env = {k: v for k, v in os.environ.items() if not k.lower().endswith("_proxy")}
    env["NO_PROXY"] = env["no_proxy"] = "*"
    return env


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise RuntimeError(f"process {proc.args[0]} exited with {proc.returncode}")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError(f"nothing listens on 127.0.0.1:{port} after {timeout} s")


def proc_children(pid):
    try:
        text = Path(f"/proc/{pid}/task/{pid}/children").read_text()
    except OSError:
        return []
    kids = [int(p) for p in text.split()]
    return kids + [g for k in kids for g in proc_children(k)]


def cpu_ticks(pid):
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return 0
    fields = stat[stat.rindex(")") + 2:].split()
    return int(fields[11]) + int(fields[12])  # utime + stime, all threads


def rss_kib(pid):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


class Server:
    """A started server and the processes whose CPU time and memory count as its own."""

    def __init__(self, name, proc, port):
        self.name, self.proc, self.port = name, proc, port

    def pids(self):
        return [self.proc.pid] + proc_children(self.proc.pid)

    def cpu_seconds(self):
        return sum(cpu_ticks(p) for p in self.pids()) / CLK_TCK

    def rss_kib(self):
        return sum(rss_kib(p) for p in self.pids())

    def url(self, path):
        return f"http://127.0.0.1:{self.port}{path}"

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def start_nginx(name, template, workdir, fields):
    workdir.mkdir(parents=True)
    port = free_port()
    values = dict(fields, PORT=str(port), DIR=str(workdir),
                  USER="user root;" if os.geteuid() == 0 else "")
    text = (HERE / template).read_text()
    for key, value in values.items():
        text = text.replace(f"@{key}@", value)
    conf = workdir / "nginx.conf"
    conf.write_text(text)
    proc = subprocess.Popen(["nginx", "-p", str(workdir), "-c", str(conf), "-g", "daemon off;"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=open(workdir / "stderr.log", "wb"), env=child_env())
    server = Server(name, proc, port)
    wait_for_port(port, proc)
    return server


def start_ours(binary, workdir, upstream_port, ui_dir):
    workdir.mkdir(parents=True)
    port = free_port()
    env = child_env()
    env.update(ZAVO_SERVER_URL=f"http://127.0.0.1:{upstream_port}", ZAVO_UI_DIR=str(ui_dir),
               ZAVO_LOCAL_PROXY_PORT=str(port), HOME=str(workdir),
               XDG_CONFIG_HOME=str(workdir / "config"))
    proc = subprocess.Popen([str(binary)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=open(workdir / "stderr.log", "wb"), env=env, cwd=workdir)
    line = proc.stdout.readline().decode(errors="replace")
    if f"Zavo Rader local proxy on http://127.0.0.1:{port}" not in line:
        proc.kill()
        raise RuntimeError(f"zavo-local-proxy did not start: {line!r}, "
                           f"{(workdir / 'stderr.log').read_text()!r}")
    return Server("ours", proc, port)


# ---- measuring -----------------------------------------------------------------------------

def run_wrk(server, scenario, duration):
    env = child_env()
    env["BENCH_POST_BYTES"] = str(scenario["post"])
    cmd = ["wrk", f"-t{scenario['threads']}", f"-c{scenario['conns']}", f"-d{duration}s",
           "--timeout", "5s", "-s", str(HERE / "wrk.lua"), server.url(scenario["path"])]
    cpu0 = server.cpu_seconds()
    out = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=duration + 60)
    cpu1 = server.cpu_seconds()
    match = re.search(r"^BENCH (\{.*\})$", out.stdout, re.M)
    if not match:
        raise RuntimeError(f"wrk gave no summary: {out.stdout}{out.stderr}")
    s = json.loads(match.group(1))
    seconds = s["duration_us"] / 1e6
    requests = max(s["requests"], 1)
    return dict(rps=s["requests"] / seconds, p50=s["p50_us"] / 1000, p99=s["p99_us"] / 1000,
                cpu_us=(cpu1 - cpu0) * 1e6 / requests, mibs=s["bytes"] / seconds / MIB,
                errors=s["connect"] + s["read"] + s["write"] + s["status"] + s["timeout"])


def curl_download(url, size, rate=None):
    """Starts one download to /dev/null; returns the process (its output is parsed by
    curl_result)."""
    cmd = ["curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{size_download} %{time_total}"]
    if rate:
        cmd += ["--limit-rate", rate]
    return subprocess.Popen(cmd + [url], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True, env=child_env()), size


def curl_result(started):
    proc, size = started
    out, _ = proc.communicate(timeout=120)
    try:
        code, got, seconds = out.split()
        ok = proc.returncode == 0 and code == "200" and int(got) == size
        return dict(ok=ok, seconds=float(seconds), mibs=int(got) / float(seconds) / MIB)
    except ValueError:
        return dict(ok=False, seconds=0.0, mibs=0.0)


class RssSampler:
    """Samples a server's resident memory every few milliseconds and keeps the peak."""

    def __init__(self, server):
        self.server, self.peak, self._stop = server, server.rss_kib(), threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stop.is_set():
            self.peak = max(self.peak, self.server.rss_kib())
            time.sleep(0.01)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()


def loadavg():
    return tuple(float(x) for x in Path("/proc/loadavg").read_text().split()[:3])


def median(values):
    return statistics.median(values) if values else None


# ---- the run -------------------------------------------------------------------------------

def run(args):
    bin_dir = Path(os.environ.get("ZAVO_BIN_DIR", REPO / "build" / "release" / "bin")).resolve()
    binary = bin_dir / "zavo-local-proxy"
    if not binary.exists():
        sys.exit(f"{binary} is missing: build it first (make release, or set ZAVO_BIN_DIR)")
    for tool in ("nginx", "wrk", "curl"):
        if not shutil.which(tool) and not Path(f"/usr/sbin/{tool}").exists():
            sys.exit(f"{tool} is missing: run scripts/bootstrap.sh")
    os.environ["PATH"] += os.pathsep + "/usr/sbin"

    selected = set(args.scenarios.split(",")) if args.scenarios else None
    wanted = lambda key: selected is None or key in selected  # noqa: E731
    results = {}  # scenario key -> side -> list of measurements
    errors = {}  # scenario key -> side -> count
    facts = {}

    tmp = Path(tempfile.mkdtemp(prefix="zavo-proxy-bench-"))
    sides = {}  # "direct", "nginx", "ours" -> running Server
    starts = iter(range(1000))

    def start(side):
        """Starts (or starts again) one side in a fresh working directory."""
        if side in sides:
            sides[side].stop()
        workdir = tmp / f"{side}-{next(starts)}"
        if side == "direct":
            sides[side] = start_nginx(side, "upstream.conf.in", workdir,
                                      dict(WORKERS=workers, DATA=str(data)))
        elif side == "nginx":
            sides[side] = start_nginx(side, "proxy.conf.in", workdir,
                                      dict(WORKERS=workers, UPSTREAM_PORT=str(sides["direct"].port),
                                           UI=str(ui)))
        else:
            sides[side] = start_ours(binary, workdir, sides["direct"].port, ui)

    try:
        data = tmp / "data"
        data.mkdir()
        for name, size in (("blob-1m", MIB), ("blob-64m", 64 * MIB)):
            with open(data / name, "wb") as f:
                block = os.urandom(MIB)
                for _ in range(size // MIB):
                    f.write(block)
        ui = tmp / "ui"
        (ui / "js").mkdir(parents=True)
        (ui / "index.html").write_text("<!doctype html><title>bench</title>\n")
        (ui / "js" / "app.js").write_text(("// ui module\n" + "x" * 63 + "\n") * (SMALL_STATIC_BYTES // 77)
                                          + "\n" * (SMALL_STATIC_BYTES % 77))

        workers = str(os.cpu_count() or 1)
        for side in ("direct", "nginx", "ours"):
            start(side)

        # Sanity: every side answers each path as expected before anything is measured.
        for side, server in sides.items():
            for path, size in (("/api/small", None), ("/api/files/blob-1m", MIB)):
                got = curl_result(curl_download(server.url(path), size or 0))
                if size and not got["ok"]:
                    raise RuntimeError(f"{side}: GET {path} failed")
        time.sleep(0.5)
        facts["idle_rss_start"] = {s: sides[s].rss_kib() for s in ("nginx", "ours")}
        facts["load_start"] = loadavg()
        print(f"load average at start: {facts['load_start']}", flush=True)

        # Slow readers first, each on freshly started proxies: the growth then shows the whole
        # working set of the downloads, not what an earlier scenario left in the heap.
        if wanted("slow"):
            for count in (1, 4):
                key = f"slow{count}"
                results[key] = {"nginx": [], "ours": []}
                errors[key] = {"nginx": 0, "ours": 0}
                for r in range(args.slow_repeats):
                    for side in ("nginx", "ours"):
                        start(side)
                        server = sides[side]
                        time.sleep(0.3)
                        before = server.rss_kib()
                        with RssSampler(server) as sampler:
                            started = [curl_download(server.url("/api/files/blob-64m"), 64 * MIB,
                                                     SLOW_RATE) for _ in range(count)]
                            done = [curl_result(s) for s in started]
                        growth = max(0, sampler.peak - before)
                        bad = sum(0 if d["ok"] else 1 for d in done)
                        errors[key][side] += bad
                        seconds = max(d["seconds"] for d in done)
                        results[key][side].append(dict(growth_kib=growth, seconds=seconds,
                                                        before_kib=before))
                        print(f"64 MiB to {count} slow reader(s) {SIDE_NAMES[side]:<17} #{r + 1}: "
                              f"RSS {before / 1024:.1f} MiB -> peak {sampler.peak / 1024:.1f} MiB "
                              f"(+{growth} KiB), {seconds:.1f} s, errors {bad}", flush=True)

        for sc in WRK_SCENARIOS:
            if not wanted(sc["key"]):
                continue
            key = sc["key"]
            results[key] = {s: [] for s in sc["sides"]}
            errors[key] = {s: 0 for s in sc["sides"]}
            for side in sc["sides"]:  # warm-up: connections, caches, allocator
                errors[key][side] += run_wrk(sides[side], sc, 1)["errors"]
            for r in range(args.repeats):
                for side in sc["sides"]:
                    m = run_wrk(sides[side], sc, args.duration)
                    results[key][side].append(m)
                    errors[key][side] += m["errors"]
                    print(f"{sc['title']:<45} {SIDE_NAMES[side]:<17} #{r + 1}: "
                          f"{m['rps']:>9.0f} req/s  p50 {m['p50']:.3f} ms  p99 {m['p99']:.3f} ms  "
                          f"{m['cpu_us']:.1f} µs CPU/req  errors {m['errors']}", flush=True)

        if wanted("download"):
            key = "download"
            results[key] = {s: [] for s in sides}
            errors[key] = {s: 0 for s in sides}
            for r in range(args.repeats + 2):
                for side, server in sides.items():
                    m = curl_result(curl_download(server.url("/api/files/blob-64m"), 64 * MIB))
                    results[key][side].append(m)
                    errors[key][side] += 0 if m["ok"] else 1
                    print(f"64 MiB download at full speed {SIDE_NAMES[side]:<17} #{r + 1}: "
                          f"{m['mibs']:.0f} MiB/s", flush=True)

        time.sleep(1.0)
        facts["idle_rss_end"] = {s: sides[s].rss_kib() for s in ("nginx", "ours")}
        facts["load_end"] = loadavg()
        if sides["ours"].proc.poll() is not None:
            raise RuntimeError(f"zavo-local-proxy died with {sides['ours'].proc.returncode}")
    finally:
        for server in sides.values():
            server.stop()
        if args.keep_tmp:
            print(f"temporary files kept in {tmp}")
        else:
            shutil.rmtree(tmp, ignore_errors=True)
    return results, errors, facts


# ---- the table -----------------------------------------------------------------------------

FORMATS = {
    "rps": "{:,.0f}", "ms": "{:.3f} ms", "+ms": "{:+.3f} ms", "us": "{:.1f} µs",
    "mibs": "{:,.0f} MiB/s", "s": "{:.1f} s",
}


def fmt(value, kind):
    if value is None:
        return "—"
    if kind == "kib":
        return f"{value / 1024:.2f} MiB"
    return FORMATS[kind].format(value) if kind in FORMATS else str(value)


def build_rows(results, errors, facts):
    rows = []

    def med(key, side, field):
        ms = results.get(key, {}).get(side)
        return median([m[field] for m in ms]) if ms else None

    def errs(key):
        e = errors.get(key)
        if not e:
            return ""
        return " / ".join(str(e[s]) if s in e else "—" for s in ("direct", "nginx", "ours"))

    def row(measure, kind, key, field=None, values=None, ratio=True, target=None, check=None,
            err_key=None):
        vals = values or {s: med(key, s, field) for s in ("direct", "nginx", "ours")}
        r = None
        if ratio and vals.get("ours") is not None and vals.get("nginx"):
            r = vals["ours"] / vals["nginx"]
        result = ""
        if check is not None:
            ok = check(vals, r)
            if ok is not None:
                result = "met" if ok else "missed"
        if err_key and errors.get(err_key, {}).get("ours"):
            result = (result + ", " if result else "") + "errors"
        rows.append([measure, fmt(vals.get("direct"), kind), fmt(vals.get("nginx"), kind),
                     fmt(vals.get("ours"), kind), f"{r:.2f}" if r is not None else "—",
                     target or "", result, errs(err_key) if err_key else ""])

    def ratio_at_least(limit):
        return lambda v, r: None if r is None else r >= limit

    def ours_at_most(limit):
        return lambda v, r: None if v.get("ours") is None else v["ours"] <= limit

    # key, label, least ratio of requests/s to nginx's, whether p50 is shown, CPU target (µs)
    wrk_rows = (("small16", "small GET ×16", 0.8, True, 40),
                ("small1", "small GET ×1", 0.8, True, 40),
                ("static", "small static file ×16", 0.6, False, None),
                ("get1m", "1 MiB GET ×4", 0.8, False, None),
                ("post1m", "1 MiB POST ×4", 0.8, False, None))
    for key, label, least, show_p50, cpu_most in wrk_rows:
        if key not in results:
            continue
        row(f"{label}: requests/s", "rps", key, "rps", target=f"≥ {least} × nginx",
            check=ratio_at_least(least), err_key=key)
        for field in ("p50", "p99") if show_p50 else ("p99",):
            row(f"{label}: {field}", "ms", key, field)
        row(f"{label}: CPU per request (server processes)", "us", key, "cpu_us",
            target=f"≤ {cpu_most} µs" if cpu_most else None,
            check=ours_at_most(cpu_most) if cpu_most else None)
        if key == "small1":
            for field, most in (("p50", 0.1), ("p99", 1.0)):
                direct = med(key, "direct", field)
                added = {s: med(key, s, field) - direct for s in ("nginx", "ours")}
                row(f"{label}: added {field} vs direct", "+ms", None, values=added, ratio=False,
                    target=f"≤ +{most} ms", check=ours_at_most(most))
    if "download" in results:
        row("64 MiB download, full speed", "mibs", "download", "mibs", target="≥ 600 MiB/s",
            check=lambda v, r: v["ours"] >= 600, err_key="download")
    for count in (1, 4):
        key = f"slow{count}"
        if key not in results:
            continue
        growth = {s: max(m["growth_kib"] for m in results[key][s]) for s in ("nginx", "ours")}
        label = "64 MiB to a slow reader (16 MiB/s)" if count == 1 else "64 MiB to 4 slow readers at once"
        row(f"{label}: RSS growth from a fresh start (largest)", "kib", None, values=growth, ratio=False,
            target="≤ 2 MiB", check=lambda v, r: v["ours"] <= 2 * 1024, err_key=key)
        row(f"{label}: time", "s", key, "seconds", ratio=False)
    for when, label in (("idle_rss_start", "idle RSS after start"),
                        ("idle_rss_end", "idle RSS after the run")):
        if when in facts:
            row(label, "kib", None, values=dict(facts[when]), ratio=False, target="≤ 20 MiB",
                check=lambda v, r: v["ours"] <= 20 * 1024)
    total = sum(e.get("ours", 0) for e in errors.values())
    rows.append(["errors, all scenarios", "", "", str(total), "", "0",
                 "met" if total == 0 else "missed", ""])
    return rows


def markdown_table(rows):
    head = ["Measure (median)", "upstream direct", "nginx proxy", "zavo-local-proxy",
            "ours/nginx", "target", "result", "errors (direct / nginx / ours)"]
    lines = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def tool_version(cmd):
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=10)
        return (out.stdout + out.stderr).strip().splitlines()[0]
    except (OSError, IndexError, subprocess.TimeoutExpired):
        return "?"


def context_lines(args, facts):
    cpu = "?"
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    commit = tool_version(["git", "-C", str(REPO), "log", "-1", "--format=%h %cd", "--date=short", "--", "proxy"])
    dirty = subprocess.run(["git", "-C", str(REPO), "status", "--porcelain", "--", "proxy"],
                           capture_output=True, text=True).stdout.strip()
    nginx_v = tool_version(["nginx", "-v"]).replace("nginx version: ", "")
    wrk_v = tool_version(["wrk", "-v"]).split(" [")[0]
    curl_v = " ".join(tool_version(["curl", "--version"]).split()[:2])
    libcurl = re.search(r"libcurl/\S+", tool_version(["curl", "--version"]))
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    ls, le = facts.get("load_start", ()), facts.get("load_end", ())
    return [
        f"- Run of {now}; machine: {os.cpu_count()} cores (`nproc`), {cpu}, "
        f"Linux {platform.release()}.",
        f"- Versions: {nginx_v}, {wrk_v}, {curl_v}"
        f"{' (' + libcurl.group(0) + ', also used by the proxy)' if libcurl else ''}, "
        f"proxy at commit {commit}{' with local changes' if dirty else ''}.",
        f"- Load average (1/5/15 min) at start {' / '.join(map(str, ls))}, "
        f"at end {' / '.join(map(str, le))}.",
        f"- Medians of {args.repeats} runs of {args.duration} s per side, interleaved, after a 1 s "
        f"warm-up; 64 MiB downloads: median of {args.repeats + 2}; slow readers: the largest "
        f"growth of {args.slow_repeats} runs.",
    ]


def write_section(text):
    doc = DOC.read_text() if DOC.exists() else "# Performance\n"
    if not doc.lstrip().startswith("# "):
        doc = "# Performance\n\n" + doc
    start = doc.find(SECTION + "\n")
    if start < 0:
        doc = doc.rstrip("\n") + "\n\n" + text
    else:
        nxt = doc.find("\n## ", start + len(SECTION))
        doc = doc[:start] + text + ("\n" + doc[nxt + 1:] if nxt >= 0 else "")
    DOC.write_text(doc)


SECTION_INTRO = """\
`zavo-local-proxy` against nginx 1.22 in the same role, on loopback, by `bench/proxy/run.py`
(`make bench`). One run starts a fast upstream (nginx with fixed answers: a small JSON body,
1 MiB and 64 MiB files, a POST sink), nginx as a careful reverse proxy to it (upstream keep-alive
over HTTP/1.1 with an empty Connection header, `proxy_buffering off`, `proxy_buffer_size 64k`,
request bodies in memory up to 10 MiB, no access log, static files with `sendfile`) and our proxy,
and measures each scenario against the upstream directly, through nginx and through our proxy.
All sides, wrk and curl share the same cores. Requests/s, latencies and CPU are from wrk (CPU:
utime + stime of the serving processes from `/proc`, per request; for "upstream direct" that is
the upstream's own cost); 64 MiB downloads are timed by curl; resident memory (VmRSS, nginx:
master and workers) is sampled every 10 ms; the slow-reader scenarios run first, each on freshly
started proxies, so that the growth is the downloads' whole working set.
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--duration", type=int, default=5, help="seconds per wrk run")
    ap.add_argument("--slow-repeats", type=int, default=2)
    ap.add_argument("--scenarios", help="comma-separated subset of: " +
                    ",".join([s["key"] for s in WRK_SCENARIOS] + OTHER_SCENARIOS))
    ap.add_argument("--no-write", action="store_true", help="print only, leave docs alone")
    ap.add_argument("--force-write", action="store_true", help="write even if the machine was busy")
    ap.add_argument("--quick", action="store_true", help="short smoke run, nothing written")
    ap.add_argument("--keep-tmp", action="store_true")
    args = ap.parse_args()
    if args.quick:
        args.repeats, args.duration, args.slow_repeats, args.no_write = 1, 1, 1, True

    results, errors, facts = run(args)
    rows = build_rows(results, errors, facts)
    table = markdown_table(rows)
    context = context_lines(args, facts)
    print()
    print(table)
    print()
    print("\n".join(context))

    cores = os.cpu_count() or 1
    busy = max(facts["load_start"][0], facts["load_end"][0] - cores) > cores
    if busy:
        print(f"\nThe machine was busy (load average above {cores} beside this run): "
              "figures are unreliable; rerun when it is quiet.")
    if args.no_write or args.scenarios:
        return
    if busy and not args.force_write:
        print(f"{DOC.relative_to(REPO)} left as it is (--force-write records it anyway).")
        return
    if busy:
        context.append(f"- The machine was busy during this run (other work beside it, load average above "
                       f"{cores}): absolute figures are low and noisy; the ratios, taken from the same "
                       f"interleaved run, are the figures to read.")
    write_section(f"{SECTION}\n\n{SECTION_INTRO}\n" + "\n".join(context) + "\n\n" + table + "\n")
    print(f"\nWritten to {DOC.relative_to(REPO)}, section \"{SECTION}\".")


if __name__ == "__main__":
    main()
