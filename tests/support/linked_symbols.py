#!/usr/bin/env python3
"""Every target links, itself, each of the project's libraries whose symbols its objects
use: a symbol that comes only through another library's PUBLIC link, or through the
program that happens to link both, is a hidden dependency. The include check at configure
time misses the ones that arrive through another folder's headers (inline code, macros).

Usage: linked_symbols.py MANIFEST
MANIFEST has a line for each target: NAME<TAB>TYPE<TAB>LINKED<TAB>OBJECTS, the last two
;-separated (the project's libraries it links directly, its object files).
"""
import collections
import os
import subprocess
import sys

STRONG = set("TDBRGS")  # defined here, not weak: the one copy the linker must find


def symbols(objects):
    """(undefined, defined strongly) mangled names of the project, over the objects."""
    undefined, defined = set(), set()
    if not objects:
        return undefined, defined
    out = subprocess.run(["nm", "-P", "-A", *objects], capture_output=True, text=True,
                         check=True).stdout
    for line in out.splitlines():
        fields = line.rsplit(": ", 1)[-1].split()
        if len(fields) < 2 or "6tunelo" not in fields[0]:
            continue
        name, kind = fields[0], fields[1]
        if kind == "U":
            undefined.add(name)
        elif kind in STRONG:
            defined.add(name)
    return undefined, defined


def demangled(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True,
                         check=True).stdout
    return out.splitlines()


def main(manifest):
    targets = []
    with open(manifest) as f:
        for line in f:
            name, kind, linked, objects = line.rstrip("\n").split("\t")
            targets.append((name, kind, [x for x in linked.split(";") if x],
                            [x for x in objects.split(";") if x]))
    unbuilt = [name for name, _, _, objects in targets if not all(map(os.path.exists, objects))]
    if unbuilt:
        print(f"not built: {', '.join(unbuilt)} (build the whole tree first)")
        return 1
    table = {name: symbols(objects) for name, _, _, objects in targets}
    provider = {}  # symbol -> the library that defines it
    for name, kind, _, _ in targets:
        if kind == "STATIC_LIBRARY":
            for symbol in table[name][1]:
                provider.setdefault(symbol, name)
    faults = 0
    for name, _, linked, _ in targets:
        undefined, defined = table[name]
        missing = collections.defaultdict(list)
        for symbol in sorted(undefined - defined):
            library = provider.get(symbol)
            if library is not None and library != name and library not in linked:
                missing[library].append(symbol)
        for library, names in sorted(missing.items()):
            faults += 1
            shown = demangled(names[:3])
            more = f" and {len(names) - 3} more" if len(names) > 3 else ""
            print(f"{name} uses {library} ({'; '.join(shown)}{more}) but does not link it")
    if faults:
        print(f"{faults} missing links: add them to target_link_libraries")
        return 1
    print(f"{len(targets)} targets link every library whose symbols they use")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
