"""The program with its desktop host on a headless Wayland compositor without a
seat, and no X display at all: the window comes up on Qt's Wayland platform, and
the sign-in screen with its empty fields stays up (Qt 6.4.2 crashed here on an
empty text item unless the program keeps it off text input)."""
import os
import sys
import time

import lumetra_e2e as e2e


def libraries(pid):
    with open("/proc/%d/maps" % pid) as maps:
        return maps.read()


def scenario(app, service):
    if os.environ.get("DISPLAY"):
        raise e2e.Failure("an X display is set")
    app.wait("Режим входа", ("page tab list",), timeout=40)
    app.wait("Войти")
    app.wait("Email", ("text", "entry"))
    loaded = libraries(app.proc.pid)
    if "libQt6WaylandClient" not in loaded or "libqxcb" in loaded:
        raise e2e.Failure("the program does not run on Qt's Wayland platform")
    # The registration tab builds more empty fields; the program stays up.
    app.press("Регистрация")
    app.wait("Создать аккаунт")
    app.press("Вход")
    app.wait("Войти")
    time.sleep(2)
    if app.proc.poll() is not None:
        raise e2e.Failure("the program ended with status %s" % app.proc.returncode)


if __name__ == "__main__":
    sys.exit(e2e.run(scenario, host=True))
