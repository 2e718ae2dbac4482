// Writers killed part way: work run in a forked child that dies by SIGKILL,
// either at a random moment of it or right before its rename (or link)
// through the file seam, when its temporary file is whole. What a test
// looks at afterwards is what a killed program leaves on disk.
//
// The child runs only the work on the forking thread: work that waits on
// another thread of the test program would wait for good.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace vorl::testing {

// `rounds` times: a child runs `work` over and over and is killed once it
// has begun, after a random delay of up to `longest`; then `after_each`
// runs in the test (it may fail the test or clean up) and answers whether
// what the child left shows a write cut short (a temporary, a part of a
// copy). Fails with the reason when a child ended other than by the kill,
// or when no kill landed mid-write: kills that all come before or after
// the writes would show nothing of what a killed write leaves.
[[nodiscard]] std::expected<void, std::string> kill_at_random_moments(
    int rounds, std::chrono::microseconds longest, const std::function<void()>& work,
    const std::function<bool()>& after_each);

// Runs `work` once in a child whose first rename or link through the file
// seam kills it. True when the child died so; one still running after a
// minute is killed and counts as false.
[[nodiscard]] bool kill_before_rename(const std::function<void()>& work);

}  // namespace vorl::testing
