// The rows of the benchmark programs, which bench/run.sh turns into its
// table, and the medians they are made of. Portable: the registry benchmark
// is also built natively.
#pragma once

#include <stdio.h>

#include <algorithm>

// Sorts v.
inline double Median(double* v, int n) {
  std::sort(v, v + n);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The rows that bench/run.sh turns into its table, one line each:
//   ROW|<what>|<baseline µs or ->|<measured µs>|<note>
// (the ratio is measured / baseline), or with the spread of the rounds:
//   ROW|<what>|<baseline µs or ->|<measured µs>|<ratio or ->|<low>|<high>|<x, us, n or r>|<note>
// where low and high are the lowest and highest ratio (x) or time (us), or
// a count that is not a time (n: measured, low and high are the count), or
// for r the baseline and the measured value are ratios themselves (a ratio
// of ratios).
inline void Row(const char* what, double baseline, double measured, const char* note) {
  if (baseline > 0)
    printf("ROW|%s|%.4f|%.4f|%s\n", what, baseline, measured, note);
  else
    printf("ROW|%s|-|%.4f|%s\n", what, measured, note);
  fflush(stdout);
}

enum { MAX_RUNS = 64 };

// n per-round ratios of `measured` over `reference`: the median with its
// range, and the medians of the two beside it, as a row of `kind`.
inline void RatiosRow(char kind, const char* what, const double* reference, const double* measured, int n,
                      const char* note) {
  double ratio[MAX_RUNS], ref[MAX_RUNS], meas[MAX_RUNS];
  n = std::min(n, static_cast<int>(MAX_RUNS));
  for (int i = 0; i < n; ++i) {
    ratio[i] = measured[i] / reference[i];
    ref[i] = reference[i];
    meas[i] = measured[i];
  }
  double median = Median(ratio, n);  // sorts
  printf("ROW|%s|%.4f|%.4f|%.4f|%.4f|%.4f|%c|%s\n", what, Median(ref, n), Median(meas, n), median, ratio[0],
         ratio[n - 1], kind, note);
  fflush(stdout);
}

// A comparison of n paired runs: run i of `measured` against run i of
// `reference`, measured one after the other.
inline void PairRow(const char* what, const double* reference, const double* measured, int n, const char* note) {
  RatiosRow('x', what, reference, measured, n, note);
}

// A ratio of ratios over n rounds: per round, `measured` over `reference`,
// each itself a ratio taken in that round (a kind's cost after quiet over
// its cost back to back, say).
inline void ShareRow(const char* what, const double* reference, const double* measured, int n, const char* note) {
  RatiosRow('r', what, reference, measured, n, note);
}

// A row of a count (lost requests, say): a claim of its own, not a time.
inline void CountRow(const char* what, int count, const char* note) {
  printf("ROW|%s|-|%d|-|%d|%d|n|%s\n", what, count, count, count, note);
  fflush(stdout);
}

// A row of one measured value, a reference of other rows: its median and
// its range over n runs.
inline void ValueRow(const char* what, const double* us, int n, const char* note) {
  double v[MAX_RUNS];
  n = std::min(n, static_cast<int>(MAX_RUNS));
  std::copy(us, us + n, v);
  double median = Median(v, n);  // sorts
  printf("ROW|%s|-|%.4f|-|%.4f|%.4f|us|%s\n", what, median, v[0], v[n - 1], note);
  fflush(stdout);
}
