"""The package's installer (scripts/package.d/install.sh) on bundles whose
program is a small stand-in: it answers --version with a version it is told,
records each start, and then keeps running or ends at once. Covers the update
path and how each failure leaves the old version current and running, the
launcher, the entries that name it, and --uninstall."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
INSTALLER = os.path.join(HERE, "..", "..", "..", "scripts", "package.d", "install.sh")
APP_ID = "test.lumetra"

PROGRAM = """#!/bin/sh
case "${1:-}" in
  --version) echo "Lumetra @REPORTS@"; exit 0 ;;
  --install-desktop-entry)
    mkdir -p "$XDG_DATA_HOME/applications"
    printf '[Desktop Entry]\\nExec=%s %%u\\n' "$(dirname "$(dirname "$(dirname "$(dirname "$0")")")")/bin/lumetra" \\
      > "$XDG_DATA_HOME/applications/@APP@.desktop"
    printf '[Default Applications]\\nx-scheme-handler/lumetra=@APP@.desktop\\n' \\
      >> "$XDG_DATA_HOME/applications/mimeapps.list"
    exit 0 ;;
esac
echo "@VERSION@ $$ $*" >> "$HOME/started"
@AFTER_START@
"""


class Home:
    """A home folder of its own with the XDG folders in it."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="installer-")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"),
                        XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                        XDG_CACHE_HOME=os.path.join(self.home, "cache"), LUMETRA_INSTALL_SETTLE="1")
        self.lib = os.path.join(self.home, ".local", "lib", "lumetra")
        self.launcher = os.path.join(self.home, ".local", "bin", "lumetra")

    def bundle(self, version, reports=None, after_start="exec sleep 30"):
        folder = os.path.join(self.root, "bundle-%s-%d" % (version, time.monotonic_ns()))
        os.makedirs(os.path.join(folder, "icons"))
        shutil.copy(INSTALLER, os.path.join(folder, "install.sh"))
        for name, text in (("VERSION", version), ("APP_ID", APP_ID)):
            with open(os.path.join(folder, name), "w") as f:
                f.write(text + "\n")
        for size in (16, 24, 32, 48, 64, 128, 256, 512):
            open(os.path.join(folder, "icons", "%d.png" % size), "wb").close()
        open(os.path.join(folder, "icons", "scalable.svg"), "wb").close()
        program = os.path.join(folder, "lumetra")
        with open(program, "w") as f:
            f.write(PROGRAM.replace("@REPORTS@", reports or version).replace("@VERSION@", version)
                    .replace("@APP@", APP_ID).replace("@AFTER_START@", after_start))
        os.chmod(program, 0o755)
        return folder

    def install(self, bundle, *args):
        """Runs the installer as the package does: from the unpacked bundle."""
        return subprocess.run(["sh", "./install.sh", "--passive", *args], cwd=bundle, env=self.env,
                              capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)

    def current(self):
        return os.readlink(os.path.join(self.lib, "current"))

    def versions(self):
        return sorted(n for n in os.listdir(self.lib) if n != "current")

    def starts(self):
        """(version, pid, arguments) of each start of a stand-in program."""
        try:
            with open(os.path.join(self.home, "started")) as f:
                return [(w[0], int(w[1]), w[2:]) for w in (line.split() for line in f)]
        except FileNotFoundError:
            return []

    def files(self):
        return sorted(os.path.relpath(os.path.join(d, n), self.home) for d, _, names in os.walk(self.home)
                      for n in names)

    def close(self):
        for _, pid, _ in self.starts():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.root, ignore_errors=True)


def ended_process():
    """The id of a process that has ended: the old copy, gone before the installer looks."""
    p = subprocess.Popen(["true"])
    p.wait()
    return str(p.pid)


class InstallerTest(unittest.TestCase):
    def setUp(self):
        self.h = Home()
        self.addCleanup(self.h.close)
        done = self.h.install(self.h.bundle("0.1.51"))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def wait_for(self, what, predicate, timeout=10):
        end = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > end:
                self.fail("timed out waiting for " + what)
            time.sleep(0.05)

    def test_first_installation(self):
        h = self.h
        self.assertEqual(h.current(), "0.1.51")
        self.assertEqual(h.versions(), ["0.1.51"])
        self.assertEqual(subprocess.run([h.launcher, "--version"], capture_output=True, text=True,
                                        env=h.env).stdout, "Lumetra 0.1.51\n")
        with open(os.path.join(h.env["XDG_DATA_HOME"], "applications", APP_ID + ".desktop")) as f:
            self.assertIn("Exec=%s %%u" % h.launcher, f.read())
        for size in ("16x16", "512x512"):
            self.assertTrue(os.path.isfile(os.path.join(h.env["XDG_DATA_HOME"], "icons", "hicolor", size, "apps",
                                                        APP_ID + ".png")))
        self.assertEqual(h.starts(), [])  # a plain installation starts nothing

    def test_update_switches_starts_and_removes_the_old_version(self):
        h = self.h
        done = h.install(h.bundle("0.1.52"), "--update", ended_process(), "--background",
                         "--service-url", "http://127.0.0.1:9/api/v1")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(h.current(), "0.1.52")
        self.assertEqual(h.versions(), ["0.1.52"])
        starts = h.starts()
        self.assertEqual([(v, a) for v, _, a in starts],
                         [("0.1.52", ["--background", "--service-url", "http://127.0.0.1:9/api/v1"])])
        os.kill(starts[0][1], 0)  # still running

    def test_reinstalling_the_same_version(self):
        h = self.h
        done = h.install(h.bundle("0.1.51"), "--update", ended_process())
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual((h.current(), h.versions()), ("0.1.51", ["0.1.51"]))

    def test_failures_keep_the_old_version_current_and_running(self):
        cases = {
            "reports another version": dict(reports="0.1.50"),
            "does not start": dict(reports="0.1.52\"; exit 1; \""),
            "ends right after its start": dict(after_start="exit 3"),
        }
        for name, how in cases.items():
            with self.subTest(name):
                h = self.h
                before = len(h.starts())
                # The old copy is still ending when the failure shows: it is started
                # again once it has ended.
                old = subprocess.Popen(["sleep", "1"])
                done = h.install(h.bundle("0.1.52", **how), "--update", str(old.pid))
                old.wait()
                self.assertEqual(done.returncode, 3, done.stdout)  # failed, the old version started again
                self.assertIn("installation failed", done.stdout)
                self.assertEqual(h.current(), "0.1.51")
                self.assertEqual(h.versions(), ["0.1.51"])
                self.wait_for("the old version to start again",
                              lambda: [v for v, _, _ in h.starts()[before:]][-1:] == ["0.1.51"])

    def test_an_old_copy_that_runs_on_is_waited_for(self):
        h = self.h
        old = subprocess.Popen(["sleep", "1.5"])
        started = time.monotonic()
        done = h.install(h.bundle("0.1.52"), "--update", str(old.pid))
        old.wait()
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertGreaterEqual(time.monotonic() - started, 1.5)
        self.assertEqual(h.current(), "0.1.52")

    def test_autostart_entry_names_the_launcher(self):
        h = self.h
        entry = os.path.join(h.env["XDG_CONFIG_HOME"], "autostart", APP_ID + ".desktop")
        os.makedirs(os.path.dirname(entry))
        with open(entry, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nExec=/old/build/src/lumetra --background\nHidden=true\n")
        done = h.install(h.bundle("0.1.52"))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(entry) as f:
            text = f.read()
        self.assertIn("\nExec=%s --background\n" % h.launcher, text)
        self.assertIn("Hidden=true", text)  # switched off stays off

    def test_uninstall_keeps_only_the_data(self):
        h = self.h
        data = h.env["XDG_DATA_HOME"]
        kept = [os.path.join(data, "Lumetra", "state.db"), os.path.join(h.env["XDG_CONFIG_HOME"], "Lumetra",
                                                                         "settings.conf")]
        for path in kept:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
        with open(os.path.join(data, "applications", "mimeapps.list"), "a") as f:
            f.write("text/plain=editor.desktop\n")
        os.makedirs(os.path.join(h.env["XDG_CACHE_HOME"], "Lumetra", "updates"))
        open(os.path.join(h.env["XDG_CACHE_HOME"], "Lumetra", "updates", "p.run"), "w").close()
        done = subprocess.run([h.launcher, "--uninstall"], env=h.env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(h.files(), sorted([os.path.relpath(p, h.home) for p in kept]
                                           + ["data/applications/mimeapps.list"]))
        with open(os.path.join(data, "applications", "mimeapps.list")) as f:
            self.assertNotIn("lumetra", f.read())


if __name__ == "__main__":
    unittest.main()
