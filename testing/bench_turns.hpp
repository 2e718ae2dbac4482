// Timing for the benchmarks that set our code beside a reference tool: both
// run in turns, and the shortest run of each counts, so that both meet the
// same spells of load from other work on the machine. Header only.
#pragma once

#include <chrono>

namespace vorl::testing {

struct BenchPair {
  double ours = 0;       // seconds
  double reference = 0;  // seconds
};

template <typename Work>
double seconds_of(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void nothing_to_prepare() {}

// `prepare` runs untimed before each round (to clear a previous output).
template <typename Ours, typename Reference, typename Prepare = void (*)()>
BenchPair best_in_turns(Ours&& ours, Reference&& reference, Prepare prepare = &nothing_to_prepare,
                        int rounds = 5) {
  BenchPair best;
  for (int round = 0; round < rounds; ++round) {
    prepare();
    const double a = seconds_of(ours);
    const double b = seconds_of(reference);
    if (round == 0 || a < best.ours) best.ours = a;
    if (round == 0 || b < best.reference) best.reference = b;
  }
  return best;
}

}  // namespace vorl::testing
