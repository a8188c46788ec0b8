"""Resident memory signed in, against the floor, side by side in one run:
 - at the signed-in workspace (a community open, no channel),
 - with a channel of 5,000 messages open (scrolled to the newest, as a person opens it).
Both programs run with the accessibility bridge on (the program is driven through it),
so the floor carries the same bridge. Prints each run, the medians and the ratios.
   signed_in.py --app PATH --floor PATH --service PATH [--runs N] [--messages N]
Run through tests/e2e/run.sh (private X display, D-Bus session and keyring)."""
import argparse
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import lumetra_e2e as e2e  # noqa: E402
from measure import rss_kib  # noqa: E402  (the start-up figures' reader, beside this file)

PASSWORD = "long enough secret"
EMAIL = "bench@example.org"


def settle(seconds=5.0):
    time.sleep(seconds)


def populate(service, messages):
    """One member, one community with a short and a long text channel."""
    service.register(EMAIL, "bench", "Бенч", PASSWORD)
    token = service.sign_in(EMAIL, PASSWORD)
    community = service.call("POST", "/communities", {"name": "Замер", "description": ""}, token)["id"]

    def channel(name, position):
        return service.call("POST", "/communities/%s/channels" % community,
                            {"name": name, "description": "", "kind": "text", "position": position}, token)["id"]
    short, long_ = channel("короткий", 0), channel("длинный", 1)
    service.call("POST", "/channels/%s/messages" % short, {"body": "Привет"}, token)
    for i in range(messages):
        service.call("POST", "/channels/%s/messages" % long_,
                     {"body": "Сообщение номер %d: обычная строка переписки средней длины" % (i + 1)}, token)


def one_app_run(args, service, env):
    app = e2e.App(args.app, ["--no-host", "--service-url", service.base_url], args.artifacts)
    try:
        if app.showing("Войти"):
            app.type_into("Email", EMAIL)
            app.type_into(None, PASSWORD, ("password text",))
            app.press("Войти")
        app.wait("Выйти из аккаунта", timeout=60)
        app.press("короткий", ("toggle button", "push button"))
        app.wait("Сообщения", ("list",), timeout=30)
        settle()
        signed_in = rss_kib(app.proc.pid)
        app.press("длинный", ("toggle button", "push button"))
        app.wait_match("the newest message", lambda n: n.endswith("номер %d: обычная строка переписки средней длины"
                                                                 % args.messages), ("list item",), timeout=60)
        settle()
        long_channel = rss_kib(app.proc.pid)
        return signed_in, long_channel
    finally:
        app.stop()


def one_floor_run(floor, env):
    proc = subprocess.Popen([floor], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        line = proc.stderr.readline()
        if not line.startswith("first-frame "):
            raise e2e.Failure("no first frame from the floor")
        settle()
        return rss_kib(proc.pid)
    finally:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    p.add_argument("--floor", required=True)
    p.add_argument("--service", required=True)
    p.add_argument("--artifacts", required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--messages", type=int, default=5000)
    a = p.parse_args()
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    env.pop("QT_QPA_PLATFORM", None)
    service = e2e.Service(a.service)
    try:
        populate(service, a.messages)
        rows = {"signed in": [], "long channel": [], "floor": []}
        for i in range(a.runs):
            signed_in, long_channel = one_app_run(a, service, env)
            floor = one_floor_run(a.floor, env)
            rows["signed in"].append(signed_in)
            rows["long channel"].append(long_channel)
            rows["floor"].append(floor)
            print("run %d  signed in %7.1f MiB   %d-message channel %7.1f MiB   floor %7.1f MiB"
                  % (i + 1, signed_in / 1024, a.messages, long_channel / 1024, floor / 1024), flush=True)
        med = {k: statistics.median(v) for k, v in rows.items()}
        print("median signed in %.1f MiB, %d-message channel %.1f MiB, floor %.1f MiB"
              % (med["signed in"] / 1024, a.messages, med["long channel"] / 1024, med["floor"] / 1024))
        print("signed-in memory ratio      %.2f" % (med["signed in"] / med["floor"]))
        print("long-channel memory ratio   %.2f (goal <= 1.4)" % (med["long channel"] / med["floor"]))
        return 0
    except e2e.Failure as e:
        print("FAILED: %s" % e, file=sys.stderr)
        return 1
    finally:
        service.stop()


if __name__ == "__main__":
    sys.exit(main())
