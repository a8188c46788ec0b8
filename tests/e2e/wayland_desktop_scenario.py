"""The program with its desktop host natively on sway (no X display), as on a
Wayland desktop without a tray:
- push-to-talk through the desktop portal: the real xdg-desktop-portal frontend over
  a stand-in GlobalShortcuts backend binds F8, Settings names the key the desktop
  moved it to, and the desktop's press and release open and close the microphone in
  a real call (livekit-server, PulseAudio) while another window has the focus;
- a second start raises the window with its own activation token, and does not
  take the focus without one;
- with no StatusNotifierWatcher the close button ends the program, and so does
  "Выход" in the account panel;
- with a stand-in watcher the tray item registers (again after the tray restarts),
  the close button hides the window, and the tray menu's "Выход" ends the program."""
import json
import os
import subprocess
import sys
import tempfile
import time

import dbus

import lumetra_e2e as e2e
from desktop_standins import BACKEND, CONTROL, CONTROL_TRAY, PORTAL_PATH, WATCHER, WATCHER_PATH
from voice_scenario import BUTTON, SOUND, checked, press_node, sound_server

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = int(time.time())
PASSWORD = "long enough secret"
VERA = "vera-%d@example.org" % STAMP
FRONTEND = "/usr/libexec/xdg-desktop-portal"
HELPERS = []


def start_helper(command, env=None, ready=None, what=""):
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    HELPERS.append(proc)
    if ready is not None and proc.stdout.readline().strip() != ready:
        raise e2e.Failure("%s did not start" % what)
    return proc


def bus():
    return dbus.SessionBus()


def prepare(args):
    sound_server(args)
    # The desktop's portal: the real frontend, with the stand-in as this desktop's backend.
    portals = tempfile.mkdtemp(prefix="portals-", dir=os.environ["LUMETRA_E2E_WORK"])
    with open(os.path.join(portals, "lumetra-test.portal"), "w") as f:
        f.write("[portal]\nDBusName=%s\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;\n"
                "UseIn=lumetra-test\n" % BACKEND)
    start_helper(["/usr/bin/python3", os.path.join(HERE, "desktop_standins.py"), "shortcuts"],
                 ready="ready", what="the stand-in portal backend")
    start_helper([FRONTEND], env=dict(os.environ, XDG_DESKTOP_PORTAL_DIR=portals, XDG_CURRENT_DESKTOP="lumetra-test"))
    e2e.wait_for("the portal frontend", lambda: bus().name_has_owner("org.freedesktop.portal.Desktop"), timeout=30)
    return ()


def shortcuts():
    return bus().get_object(BACKEND, PORTAL_PATH)


def sway_tree():
    done = subprocess.run(["swaymsg", "-t", "get_tree"], capture_output=True, text=True, timeout=10)
    return json.loads(done.stdout) if done.returncode == 0 else {}


def windows(node=None):
    node = sway_tree() if node is None else node
    found = [node] if node.get("pid") else []
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        found += windows(child)
    return found


def focused_pid():
    for w in windows():
        if w.get("focused"):
            return w.get("pid")
    return None


def has_window(pid):
    return any(w.get("pid") == pid for w in windows())


def close_window(pid):
    """The window's close button, as the compositor sends it."""
    subprocess.run(["swaymsg", "[pid=%d]" % pid, "kill"], check=True, capture_output=True, timeout=10)


def ends_by_itself(app, what):
    e2e.wait_for(what, lambda: app.proc.poll() is not None, timeout=20)
    if app.proc.returncode != 0:
        raise e2e.Failure("%s: the program ended with status %s" % (what, app.proc.returncode))


def second_start(app, token):
    env = dict(app.env)
    env.pop("XDG_ACTIVATION_TOKEN", None)
    if token:
        env["XDG_ACTIVATION_TOKEN"] = token
    done = subprocess.run([app.program, *app.args], env=env, capture_output=True, timeout=30)
    if done.returncode != 0 or app.proc.poll() is not None:
        raise e2e.Failure("the second start failed: %s" % done.stderr[-400:])


def activation_token():
    done = subprocess.run([os.environ["LUMETRA_E2E_ACTIVATION_TOKEN"]], capture_output=True, text=True, timeout=10)
    if done.returncode != 0 or not done.stdout.strip():
        raise e2e.Failure("no activation token from sway: %s" % done.stderr)
    return done.stdout.strip()


def push_to_talk(app, service):
    app.press("Войти в голосовой канал Эфир", ("push button",))
    app.wait("В канале", ("status bar", "label"), timeout=40)
    press_node(app.wait("Push-to-talk (F8)", BUTTON), "Push-to-talk (F8)")
    e2e.wait_for("push-to-talk on", lambda: checked(app.showing("Push-to-talk (F8)", BUTTON)) is True, timeout=15)
    # Bound through the portal, with the stored key as the preferred trigger.
    e2e.wait_for("F8 bound through the portal",
                 lambda: shortcuts().Bound(dbus_interface=CONTROL).get("F8") == "F8", timeout=15)
    app.wait("Включить микрофон", BUTTON)

    # The person moves it to another key in the desktop's settings: Settings says so.
    shortcuts().Rebind("F8", "Ctrl+Alt+T", dbus_interface=CONTROL)
    app.press("Настройки")
    app.wait("Настройки", ("dialog",))
    app.press("Горячие клавиши", ("push button",))
    app.wait("Рабочий стол назначил: Ctrl+Alt+T вместо F8.", ("label", "static"), timeout=15)
    app.screenshot("01-desktop-bound-another-key")
    app.press("Закрыть")
    app.wait_gone("Настройки", ("dialog",))

    # Another window takes the focus: the desktop still passes the key on.
    other = e2e.App(app.program, ["--no-host", "--service-url", service.base_url],
                    os.path.join(app.artifacts, "other"))
    e2e.wait_for("the other window focused", lambda: focused_pid() == other.proc.pid, timeout=20)
    # Tiled beside the other window, the narrow layout folds the dock away: the
    # microphone button is read from the tree, shown or not.
    for _ in range(2):
        shortcuts().Key("F8", True, dbus_interface=CONTROL)
        e2e.wait_for("the microphone open while F8 is held",
                     lambda: checked(app.find("Выключить микрофон", BUTTON)) is True, timeout=15)
        shortcuts().Key("F8", False, dbus_interface=CONTROL)
        e2e.wait_for("the microphone closed once F8 is released",
                     lambda: checked(app.find("Включить микрофон", BUTTON)) is False, timeout=15)
    app.screenshot("02-push-to-talk")
    return other


def scenario(app, service):
    service.register(VERA, "vera%d" % (STAMP % 100000), "Вера", PASSWORD)
    token = service.sign_in(VERA, PASSWORD)
    community = service.call("POST", "/communities", {"name": "Станция", "description": ""}, token)["id"]
    service.call("POST", "/communities/%s/channels" % community,
                 {"name": "Эфир", "description": "", "kind": "voice", "position": 0}, token)
    app.wait("Войти", timeout=40)
    app.type_into("Email", VERA)
    app.type_into(None, PASSWORD, ("password text",))
    app.press("Войти")
    app.wait("Выйти из аккаунта", timeout=30)
    app.wait("Выход", ("push button",))

    other = push_to_talk(app, service)

    # A second start without a token leaves the focus where it is; with one from the
    # desktop it raises the window.
    second_start(app, None)
    time.sleep(1.5)
    if focused_pid() != other.proc.pid:
        raise e2e.Failure("a second start without an activation token took the focus")
    second_start(app, activation_token())
    e2e.wait_for("the window raised by the second start", lambda: focused_pid() == app.proc.pid, timeout=15)
    app.screenshot("03-raised")
    other.stop()

    # No tray here: the close button ends the program.
    close_window(app.proc.pid)
    ends_by_itself(app, "the program ending on close without a tray")

    # Started again (the session is restored): "Выход" in the account panel ends it.
    again = e2e.App(app.program, app.args, os.path.join(app.artifacts, "again"))
    try:
        again.press("Выход", ("push button",))
        ends_by_itself(again, "the program ending on Выход")
    finally:
        again.stop()

    # A tray appears: the item registers, the close button hides the window, and the
    # tray menu's "Выход" ends the program.
    tray_host = start_helper(["/usr/bin/python3", os.path.join(HERE, "desktop_standins.py"), "watcher"],
                             ready="ready", what="the stand-in tray")
    tray = e2e.App(app.program, app.args, os.path.join(app.artifacts, "tray"))
    try:
        tray.wait("Выход", ("push button",), timeout=30)
        watcher = bus().get_object(WATCHER, WATCHER_PATH)
        e2e.wait_for("the tray item", lambda: list(watcher.Items(dbus_interface=CONTROL_TRAY)), timeout=20)
        # The tray restarts (the desktop's panel crashed): the item registers again.
        tray_host.kill()
        tray_host.wait(10)
        start_helper(["/usr/bin/python3", os.path.join(HERE, "desktop_standins.py"), "watcher"],
                     ready="ready", what="the restarted stand-in tray")
        watcher = bus().get_object(WATCHER, WATCHER_PATH)
        items = e2e.wait_for("the tray item in the restarted tray",
                             lambda: list(watcher.Items(dbus_interface=CONTROL_TRAY)), timeout=20)
        name, _, path = items[0].partition("/")
        item = bus().get_object(name, "/" + path)
        menu_path = item.Get("org.kde.StatusNotifierItem", "Menu", dbus_interface="org.freedesktop.DBus.Properties")
        close_window(tray.proc.pid)
        e2e.wait_for("the window hidden to the tray", lambda: not has_window(tray.proc.pid), timeout=15)
        time.sleep(1)
        if tray.proc.poll() is not None:
            raise e2e.Failure("the program ended on close with a tray")
        menu = bus().get_object(name, menu_path)
        _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface="com.canonical.dbusmenu")
        quit_id = None
        for child in layout[2]:
            if str(child[1].get("label", "")).replace("&", "") == "Выход":
                quit_id = int(child[0])
        if quit_id is None:
            raise e2e.Failure("the tray menu has no Выход: %r" % [dict(c[1]) for c in layout[2]])
        menu.Event(quit_id, "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                   dbus_interface="com.canonical.dbusmenu")
        ends_by_itself(tray, "the program ending on the tray's Выход")
    finally:
        tray.stop()


def main():
    try:
        return e2e.run(scenario, host=True, livekit=True, prepare=prepare)
    finally:
        for proc in HELPERS + SOUND:
            proc.kill()
            proc.wait(10)


if __name__ == "__main__":
    sys.exit(main())
