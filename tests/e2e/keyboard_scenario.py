"""The whole program by keyboard alone: key presses through xdotool, nothing from the
pointer; the accessibility tree (AT-SPI) is only read. Sign up, create a community and
a channel, send, reply, react, edit an older message, delete one through its menu, open
the settings and leave them unchanged. At each screen every showing, enabled control
has a name and an action."""
import json
import subprocess
import sys
import time
import urllib.request

import pyatspi

import lumetra_e2e as e2e

STAMP = int(time.time())
PASSWORD = "long enough secret"
EMAIL = "kira-%d@example.org" % STAMP
ITEM = ("list item",)
# What a person presses or types into.
CONTROLS = ("push button", "toggle button", "check box", "radio button", "slider", "page tab", "menu item",
            "list item", "text", "password text", "entry", "combo box", "spin button")


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "60", *keys], check=True, timeout=20)


def type_text(text):
    delay = "8" if text.isascii() else "120"
    subprocess.run(["xdotool", "type", "--delay", delay, text], check=True, timeout=60)


def states(node):
    try:
        return node.getState()
    except Exception:
        return None


def focused(app):
    """The node that has the keyboard focus, or None. A popup reports the focus of the
    control inside it as its own too: the deepest focused node is the one."""
    found = [None, -1]

    def walk(node, depth):
        if depth > 60:
            return
        s = states(node)
        if s is None or not s.contains(pyatspi.STATE_SHOWING):
            return
        if s.contains(pyatspi.STATE_FOCUSED) and depth > found[1]:
            found[0], found[1] = node, depth
        try:
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None:
                    walk(child, depth + 1)
        except Exception:
            return
    try:
        for i in range(app.root.childCount):
            walk(app.root.getChildAtIndex(i), 1)
    except Exception:
        return None
    return found[0]


def describe(node):
    if node is None:
        return "nothing"
    try:
        return "%s %r" % (node.getRoleName(), node.name)
    except Exception:
        return "a node that went away"


def focus_is(app, name, roles=None):
    node = focused(app)
    try:
        return node is not None and node.name == name and (roles is None or node.getRoleName() in roles)
    except Exception:
        return False


def wait_focus(app, name, roles=None, timeout=10.0):
    try:
        e2e.wait_for('the focus on "%s"' % name, lambda: focus_is(app, name, roles), timeout)
    except e2e.Failure:
        raise e2e.Failure('the focus is on %s, not on "%s"' % (describe(focused(app)), name))


def tab_to(app, name, roles=None, backwards=False, limit=60):
    """Presses Tab (Shift+Tab) until the focus is on the named control."""
    for _ in range(limit):
        if focus_is(app, name, roles):
            return focused(app)
        key("shift+Tab" if backwards else "Tab")
        time.sleep(0.12)
    raise e2e.Failure('Tab never reached "%s" (the focus is on %s)' % (name, describe(focused(app))))


def type_here(app, text):
    """Replaces the text of the focused field. Characters outside the keyboard map are
    typed through a remapped key, and the first one can be lost while the program
    catches up with the new map: the field is read back and typed again."""
    field = focused(app)
    for _ in range(4):
        key("ctrl+a", "BackSpace")
        type_text(text)
        if field is None or field.getRoleName() == "password text":
            return
        deadline = time.monotonic() + 3.0
        while time.monotonic() < deadline:
            if app.text_of(field) == text:
                return
            time.sleep(0.1)
    raise e2e.Failure('could not type "%s" into %s' % (text, describe(field)))


def focused_message(app):
    node = focused(app)
    try:
        return node.name if node is not None and node.getRoleName() in ITEM else None
    except Exception:
        return None


def focus_message(app, text):
    """Moves the focus, already in the history, to the message "author: text" with the
    arrow keys (End, then Up)."""
    key("End")
    for _ in range(30):
        name = e2e.wait_for("a focused message", lambda: focused_message(app), timeout=5)
        if name.endswith(": " + text):
            return
        key("Up")
        time.sleep(0.15)
    raise e2e.Failure('the arrows never reached "%s"' % text)


def to_history(app):
    """From the composer back to the history, one Shift+Tab stop."""
    for _ in range(6):
        if focused_message(app):
            return
        key("shift+Tab")
        time.sleep(0.15)
    raise e2e.Failure("Shift+Tab from the composer did not reach the history (focus on %s)"
                      % describe(focused(app)))


def check_controls(app, where):
    """Every showing, enabled control has a name and at least one action."""
    faults = []

    def walk(node, depth):
        if depth > 60:
            return
        try:
            s = node.getState()
            if not s.contains(pyatspi.STATE_SHOWING):
                return
            role = node.getRoleName()
            if role in CONTROLS and s.contains(pyatspi.STATE_ENABLED):
                if not (node.name or "").strip():
                    faults.append("%s without a name" % role)
                try:
                    if node.queryAction().nActions == 0:
                        faults.append("%s %r without an action" % (role, node.name))
                except NotImplementedError:
                    faults.append("%s %r without an action" % (role, node.name))
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None:
                    walk(child, depth + 1)
        except Exception:
            return
    walk(app.root, 0)
    if faults:
        raise e2e.Failure("%s: %s" % (where, "; ".join(sorted(set(faults)))))


class Api:
    def __init__(self, service):
        self.base = service.base_url
        self.token = service.sign_in(EMAIL, PASSWORD)

    def get(self, path):
        request = urllib.request.Request(self.base + path, headers={"Authorization": "Bearer " + self.token})
        with urllib.request.urlopen(request, timeout=20) as answer:
            return json.loads(answer.read())


def stored(api, channel):
    return {m["body"]: m for m in api.get("/channels/%s/messages" % channel)["messages"]}


def slider_values(app):
    def match(node):
        try:
            return node.getRoleName() == "slider" and node.getState().contains(pyatspi.STATE_SHOWING)
        except Exception:
            return False
    sliders = pyatspi.utils.findAllDescendants(app.root, match)
    return {s.name: s.queryValue().currentValue for s in sliders}


def scenario(app, service):
    app.wait("Режим входа", ("page tab list",), timeout=30)
    app.focus_window()
    check_controls(app, "sign-in screen")

    # Sign up.
    tab_to(app, "Регистрация", ("page tab", "push button"))
    key("space")
    app.wait("Создать аккаунт", ("push button",))
    tab_to(app, "Email", ("text", "entry"))
    type_here(app, EMAIL)
    tab_to(app, "Логин", ("text", "entry"))
    type_here(app, "kira%d" % (STAMP % 100000))
    tab_to(app, "Имя", ("text", "entry"))
    type_here(app, "Кира")
    # The masked field has its name.
    tab_to(app, "Пароль", ("password text",))
    type_here(app, PASSWORD)
    key("Return")
    app.wait("Выйти из аккаунта", timeout=30)

    # A community: the dialog opens on its name field.
    tab_to(app, "Создать сообщество", ("push button",))
    key("space")
    app.wait("Создать сообщество", ("heading",))
    wait_focus(app, "Название", ("text", "entry"))
    type_here(app, "Книжный клуб")
    key("Return")
    app.wait("Здесь пока тихо", ("heading",), timeout=30)

    # A channel: the dialog opens on the name, not on the kind's radio buttons.
    tab_to(app, "Создать канал", ("push button",))
    key("space")
    app.wait("Новый канал", ("heading",))
    wait_focus(app, "Название", ("text", "entry"))
    type_here(app, "обсуждение")
    key("Return")
    app.wait_gone("Новый канал", ("heading",))
    tab_to(app, "обсуждение", ("toggle button", "push button"))
    key("space")
    app.wait("Сообщения", ("list",), timeout=30)
    api = Api(service)
    channel = e2e.wait_for("the channel on the service", lambda: [
        c["id"] for community in api.get("/communities")
        for c in api.get("/communities/%s/channels" % community["id"]) if c["name"] == "обсуждение"])[0]

    # Send three messages.
    tab_to(app, "Сообщение", ("text", "entry"))
    for body in ("Первое", "Второе", "Третье"):
        type_here(app, body)
        key("Return")
        app.wait_match('"%s"' % body, lambda n, b=body: n == "Кира: " + b, ITEM)
    e2e.wait_for("three messages on the service", lambda: len(stored(api, channel)) == 3)
    check_controls(app, "channel")
    app.screenshot("01-sent")

    # Reply with R to the second message.
    to_history(app)
    focus_message(app, "Второе")
    app.screenshot("02-focused")
    key("r")
    app.wait_match("the reply bar", lambda n: (n or "").strip() == "Ответ для", ("label",))
    wait_focus(app, "Сообщение", ("text", "entry"))
    type_here(app, "Ответ на второе")
    key("Return")
    app.wait_match("the answer", lambda n: n == "Кира: Ответ на второе", ITEM)
    reply = e2e.wait_for("the answer on the service", lambda: stored(api, channel).get("Ответ на второе"))
    if reply["reply_to"] != stored(api, channel)["Второе"]["id"]:
        raise e2e.Failure("the answer is not linked to the second message: %r" % reply)

    # React with + to the first message: the picker takes the focus, Right moves, Space picks.
    to_history(app)
    focus_message(app, "Первое")
    key("plus")
    app.wait("Реакции")
    first_choice = e2e.wait_for("the focus in the picker", lambda: focused(app) if (
        (focused(app) is not None) and (focused(app).name or "").startswith("Реакция ")) else None)
    key("Right")
    e2e.wait_for("the focus on the next reaction",
                 lambda: focused(app) is not None and focused(app).name != first_choice.name
                 and (focused(app).name or "").startswith("Реакция "))
    emoji = focused(app).name[len("Реакция "):]
    app.screenshot("03-picker")
    key("space")
    app.wait_gone("Реакции")
    reactions = e2e.wait_for("the reaction on the service", lambda: stored(api, channel)["Первое"]["reactions"])
    if reactions != [{"emoji": emoji, "count": 1, "mine": True}]:
        raise e2e.Failure("the service keeps other reactions: %r (chose %s)" % (reactions, emoji))
    e2e.wait_for("the focus back on the message", lambda: focused_message(app) == "Кира: Первое")

    # Edit the oldest message with E (not the newest, which Up in the composer reaches).
    key("e")
    app.wait("Редактирование сообщения", ("label",))
    wait_focus(app, "Сообщение", ("text", "entry"))
    type_here(app, "Первое, исправленное")
    key("Return")
    app.wait_match("the edited message", lambda n: n == "Кира: Первое, исправленное", ITEM)
    kept = e2e.wait_for("the edit on the service", lambda: stored(api, channel).get("Первое, исправленное"))
    if kept["edited_at"] is None:
        raise e2e.Failure("the edit is not marked: %r" % kept)

    # Delete the third message through its menu (Shift+F10), after the question.
    to_history(app)
    focus_message(app, "Третье")
    key("shift+F10")
    app.wait("Удалить", ("menu item",))
    for _ in range(6):
        if focus_is(app, "Удалить", ("menu item",)):
            break
        key("Down")
        time.sleep(0.15)
    wait_focus(app, "Удалить", ("menu item",))
    app.screenshot("04-menu")
    key("Return")
    app.wait("Удалить сообщение?", ("dialog",), timeout=10)
    tab_to(app, "OK", ("push button",))
    key("space")
    app.wait_gone("Кира: Третье", ITEM)
    e2e.wait_for("the deletion on the service", lambda: "Третье" not in stored(api, channel))
    if set(stored(api, channel)) != {"Первое, исправленное", "Второе", "Ответ на второе"}:
        raise e2e.Failure("the service lost more than the message: %r" % list(stored(api, channel)))
    check_controls(app, "channel after the changes")

    # The settings open on no slider: the arrow keys change nothing; Escape closes them.
    tab_to(app, "Настройки", ("push button",))
    key("space")
    app.wait("Настройки", ("heading",))
    time.sleep(0.5)
    before = slider_values(app)
    if not before:
        raise e2e.Failure("the settings show no slider")
    start = focused(app)
    if start is not None and start.getRoleName() in ("slider", "check box", "radio button", "toggle button"):
        raise e2e.Failure("the settings open on %s" % describe(start))
    check_controls(app, "settings")
    app.screenshot("05-settings")
    key("Right", "Right", "Left", "Right")
    time.sleep(0.3)
    after = slider_values(app)
    if after != before:
        raise e2e.Failure("the arrow keys changed a setting: %r → %r" % (before, after))
    key("Escape")
    app.wait_gone("Настройки", ("heading",))


if __name__ == "__main__":
    sys.exit(e2e.run(scenario))
