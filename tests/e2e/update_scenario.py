"""Self-update through the real package. Version 0.1.51, packaged by
scripts/package with a key pair made for this run (update_packages.sh), is
installed into this run's home and started through the launcher; the reference
service publishes 0.1.52, made and signed by scripts/make-release. The signed-in
user presses "Обновить": first with one byte of the package changed (the error
shows in the notice, nothing is installed, 0.1.51 keeps running), then with the
package as signed (0.1.51 ends, 0.1.52 from its own folder shows its window with
the session kept, `current` names it, 0.1.51 is removed, the desktop entry and
the lumetra: link handler reach the new version). `lumetra --uninstall` leaves
nothing outside the user's data folders."""
import os
import shlex
import subprocess
import sys
import time

import lumetra_e2e as e2e

EMAIL = "updater-%d@example.org" % int(time.time())
PASSWORD = "long enough secret"
OLD, NEW = "0.1.51", "0.1.52"
HOME = os.environ.get("HOME", "")
LIB = os.path.join(HOME, ".local", "lib", "lumetra")
LAUNCHER = os.path.join(HOME, ".local", "bin", "lumetra")
DATA = os.environ.get("XDG_DATA_HOME", os.path.join(HOME, ".local", "share"))
CONFIG = os.environ.get("XDG_CONFIG_HOME", os.path.join(HOME, ".config"))
CACHE = os.environ.get("XDG_CACHE_HOME", os.path.join(HOME, ".cache"))
WORK = {}


def package_path(version):
    return os.path.join(WORK["dir"], "dist", "lumetra-%s-linux-x86_64.run" % version)


def published():
    return os.path.join(WORK["dir"], "releases", "linux", "lumetra-%s-linux-x86_64.run" % NEW)


def prepare(args):
    if not args.update_work:
        raise e2e.Skip("no --update-work folder")
    WORK["dir"] = args.update_work
    for path in (package_path(OLD), published()):
        if not os.path.isfile(path):
            raise e2e.Failure("%s is missing: update_packages.sh did not run" % path)
    return ("--releases", os.path.join(args.update_work, "releases"))


def all_files():
    found = set()
    for top in {HOME, DATA, CONFIG, CACHE}:
        for folder, _, names in os.walk(top):
            found.update(os.path.join(folder, n) for n in names)
    return found


def install(args):
    """Installs 0.1.51 the way a person does, and answers the launcher."""
    WORK["before"] = all_files()
    os.makedirs(args.artifacts, exist_ok=True)
    started = time.monotonic()
    done = subprocess.run(["sh", package_path(OLD), "--", "--passive"], capture_output=True, text=True,
                          timeout=300, stdin=subprocess.DEVNULL)
    with open(os.path.join(args.artifacts, "install.log"), "w") as log:
        log.write(done.stdout + done.stderr)
    if done.returncode != 0:
        raise e2e.Failure("the package did not install: %s" % (done.stdout + done.stderr)[-2000:])
    print("installed %s in %.1f s" % (OLD, time.monotonic() - started))
    if os.readlink(os.path.join(LIB, "current")) != OLD:
        raise e2e.Failure("current does not name %s after the installation" % OLD)
    return LAUNCHER


def version_dir(pid):
    try:
        return os.path.dirname(os.path.realpath("/proc/%d/exe" % pid))
    except OSError:
        return ""


def copies_of(version):
    """Running programs started from the installed `version` (not the
    installer's short calls that answer a question and end)."""
    folder = os.path.join(LIB, version)
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and version_dir(int(entry)) == folder:
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if {b"--version", b"--install-desktop-entry"} & set(f.read().split(b"\0")):
                        continue
                with open("/proc/%s/stat" % entry) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] != "Z":
                        pids.append(int(entry))
            except OSError:
                continue
    return pids


def open_link_from_entry(link, env):
    """Opens a lumetra: link the way the desktop does: the default handler's
    desktop entry from mimeapps.list, its Exec line with %u replaced."""
    apps = os.path.join(DATA, "applications")
    entry_name = None
    with open(os.path.join(apps, "mimeapps.list")) as f:
        for line in f:
            if line.startswith("x-scheme-handler/lumetra="):
                entry_name = line.split("=", 1)[1].strip().rstrip(";")
    if not entry_name:
        raise e2e.Failure("no lumetra: handler in mimeapps.list")
    keys = {}
    with open(os.path.join(apps, entry_name)) as f:
        for line in f:
            if "=" in line:
                k, v = line.rstrip("\n").split("=", 1)
                keys.setdefault(k, v)
    command = shlex.split(keys.get("Exec", ""))
    if not command or command[0] != LAUNCHER:
        raise e2e.Failure("the desktop entry runs %r, not the launcher" % keys.get("Exec"))
    if "x-scheme-handler/lumetra" not in keys.get("MimeType", ""):
        raise e2e.Failure("the desktop entry does not handle lumetra: links")
    icon = keys.get("Icon", "")
    for size in ("16x16", "48x48", "256x256"):
        if not os.path.isfile(os.path.join(DATA, "icons", "hicolor", size, "apps", icon + ".png")):
            raise e2e.Failure("no %s icon %r in the hicolor theme" % (size, icon))
    done = subprocess.run([link if a == "%u" else a for a in command], capture_output=True, timeout=30,
                          stdin=subprocess.DEVNULL, env=env)
    if done.returncode != 0:
        raise e2e.Failure("the link handler ended with %d: %s" % (done.returncode, done.stderr[-400:]))


def check_uninstalled():
    subprocess.run([LAUNCHER, "--uninstall"], check=True, timeout=60, capture_output=True)
    data_folders = [os.path.join(DATA, "Lumetra"), os.path.join(CONFIG, "Lumetra"), os.path.join(DATA, "keyrings")]
    left = []
    for path in sorted(all_files() - WORK["before"]):
        if any(path.startswith(folder + os.sep) for folder in data_folders):
            continue
        # The libraries' shared caches (Mesa's and Qt's shaders) belong to the desktop.
        if path.startswith(CACHE + os.sep) and "lumetra" not in os.path.relpath(path, CACHE).lower():
            continue
        left.append(path)
    if left:
        raise e2e.Failure("--uninstall left %s" % left)
    for path in (LIB, LAUNCHER):
        if os.path.lexists(path):
            raise e2e.Failure("--uninstall left %s" % path)


def scenario(app, service):
    if version_dir(app.pid) != os.path.join(LIB, OLD):
        raise e2e.Failure("the launcher did not start %s (%s)" % (OLD, version_dir(app.pid)))
    service.register(EMAIL, "updater", "Проверка Обновлений", PASSWORD)
    app.wait("Войти", timeout=30)
    app.type_into("Email", EMAIL)
    app.type_into(None, PASSWORD, ("password text",))
    app.press("Войти")
    app.wait("Выйти из аккаунта", timeout=30)
    app.wait("Доступна версия " + NEW, ("status bar",), timeout=30)
    app.screenshot("01-update-notice")

    # One byte changed: refused before anything runs.
    with open(published(), "r+b") as f:
        f.seek(os.path.getsize(published()) // 2)
        byte = f.read(1)
        f.seek(-1, os.SEEK_CUR)
        f.write(bytes([byte[0] ^ 0x01]))
    app.press("Обновить")
    app.wait_match("the signature error in the notice",
                   lambda name: bool(name) and name.startswith("Подпись обновления не сходится"), timeout=60)
    app.screenshot("02-tampered")
    time.sleep(2)
    if os.path.exists(os.path.join(LIB, NEW)) or os.readlink(os.path.join(LIB, "current")) != OLD:
        raise e2e.Failure("a changed package was installed")
    if not app.running():
        raise e2e.Failure("%s ended after refusing a changed package" % OLD)

    # As signed: installed beside, switched, started, the old one removed.
    with open(published(), "r+b") as f:
        f.seek(os.path.getsize(published()) // 2)
        f.write(byte)
    started = time.monotonic()
    app.press("Обновить")
    e2e.wait_for("%s to end" % OLD, lambda: not app.running(), timeout=60)
    pids = e2e.wait_for("a running %s" % NEW, lambda: copies_of(NEW), timeout=60)
    new = e2e.App.attach(pids[0], app)
    WORK["new"] = new
    new.wait("Выйти из аккаунта", timeout=30)  # its window, with the session kept
    print("%s runs %.1f s after the press" % (NEW, time.monotonic() - started))
    new.screenshot("03-updated")
    if os.readlink(os.path.join(LIB, "current")) != NEW:
        raise e2e.Failure("current does not name %s" % NEW)
    e2e.wait_for("%s to be removed" % OLD, lambda: not os.path.exists(os.path.join(LIB, OLD)), timeout=30)
    if copies_of(OLD):
        raise e2e.Failure("%s still runs" % OLD)
    if subprocess.run([LAUNCHER, "--version"], capture_output=True, text=True).stdout.strip() != "Lumetra " + NEW:
        raise e2e.Failure("the launcher does not start %s" % NEW)
    # Not offered again (the silent check at start has answered by now).
    time.sleep(2)
    if new.showing("Доступна версия " + NEW, ("status bar",)) is not None:
        raise e2e.Failure("the installed release is offered again")

    # The desktop entry and the link handler reach the new version.
    token = service.sign_in(EMAIL, PASSWORD)
    community = service.call("POST", "/communities", {"name": "Обновлённые"}, token)
    invite = service.call("POST", "/communities/%s/invites" % community["id"],
                          {"max_uses": 5, "expires_in_hours": 24}, token)
    open_link_from_entry("lumetra://invite/" + invite["code"], new.env)
    field = new.wait("Код приглашения", ("text", "entry"), timeout=20)
    e2e.wait_for("the invite code in the dialog", lambda: new.text_of(field) == invite["code"])
    new.screenshot("04-link-in-new-version")

    new.stop()
    WORK.pop("new")
    check_uninstalled()


def main():
    try:
        return e2e.run(scenario, host=True, prepare=prepare, program=install)
    finally:
        new = WORK.get("new")
        if new is not None:
            new.stop()
        for version in (OLD, NEW):
            for pid in copies_of(version) if os.path.isdir(LIB) else []:
                e2e.end_pid(pid)


if __name__ == "__main__":
    sys.exit(main())
