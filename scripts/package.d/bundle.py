#!/usr/bin/env python3
"""Lays out the relocatable bundle of a built program:

    <bundle>/lumetra              the program (debug info stripped)
    <bundle>/liblivekit_ffi.so    the LiveKit engine (the program loads it from its own folder)
    <bundle>/lib/                 the shared libraries they need that a desktop may lack
    <bundle>/plugins/             Qt plugins: platforms, TLS, images, icons, input, network, media
    <bundle>/qml/                 the Qt QML modules the program's QML imports
    <bundle>/translations/        Qt's own Russian messages
    <bundle>/qt.conf              points Qt at the folders above

Every binary finds its libraries through an $ORIGIN-relative run path, so the
bundle runs from any folder. Libraries every desktop provides are left out, as the
usual exclude lists do (glibc, libstdc++, X11/xcb/Wayland client libraries, GL,
fontconfig/freetype/harfbuzz, D-Bus, GLib, GStreamer, OpenSSL, PulseAudio).

    bundle.py --program BUILD/src/lumetra --engine liblivekit_ffi.so --qml-root SRC --out DIR
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys

QT_LIB = "/usr/lib/x86_64-linux-gnu"
QT_PLUGINS = QT_LIB + "/qt6/plugins"
QT_QML = QT_LIB + "/qt6/qml"
SCANNER = "/usr/lib/qt6/libexec/qmlimportscanner"

# Plugins by folder; a name pattern per folder (present ones are taken).
PLUGINS = {
    "platforms": r"libq(xcb|wayland-.*|offscreen)\.so",
    "xcbglintegrations": r".*\.so",
    "wayland-shell-integration": r".*\.so",
    "wayland-graphics-integration-client": r".*\.so",
    "wayland-decoration-client": r".*\.so",
    "platforminputcontexts": r".*\.so",
    "imageformats": r"libq(svg|ico|gif|jpeg)\.so",
    "iconengines": r"libqsvgicon\.so",
    "tls": r"libq(openssl|certonly)backend\.so",
    "networkinformation": r".*\.so",
    "multimedia": r"libgstreamermediaplugin\.so",
}

# What a desktop provides: left out, and not followed further.
EXCLUDE = [re.compile(p) for p in (
    r"ld-linux.*", r"lib(c|m|dl|rt|pthread|resolv|util|anl|nsl|BrokenLocale|mvec)\.so\..*",
    r"libstdc\+\+\.so\..*", r"libgcc_s\.so\..*", r"libatomic\.so\..*",
    r"libX.*\.so\..*", r"libxcb\.so\..*",
    r"libxcb-(dri2|dri3|glx|present|randr|render|shape|shm|sync|xfixes)\.so\..*",
    r"libxshmfence\.so\..*", r"libwayland-.*\.so\..*",
    r"libGL.*\.so\..*", r"libEGL\.so\..*", r"libOpenGL\.so\..*", r"libgbm\.so\..*", r"libdrm.*\.so\..*",
    r"libvulkan\.so\..*",
    r"libfontconfig\.so\..*", r"libfreetype\.so\..*", r"libharfbuzz.*\.so\..*", r"libgraphite2\.so\..*",
    r"libpng16\.so\..*", r"libbrotli.*\.so\..*", r"libexpat\.so\..*", r"libz\.so\..*", r"libbz2\.so\..*",
    r"libdbus-1\.so\..*", r"libsystemd\.so\..*", r"libudev\.so\..*", r"libcap\.so\..*",
    r"libglib-2\.0\.so\..*", r"libgobject-2\.0\.so\..*", r"libgio-2\.0\.so\..*", r"libgmodule-2\.0\.so\..*",
    r"libgthread-2\.0\.so\..*", r"libffi\.so\..*", r"libpcre2-8\.so\..*", r"libmount\.so\..*",
    r"libblkid\.so\..*", r"libselinux\.so\..*", r"libuuid\.so\..*",
    r"libgst.*\.so\..*", r"liborc-.*\.so\..*",
    r"libssl\.so\..*", r"libcrypto\.so\..*",
    r"libpulse.*\.so\..*", r"libasound\.so\..*", r"libsndfile\.so\..*",
    r"libgcrypt\.so\..*", r"libgpg-error\.so\..*", r"liblzma\.so\..*", r"libzstd\.so\..*", r"liblz4\.so\..*",
    r"libgssapi_krb5\.so\..*", r"libkrb5.*\.so\..*", r"libk5crypto\.so\..*", r"libcom_err\.so\..*",
    r"libkeyutils\.so\..*", r"libbsd\.so\..*", r"libmd\.so\..*",
)]


def excluded(name):
    return any(p.fullmatch(name) for p in EXCLUDE)


def needed(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True, check=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def resolved(path):
    """name -> path for every library the loader finds for `path`."""
    out = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        m = re.match(r"\s*(\S+) => (\S+) \(", line)
        if m:
            found[m.group(1)] = m.group(2)
        elif "=> not found" in line:
            name = line.split()[0]
            if not excluded(name):
                sys.exit("bundle: %s needs %s, which is not installed" % (path, name))
    return found


class Bundle:
    def __init__(self, out):
        self.out = out
        self.lib = os.path.join(out, "lib")
        self.taken = {}
        self.binaries = []  # (path in bundle, run path)
        os.makedirs(self.lib, exist_ok=True)

    def depends(self, source):
        """Copies the libraries `source` needs into lib/, following them."""
        where = resolved(source)
        for name in needed(source):
            if excluded(name) or name in self.taken:
                continue
            path = where.get(name)
            if path is None:
                sys.exit("bundle: cannot resolve %s for %s" % (name, source))
            self.taken[name] = path
            target = os.path.join(self.lib, name)
            shutil.copy2(os.path.realpath(path), target)
            os.chmod(target, 0o755)
            self.binaries.append((target, "$ORIGIN"))
            self.depends(path)

    def binary(self, source, target):
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(source, target)
        os.chmod(target, 0o755)
        up = os.path.relpath(self.lib, os.path.dirname(target))
        self.binaries.append((target, "$ORIGIN/" + up))
        self.depends(source)

    def finish(self):
        for path, rpath in self.binaries:
            subprocess.run(["strip", "--strip-unneeded", path], check=True)
            subprocess.run(["patchelf", "--set-rpath", rpath, path], check=True)


def qml_modules(root):
    scan = subprocess.run([SCANNER, "-rootPath", root, "-importPath", QT_QML], capture_output=True, text=True,
                          check=True).stdout
    names = {e["name"] for e in json.loads(scan) if e.get("type") == "module" and e.get("path", "").startswith(QT_QML)}
    # A module's qmldir names the modules it brings in.
    todo, seen = list(names), set()
    while todo:
        name = todo.pop()
        folder = os.path.join(QT_QML, *name.split("."))
        if name in seen or not os.path.isfile(os.path.join(folder, "qmldir")):
            continue
        seen.add(name)
        with open(os.path.join(folder, "qmldir")) as f:
            for line in f:
                words = line.split()
                if len(words) >= 2 and words[0] in ("import", "depends", "optional") and words[1] != "plugin":
                    todo.append(words[2] if words[0] == "optional" and len(words) > 2 else words[1])
    return sorted(seen)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--program", required=True)
    p.add_argument("--engine", required=True)
    p.add_argument("--qml-root", required=True)
    p.add_argument("--out", required=True)
    args = p.parse_args()

    if os.path.exists(args.out):
        shutil.rmtree(args.out)
    b = Bundle(args.out)
    b.binary(args.program, os.path.join(args.out, "lumetra"))
    b.binary(args.engine, os.path.join(args.out, "liblivekit_ffi.so"))

    for folder, pattern in PLUGINS.items():
        src = os.path.join(QT_PLUGINS, folder)
        if not os.path.isdir(src):
            continue
        for name in sorted(os.listdir(src)):
            if re.fullmatch(pattern, name):
                b.binary(os.path.join(src, name), os.path.join(args.out, "plugins", folder, name))

    for name in qml_modules(args.qml_root):
        rel = os.path.join(*name.split("."))
        src = os.path.join(QT_QML, rel)
        for entry in sorted(os.listdir(src)):
            path = os.path.join(src, entry)
            if not os.path.isfile(path):
                continue  # a nested module is taken on its own when it is needed
            target = os.path.join(args.out, "qml", rel, entry)
            if entry.endswith(".so"):
                b.binary(path, target)
            else:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                shutil.copy2(path, target)

    os.makedirs(os.path.join(args.out, "translations"))
    for folder in ("/usr/share/qt6/translations", "/usr/share/qt5/translations"):
        qm = os.path.join(folder, "qtbase_ru.qm")
        if os.path.isfile(qm):
            shutil.copy2(qm, os.path.join(args.out, "translations"))
            break

    with open(os.path.join(args.out, "qt.conf"), "w") as f:
        f.write("[Paths]\nPrefix=.\nLibraries=lib\nPlugins=plugins\nQmlImports=qml\nQml2Imports=qml\n"
                "Translations=translations\n")
    b.finish()
    print("bundle: %d libraries, %d binaries" % (len(b.taken), len(b.binaries)))


if __name__ == "__main__":
    main()
