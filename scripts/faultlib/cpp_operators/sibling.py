"""A name swapped for its sibling: a signal, a permission bit of another class, a file type, the
call that follows a symbolic link for the one that does not, local time for UTC, standard output
for standard error, an errno value for the one beside it, and a few string operations for their
mirror images."""

KIND = "sibling"

# Names, wherever they are (qualified or not, but no member).
NAMES = {
    # A child that traps SIGTERM outlives it; SIGKILL cannot be trapped.
    "SIGTERM": "SIGKILL", "SIGKILL": "SIGTERM", "SIGINT": "SIGTERM", "SIGHUP": "SIGTERM",
    # Permission bits: owner's and group's to other's, other's to group's.
    "S_IRUSR": "S_IROTH", "S_IWUSR": "S_IWOTH", "S_IXUSR": "S_IXOTH",
    "S_IRGRP": "S_IROTH", "S_IWGRP": "S_IWOTH", "S_IXGRP": "S_IXOTH",
    "S_IROTH": "S_IRGRP", "S_IWOTH": "S_IWGRP", "S_IXOTH": "S_IXGRP",
    "S_IRWXU": "S_IRWXO", "S_IRWXG": "S_IRWXO", "S_IRWXO": "S_IRWXG",
    "S_ISUID": "S_ISGID", "S_ISGID": "S_ISUID", "S_ISVTX": "S_ISGID",
    # File types.
    "S_ISREG": "S_ISDIR", "S_ISDIR": "S_ISREG", "S_ISLNK": "S_ISREG",
    "S_IFREG": "S_IFDIR", "S_IFDIR": "S_IFREG", "S_IFLNK": "S_IFREG",
    "DT_REG": "DT_DIR", "DT_DIR": "DT_REG", "DT_LNK": "DT_REG",
    # A symbolic link followed: one that leads nowhere is not seen, one that leads elsewhere is
    # taken for what it leads to.
    "lstat": "stat", "AT_SYMLINK_NOFOLLOW": "0",
    # Local time and UTC: an hour off in summer, or all year.
    "localtime_r": "gmtime_r", "gmtime_r": "localtime_r", "localtime": "gmtime",
    "gmtime": "localtime", "mktime": "timegm", "timegm": "mktime",
    # Standard output and standard error.
    "STDOUT_FILENO": "STDERR_FILENO", "STDERR_FILENO": "STDOUT_FILENO",
    "stdout": "stderr", "stderr": "stdout", "cout": "cerr", "cerr": "cout",
    # errno values that the same call answers for nearly the same reason.
    "ENOENT": "ENOTDIR", "ENOTDIR": "ENOENT", "EACCES": "EPERM", "EPERM": "EACCES",
    "EEXIST": "ENOTEMPTY", "ENOTEMPTY": "EEXIST", "ELOOP": "ENOTDIR",
}

# Members called on an object (`.NAME(` or `->NAME(`), the string's operations from the front and
# their mirrors from the back.
MEMBERS = {
    "find": "rfind", "rfind": "find", "find_first_of": "find_last_of",
    "find_last_of": "find_first_of", "find_first_not_of": "find_last_not_of",
    "find_last_not_of": "find_first_not_of", "starts_with": "ends_with",
    "ends_with": "starts_with", "front": "back", "back": "front",
    "remove_prefix": "remove_suffix", "remove_suffix": "remove_prefix",
}

# Functions of std:: (`std::min(`).
STANDARD = {"min": "max", "max": "min"}


def sibling(code, i):
    t = code.tokens[i]
    before, after = code.text_of(i - 1), code.text_of(i + 1)
    if before in (".", "->"):
        return MEMBERS.get(t.text) if after == "(" else None
    if t.text in STANDARD and before == "::" and code.text_of(i - 2) == "std" and after == "(":
        return STANDARD[t.text]
    return NAMES.get(t.text)


def chained(code, i):
    """The names joined to the one at i by `|` (`S_IXUSR | S_IXGRP | S_IXOTH`)."""
    names = set()
    for step in (-2, 2):
        j = i
        while code.text_of(j + step // 2) == "|":
            j += step
            names.add(code.text_of(j))
    return names


def find(code):
    for i, t in code.each():
        new = sibling(code, i) if t.kind == "id" else None
        # With the sibling in the same chain of flags, the change is the name dropped from it,
        # which the flags fault plants.
        if new and new not in chained(code, i):
            yield t.start, t.end, new
