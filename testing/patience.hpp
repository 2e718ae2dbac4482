// How much longer a test waits for what it checks in a sanitizer build. The
// sanitizers make every instrumented step several times slower (the thread
// sanitizer most), and a window test's page starts in seconds instead of
// under one; the deadlines a test names are the ones a loaded 2-core machine
// meets with the plain build, and the wait helpers stretch them here, once.
#pragma once

#include <chrono>

namespace vorl::testing {

#if defined(__SANITIZE_THREAD__)
#define VORL_TESTING_PATIENCE 5
#elif defined(__SANITIZE_ADDRESS__)
#define VORL_TESTING_PATIENCE 3
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORL_TESTING_PATIENCE 5
#elif __has_feature(address_sanitizer)
#define VORL_TESTING_PATIENCE 3
#endif
#endif
#ifndef VORL_TESTING_PATIENCE
#define VORL_TESTING_PATIENCE 1
#endif

inline constexpr int kPatienceFactor = VORL_TESTING_PATIENCE;
#undef VORL_TESTING_PATIENCE

// A deadline named for the plain build, as this build keeps it.
constexpr std::chrono::milliseconds patient(std::chrono::milliseconds limit) { return limit * kPatienceFactor; }

}  // namespace vorl::testing
