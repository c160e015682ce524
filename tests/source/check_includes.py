#!/usr/bin/env python3
"""Keeps the product's include structure honest.

1. Every project include names its folder from the repository root ("stub/util/Files.h").
2. The stub's layers depend one way: a file of stub/<layer> includes only headers of its own
   layer or of the layers before it in LAYERS.
3. The plug-in (selvid/) uses nothing of the stub but its handle owners (stub/util/WinHandle.h).
4. No include cycle between modules of the product (a module is a header with its sources).

Prints every violation and exits 1 when there is one.
"""
import os
import re
import sys

LAYERS = ["util", "ui", "package", "net", "autoupdate", "app"]
ROOTS = ("stub/", "selvid/", "tools/", "tests/")
SELVID_MAY_USE = {"stub/util/WinHandle.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_SUFFIXES = (".h", ".cpp", ".c", ".cc")


def project_files(top):
    for root in ROOTS:
        for folder, _, files in os.walk(os.path.join(top, root)):
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(folder, name), top).replace(os.sep, "/")


def includes_of(top, path):
    with open(os.path.join(top, path), encoding="latin-1") as source:
        return INCLUDE.findall(source.read())


def layer_of(path):
    parts = path.split("/")
    if len(parts) >= 3 and parts[0] == "stub" and parts[1] in LAYERS:
        return parts[1]
    return None


def module_of(path):
    return os.path.splitext(path)[0]


def find_cycle(graph):
    """One cycle of the module graph as a list of modules, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for target in sorted(graph.get(node, ())):
            if state.get(target) == "open":
                return stack[stack.index(target):] + [target]
            if target not in state:
                found = visit(target)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check(top):
    faults = []
    graph = {}
    for path in project_files(top):
        for included in includes_of(top, path):
            if not included.startswith(ROOTS) or not os.path.isfile(os.path.join(top, included)):
                faults.append(f"{path}: include \"{included}\" does not name a file from the repository root")
                continue
            if path.startswith("stub/"):
                here, there = layer_of(path), layer_of(included)
                if there is None and not included.startswith("stub/"):
                    faults.append(f"{path}: the stub includes \"{included}\" from outside the stub")
                elif here and there and LAYERS.index(there) > LAYERS.index(here):
                    faults.append(f"{path}: layer {here} includes \"{included}\" of the higher layer {there}")
            if path.startswith("selvid/") and included.startswith("stub/") and included not in SELVID_MAY_USE:
                faults.append(f"{path}: the plug-in includes \"{included}\" of the stub")
            if path.startswith(("stub/", "selvid/")) and included.startswith(("stub/", "selvid/")):
                source, target = module_of(path), module_of(included)
                if source != target:
                    graph.setdefault(source, set()).add(target)
    cycle = find_cycle(graph)
    if cycle:
        faults.append("include cycle: " + " -> ".join(cycle))
    return faults


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else "."
    faults = check(top)
    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("includes: every path from the root, layers one way, no cycles")
    return 0


if __name__ == "__main__":
    sys.exit(main())
