#!/usr/bin/env python3
"""Reads Markdown tables the way GitHub's Markdown does and says whether each
renders as the table it was meant to be.

    check_table.py [--min-rows N] [--columns N] FILE...   (- for standard input)

A table is a header row, a delimiter row with one `---` cell per header
cell, and body rows, each on one line; it ends at a blank line or at the end
of the file. Every line that follows a table row before that blank line is
one more row: a row broken over two lines shows as a row of one cell, which
is what this reports (with any row whose cell count differs from the
header's). Prints one line per table and exits 1 on the first fault, 0 when
every file has at least one table and each is whole.
"""
import re
import sys

DELIMITER = re.compile(r"^\|?\s*:?-+:?\s*(\|\s*:?-+:?\s*)*\|?\s*$")


def cells(line):
    """The cells of one table line, split at the pipes that are not escaped."""
    text = line.strip()
    if text.startswith("|"):
        text = text[1:]
    if text.endswith("|") and not text.endswith("\\|"):
        text = text[:-1]
    return [c.strip() for c in re.split(r"(?<!\\)\|", text)]


def tables(lines):
    """(first line number, header cells, rows as (line number, cells)) per table."""
    i = 0
    while i + 1 < len(lines):
        line, below = lines[i], lines[i + 1]
        if "|" in line and DELIMITER.match(below) and len(cells(line)) == len(cells(below)):
            start, header, rows = i + 1, cells(line), []
            i += 2
            while i < len(lines) and lines[i].strip():
                rows.append((i + 1, cells(lines[i]), lines[i]))
                i += 1
            yield start, header, rows
        else:
            i += 1


def check(name, text, min_rows, columns):
    lines = text.split("\n")
    found = 0
    for start, header, rows in tables(lines):
        found += 1
        if columns and len(header) != columns:
            return f"{name}:{start}: the table has {len(header)} columns, not {columns}"
        for number, row, raw in rows:
            if not raw.lstrip().startswith("|"):
                return f"{name}:{number}: a row broken over lines (this line shows as a row of its own): {raw[:80]!r}"
            if len(row) != len(header):
                return f"{name}:{number}: {len(row)} cells in a table of {len(header)} columns: {raw[:80]!r}"
            if any(c == "" for c in row):
                return f"{name}:{number}: an empty cell: {raw[:80]!r}"
        if len(rows) < min_rows:
            return f"{name}:{start}: {len(rows)} rows, fewer than {min_rows}"
        print(f"{name}:{start}: a table of {len(header)} columns and {len(rows)} rows")
    if not found:
        return f"{name}: no table"
    return None


def main(argv):
    min_rows, columns, files = 1, 0, []
    args = iter(argv[1:])
    for a in args:
        if a == "--min-rows":
            min_rows = int(next(args))
        elif a == "--columns":
            columns = int(next(args))
        else:
            files.append(a)
    if not files:
        print(__doc__.strip().splitlines()[3].strip(), file=sys.stderr)
        return 2
    for f in files:
        text = sys.stdin.read() if f == "-" else open(f, encoding="utf-8").read()
        fault = check(f, text, min_rows, columns)
        if fault:
            print(f"FAULT {fault}")
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
