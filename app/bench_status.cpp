// One status poll on an open session of 100,000 entries, beside a bare
// estimate_context_tokens over the same path: the least a poll must do. A
// user with a long session feels the difference as the window's idle cost,
// two polls a second.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>

#include "app/app_state.hpp"
#include "app/commands/chat/status.hpp"
#include "base/log.hpp"
#include "core/session/bench_session_fixture.hpp"
#include "core/session/mappings.hpp"
#include "core/session/path_walk.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace session = vorl::core::session;

constexpr int kEntries = 100'000;
constexpr int kRounds = 30;

// Scales the helper's seconds to milliseconds, so 0.002 s reads as 2 ms; both measurements go
// through here and so share kRounds.
double best_ms(const std::function<void()>& work) { return 1e3 * session::bench::best_seconds(kRounds, work); }

}  // namespace

int main() {
  vorl::base::log::get("vorl_ai_core::session::manager")->set_level(spdlog::level::warn);
  vorl::testing::TempDir dir;
  const auto file = session::bench::write_session(dir.path() / "long.jsonl", kEntries);
  std::shared_ptr<session::SessionManager> manager =
      session::bench::load_session_manager(file, dir.path() / "sessions");

  // The const covers the state's own members, not what they point to, so the session and settings
  // can still be put in. Each lock lasts for its one statement and is free again before the first
  // poll.
  const vorl::app::AppState state;
  *state.session_manager->lock() = manager;
  *state.settings->lock() = vorl::core::config::default_settings();
  vorl::app::commands::LastContextStats last;

  std::uint64_t polled = 0;
  const double poll = best_ms([&] {
    auto reply = vorl::app::commands::get_status(state, last);
    // A failed reply adds 1, so a count of 5,000 becomes 5,001 and no longer equals the bare
    // estimate, which makes the exit status 1.
    polled = last.lock()->value().current_tokens + (reply ? 0 : 1);
  });

  // Found once, outside the timed work, so the bare figure leaves out the walk to the leaf. The
  // session must have a current leaf, as both results are dereferenced unchecked.
  std::vector<std::string> path;
  {
    auto open = manager->read();
    path = *session::get_path_to(open->tree, *open->tree.current_leaf_id);
  }
  std::uint64_t estimated = 0;
  const double bare = best_ms([&] {
    // Taken anew in each round, so the bare figure includes the cost of opening the session for
    // reading.
    auto open = manager->read();
    estimated = session::estimate_context_tokens(path, open->tree.entries, 0);
  });
  // A mismatch does not stop the figures below from being printed.
  if (polled != estimated) std::fprintf(stderr, "the poll and the bare estimate differ: %llu vs %llu\n",
                                        static_cast<unsigned long long>(polled),
                                        static_cast<unsigned long long>(estimated));

  std::printf("session_entries: %d entries\n", kEntries);
  std::printf("context_estimate: %llu tokens\n", static_cast<unsigned long long>(estimated));
  std::printf("status_poll: %.3f ms\n", poll);
  std::printf("bare_estimate: %.3f ms\n", bare);
  std::printf("ratio status_poll: %.3f\n", poll / bare);
  return polled == estimated ? 0 : 1;
}
