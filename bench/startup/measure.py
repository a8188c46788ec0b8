"""Runs lumetra and the floor program in turn and prints start-up figures."""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def one_run(command, env):
    start = time.time_ns()
    proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    first = None
    deadline = time.monotonic() + 30
    while first is None and time.monotonic() < deadline:
        line = proc.stderr.readline()
        if not line:
            break
        if line.startswith("first-frame "):
            first = int(line.split()[1])
    if first is None:
        proc.kill()
        raise SystemExit("no first frame from %s" % command[0])
    time.sleep(5)
    rss = rss_kib(proc.pid)
    proc.terminate()
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
    return (first - start) / 1e6, rss


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    p.add_argument("--floor", required=True)
    p.add_argument("--runs", type=int, default=9)
    a = p.parse_args()
    env = dict(os.environ, LUMETRA_BENCH_FIRST_FRAME="1", LUMETRA_INSTANCE="bench-%d" % os.getpid())
    env.pop("QT_QPA_PLATFORM", None)
    # As a user starts it: with the desktop host (single-instance key of its own).
    app_cmd = [a.app, "--service-url", "http://127.0.0.1:9/api/v1"]
    floor_cmd = [a.floor]
    results = {"lumetra": [], "floor": []}
    # One warm-up of each (page cache, fontconfig cache), then alternate.
    one_run(app_cmd, env)
    one_run(floor_cmd, env)
    for i in range(a.runs):
        for name, cmd in (("lumetra", app_cmd), ("floor", floor_cmd)):
            ms, rss = one_run(cmd, env)
            results[name].append((ms, rss))
            print("run %d %-8s first frame %7.1f ms   RSS after 5 s %7.1f MiB" % (i + 1, name, ms, rss / 1024))
    med = {k: (statistics.median(x[0] for x in v), statistics.median(x[1] for x in v)) for k, v in results.items()}
    for k in ("lumetra", "floor"):
        print("median %-8s first frame %7.1f ms   RSS %7.1f MiB" % (k, med[k][0], med[k][1] / 1024))
    print("start-up ratio %.2f (goal <= 1.3)" % (med["lumetra"][0] / med["floor"][0]))
    print("memory ratio   %.2f (goal <= 1.15)" % (med["lumetra"][1] / med["floor"][1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
