// Reading and replacing tasks.json under the store's one lock.
#include "app/chat/task_store.hpp"

#include <mutex>
#include <system_error>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/os_error.hpp"
#include "base/unicode_text.hpp"
#include "core/config/broken_file.hpp"
#include "core/config/home.hpp"
#include "core/config/text_file.hpp"

namespace vorl::app::chat {
namespace {

namespace fs = std::filesystem;
using Tasks = std::vector<Task>;

auto store_logger() { return base::log::get(kTaskLogTarget); }

std::mutex& file_lock() {
  static std::mutex lock;
  return lock;
}

std::string failure(std::string_view what, const base::FileError& error) {
  return std::string(what) + core::config::failure_reason(error);
}

// Only a file that is really not there reads as no tasks: one that cannot
// be looked at must not pass for an empty list that a save then replaces.
std::expected<Tasks, std::string> read_tasks_locked(const fs::path& path) {
  if (core::config::is_missing(path)) return Tasks{};
  auto text = core::config::read_text_file(path);
  if (!text) return std::unexpected(failure("Failed to read tasks file: ", text.error()));
  if (base::trim_space(*text).empty()) return Tasks{};
  auto tasks = read_tasks_text(*text);
  if (!tasks) return std::unexpected("Failed to parse tasks: " + tasks.error().to_string());
  return std::move(*tasks);
}

}  // namespace

std::expected<fs::path, std::string> tasks_file_path(const AppState& state) {
  const std::string identity = *state.identity->lock();
  const fs::path home = core::config::find_home_dir().value_or(fs::path("."));
  const fs::path folder = home / ".dazeruvuv" / "agent" / identity;
  if (auto made = base::create_private_dirs(folder); !made) {
    return std::unexpected(failure("Failed to create tasks directory: ", made.error()));
  }
  return folder / "tasks.json";
}

std::expected<Tasks, std::string> load_tasks_file(const AppState& state) {
  auto path = tasks_file_path(state);
  if (!path) return std::unexpected(std::move(path).error());
  std::lock_guard hold(file_lock());
  return read_tasks_locked(*path);
}

std::expected<void, std::string> save_tasks(const AppState& state, const Tasks& tasks) {
  auto path = tasks_file_path(state);
  if (!path) return std::unexpected(std::move(path).error());
  const std::string text = tasks_text(tasks, base::json::Style::Pretty);
  std::lock_guard hold(file_lock());
  // The window shows no tasks after a failed read; its next save must not
  // destroy every task the unreadable file still holds.
  if (auto old = read_tasks_locked(*path); !old) {
    auto aside = core::config::set_aside_broken_file(*path, old.error(), kTaskLogTarget);
    if (!aside) return std::unexpected(failure("Failed to write tasks file: ", aside.error()));
  }
  if (auto written = base::write_file_atomic(*path, text); !written) {
    return std::unexpected(failure("Failed to write tasks file: ", written.error()));
  }
  return {};
}

void load_tasks_at_startup(const AppState& state) {
  auto loaded = load_tasks_file(state);
  if (!loaded) {
    store_logger()->warn("Failed to load tasks: {}", loaded.error());
    return;
  }
  const std::size_t count = loaded->size();
  *state.tasks->lock() = std::move(*loaded);
  store_logger()->info("Loaded {} tasks", count);
}

}  // namespace vorl::app::chat
