"""Which files faults go into, and every fault in them."""

import os
import re

from . import cpp, operators, shell

CPP_EXTENSIONS = (".cpp", ".hpp", ".h", ".cc")
ERROR_FUNCTION = re.compile(r"(?<![\w:.>])Error\s+(?:\w+::)*(\w+)\s*\(")


def is_shell(path, text):
    return path.endswith(".sh") or (path.endswith(".in") and re.match(r"#!\s*/bin/(ba)?sh", text))


def read_text(root, path):
    with open(os.path.join(root, path), "rb") as f:
        return f.read().decode("utf-8", "surrogateescape")


def source_files(root, arguments):
    """The files that faults may go into, relative to root, sorted: those given, and in each
    folder given its C++ sources and shell scripts."""
    files = []
    for argument in arguments:
        full = os.path.join(root, argument)
        if os.path.isdir(full):
            for folder, _, names in os.walk(full):
                for name in names:
                    path = os.path.relpath(os.path.join(folder, name), root)
                    if path.endswith((".cpp", ".hpp")) or is_shell(path, read_text(root, path)):
                        files.append(path)
        elif os.path.isfile(full):
            files.append(os.path.relpath(full, root))
        else:
            raise SystemExit("faults: no such file or folder: %s" % argument)
    return sorted(set(files))


def error_functions(root):
    """Names of the functions that src/ declares as returning an Error."""
    names = set()
    for path in source_files(root, ["src"]):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            names.update(ERROR_FUNCTION.findall(f.read()))
    return names


def all_faults(root, files):
    """Every fault of every operator in the files, sorted by file and place."""
    error_names = error_functions(root) if os.path.isdir(os.path.join(root, "src")) else set()
    cpp_operators = operators.load(__package__ + ".cpp_operators")
    shell_operators = operators.load(__package__ + ".shell_operators")
    faults = []
    for path in files:
        text = read_text(root, path)
        if path.endswith(CPP_EXTENSIONS):
            found = operators.faults(cpp_operators, path, cpp.Code(text, error_names))
        elif is_shell(path, text):
            found = operators.faults(shell_operators, path, shell.Code(text))
        else:
            raise SystemExit("faults: neither C++ nor a shell script: %s" % path)
        faults.extend(found)
    unique = {}
    for fault in faults:
        unique.setdefault((fault.path, fault.start, fault.end, fault.new), fault)
    return sorted(unique.values(), key=lambda f: (f.path, f.start, f.end, f.new))
