"""Helpers for whole-program scenarios: the reference service, the program,
and its accessibility tree (AT-SPI), found by accessible names."""
import argparse
import json
import os
import secrets
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import pyatspi


class Failure(Exception):
    pass


class Skip(Exception):
    pass


SKIPPED = 77  # CTest's SKIP_RETURN_CODE for these scenarios

# Set by wayland_run.sh: "weston" or "sway" (no X display then), empty on X11.
COMPOSITOR = os.environ.get("LUMETRA_E2E_COMPOSITOR", "")


def arguments():
    p = argparse.ArgumentParser()
    p.add_argument("--app", required=True)
    p.add_argument("--service", required=True)
    p.add_argument("--artifacts", required=True)
    # The livekit-server binary, for scenarios that join voice.
    p.add_argument("--livekit-server", default="")
    # The packages and signed release made for the update scenario.
    p.add_argument("--update-work", default="")
    return p.parse_args()


def wait_for(what, predicate, timeout=20.0, step=0.1):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out waiting for " + what)
        time.sleep(step)


class Service:
    """The reference service on a free loopback port with a fresh database."""

    def __init__(self, program, extra=()):
        self.program = program
        self.dir = tempfile.mkdtemp(prefix="service-", dir=os.environ.get("LUMETRA_E2E_WORK"))
        self.db = os.path.join(self.dir, "service.db")
        self.proc = subprocess.Popen(
            [program, "serve", "--listen", "127.0.0.1:0", "--db", self.db, "--no-rate-limit",
             "--fast-password-hash", *extra],
            stdout=subprocess.PIPE, stderr=open(os.path.join(self.dir, "service.log"), "wb"), text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("listening on http://127.0.0.1:"):
            self.stop()
            with open(os.path.join(self.dir, "service.log")) as log:
                said = log.read()
            if "not implemented" in line + said:
                raise Skip("the reference service is not built in this tree")
            raise Failure("service did not start: %r %s" % (line, said))
        self.base_url = line[len("listening on "):] + "/api/v1"

    def register(self, email, username, display_name, password, code=None):
        """Makes an account through the service's API, with a registration code
        when one is given."""
        fields = {"email": email, "password": password, "username": username, "display_name": display_name}
        if code is not None:
            fields["registration_code"] = code
        body = json.dumps(fields).encode()
        request = urllib.request.Request(self.base_url + "/auth/register", data=body, method="POST",
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=20) as answer:
                if answer.status // 100 != 2:
                    raise Failure("registration answered %d" % answer.status)
        except urllib.error.HTTPError as e:
            raise Failure("registration answered %d: %s" % (e.code, e.read()[:200]))

    def call(self, method, path, body=None, token=None):
        """One request to the service's API; answers the parsed JSON body."""
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base_url + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=20) as answer:
                text = answer.read()
                return json.loads(text) if text else None
        except urllib.error.HTTPError as e:
            raise Failure("%s %s answered %d: %s" % (method, path, e.code, e.read()[:200]))

    def sign_in(self, email, password):
        """Signs in through the API; answers the access token."""
        answer = self.call("POST", "/auth/login", {"email": email, "password": password})
        token = answer.get("access_token")
        if not token:
            raise Failure("sign-in answered no access token: %r" % sorted(answer))
        return token

    def admin(self, *args):
        """Runs `lumetra-service admin --db <this database> ARGS` on the running service."""
        done = subprocess.run([self.program, "admin", "--db", self.db, *args], capture_output=True, text=True,
                              timeout=30)
        if done.returncode != 0:
            raise Failure("admin %s failed: %s" % (" ".join(args), done.stderr.strip()))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class LiveKit:
    """A livekit-server on loopback (scripts/livekit-dev): signalling on a free
    TCP port, media over UDP on that port + 2, a key pair made for this run."""

    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "livekit-dev")

    def __init__(self, server):
        if not server or not os.access(server, os.X_OK):
            raise Skip("no livekit-server at %r" % server)
        self.key, self.secret = "e2e", secrets.token_hex(24)
        self.dir = tempfile.mkdtemp(prefix="livekit-", dir=os.environ.get("LUMETRA_E2E_WORK"))
        self.port = self._free_ports()
        env = dict(os.environ, LIVEKIT_KEY=self.key, LIVEKIT_SECRET=self.secret,
                   LUMETRA_CACHE=os.path.dirname(os.path.dirname(server)))
        self.log_path = os.path.join(self.dir, "livekit-server.log")
        self.proc = subprocess.Popen([self.SCRIPT, str(self.port)], env=env, stdout=open(self.log_path, "wb"),
                                     stderr=subprocess.STDOUT)
        try:
            wait_for("livekit-server", self._up, timeout=30, step=0.2)
        except Failure:
            self.stop()
            with open(self.log_path, errors="replace") as log:
                raise Failure("livekit-server did not come up: %s" % log.read()[-2000:])
        self.url = "ws://127.0.0.1:%d" % self.port

    @staticmethod
    def _free_ports():
        for _ in range(50):
            with socket.socket() as tcp:
                tcp.bind(("127.0.0.1", 0))
                port = tcp.getsockname()[1]
            if port + 2 > 65535:
                continue
            try:
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
                    udp.bind(("127.0.0.1", port + 2))
                with socket.socket() as tcp:
                    tcp.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
        raise Failure("no free ports for livekit-server")

    def _up(self):
        if self.proc.poll() is not None:
            raise Failure("livekit-server ended with status %s" % self.proc.returncode)
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/" % self.port, timeout=1) as answer:
                return answer.status == 200
        except Exception:
            return False

    def service_arguments(self):
        return ["--livekit-url", self.url, "--livekit-key", self.key, "--livekit-secret", self.secret]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)


class App:
    """The real program, found in the accessibility tree by its process id."""

    def __init__(self, program, args, artifacts):
        self.artifacts = artifacts
        os.makedirs(artifacts, exist_ok=True)
        for old in os.listdir(artifacts):
            if old.endswith((".png", ".txt", ".log")):
                os.remove(os.path.join(artifacts, old))
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   LUMETRA_INSTANCE="e2e-%d" % os.getpid())
        env.pop("QT_QPA_PLATFORM", None)
        self.program, self.args, self.env = program, list(args), env
        self.log = open(os.path.join(artifacts, "lumetra.log"), "wb")
        self.proc = subprocess.Popen([program, *args], env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.pid = self.proc.pid
        self.root = wait_for("the program in the accessibility tree", self._find_root, timeout=30)

    @classmethod
    def attach(cls, pid, like):
        """The copy with process id `pid` that something else started (an
        installer), in the same environment as the App `like`."""
        app = cls.__new__(cls)
        app.artifacts, app.program, app.args, app.env = like.artifacts, like.program, like.args, like.env
        app.proc, app.pid = None, pid
        app.root = wait_for("the program in the accessibility tree", app._find_root, timeout=30)
        return app

    def running(self):
        if self.proc is not None:
            return self.proc.poll() is None
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False

    def _find_root(self):
        if not self.running():
            raise Failure("the program ended" if self.proc is None
                          else "the program ended with status %s" % self.proc.returncode)
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.pid:
                    return app
            except Exception:
                continue
        return None

    def find(self, name, roles=None):
        def match(node):
            try:
                return (name is None or node.name == name) and (roles is None or node.getRoleName() in roles)
            except Exception:
                return False
        try:
            return pyatspi.utils.findDescendant(self.root, match, breadth_first=True)
        except Exception:
            return None

    def showing(self, name, roles=None):
        node = self.find(name, roles)
        if node is None:
            return None
        try:
            if node.getState().contains(pyatspi.STATE_SHOWING):
                return node
        except Exception:
            return None
        return None

    def wait(self, name, roles=None, timeout=20.0):
        return wait_for('"%s"' % name, lambda: self.showing(name, roles), timeout)

    def wait_match(self, what, predicate, roles=None, timeout=20.0):
        """Waits for a showing node whose name satisfies `predicate`."""
        def match(node):
            try:
                return (predicate(node.name) and (roles is None or node.getRoleName() in roles)
                        and node.getState().contains(pyatspi.STATE_SHOWING))
            except Exception:
                return False

        def find():
            try:
                return pyatspi.utils.findDescendant(self.root, match, breadth_first=True)
            except Exception:
                return None
        return wait_for(what, find, timeout)

    def find_all(self, predicate, roles=None):
        """The showing nodes whose names satisfy `predicate`."""
        def match(node):
            try:
                return (predicate(node.name) and (roles is None or node.getRoleName() in roles)
                        and node.getState().contains(pyatspi.STATE_SHOWING))
            except Exception:
                return False
        try:
            return pyatspi.utils.findAllDescendants(self.root, match)
        except Exception:
            return []

    def text_of(self, node):
        try:
            t = node.queryText()
            return t.getText(0, t.characterCount)
        except Exception:
            return ""

    def wait_gone(self, name, roles=None, timeout=20.0):
        wait_for('"%s" to go' % name, lambda: self.showing(name, roles) is None, timeout)

    def press(self, name, roles=("push button", "page tab", "toggle button")):
        node = self.wait(name, roles)
        # A disabled control ignores its press action: wait until it can be used.
        wait_for('"%s" enabled' % name, lambda: node.getState().contains(pyatspi.STATE_ENABLED))
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i).lower() in ("press", "click"):
                action.doAction(i)
                return
        raise Failure('"%s" has no press action' % name)

    def focus_window(self):
        if COMPOSITOR:
            return  # the compositor gives the new window the focus
        subprocess.run(["xdotool", "search", "--sync", "--limit", "1", "--name", "^Lumetra$",
                        "windowfocus", "--sync"], check=False, timeout=10,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def type_into(self, name, text, roles=("text", "password text", "entry")):
        # Qt gives a masked field no accessible name: it is found by its role.
        node = self.wait(name, roles)
        self.focus_window()
        action = node.queryAction()
        done = False
        for i in range(action.nActions):
            if action.getName(i).lower() == "setfocus":
                action.doAction(i)
                done = True
        if not done:
            node.queryComponent().grabFocus()
        wait_for('focus in "%s"' % name, lambda: node.getState().contains(pyatspi.STATE_FOCUSED), timeout=5)
        # Characters outside the keyboard map are typed through a remapped key,
        # and the first one can be lost while the program catches up with the
        # new map: read the field back and type again when it differs.
        delay = "8" if text.isascii() else "120"
        for _ in range(4):
            if COMPOSITOR:
                wayland_keyboard()
                subprocess.run(["wtype", "-M", "ctrl", "-k", "a", "-m", "ctrl", "-k", "BackSpace"], check=True, timeout=10)
                subprocess.run(["wtype", "-d", delay, text], check=True, timeout=60)
            else:
                subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a", "BackSpace"], check=True, timeout=10)
                subprocess.run(["xdotool", "type", "--delay", delay, text], check=True, timeout=60)
            # A busy program may still be working through the typed keys.
            deadline = time.monotonic() + 3.0
            while True:
                if self._field_text(node) in (text, None):
                    return
                if time.monotonic() > deadline:
                    break
                time.sleep(0.1)
        raise Failure('could not type into "%s"' % name)

    @staticmethod
    def _field_text(node):
        """The field's text, or None when it cannot be read (a masked field)."""
        if node.getRoleName() == "password text":
            return None
        try:
            t = node.queryText()
            return t.getText(0, t.characterCount)
        except Exception:
            return None

    def dump(self, path):
        """Writes the accessibility tree (role, name, states) for a failed run."""
        lines = []

        def walk(node, depth):
            try:
                states = [pyatspi.stateToString(s) for s in node.getState().getStates()]
                lines.append("%s%s %r %s" % ("  " * depth, node.getRoleName(), node.name,
                                             ",".join(s for s in states if s in ("showing", "focused", "enabled"))))
                for i in range(node.childCount):
                    walk(node.getChildAtIndex(i), depth + 1)
            except Exception as err:
                lines.append("%s<%s>" % ("  " * depth, err))
        walk(self.root, 0)
        with open(path, "w") as f:
            f.write("\n".join(lines) + "\n")

    def screenshot(self, name):
        time.sleep(0.3)  # let fades and dialog transitions finish
        path = os.path.join(self.artifacts, name + ".png")
        if COMPOSITOR == "sway":
            subprocess.run(["grim", path], check=False, timeout=20, stderr=subprocess.DEVNULL)
        elif not COMPOSITOR:
            subprocess.run(["import", "-window", "root", path], check=False, timeout=20)

    def start_second_copy(self, *extra):
        """Starts the program again in the same instance, the way the desktop
        opens a link; that copy hands its arguments over and ends."""
        done = subprocess.run([self.program, *self.args, *extra], env=self.env, capture_output=True, timeout=30)
        if done.returncode != 0:
            raise Failure("the second copy ended with %d: %s" % (done.returncode, done.stderr[-400:]))
        if not self.running():
            raise Failure("the first copy ended when the second one started")

    def stop(self):
        if self.proc is None:
            end_pid(self.pid)
        elif self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


_KEYBOARD = []


def wayland_keyboard():
    """Keeps a virtual keyboard on sway's seat (wtype types only while one is
    there); ended with the scenario."""
    if not _KEYBOARD:
        _KEYBOARD.append(subprocess.Popen(["wtype", "-s", "600000", "-k", "Escape"]))
        time.sleep(0.3)


def end_wayland_keyboard():
    for proc in _KEYBOARD:
        proc.kill()
        proc.wait(5)
    _KEYBOARD.clear()


def end_pid(pid, timeout=5.0):
    """Ends a process that is not this one's child: SIGTERM, then SIGKILL."""
    import signal
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                return
            time.sleep(0.1)


def run(scenario, host=False, prepare=None, livekit=False, program=None):
    """Runs `scenario(app, service)`. The program runs without its desktop host
    unless `host`; `prepare(args)` may raise Skip and returns extra service
    arguments; with `livekit` the service gets a livekit-server of its own;
    `program(args)` answers the program to start in place of --app."""
    args = arguments()
    media = None
    try:
        extra = list(prepare(args)) if prepare else []
        if livekit:
            media = LiveKit(args.livekit_server)
            extra += media.service_arguments()
        service = Service(args.service, extra)
    except Skip as e:
        if media is not None:
            media.stop()
        print("SKIPPED: %s" % e)
        return SKIPPED
    except Failure as e:
        if media is not None:
            media.stop()
        print("FAILED: %s" % e, file=sys.stderr)
        return 1
    app = None
    try:
        app = App(program(args) if program else args.app,
                  ([] if host else ["--no-host"]) + ["--service-url", service.base_url], args.artifacts)
        scenario(app, service)
        print("scenario passed")
        return 0
    except Failure as e:
        if app is not None:
            app.screenshot("failure")
            app.dump(os.path.join(args.artifacts, "failure-tree.txt"))
        print("FAILED: %s" % e, file=sys.stderr)
        return 1
    finally:
        if app is not None:
            app.stop()
        end_wayland_keyboard()
        service.stop()
        if media is not None:
            media.stop()
