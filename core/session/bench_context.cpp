// The context size of a 100,000-entry path: the exact count (cl100k_base over
// every message) of entries never counted before and the count again after
// one more entry (the end of the next run, when every other entry keeps its
// count), each over the entries and through the open session as the window
// takes it, and the quick estimate that the status line uses.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "core/session/entry_tree.hpp"
#include "core/session/manager.hpp"
#include "core/session/summaries/context_size.hpp"
#include "core/session/token_count.hpp"
#include "core/tokens/internal/tiktoken_reference_for_tests.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace session = vorl::core::session;
namespace ref = vorl::core::tokens::tiktoken_reference;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Conversation-like entries cut from the corpus: mostly messages of a few
// hundred bytes, some tool calls and results, now and then another kind.
std::vector<session::SessionEntry> make_path(const std::vector<std::string>& chunks,
                                             std::size_t n) {
  using vorl::llm::ContentBlock;
  namespace agent = vorl::agent;
  std::mt19937 random(5);
  std::vector<session::SessionEntry> path;
  path.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& chunk = chunks[random() % chunks.size()];
    const std::string text(vorl::base::truncate_utf8(chunk, 20 + random() % 800));
    const ContentBlock block = ContentBlock::Text{text, std::nullopt};
    session::MessageEntry entry{"e" + std::to_string(i), std::nullopt, {}, {}};
    switch (random() % 20) {
      case 0: path.push_back(session::LabelEntry{"l" + std::to_string(i), std::nullopt, {}, "t", "x"}); continue;
      case 1: case 2: case 3:
        entry.message = agent::ToolResultMessageData{"c", "read", {block}, false, {}};
        break;
      case 4: case 5: {
        const ContentBlock call = ContentBlock::ToolCall{"c", "read", {{"path", "src/main.cpp"}}, {}};
        entry.message = agent::AssistantMessageData{{block, call}, {}, {}, {}};
        break;
      }
      default:
        if (random() % 2) entry.message = agent::UserMessageData{{block}, {}};
        else entry.message = agent::AssistantMessageData{{block}, {}, {}, {}};
    }
    path.push_back(std::move(entry));
  }
  return path;
}

struct SessionCounts {
  double first_ms = 0;  // the open session's first count, no entry counted yet
  double again_ms = 0;  // after one more entry
  std::uint64_t tokens = 0;
};

// The counts the window takes at the end of a run: the open session's
// current path walked up by parent ids, first with no entry counted yet,
// then with every entry counted before but the newest.
SessionCounts counts_in_session(std::vector<session::SessionEntry> path) {
  const vorl::testing::TempDir dir;
  session::ManagerOptions options;
  options.sessions_dir = dir.path();
  auto manager = std::move(*session::create_session_manager(options));
  const auto add = [&](session::SessionEntry entry, std::optional<std::string>& parent) {
    session::set_entry_parent_id(entry, parent);
    auto open = manager->write();
    parent = session::add_entry_as_leaf(open->tree, std::move(entry));
  };
  session::SessionEntry newest = std::move(path.back());
  path.pop_back();
  std::optional<std::string> parent;
  for (session::SessionEntry& entry : path) add(std::move(entry), parent);
  SessionCounts counts;
  std::thread([&] {
    const auto start = Clock::now();
    (void)session::estimate_current_tokens(*manager);
    counts.first_ms = ms_since(start);
  }).join();
  add(std::move(newest), parent);
  const auto start = Clock::now();
  counts.tokens = session::estimate_current_tokens(*manager);
  counts.again_ms = ms_since(start);
  return counts;
}

void check_count(const char* what, std::uint64_t count, std::uint64_t expected) {
  if (count == expected) return;
  std::fprintf(stderr, "%s differs: %llu, not %llu\n", what, static_cast<unsigned long long>(count),
               static_cast<unsigned long long>(expected));
}

int bench_context(const std::vector<std::string>& chunks) {
  constexpr std::size_t kEntries = 100'000;
  const auto made = make_path(chunks, kEntries + 1);
  const std::vector<session::SessionEntry> full(made.begin(), made.begin() + kEntries);
  // Each round counts a fresh copy, whose entries keep no counts yet, on a
  // thread of its own, which has no pieces counted yet either.
  double cold = 1e300;
  std::uint64_t tokens = 0;
  std::vector<session::SessionEntry> path;
  for (int i = 0; i < 3; ++i) {
    path.clear();
    path.reserve(kEntries + 1);
    path.insert(path.end(), full.begin(), full.end());
    std::thread([&] {
      const auto start = Clock::now();
      tokens = session::count_context_tokens(path);
      cold = std::min(cold, ms_since(start));
    }).join();
  }
  // The count at the end of the next run: the path as it was, and one more entry.
  path.push_back(made.back());
  const auto again_start = Clock::now();
  const std::uint64_t grown = session::count_context_tokens(path);
  const double again_ms = ms_since(again_start);
  const std::uint64_t expected = tokens + session::estimate_message_tokens(session::SessionEntry(made.back()));
  check_count("count after one more entry", grown, expected);
  std::uint64_t quick = 0;
  const auto quick_start = Clock::now();
  for (const auto& entry : full) quick += session::estimate_entry_tokens(entry);
  const double quick_ms = ms_since(quick_start);
  fmt::print("context_100k_entries: {:.1f} ms\n", cold);
  fmt::print("context_100k_entries_size: {} tokens\n", tokens);
  fmt::print("context_again_after_one_more_entry: {:.3f} ms\n", again_ms);
  const SessionCounts in_session = counts_in_session(made);
  check_count("the open session's count", in_session.tokens, expected);
  fmt::print("context_first_in_the_open_session: {:.1f} ms\n", in_session.first_ms);
  fmt::print("context_again_in_the_open_session: {:.3f} ms\n", in_session.again_ms);
  fmt::print("context_100k_entries_quick_estimate: {:.2f} ms\n", quick_ms);
  fmt::print("context_100k_entries_quick_size: {} tokens\n", quick);
  return 0;
}

}  // namespace

int main() { return bench_context(ref::make_corpus(1 << 20)); }
