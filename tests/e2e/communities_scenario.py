"""Two people find each other: the first creates a community, a channel and an invite;
the second signs in on the same program and joins with the code. Screenshots at
1280 and 700 pixels wide."""
import subprocess
import sys
import time

import lumetra_e2e as e2e

STAMP = int(time.time())
PASSWORD = "long enough secret"


def register(app, login, name):
    app.press("Регистрация")
    app.wait("Создать аккаунт")
    app.type_into("Email", "%s-%d@example.org" % (login, STAMP))
    app.type_into("Логин", login)
    app.type_into("Имя", name)
    app.type_into(None, PASSWORD, ("password text",))
    app.press("Создать аккаунт")
    app.wait("Выйти из аккаунта", timeout=30)


def text_of(node):
    t = node.queryText()
    return t.getText(0, t.characterCount)


def resize(width, height):
    subprocess.run(["xdotool", "search", "--sync", "--limit", "1", "--name", "^Lumetra$",
                    "windowsize", "--sync", str(width), str(height)], check=False, timeout=10)


def scenario(app, service):
    app.wait("Режим входа", ("page tab list",), timeout=30)
    resize(1280, 800)
    register(app, "anna%d" % (STAMP % 100000), "Анна")

    # No community yet: the welcome placeholder.
    app.wait("Соберите своих", ("heading",))
    app.press("Создать сообщество")
    app.wait("Создать сообщество", ("heading",))
    app.type_into("Название", "Вечерний рейд")
    app.press("Создать")
    app.wait("Здесь пока тихо", ("heading",), timeout=30)

    # A first channel.
    app.press("Создать канал")
    app.wait("Новый канал", ("heading",))
    app.type_into("Название", "общий")
    app.press("Создать")
    app.wait_gone("Новый канал", ("heading",))
    app.wait("общий", ("toggle button", "push button"))

    # An invite.
    app.press("Вечерний рейд")
    app.press("Пригласить друзей", ("menu item", "push button"))
    app.press("Создать приглашение")
    code_field = app.wait("Код приглашения", ("text", "entry"))
    code = e2e.wait_for("the invite code", lambda: len(text_of(code_field)) == 64 and text_of(code_field))
    app.screenshot("01-invite-1280")
    app.press("Закрыть")

    # The second person signs in on the same program and joins with the code.
    app.press("Выйти из аккаунта")
    app.wait("Войти", timeout=30)
    register(app, "boris%d" % (STAMP % 100000), "Борис")
    app.press("Вступить по приглашению")
    app.type_into("Код приглашения", code)
    app.press("Присоединиться")
    app.wait("Вечерний рейд", ("push button", "button menu"), timeout=30)
    app.wait("общий", ("toggle button", "push button"))
    app.screenshot("02-joined-1280")

    # The narrow layout: the drawer button and the drawer.
    resize(700, 800)
    app.press("Открыть каналы")
    app.wait("Сообщества")
    app.screenshot("03-drawer-700")


if __name__ == "__main__":
    sys.exit(e2e.run(scenario))
