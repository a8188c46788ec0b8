"""With codes required by the service: an administrator creates a code in the
"Коды тестеров" dialog and signs out; a new user registers in the window's
registration tab with that code (a wrong code is refused first); the
administrator signs in again and finds the code used by that user."""
import sys
import time

import lumetra_e2e as e2e

STAMP = int(time.time())
ADMIN_EMAIL = "keeper-%d@example.org" % STAMP
NEW_EMAIL = "newbie-%d@example.org" % STAMP
PASSWORD = "long enough secret"
BOOTSTRAP_CODE = "BOOT-%d" % STAMP  # added by hand: the administrator needs a code too


def sign_in(app, email):
    app.wait("Войти", ("push button",), timeout=30)
    app.type_into("Email", email)
    app.type_into(None, PASSWORD, ("password text",))
    app.press("Войти")
    app.wait("Выйти из аккаунта", timeout=30)


def sign_out(app):
    app.press("Выйти из аккаунта")
    app.wait("Войти", ("push button",), timeout=30)


def row_named(app, name):
    return app.showing(name, ("list item",))


def scenario(app, service):
    service.admin("add-code", BOOTSTRAP_CODE)
    service.register(ADMIN_EMAIL, "keeper", "Хранитель Кодов", PASSWORD, code=BOOTSTRAP_CODE)
    service.admin("grant", ADMIN_EMAIL)

    # The administrator makes one code in the window.
    sign_in(app, ADMIN_EMAIL)
    app.press("Коды тестеров")
    app.wait("Коды тестеров", ("dialog",))
    app.wait("добавлен вручную, Хранитель Кодов", ("list item",))
    app.type_into("Сколько кодов создать", "1")
    app.press("Создать")
    batch = app.wait("Новые коды", timeout=20)
    codes = e2e.wait_for("the new code", lambda: app.text_of(batch).splitlines())
    if len(codes) != 1 or not codes[0].startswith("LX-"):
        raise e2e.Failure("expected one new code, got %r" % codes)
    code = codes[0]
    short = "LX-…" + code[-4:]
    app.wait(short + ", Свободен", ("list item",))
    app.press("Закрыть")
    app.wait_gone("Коды тестеров", ("dialog",))
    sign_out(app)

    # A new user registers; codes are required, so the code field is offered.
    app.press("Регистрация")
    app.wait("Создать аккаунт", ("push button",))
    app.wait("Код тестера", ("text", "entry"))
    app.type_into("Email", NEW_EMAIL)
    app.type_into("Логин", "newbie")
    app.type_into("Имя", "Новичок")
    app.type_into("Код тестера", "LX-WRONG-CODE")
    app.type_into(None, PASSWORD, ("password text",))
    app.press("Создать аккаунт")
    app.wait("Код тестера неверен или уже использован.", timeout=20)
    if app.text_of(app.wait("Логин", ("text", "entry"))) != "newbie":
        raise e2e.Failure("a refused registration lost the login")
    app.screenshot("01-wrong-code")

    app.type_into("Код тестера", code)
    app.type_into(None, PASSWORD, ("password text",))
    app.press("Создать аккаунт")
    app.wait("Выйти из аккаунта", timeout=30)
    app.wait_match("the new user's login", lambda name: name == "@newbie")
    if app.showing("Коды тестеров", ("push button",)) is not None:
        raise e2e.Failure("a user without the administrator right is offered the codes")
    app.screenshot("02-registered")
    sign_out(app)

    # After registration the sign-in screen is back on "Вход".
    if app.showing("Код тестера", ("text", "entry")) is not None:
        raise e2e.Failure("the code field is still shown after registration and sign-out")

    # The administrator finds the code used by the new user.
    sign_in(app, ADMIN_EMAIL)
    app.press("Коды тестеров")
    app.wait("Коды тестеров", ("dialog",))
    app.wait(short + ", Новичок", ("list item",), timeout=20)
    app.wait("Использованные · 2", ("radio button",))
    app.wait("Свободные · 0", ("radio button",))
    used = app.wait(short + ", Новичок", ("list item",))
    details = used.description
    if not details.startswith("@newbie, " + NEW_EMAIL + " · ") or "Создан " not in details:
        raise e2e.Failure("the used code does not tell who used it: %r" % details)
    app.press("Использованные · 2", ("radio button",))
    app.wait(short + ", Новичок", ("list item",))
    if row_named(app, short + ", Свободен") is not None:
        raise e2e.Failure("the used code is still listed as free")
    app.screenshot("03-code-used")


if __name__ == "__main__":
    sys.exit(e2e.run(scenario, prepare=lambda args: ["--code-required"]))
