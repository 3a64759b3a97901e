#!/usr/bin/env bash
# Builds the native tests under the sanitizers and runs them, then runs each
# fuzzer for a bounded time, and prints one summary line per step.
#   tests/native/run-sanitizers.sh            # every step, 60 s per fuzzer
#   FUZZ_SECONDS=10 tests/native/run-sanitizers.sh
#   tests/native/run-sanitizers.sh asan tsan  # only the named steps
# Steps: asan (g++, address+undefined), tsan (g++, thread), clang (clang++,
# address+undefined, also builds the fuzzers), fuzz_geometry, fuzz_registry.
# Build folders: build/native-asan, build/native-tsan, build/native-fuzz.
# Exit status 0 only when every step that ran passed.
set -uo pipefail
bash "$(dirname "$0")/../../tools/install-deps.sh" --fuzz

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
fuzz_seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=(asan tsan clang fuzz_geometry fuzz_registry)

summary=()
failed=0
started=$SECONDS

note() {  # step, status, seconds, detail
  summary+=("$(printf '%-14s %-5s %5ss  %s' "$1" "$2" "$3" "$4")")
  [ "$2" = PASS ] || failed=1
}

# configure + build + ctest in one folder; the ctest totals line is the detail.
variant() {
  local step=$1 dir=$2; shift 2
  local t0=$SECONDS log="$dir.log"
  mkdir -p "$(dirname "$log")"
  {
    cmake -S "$here" -B "$dir" "$@" &&
      cmake --build "$dir" -j "$jobs" &&
      ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300
  } >"$log" 2>&1
  local rc=$? totals
  totals=$(grep -E 'tests passed|tests failed' "$log" | tail -1)
  [ -n "$totals" ] || totals="build failed, see $log"
  if [ $rc -eq 0 ]; then note "$step" PASS $((SECONDS - t0)) "$totals"; else note "$step" FAIL $((SECONDS - t0)) "$totals ($log)"; fi
}

fuzz() {
  local name=$1 dir=$root/build/native-fuzz
  local exe=$dir/$name corpus=$dir/corpus/$name artifacts=$dir/artifacts/$name/
  local t0=$SECONDS log=$dir/$name.log
  if [ ! -x "$exe" ]; then
    note "$name" FAIL 0 "no $exe: run the clang step first"
    return
  fi
  mkdir -p "$corpus" "$artifacts"
  # -max_total_time bounds the run; timeout is the backstop if it hangs.
  timeout --kill-after=10 $((fuzz_seconds + 60)) "$exe" "$corpus" -max_total_time="$fuzz_seconds" \
    -max_len=4096 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$artifacts" -print_final_stats=1 >"$log" 2>&1
  local rc=$? runs
  runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
  if [ $rc -eq 0 ]; then
    note "$name" PASS $((SECONDS - t0)) "${runs:-?} inputs, corpus $(ls "$corpus" | wc -l) files"
  else
    note "$name" FAIL $((SECONDS - t0)) "exit $rc, findings in $artifacts ($log)"
  fi
}

for step in "${steps[@]}"; do
  case $step in
    asan) variant asan "$root/build/native-asan" -DCMAKE_CXX_COMPILER=g++ -DTOVANA_SANITIZE=address,undefined ;;
    tsan) variant tsan "$root/build/native-tsan" -DCMAKE_CXX_COMPILER=g++ -DTOVANA_SANITIZE=thread ;;
    clang)
      variant clang "$root/build/native-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DTOVANA_SANITIZE=address,undefined \
        -DTOVANA_FUZZERS=ON ;;
    fuzz_geometry | fuzz_registry) fuzz "$step" ;;
    *) note "$step" FAIL 0 "unknown step" ;;
  esac
done

echo
echo "native sanitizer summary (fuzzers ${fuzz_seconds}s each, total $((SECONDS - started))s):"
printf '  %s\n' "${summary[@]}"
exit $failed
