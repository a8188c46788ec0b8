#!/usr/bin/env bash
# Lays out the runnable Windows folder of the program (run by the Windows build):
#   windows-folder.sh OUT EXE SDK ENGINE OBJDUMP QML_SOURCE_DIR
# OUT gets the executable, the LiveKit engine, the Qt plug-ins it uses under plugins/,
# the Qt QML modules its QML imports under qml/ (the program's own QML is built into
# the executable), every DLL these need from the SDK (Qt, QtKeychain, protobuf,
# libsodium, the MinGW runtime) and a qt.conf naming the two folders.
set -euo pipefail
out=$1 exe=$2 sdk=$3 engine=$4 objdump=$5 qml_sources=$6

mkdir -p "$out"
copy() { mkdir -p "$(dirname "$2")"; cp -u --preserve=timestamps "$1" "$2"; }
copy "$exe" "$out/$(basename "$exe")"
copy "$engine" "$out/$(basename "$engine")"

# Plug-ins: the platform, SVG images and icons, TLS (Schannel), audio (Media Foundation).
for p in platforms/qwindows.dll imageformats/qsvg.dll imageformats/qico.dll iconengines/qsvgicon.dll \
         tls/qschannelbackend.dll tls/qcertonlybackend.dll multimedia/windowsmediaplugin.dll \
         styles/qwindowsvistastyle.dll; do
  copy "$sdk/plugins/$p" "$out/plugins/$p"
done

# Qt's QML modules that the program's QML imports (with their own dependencies): each
# module folder's files, not its sub-folders (those are other modules, listed on their own).
/usr/lib/qt6/libexec/qmlimportscanner -rootPath "$qml_sources" -importPath "$sdk/qml" \
  | python3 -c '
import json, sys
for entry in json.load(sys.stdin):
    if entry.get("type") == "module" and entry.get("path"):
        print(entry["path"])' \
  | while read -r module; do
      rel=${module#"$sdk/qml/"}
      find "$module" -maxdepth 1 -type f -print0 | while IFS= read -r -d '' f; do
        copy "$f" "$out/qml/$rel/$(basename "$f")"
      done
    done

# The DLLs of everything above, found in the SDK's bin/, until nothing new is needed.
declare -A seen=()
while :; do
  while IFS= read -r -d '' f; do
    [ -n "${seen[$f]:-}" ] && continue
    seen[$f]=1
    while read -r dll; do
      src=$(find "$sdk/bin" -maxdepth 1 -iname "$dll" -print -quit)
      [ -n "$src" ] || continue # a system DLL
      if [ ! -e "$out/$(basename "$src")" ] || [ "$src" -nt "$out/$(basename "$src")" ]; then
        copy "$src" "$out/$(basename "$src")"
      fi
    done < <("$objdump" -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p')
  done < <(find "$out" -type f \( -iname '*.dll' -o -iname '*.exe' \) -print0)
  new=$(find "$out" -type f \( -iname '*.dll' -o -iname '*.exe' \) | wc -l)
  [ "$new" -eq "${#seen[@]}" ] && break
done

cat > "$out/qt.conf.new" <<'CONF'
[Paths]
Prefix = .
Plugins = plugins
QmlImports = qml
CONF
cmp -s "$out/qt.conf.new" "$out/qt.conf" && rm "$out/qt.conf.new" || mv "$out/qt.conf.new" "$out/qt.conf"
