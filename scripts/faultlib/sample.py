"""A sample of the faults, chosen by a seed and spread over folders and files."""

import os
import random


def round_robin(queues):
    queues = [iter(q) for q in queues]
    while queues:
        remaining = []
        for q in queues:
            item = next(q, None)
            if item is not None:
                remaining.append(q)
                yield item
        queues = remaining


def pick(faults, count, seed, by_folder):
    """`count` faults chosen by `seed`, spread evenly over the folders (or the files) and, in a
    folder, over its files."""
    rng = random.Random(seed)
    groups = {}
    for fault in faults:
        key = os.path.dirname(fault.path) if by_folder else fault.path
        groups.setdefault(key, {}).setdefault(fault.path, []).append(fault)
    queues = []
    for key in sorted(groups):
        files = sorted(groups[key])
        rng.shuffle(files)
        queues.append(list(round_robin(
            [rng.sample(groups[key][f], len(groups[key][f])) for f in files])))
    rng.shuffle(queues)
    chosen = list(round_robin(queues))[:count]
    return sorted(chosen, key=lambda f: (f.path, f.start, f.end, f.new))
