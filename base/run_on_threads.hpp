// One piece of work run on a few threads at once, for work whose parts the
// threads share out themselves (each taking the next part from a counter).
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace vorl::base {

// The machine's cores, at least 1 and at most `most`.
[[nodiscard]] inline std::size_t core_threads(std::size_t most) {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(most, 1));
}

// Runs `work` on `threads` threads, this one among them, and returns when
// every one has returned; on fewer when no more can be started.
template <typename Work>
void run_on_threads(std::size_t threads, const Work& work) {
  std::vector<std::jthread> helpers;
  for (std::size_t i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
}

}  // namespace vorl::base
