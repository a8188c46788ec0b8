"""Writes the LiveKit engine's protobuf schema as a FileDescriptorSet.

The `livekit` wheel carries the schema of its own engine only as generated Python
modules (`livekit/rtc/_proto/*_pb2.py`), each holding its file's serialized
FileDescriptorProto. This reads those bytes without importing the modules (so the
wheel's generated code and the protobuf runtime need not agree on versions), checks
that each parses as a FileDescriptorProto and that every import is present, and
writes them, dependencies first, for `protoc --descriptor_set_in`.

usage: engine_schema.py PROTO_PY_DIR OUT_DESCRIPTOR_SET OUT_FILE_LIST
"""
import ast
import pathlib
import sys

from google.protobuf import descriptor_pb2


def serialized_descriptor(path: pathlib.Path) -> bytes:
    found = []
    for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
        if (isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute)
                and node.func.attr == "AddSerializedFile" and node.args
                and isinstance(node.args[0], ast.Constant) and isinstance(node.args[0].value, bytes)):
            found.append(node.args[0].value)
    if len(found) != 1:
        raise SystemExit(f"{path}: expected one serialized descriptor, found {len(found)}")
    return found[0]


def main() -> None:
    src, out_set, out_list = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2]), pathlib.Path(sys.argv[3])
    files = {}
    for path in sorted(src.glob("*_pb2.py")):
        fd = descriptor_pb2.FileDescriptorProto.FromString(serialized_descriptor(path))
        if fd.package != "livekit.proto":
            raise SystemExit(f"{path}: unexpected package {fd.package!r}")
        files[fd.name] = fd
    if "ffi.proto" not in files:
        raise SystemExit(f"{src}: no ffi.proto among {sorted(files)}")

    ordered, seen = [], set()

    def visit(name: str, chain: tuple) -> None:
        if name in seen:
            return
        if name in chain:
            raise SystemExit(f"import cycle: {' -> '.join(chain + (name,))}")
        if name not in files:
            raise SystemExit(f"{chain[-1] if chain else '?'} imports {name}, which the wheel lacks")
        for dep in files[name].dependency:
            visit(dep, chain + (name,))
        seen.add(name)
        ordered.append(files[name])

    for name in sorted(files):
        visit(name, ())

    out = descriptor_pb2.FileDescriptorSet()
    out.file.extend(ordered)
    out_set.write_bytes(out.SerializeToString())
    out_list.write_text("".join(fd.name + "\n" for fd in ordered))


if __name__ == "__main__":
    main()
