"""A fault written into a file, and the file put back byte for byte."""

import os
import signal


class Interrupted(Exception):
    def __init__(self, signum):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


class Planter:
    """Writes a fault into a file and puts the file back, with the original kept on disk
    until it is back, so that a run killed outright is undone by the next one."""

    def __init__(self, root, state):
        self.root = root
        self.original = os.path.join(state, "original")
        self.record = os.path.join(state, "planted")
        self.path = None

    def recover(self):
        """Puts back a file that a killed run left planted; returns its path or None."""
        if not os.path.exists(self.record):
            return None
        with open(self.record, encoding="utf-8") as f:
            path = f.read()
        self.path = path
        self.restore()
        return path

    def plant(self, path, content):
        with open(os.path.join(self.root, path), "rb") as f:
            original = f.read()
        write_synced(self.original, original)
        write_synced(self.record + ".new", path.encode())
        os.replace(self.record + ".new", self.record)
        self.path = path
        with open(os.path.join(self.root, path), "wb") as f:
            f.write(content)

    def restore(self):
        if self.path is None:
            return
        blocked = signal.pthread_sigmask(
            signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM, signal.SIGHUP})
        try:
            with open(self.original, "rb") as f:
                original = f.read()
            # In place: the file keeps its mode, and its new time makes the next build
            # compile it again.
            with open(os.path.join(self.root, self.path), "wb") as f:
                f.write(original)
                f.flush()
                os.fsync(f.fileno())
            os.unlink(self.record)
            os.unlink(self.original)
            self.path = None
        finally:
            signal.pthread_sigmask(signal.SIG_SETMASK, blocked)


def write_synced(path, data):
    with open(path, "wb") as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
