"""A newer release signed with the build's update key is published by the
reference service; the signed-in user sees the notice, installs it, and the
release's installer runs. Needs a program built with LUMETRA_UPDATE_PUBLIC_KEY
and the matching key pair (--update-keys); skipped otherwise."""
import os
import subprocess
import sys
import time

import lumetra_e2e as e2e

EMAIL = "updater-%d@example.org" % int(time.time())
PASSWORD = "long enough secret"
VERSION = "99.0.0"
HERE = os.path.dirname(os.path.abspath(__file__))
MAKE_RELEASE = os.path.join(HERE, "..", "..", "scripts", "make-release")
MARKER = os.path.join(os.environ.get("LUMETRA_E2E_WORK", "/tmp"), "installed.txt")


def publish(args):
    if not args.update_keys or not os.path.isfile(os.path.join(args.update_keys, "minisign.key")):
        raise e2e.Skip("no update key pair given (--update-keys)")
    work = os.environ["LUMETRA_E2E_WORK"]
    installer = os.path.join(work, "installer.sh")
    with open(installer, "w") as f:
        f.write("#!/bin/sh\necho %s >> '%s'\n" % (VERSION, MARKER))
    os.chmod(installer, 0o755)
    releases = os.path.join(work, "releases")
    done = subprocess.run([MAKE_RELEASE, "--releases", releases, "--keys", args.update_keys, "--version", VERSION,
                           "--package", installer, "--notes", "Проверка обновления"],
                          capture_output=True, text=True, timeout=60)
    if done.returncode != 0:
        raise e2e.Failure("make-release failed: %s" % done.stderr.strip())
    return ("--releases", releases)


def scenario(app, service):
    service.register(EMAIL, "updater", "Проверка Обновлений", PASSWORD)
    app.wait("Войти", timeout=30)
    app.type_into("Email", EMAIL)
    app.type_into(None, PASSWORD, ("password text",))
    app.press("Войти")
    app.wait("Выйти из аккаунта", timeout=30)

    # The silent check at start found the release.
    app.wait("Доступна версия " + VERSION, ("status bar",), timeout=30)
    app.screenshot("01-update-notice")

    app.press("Настройки")
    app.wait("Настройки", ("dialog",))
    app.press("Обновления")
    app.wait_match("the running version", lambda name: bool(name) and name.startswith("Lumetra ")
                   and name[len("Lumetra "):][:1].isdigit())
    app.wait("Доступна версия " + VERSION, ("label", "static"))
    app.wait("Установить")
    app.screenshot("02-settings-updates")
    app.press("Закрыть")
    app.wait_gone("Настройки", ("dialog",))

    if os.path.exists(MARKER):
        raise e2e.Failure("the installer ran before it was asked for")
    app.press("Обновить")
    app.wait("Обновление установлено.", ("status bar",), timeout=60)
    with open(MARKER) as f:
        ran = f.read().split()
    if ran != [VERSION]:
        raise e2e.Failure("the installer ran %r" % ran)
    app.screenshot("03-installed")


if __name__ == "__main__":
    sys.exit(e2e.run(scenario, host=True, prepare=publish))
