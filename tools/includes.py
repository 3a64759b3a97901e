#!/usr/bin/env python3
"""The include graph of the source tree, read from its #include "..." lines.

    tools/includes.py [--check] [ROOT]

Prints the folders with their files, every edge between folders (with the
file pairs behind it), the folder cycles, the file cycles, and which file of
module/ other than dllmain.cpp (the one that composes the subsystems)
includes a subsystem's header. Tests and build folders are left out; a
quoted include is looked up beside the including file, then in include/.
The folder graph is printed twice: once with module/dllmain.cpp counted in
module/, once as a node of its own (it stands above everything it starts).

With --check it also prints one test line and exits 1 on a fault:
`PASS include_graph_has_no_circle`, or `FAIL include_graph_has_no_circle:`
with what breaks the rule (a folder cycle with dllmain.cpp apart, a file
cycle, a module/ file besides dllmain.cpp that includes a subsystem).
"""
import os
import re
import sys

SKIP = {"tests", "build", "tools", ".git", ".ci", "cmake", "docs"}
SOURCE = (".c", ".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
COMPOSER = "module/dllmain.cpp"


def sources(root):
    for top in sorted(os.listdir(root)):
        if top in SKIP or not os.path.isdir(os.path.join(root, top)):
            continue
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d not in SKIP)
            for name in sorted(files):
                if name.endswith(SOURCE):
                    yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def edges(root, files):
    known = set(files)
    out = {}
    for f in files:
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as text:
            body = text.read()
        targets = []
        for inc in INCLUDE.findall(body):
            for base in (os.path.dirname(f), "include"):
                path = os.path.normpath(os.path.join(base, inc)).replace(os.sep, "/")
                if path in known:
                    targets.append(path)
                    break
        out[f] = sorted(set(targets))
    return out


def cycles(graph):
    """Strongly connected components of more than one node (or a self edge)."""
    index, low, stack, on, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1 or v in graph.get(v, ()):
                found.append(sorted(part))

    sys.setrecursionlimit(10000)
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return sorted(found)


def folder_of(f, composer_apart):
    if composer_apart and f == COMPOSER:
        return COMPOSER
    return f.split("/")[0] + "/"


def folder_graph(file_edges, composer_apart):
    pairs = {}
    for f, targets in file_edges.items():
        for t in targets:
            a, b = folder_of(f, composer_apart), folder_of(t, composer_apart)
            if a != b:
                pairs.setdefault((a, b), []).append(f + " -> " + t)
    return pairs


def main():
    args = sys.argv[1:]
    check = "--check" in args
    args = [a for a in args if a != "--check"]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    faults = []
    files = list(sources(root))
    file_edges = edges(root, files)
    folders = {}
    for f in files:
        folders.setdefault(f.split("/")[0] + "/", []).append(f)
    print("folders: %d, files: %d, file edges: %d" % (len(folders), len(files), sum(map(len, file_edges.values()))))
    for name in sorted(folders):
        print("  %-12s %d files" % (name, len(folders[name])))
    for apart in (False, True):
        pairs = folder_graph(file_edges, apart)
        graph = {}
        for a, b in pairs:
            graph.setdefault(a, set()).add(b)
        found = cycles(graph)
        title = "with %s apart" % COMPOSER if apart else "by folder"
        print("folder edges (%s): %d, cycles: %d" % (title, len(pairs), len(found)))
        for (a, b), why in sorted(pairs.items()):
            print("  %s -> %s  (%d: %s)" % (a, b, len(why), "; ".join(why)))
        for c in found:
            print("  cycle: " + " <-> ".join(c))
            if apart:
                faults.append("folder cycle " + " <-> ".join(c))
    found = cycles(file_edges)
    print("file cycles: %d" % len(found))
    for c in found:
        print("  cycle: " + " <-> ".join(c))
        faults.append("file cycle " + " <-> ".join(c))
    up = [f + " -> " + t for f, targets in sorted(file_edges.items()) if f.startswith("module/") and f != COMPOSER
          for t in targets if not t.startswith(("module/", "include/"))]
    print("module/ files (%s aside) that include a subsystem: %d" % (COMPOSER, len(up)))
    for line in up:
        print("  " + line)
        faults.append(line)
    if check:
        if faults:
            print("FAIL include_graph_has_no_circle: " + "; ".join(faults))
            sys.exit(1)
        print("PASS include_graph_has_no_circle")


if __name__ == "__main__":
    main()
