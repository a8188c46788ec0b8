"""A text channel in the real window: the first member sends a message, answers it,
edits it, reacts to it and deletes it; a message the second member sends through the
service appears without any action in the window."""
import json
import sys
import time
import urllib.request

import pyatspi

import lumetra_e2e as e2e

STAMP = int(time.time())
PASSWORD = "long enough secret"
ANNA = "anna-%d@example.org" % STAMP
BORIS = "boris-%d@example.org" % STAMP
ITEM = ("list item",)
BUTTON = ("push button", "toggle button", "check box")


class Api:
    """One signed-in account on the service's API."""

    def __init__(self, service, email):
        self.base = service.base_url
        self.token = self.call("POST", "/auth/login", {"email": email, "password": PASSWORD})["access_token"]

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        headers = {"Content-Type": "application/json"}
        if getattr(self, "token", None):
            headers["Authorization"] = "Bearer " + self.token
        request = urllib.request.Request(self.base + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=20) as answer:
                raw = answer.read()
                return json.loads(raw) if raw else {}
        except urllib.error.HTTPError as e:
            raise e2e.Failure("%s %s answered %d: %s" % (method, path, e.code, e.read()[:200]))


def stored(api, channel):
    """The channel's messages as the service keeps them, by body."""
    return {m["body"]: m for m in api.call("GET", "/channels/%s/messages" % channel)["messages"]}


def message(app, author, body, timeout=20.0):
    return app.wait_match('the message "%s"' % body, lambda name: name == "%s: %s" % (author, body), ITEM, timeout)


def inside(node, name, roles=None):
    def match(n):
        try:
            return n.name.strip() == name.strip() and (roles is None or n.getRoleName() in roles)
        except Exception:
            return False
    try:
        return pyatspi.utils.findDescendant(node, match, breadth_first=True)
    except Exception:
        return None


def do_press(node, what):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click"):
            action.doAction(i)
            return
    raise e2e.Failure('"%s" has no press action' % what)


def tool(app, author, body, name):
    """Presses one of a message's toolbar buttons through its accessible action; the
    pointer is never moved: the message takes the keyboard focus (its accessible focus
    action), which shows its toolbar."""
    def enabled_button():
        try:
            node = message(app, author, body)
            button = inside(node, name, BUTTON)
            if button is None:
                node.queryComponent().grabFocus()
                return None
            return button if button.getState().contains(pyatspi.STATE_ENABLED) else None
        except Exception:
            return None
    do_press(e2e.wait_for('"%s" on "%s"' % (name, body), enabled_button, timeout=10), name)


def send(app, text, button="Отправить"):
    app.type_into("Сообщение", text)
    app.press(button)


def scenario(app, service):
    service.register(ANNA, "anna%d" % (STAMP % 100000), "Анна", PASSWORD)
    service.register(BORIS, "boris%d" % (STAMP % 100000), "Борис", PASSWORD)
    anna, boris = Api(service, ANNA), Api(service, BORIS)
    community = anna.call("POST", "/communities", {"name": "Вечерний рейд", "description": ""})["id"]
    channel = anna.call("POST", "/communities/%s/channels" % community,
                        {"name": "общий", "description": "", "kind": "text", "position": 0})["id"]
    code = anna.call("POST", "/communities/%s/invites" % community, {"max_uses": 1, "expires_in_hours": 1})["code"]
    boris.call("POST", "/invites/join", {"code": code})

    app.wait("Войти", timeout=30)
    app.type_into("Email", ANNA)
    app.type_into(None, PASSWORD, ("password text",))
    app.press("Войти")
    app.wait("Выйти из аккаунта", timeout=30)
    app.press("общий", ("toggle button", "push button"))
    app.wait("Сообщения", ("list",), timeout=30)

    # Send.
    send(app, "Привет всем")
    message(app, "Анна", "Привет всем")
    first = e2e.wait_for("the message on the service", lambda: stored(anna, channel).get("Привет всем"))
    app.screenshot("01-sent")

    # Reply: the context bar names the author; the answer quotes the message.
    tool(app, "Анна", "Привет всем", "Ответить")
    bar = lambda name: (lambda n: (n or "").strip() == name)
    label = app.wait_match("the reply bar", bar("Ответ для"), ("label",))
    if inside(label.parent, "Анна", ("label",)) is None:
        raise e2e.Failure("the reply bar does not name the author")
    send(app, "Отвечаю сам себе")
    answer = message(app, "Анна", "Отвечаю сам себе")
    e2e.wait_for("the quote in the answer", lambda: inside(answer, "Привет всем", ("label",)))
    e2e.wait_for("the reply bar to go", lambda: not app.find_all(bar("Ответ для"), ("label",)))
    reply = e2e.wait_for("the answer on the service", lambda: stored(anna, channel).get("Отвечаю сам себе"))
    if reply["reply_to"] != first["id"]:
        raise e2e.Failure("the answer is not linked to the message: %r" % reply)
    app.screenshot("02-replied")

    # Edit: the composer takes the text, saving replaces it and marks it edited.
    tool(app, "Анна", "Привет всем", "Изменить")
    app.wait("Редактирование сообщения", ("label",))
    field = app.wait("Сообщение", ("text", "entry"))
    e2e.wait_for("the text in the composer", lambda: app.text_of(field) == "Привет всем")
    send(app, "Привет всем, друзья", "Сохранить")
    edited = message(app, "Анна", "Привет всем, друзья")
    e2e.wait_for("the edited mark", lambda: inside(edited, " (изменено)", ("label",)))
    app.wait_gone("Редактирование сообщения", ("label",))
    kept = e2e.wait_for("the edit on the service", lambda: stored(anna, channel).get("Привет всем, друзья"))
    if kept["id"] != first["id"] or kept["edited_at"] is None:
        raise e2e.Failure("the edit was stored as something else: %r" % kept)
    app.screenshot("03-edited")

    # React through the six-emoji picker.
    tool(app, "Анна", "Привет всем, друзья", "Добавить реакцию")
    e2e.wait_for("the picker", lambda: app.showing("Реакции"))
    choices = e2e.wait_for("six reactions in the picker", lambda: [
        b for b in app.find_all(lambda n: bool(n) and n.startswith("Реакция ") and ":" not in n, BUTTON)])
    emojis = [b.name[len("Реакция "):] for b in choices]
    if len(emojis) != 6 or len(set(emojis)) != 6:
        raise e2e.Failure("the picker does not offer six reactions: %r" % emojis)
    app.screenshot("04-picker")
    do_press(choices[0], choices[0].name)
    app.wait_gone("Реакции")
    chip = "Реакция %s: 1" % emojis[0]
    e2e.wait_for("the chip", lambda: inside(message(app, "Анна", "Привет всем, друзья"), chip, BUTTON))
    mine = e2e.wait_for("the reaction on the service",
                        lambda: stored(anna, channel)["Привет всем, друзья"]["reactions"])
    if mine != [{"emoji": emojis[0], "count": 1, "mine": True}]:
        raise e2e.Failure("the service keeps other reactions: %r" % mine)
    app.screenshot("05-reacted")

    # The second member writes: it appears without any action in the window.
    boris.call("POST", "/channels/%s/messages" % channel, {"body": "Я тоже здесь"})
    message(app, "Борис", "Я тоже здесь", timeout=30)
    # So does the second member's reaction, counted with the first one's.
    boris.call("POST", "/channels/%s/messages/%s/reaction" % (channel, first["id"]),
               {"emoji": emojis[0], "enabled": True})
    both = "Реакция %s: 2" % emojis[0]
    e2e.wait_for("the shared chip", lambda: inside(message(app, "Анна", "Привет всем, друзья"), both, BUTTON),
                 timeout=30)
    app.screenshot("06-live")

    # Delete after the confirmation; the answer's quote tells it is gone.
    tool(app, "Анна", "Привет всем, друзья", "Удалить")
    app.wait("Удалить сообщение?", ("dialog",), timeout=10)
    app.screenshot("07-confirm")
    app.press("OK")
    app.wait_gone("Анна: Привет всем, друзья", ITEM)
    e2e.wait_for("the deleted quote", lambda: inside(message(app, "Анна", "Отвечаю сам себе"),
                                                     "Сообщение удалено", ("label",)))
    e2e.wait_for("the deletion on the service", lambda: "Привет всем, друзья" not in stored(anna, channel))
    if set(stored(anna, channel)) != {"Отвечаю сам себе", "Я тоже здесь"}:
        raise e2e.Failure("the service lost more than the message: %r" % list(stored(anna, channel)))
    app.screenshot("08-deleted")


if __name__ == "__main__":
    sys.exit(e2e.run(scenario))
