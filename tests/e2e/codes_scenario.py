"""An administrator (granted with the service's admin command while it runs)
signs in, opens "Коды тестеров", creates codes, sees them once in full and then
in the list, and finds only the list after the dialog is opened again."""
import re
import sys
import time

import lumetra_e2e as e2e

EMAIL = "keeper-%d@example.org" % int(time.time())
PASSWORD = "long enough secret"
FULL_CODE = re.compile(r"^LX-[A-Z0-9-]+$")


def free_rows(app):
    return app.find_all(lambda name: bool(name) and name.startswith("LX-") and name.endswith(", Свободен"),
                        ("list item",))


def hints(app):
    """The listed codes' last characters, as the list shows them ("LX-…ABCD")."""
    found = []
    for row in free_rows(app):
        shown = row.name.split(",")[0]
        if not shown.startswith("LX-…"):
            raise e2e.Failure("a listed code is not shortened: %r" % row.name)
        found.append(shown[len("LX-…"):])
    return sorted(found)


def scenario(app, service):
    service.register(EMAIL, "keeper", "Хранитель Кодов", PASSWORD)
    service.admin("grant", EMAIL)

    app.wait("Войти", timeout=30)
    app.type_into("Email", EMAIL)
    app.type_into(None, PASSWORD, ("password text",))
    app.press("Войти")
    app.wait("Выйти из аккаунта", timeout=30)

    app.press("Коды тестеров")
    app.wait("Коды тестеров", ("dialog",))
    app.wait("Здесь пока пусто.")
    app.type_into("Сколько кодов создать", "2")
    app.press("Создать")

    # The new batch in full, one code a line, and the same two codes in the list.
    batch = app.wait("Новые коды", timeout=20)
    codes = e2e.wait_for("the new batch", lambda: app.text_of(batch).splitlines())
    if len(codes) != 2 or codes[0] == codes[1] or not all(FULL_CODE.match(c) for c in codes):
        raise e2e.Failure("the new batch is not two distinct full codes: %r" % codes)
    e2e.wait_for("two free codes in the list", lambda: len(free_rows(app)) == 2)
    if hints(app) != sorted(c[-4:] for c in codes):
        raise e2e.Failure("the list does not end like the new codes: %r" % [r.name for r in free_rows(app)])
    app.wait("Все · 2", ("radio button",))
    app.wait_gone("Здесь пока пусто.")
    app.screenshot("01-codes-created")

    # Shown once: after the dialog closes only the list's short forms remain.
    app.press("Закрыть")
    app.wait_gone("Коды тестеров", ("dialog",))
    app.press("Коды тестеров")
    app.wait("Коды тестеров", ("dialog",))
    e2e.wait_for("the list after reopening", lambda: len(free_rows(app)) == 2)
    if app.showing("Новые коды") is not None:
        raise e2e.Failure("the full codes are still shown after the dialog was closed")
    if hints(app) != sorted(c[-4:] for c in codes):
        raise e2e.Failure("the list changed: %r" % [r.name for r in free_rows(app)])
    app.screenshot("02-codes-reopened")


if __name__ == "__main__":
    sys.exit(e2e.run(scenario))
