#!/usr/bin/env bash
# The benchmark table as a reader gets it: runs bench/run.sh against a
# built cross folder and reads what it prints, bench/RESULTS.md and README's
# copy as Markdown (bench/check_table.py). Nothing here judges a figure: the
# checks are that every row is one whole table row, that rows of both
# bitnesses are there, and that every row makes its claim as a ratio or is
# a reference of other rows (or a count, which is no time).
#
#   tests/bench/run.sh BUILD_DIR
#
# Prints one `PASS name` or `FAIL name: why` line per case; exits 0 only
# when nothing failed.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath -m "${1:?usage: tests/bench/run.sh BUILD_DIR}")
failures=0
pass() { printf 'PASS %s\n' "$1"; }
fail() { printf 'FAIL %s: %s\n' "$1" "$2"; failures=$((failures + 1)); }
one_line() { tr '\n' ' ' | cut -c1-400; }
check=$root/bench/check_table.py
work=$(mktemp -d "${TMPDIR:-/tmp}/tovana-bench-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT

# The files as committed, before anything else reads them.
for f in bench/RESULTS.md README.md; do
    if out=$(python3 "$check" --columns 5 --min-rows 10 <(sed -n '/^| Measurement | Ratio/,/^$/p' "$root/$f") 2>&1); then
        pass "bench_table_in_${f//[\/.]/_}_is_markdown"
    else
        fail "bench_table_in_${f//[\/.]/_}_is_markdown" "$(one_line <<<"$out")"
    fi
done

if ! timeout -k 10 900 bash "$root/bench/run.sh" "$build" >"$work/table.md" 2>"$work/bench.log"; then
    fail bench_runs "exit $?: $(tail -5 "$work/bench.log" | one_line)"
    exit 1
fi
pass bench_runs
if out=$(python3 "$check" --columns 5 --min-rows 20 "$work/table.md" 2>&1); then
    pass bench_table_is_markdown
else
    fail bench_table_is_markdown "$(one_line <<<"$out")"
fi
# Every line printed is part of the table: a header, a delimiter and the
# rows, nothing broken off.
lines=$(wc -l <"$work/table.md")
table_lines=$(grep -c '^|.*|$' "$work/table.md")
((lines == table_lines)) && pass bench_prints_only_the_table ||
    fail bench_prints_only_the_table "$((lines - table_lines)) of $lines lines are not table rows: $(grep -v '^|.*|$' "$work/table.md" | head -3 | one_line)"

bad=""
for bits in 32 64; do
    grep -q "${bits}-bit" "$work/table.md" || bad+=" [no row of the ${bits}-bit library]"
done
# A row without a ratio is the reference of other rows, or a count that is
# not a time, and says so.
while IFS= read -r row; do
    bad+=" [no ratio and no reference: $(cut -c1-100 <<<"$row")]"
done < <(awk -F' \\| ' 'NR > 2 && $2 == "—" && $5 !~ /the reference|a count, not a time/' "$work/table.md")
[[ -z $bad ]] && pass bench_rows_claim_ratios_for_both_bitnesses || fail bench_rows_claim_ratios_for_both_bitnesses "$bad"

exit $((failures > 0))
