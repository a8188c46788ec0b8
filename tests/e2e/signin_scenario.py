"""A newcomer registers, signs out, signs in again and opens the settings."""
import sys
import time

import lumetra_e2e as e2e

EMAIL = "newcomer-%d@example.org" % int(time.time())
PASSWORD = "long enough secret"


def scenario(app, service):
    app.wait("Режим входа", ("page tab list",), timeout=30)
    app.wait("Войти")
    app.screenshot("01-sign-in")

    app.press("Регистрация")
    app.wait("Создать аккаунт")
    app.type_into("Email", EMAIL)
    app.type_into("Логин", "newcomer")
    app.type_into("Имя", "Новичок Тестов")
    app.type_into(None, PASSWORD, ("password text",))
    app.screenshot("02-registration")
    app.press("Создать аккаунт")

    app.wait("Выйти из аккаунта", timeout=30)
    app.wait("Новичок Тестов", ("label", "static"))
    app.screenshot("03-signed-in")

    app.press("Выйти из аккаунта")
    app.wait("Войти", timeout=30)
    app.wait_gone("Выйти из аккаунта")
    app.screenshot("04-signed-out")

    app.type_into(None, PASSWORD, ("password text",))
    app.press("Войти")
    app.wait("Выйти из аккаунта", timeout=30)

    app.press("Настройки")
    app.wait("Настройки", ("dialog",))
    app.wait("Настройки приложения")
    # Signed in, the voice section holds the device selectors.
    app.wait("Микрофон", ("combo box",))
    app.wait("Вывод звука", ("combo box",))
    app.screenshot("05-settings")
    app.press("Закрыть")
    app.wait_gone("Настройки", ("dialog",))


if __name__ == "__main__":
    sys.exit(e2e.run(scenario))
