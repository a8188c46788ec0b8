"""A voice channel in the real window against a real livekit-server: join from the
channel's row, the dock says "В канале" and the service lists the member in the
channel; the microphone, push-to-talk and sound buttons switch and say so (the
microphone button reads disabled while push-to-talk is on); the leave button keeps
the dock's inner spacing from the sidebar's edge in a 1280 px wide window; leaving
closes the dock and the service no longer lists the member."""
import http.server
import json
import os
import subprocess
import sys
import threading
import time

import pyatspi

import lumetra_e2e as e2e

STAMP = int(time.time())
PASSWORD = "long enough secret"
ANNA = "anna-%d@example.org" % STAMP
BUTTON = ("push button", "toggle button", "check box")
# The dock's connection state line.
STATE = ("status bar", "label")
# The dock's inner spacing (Theme.space2).
INNER_SPACING = 8


def sound_server(args):
    """A private PulseAudio with a silent sink and a microphone made from its
    monitor, so the program has an audio input and output."""
    runtime = os.environ["XDG_RUNTIME_DIR"]
    log = open(os.path.join(runtime, "pulseaudio.log"), "wb")
    proc = subprocess.Popen(["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                             "-L", "module-native-protocol-unix",
                             "-L", "module-null-sink sink_name=vsink rate=48000"], stdout=log, stderr=log)
    SOUND.append(proc)
    ready = lambda: subprocess.run(["pactl", "info"], capture_output=True).returncode == 0
    e2e.wait_for("PulseAudio", ready, timeout=15, step=0.2)
    for command in (["pactl", "load-module", "module-remap-source", "master=vsink.monitor", "source_name=vmic"],
                    ["pactl", "set-default-source", "vmic"], ["pactl", "set-default-sink", "vsink"]):
        subprocess.run(command, check=True, capture_output=True, timeout=10)
    return ()


SOUND = []


def checked(node):
    try:
        return node.getState().contains(pyatspi.STATE_CHECKED)
    except Exception:
        return None


def press_node(node, what):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click", "toggle"):
            action.doAction(i)
            return
    raise e2e.Failure('"%s" has no press action' % what)


def switch(app, before, after, want_checked):
    """Presses the button named `before`; the same control then reads `after`
    with the checked state `want_checked`."""
    node = app.wait(before, BUTTON)
    e2e.wait_for('"%s" enabled' % before, lambda: node.getState().contains(pyatspi.STATE_ENABLED), timeout=10)
    press_node(node, before)
    found = app.wait(after, BUTTON, timeout=10)
    e2e.wait_for('"%s" %s' % (after, "checked" if want_checked else "not checked"),
                 lambda: checked(app.showing(after, BUTTON) or found) == want_checked, timeout=10)


def enabled(node):
    """Whether assistive technology is told the control can be used."""
    states = node.getState()
    return states.contains(pyatspi.STATE_ENABLED) and states.contains(pyatspi.STATE_SENSITIVE)


def window_width(width):
    """Resizes the program's window (no window manager runs under Xvfb)."""
    subprocess.run(["xdotool", "search", "--sync", "--limit", "1", "--name", "^Lumetra$",
                    "windowsize", "--sync", str(width), "800"], check=False, timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def leave_spacing(app):
    """Pixels between the leave button's right edge and the dock's (the sidebar's)."""
    leave = app.wait("Выйти из канала", BUTTON)
    dock = leave.parent
    while dock is not None and dock.name != "Голос":
        dock = dock.parent
    if dock is None:
        raise e2e.Failure("the leave button is not inside the dock")
    button = leave.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    box = dock.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (box.x + box.width) - (button.x + button.width)


def keeps_spacing(app, when):
    e2e.wait_for("the leave button %d px inside the dock %s" % (INNER_SPACING, when),
                 lambda: leave_spacing(app) >= INNER_SPACING, timeout=5)


class ImageServer:
    """A local HTTP server that counts every request it gets."""

    def __init__(self):
        counter = self
        self.requests = 0

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                counter.requests += 1
                self.send_response(404)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class Peer:
    """The other participant, on the Python LiveKit SDK (tests/voice/room/peer.py)."""

    def __init__(self):
        python = os.environ.get("LUMETRA_LIVEKIT_PYTHON", "")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "voice", "room", "peer.py")
        if not python or not os.path.exists(python):
            raise e2e.Failure("no Python with the LiveKit SDK (LUMETRA_LIVEKIT_PYTHON=%r)" % python)
        self.proc = subprocess.Popen([python, script], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def connect(self, url, token):
        self.proc.stdin.write(json.dumps({"cmd": "connect", "url": url, "token": token}) + "\n")
        self.proc.stdin.flush()
        deadline = time.time() + 30
        while time.time() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                break
            event = json.loads(line)
            if event.get("event") == "connected":
                return
            if event.get("event") == "error":
                raise e2e.Failure("the participant did not connect: %s" % event.get("message"))
        raise e2e.Failure("the participant did not connect")

    def stop(self):
        try:
            self.proc.stdin.write(json.dumps({"cmd": "quit"}) + "\n")
            self.proc.stdin.flush()
            self.proc.wait(10)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait(10)


def markup_participant(app, service, token, community, channel):
    """A participant whose name is an image tag: the dock's participant list and the
    roster under the channel show the name as written, and nothing fetches the image."""
    images = ImageServer()
    peer = None
    try:
        name = '<img src="http://127.0.0.1:%d/x">' % images.port
        boris = "boris-%d@example.org" % STAMP
        service.register(boris, "boris%d" % (STAMP % 100000), name, PASSWORD)
        boris_token = service.sign_in(boris, PASSWORD)
        code = service.call("POST", "/communities/%s/invites" % community,
                            {"max_uses": 1, "expires_in_hours": 1}, token)["code"]
        service.call("POST", "/invites/join", {"code": code}, boris_token)
        voice = service.call("POST", "/channels/%s/voice/token" % channel, None, boris_token)
        peer = Peer()
        peer.connect(voice["url"], voice["token"])
        app.wait(name + ", микрофон выключен", ("list item",), timeout=30)
        app.wait(name, ("list item",), timeout=40)
        app.screenshot("04b-markup-name")
        time.sleep(1)
        if images.requests:
            raise e2e.Failure("the image in a participant's name was fetched %d times" % images.requests)
    finally:
        if peer:
            peer.stop()
        images.stop()


def present(service, token, community):
    return [(p["channel_id"], p["id"]) for p in service.call("GET", "/communities/%s/voice/presence" % community,
                                                            token=token)]


def scenario(app, service):
    service.register(ANNA, "anna%d" % (STAMP % 100000), "Анна", PASSWORD)
    token = service.sign_in(ANNA, PASSWORD)
    me = service.call("GET", "/me", token=token)["id"]
    community = service.call("POST", "/communities", {"name": "Вечерний рейд", "description": ""}, token)["id"]
    channel = service.call("POST", "/communities/%s/channels" % community,
                           {"name": "Голос", "description": "", "kind": "voice", "position": 0}, token)["id"]
    if present(service, token, community):
        raise e2e.Failure("someone is in voice before anyone joined")

    app.wait("Войти", timeout=30)
    app.type_into("Email", ANNA)
    app.type_into(None, PASSWORD, ("password text",))
    app.press("Войти")
    app.wait("Выйти из аккаунта", timeout=30)
    window_width(1280)
    e2e.wait_for("a 1280 px wide window",
                 lambda: app.root.getChildAtIndex(0).queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width == 1280,
                 timeout=10)

    # Join from the channel's row: the dock connects and the service sees the member there.
    app.press("Войти в голосовой канал Голос", ("push button",))
    app.wait("В канале", STATE, timeout=40)
    app.wait("Выйти из канала", BUTTON)
    e2e.wait_for("the member in the channel's presence",
                 lambda: present(service, token, community) == [(channel, me)], timeout=30, step=0.5)
    keeps_spacing(app, "after joining")
    app.screenshot("01-joined")

    # The microphone starts off; the button switches it on and off again.
    if checked(app.wait("Включить микрофон", BUTTON)):
        raise e2e.Failure("the microphone is on before it was switched on")
    switch(app, "Включить микрофон", "Выключить микрофон", True)
    app.screenshot("02-microphone-on")
    switch(app, "Выключить микрофон", "Включить микрофон", False)

    # Push-to-talk on: the dock shows its key and how to use it, and the microphone
    # button reads disabled; the note leaves the leave button in its place. Off again:
    # the microphone button can be used again.
    ptt = app.wait("Push-to-talk (F8)", BUTTON)
    if checked(ptt):
        raise e2e.Failure("push-to-talk is on before it was switched on")
    press_node(ptt, "Push-to-talk (F8)")
    e2e.wait_for("push-to-talk on", lambda: checked(app.showing("Push-to-talk (F8)", BUTTON)) is True, timeout=10)
    app.wait("F8", ("label",))
    note = app.wait_match("the push-to-talk note", lambda n: bool(n) and "говорить" in n, ("label",))
    microphone = app.wait("Включить микрофон", BUTTON)
    e2e.wait_for("the microphone button disabled while push-to-talk is on", lambda: not enabled(microphone),
                 timeout=10)
    # Its press action does nothing while it is disabled.
    press_node(microphone, "Включить микрофон")
    time.sleep(1)
    if checked(app.showing("Push-to-talk (F8)", BUTTON)) is not True or app.showing("Выключить микрофон", BUTTON):
        raise e2e.Failure("the disabled microphone button acted on its press action")
    keeps_spacing(app, "with the push-to-talk note")
    app.screenshot("03-push-to-talk")
    press_node(app.wait("Push-to-talk (F8)", BUTTON), "Push-to-talk (F8)")
    e2e.wait_for("push-to-talk off", lambda: checked(app.showing("Push-to-talk (F8)", BUTTON)) is False, timeout=10)
    app.wait_gone(note.name, ("label",))
    microphone = app.wait("Включить микрофон", BUTTON)
    if checked(microphone):
        raise e2e.Failure("the microphone was left on by push-to-talk")
    e2e.wait_for("the microphone button enabled after push-to-talk", lambda: enabled(microphone), timeout=10)

    # Sound off and on again.
    switch(app, "Отключить входящий звук", "Слышать участников", True)
    app.screenshot("04-deafened")
    switch(app, "Слышать участников", "Отключить входящий звук", False)

    markup_participant(app, service, token, community, channel)

    # Still in the channel after all that.
    if app.showing("В канале", STATE) is None:
        raise e2e.Failure("the dock no longer says it is in the channel")

    # Leave: the dock goes and the service no longer lists the member.
    app.press("Выйти из канала")
    app.wait_gone("Выйти из канала", BUTTON, timeout=20)
    app.wait_gone("В канале", STATE, timeout=20)
    app.wait_gone("Push-to-talk (F8)", BUTTON, timeout=20)
    e2e.wait_for("the member gone from presence", lambda: present(service, token, community) == [],
                 timeout=40, step=0.5)
    app.wait("Войти в голосовой канал Голос", ("push button",))
    app.screenshot("05-left")


if __name__ == "__main__":
    try:
        code = e2e.run(scenario, livekit=True, prepare=sound_server)
    finally:
        for proc in SOUND:
            proc.kill()
            proc.wait(10)
    sys.exit(code)
