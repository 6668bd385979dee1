"""What an operator is, and how the operators of a language are found.

Each module of cpp_operators/ and of shell_operators/ is one operator, found by its place: adding
an operator is adding a module. The module holds

    KIND = "constant"   the name its faults are listed with
    def find(code):     its faults in `code` (a cpp.Code or a shell.Code), each as
        ...             (start, end, new): the text from start to end replaced by new
    PRECEDENCE = 1      optional (0 when absent): when two operators make the same change, the
                        one of the higher precedence names it

A change that leaves the text as it was is no fault and is dropped here.
"""

import importlib
import pkgutil
from collections import namedtuple

Token = namedtuple("Token", "kind text start end")
Fault = namedtuple("Fault", "path start end new line kind")


def load(package):
    """The operator modules of `package` (a package's full name), in the order of their names."""
    found = importlib.import_module(package)
    names = sorted(info.name for info in pkgutil.iter_modules(found.__path__))
    return [importlib.import_module(package + "." + name) for name in names]


def faults(operators, path, code):
    """The faults that the operators find in code, each change once."""
    chosen = {}
    for operator in operators:
        precedence = getattr(operator, "PRECEDENCE", 0)
        for start, end, new in operator.find(code):
            if code.text[start:end] == new:
                continue
            key = (start, end, new)
            if key not in chosen or precedence > chosen[key][0]:
                line = code.text.count("\n", 0, start) + 1
                chosen[key] = (precedence, Fault(path, start, end, new, line, operator.KIND))
    return [fault for _, fault in chosen.values()]
