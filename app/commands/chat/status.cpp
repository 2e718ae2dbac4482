// The status poll.
#include "app/commands/chat/status.hpp"

#include <spdlog/spdlog.h>

#include "base/log.hpp"
#include "base/log_forms.hpp"
#include "core/session/manager.hpp"
#include "core/session/mappings.hpp"
#include "core/session/path_walk.hpp"

namespace vorl::app::commands {
namespace {

using core::session::ContextStats;
using core::session::EntryTree;

// Puts together one status reply per poll: plain fields copied under short locks, the run's state,
// and the context figures. The figures come from walking the open session's leaf path, which needs
// the session manager and the settings at the same moment; if either is busy, the figures kept in
// LastContextStats are answered instead. Each successful measurement replaces those kept figures,
// so the same object has to be passed from poll to poll.
constexpr std::uint64_t kFallbackWindow = 64000;

auto status_logger() { return base::log::get("vorl_agent_lib::commands::status"); }

template <typename T>
T copy_of(const Field<T>& field) {
  // The temporary guard lives until the return value has been built, so the copy is made under the
  // lock.
  return *field->lock();
}

const char* kind_name(const core::session::SessionEntry& entry) {
  switch (entry.kind()) {
    case core::session::EntryKind::Message: return "Message";
    case core::session::EntryKind::Compaction: return "Compaction";
    case core::session::EntryKind::BranchSummary: return "BranchSummary";
    // Kinds without a case of their own, such as labels, are traced as Other.
    default: return "Other";
  }
}

// Only built when trace lines are wanted: the walk itself needs no path.
void trace_path(const EntryTree& tree) {
  if (!status_logger()->should_log(spdlog::level::trace) || !tree.current_leaf_id) return;
  auto path = core::session::get_path_to(tree, *tree.current_leaf_id);
  if (!path) return;
  for (std::size_t i = 0; i < path->size(); ++i) {
    const auto* entry = core::session::get_entry(tree.entries, (*path)[i]);
    status_logger()->trace("[Status] Path[{}]: {} ({})", i, base::short_text((*path)[i]), kind_name(*entry));
  }
}

ContextStats measure(const core::session::SessionManager& manager, std::uint64_t fallback_window) {
  std::uint64_t current = 0;
  {
    // Under the tree's read lock: writers wait for one walk, and no copy is made.
    auto open = manager.read();
    trace_path(open->tree);
    current = core::session::estimate_leaf_path_tokens(open->tree);
  }
  // The fallback counts only when there is no model: a model whose window is 0 is measured against
  // 0.
  const std::uint64_t window = manager.model() ? manager.model()->context_window : fallback_window;
  return core::session::context_stats_of(current, window);
}

// Fresh figures when both fields are free at once, else the last ones. The
// order is the one every holder of both uses: session manager, then settings.
std::optional<ContextStats> context_figures(const AppState& state, LastContextStats& last) {
  auto manager = state.session_manager->try_lock();
  // Waiting here would stall the poll for as long as a run or summary holds the manager.
  if (!manager) return *last.lock();
  auto settings = state.settings->try_lock();
  if (!settings) return *last.lock();
  std::optional<ContextStats> figures;
  // Without an open session the figures stay empty, and that empty result is stored too, so a
  // later busy poll does not show the figures of a session that is gone.
  if (**manager) {
    // Two levels: the lock's content is an optional, empty until settings are loaded, and only
    // then does 64000 apply.
    const std::uint64_t fallback = (*settings)->has_value() ? (**settings)->default_context_tokens : kFallbackWindow;
    figures = measure(***manager, fallback);
  }
  *last.lock() = figures;
  return figures;
}

}  // namespace

core::session::AgentStatus read_agent_status(const AppState& state, LastContextStats& last) {
  core::session::AgentStatus status;
  status.provider = copy_of(state.provider);
  status.model = copy_of(state.model);
  status.api_type = copy_of(state.api_type);
  status.tool_mode = copy_of(state.tool_mode);
  // All four run fields come from one lock, so they agree with each other; the fields copied above
  // are locked one by one and may straddle a change.
  chat::RunStatus run = chat::status_of(*state.run->lock());
  status.is_streaming = run.is_streaming;
  status.current_operation = std::move(run.current_operation);
  status.status = std::move(run.status);
  status.debug_info = std::move(run.debug_info);
  status.context_stats = context_figures(state, last);
  return status;
}

CommandReply get_status(const AppState& state, LastContextStats& last) {
  return JsonText{core::session::write_agent_status(read_agent_status(state, last))};
}

CommandReply get_status_command(const CommandInput&) {
  // Shared by all calls of the command and kept until the program ends, which lets a busy poll
  // answer what an earlier call measured.
  static LastContextStats last;
  return get_status(app_state(), last);
}

}  // namespace vorl::app::commands
