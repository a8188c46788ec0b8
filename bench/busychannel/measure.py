"""The busy-channel benchmark (see run.sh): one member sits in a text channel in the real
window while another posts at a fixed rate through the reference service."""
import argparse
import http.client
import json
import os
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import lumetra_e2e as e2e  # noqa: E402

PASSWORD = "long enough secret"
CPU_GOAL = 10.0  # % of one core
MEMORY_GOAL = 5.0  # MiB
LAST_GOAL = 1000.0  # ms from the last post to its frame
SETTLE = 3.0  # s of quiet in the channel before the posts start


def arguments():
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    p.add_argument("--service", required=True)
    p.add_argument("--artifacts", required=True)
    p.add_argument("--seconds", type=float, default=60)
    p.add_argument("--rate", type=float, default=20)
    return p.parse_args()


def cpu_seconds(pid):
    """utime + stime of the whole process (every thread), in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def rss_mib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    raise e2e.Failure("no VmRSS for %d" % pid)


class Poster:
    """The second member: posts "busy N" at a fixed rate over one kept-alive connection,
    noting when each post was sent and the id it got."""

    def __init__(self, base_url, token, channel, count, rate):
        url = urllib.parse.urlsplit(base_url)
        self.host, self.port, self.prefix = url.hostname, url.port, url.path
        self.token, self.channel, self.count, self.rate = token, channel, count, rate
        self.sent = []  # (id, wall ms when sent), in order
        self.error = None
        self.thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self.thread.start()

    def _run(self):
        try:
            connection = http.client.HTTPConnection(self.host, self.port, timeout=20)
            start = time.monotonic()
            for i in range(self.count):
                delay = start + i / self.rate - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                body = json.dumps({"body": "busy %d" % i})
                sent = time.time() * 1000.0
                connection.request("POST", "%s/channels/%s/messages" % (self.prefix, self.channel), body,
                                   {"Content-Type": "application/json", "Authorization": "Bearer " + self.token})
                answer = connection.getresponse()
                raw = answer.read()
                if answer.status // 100 != 2:
                    raise e2e.Failure("posting answered %d: %s" % (answer.status, raw[:200]))
                self.sent.append((json.loads(raw)["id"], sent))
        except Exception as err:  # reported by the main thread
            self.error = err


def drawn(path):
    """The probe's lines: (message id, wall ms of the first frame that showed it)."""
    out = []
    try:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    out.append((parts[1], float(parts[0])))
    except FileNotFoundError:
        pass
    return out


def scenario(args, service, shown_path):
    stamp = int(time.time())
    anna, boris = "anna-%d@example.org" % stamp, "boris-%d@example.org" % stamp
    service.register(anna, "anna%d" % (stamp % 100000), "Анна", PASSWORD)
    service.register(boris, "boris%d" % (stamp % 100000), "Борис", PASSWORD)
    anna_token, boris_token = service.sign_in(anna, PASSWORD), service.sign_in(boris, PASSWORD)
    community = service.call("POST", "/communities", {"name": "Рейд", "description": ""}, anna_token)["id"]
    channel = service.call("POST", "/communities/%s/channels" % community,
                           {"name": "общий", "description": "", "kind": "text", "position": 0}, anna_token)["id"]
    code = service.call("POST", "/communities/%s/invites" % community, {"max_uses": 1, "expires_in_hours": 1},
                        anna_token)["code"]
    service.call("POST", "/invites/join", {"code": code}, boris_token)

    app = e2e.App(args.app, ["--no-host", "--service-url", service.base_url], args.artifacts)
    try:
        app.wait("Войти", timeout=60)
        app.type_into("Email", anna)
        app.type_into(None, PASSWORD, ("password text",))
        app.press("Войти")
        app.wait("Выйти из аккаунта", timeout=60)
        app.press("общий", ("toggle button", "push button"))
        app.wait("Сообщения", ("list",), timeout=60)
        # The pointer rests outside the window, at the screen's far corner: the member is in
        # the game. (Over the history, every new message moves another entry under it.)
        size = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True,
                              timeout=10).stdout.split()
        corner = [str(int(v) - 1) for v in size] if len(size) == 2 else ["0", "0"]
        subprocess.run(["xdotool", "mousemove", *corner], check=False, timeout=10)
        pid = app.proc.pid
        print("program pid %d; the channel is open, %.0f s of quiet first" % (pid, SETTLE), flush=True)
        time.sleep(SETTLE)

        count = int(round(args.seconds * args.rate))
        poster = Poster(service.base_url, boris_token, channel, count, args.rate)
        rss_start, cpu_start, wall_start = rss_mib(pid), cpu_seconds(pid), time.monotonic()
        poster.start()
        samples = []  # (messages posted, RSS)
        while poster.thread.is_alive():
            samples.append((len(poster.sent), rss_mib(pid)))
            time.sleep(0.5)
        if poster.error:
            raise e2e.Failure("the poster failed: %s" % poster.error)
        last_id = poster.sent[-1][0]
        deadline = time.monotonic() + 5.0
        while time.monotonic() < deadline and last_id not in {i for i, _ in drawn(shown_path)}:
            time.sleep(0.05)
        wall = time.monotonic() - wall_start
        cpu = cpu_seconds(pid) - cpu_start
        rss_end = rss_mib(pid)
    finally:
        app.stop()

    frames = drawn(shown_path)
    at = {}
    for message_id, ms in frames:
        at.setdefault(message_id, ms)
    posted = [i for i, _ in poster.sent]
    order = [i for i, _ in frames if i in set(posted)]
    missing = [i for i in posted if i not in at]
    in_order = order == posted
    delays = [at[i] - sent for i, sent in poster.sent if i in at]
    mark = 300 if count > 400 else count // 2
    rss_mark = next((r for n, r in samples if n >= mark), rss_end)

    cpu_share = 100.0 * cpu / wall
    growth = rss_end - rss_start
    last = delays[-1] if len(delays) == len(posted) and delays else float("inf")
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    print()
    print("busy channel: %d messages at %g a second for %g s (load average %s on %d cores)"
          % (count, args.rate, args.seconds, load, os.cpu_count()))
    print("%-36s %12s %10s %8s" % ("", "measured", "goal", "ratio"))
    print("%-36s %10.1f %% %8.1f %% %8.2f" % ("CPU share of one core", cpu_share, CPU_GOAL, cpu_share / CPU_GOAL))
    print("%-36s %9.2f ms %10s %8s" % ("CPU per message", 1000.0 * cpu / count, "", ""))
    print("%-36s %7.1f MiB %6.1f MiB %8.2f" % ("resident memory growth", growth, MEMORY_GOAL, growth / MEMORY_GOAL))
    print("%-36s %7.1f MiB %10s %8s" % ("  of which after message %d" % mark, rss_end - rss_mark, "flat", ""))
    print("%-36s %7.1f MiB" % ("resident memory at the start", rss_start))
    print("%-36s %9.0f ms %8.0f ms %8.2f" % ("last message drawn after its post", last, LAST_GOAL, last / LAST_GOAL))
    if delays:
        ordered = sorted(delays)
        print("%-36s %9.0f ms" % ("post to drawn, median", statistics.median(ordered)))
        print("%-36s %9.0f ms" % ("post to drawn, 95th percentile", ordered[int(0.95 * (len(ordered) - 1))]))
        print("%-36s %9.0f ms" % ("post to drawn, longest", ordered[-1]))
    print("%-36s %d of %d%s" % ("messages drawn", len(posted) - len(missing), len(posted),
                                "" if in_order else " (NOT in order)"))
    met = cpu_share <= CPU_GOAL and growth <= MEMORY_GOAL and last <= LAST_GOAL
    print("goals %s" % ("met" if met else "not met"))
    if missing or not in_order:
        raise e2e.Failure("%d messages were never drawn, in order: %s" % (len(missing), in_order))


def main():
    args = arguments()
    os.makedirs(args.artifacts, exist_ok=True)
    shown_path = os.path.join(args.artifacts, "shown-messages.txt")
    os.environ["LUMETRA_BENCH_SHOWN_MESSAGES"] = shown_path
    try:
        service = e2e.Service(args.service)
    except (e2e.Skip, e2e.Failure) as e:
        print("FAILED: %s" % e, file=sys.stderr)
        return 1
    try:
        scenario(args, service, shown_path)
        return 0
    except e2e.Failure as e:
        print("FAILED: %s" % e, file=sys.stderr)
        return 1
    finally:
        service.stop()


if __name__ == "__main__":
    sys.exit(main())
