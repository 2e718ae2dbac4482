// The installed shell interrupt, behind its own lock.
#include "app/chat/shell_interrupt.hpp"

#include "base/locked.hpp"

namespace vorl::app::chat {
namespace {

base::Locked<ShellInterrupt>& installed_interrupt() {
  static auto* slot = new base::Locked<ShellInterrupt>();
  return *slot;
}

}  // namespace

void set_shell_interrupt(ShellInterrupt interrupt) { *installed_interrupt().lock() = std::move(interrupt); }

std::optional<std::expected<void, std::string>> interrupt_shell_for_run(const base::CancelToken& run) {
  ShellInterrupt interrupt = *installed_interrupt().lock();  // called outside the lock
  if (!interrupt) return std::nullopt;
  return interrupt(run);
}

}  // namespace vorl::app::chat
