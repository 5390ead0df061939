"""Runs the window as a child of a subreaper and reports the exit of every process it reaps.

A relaunched window is started by the instance before it, which then ends; the new instance is
nobody's child the tests could wait for. As the subreaper of the whole tree, this process inherits
each orphaned instance and reports, on descriptor 3, one JSON line per reaped process:
{"pid": ..., "code": exit status or null, "signal": signal number or null}.
Usage: reaper.py PROGRAM; the environment is passed on unchanged. Ends when no child is left.
"""
import ctypes
import json
import os
import sys

PR_SET_CHILD_SUBREAPER = 36

libc = ctypes.CDLL(None, use_errno=True)
if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
    sys.exit(f"prctl: {os.strerror(ctypes.get_errno())}")
report = os.fdopen(3, "w", buffering=1)
os.posix_spawn(sys.argv[1], sys.argv[1:], os.environ, file_actions=[(os.POSIX_SPAWN_CLOSE, 3)])
while True:
    try:
        pid, status = os.wait()
    except ChildProcessError:
        break
    code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else None
    signal = os.WTERMSIG(status) if os.WIFSIGNALED(status) else None
    report.write(json.dumps({"pid": pid, "code": code, "signal": signal}) + "\n")
