// The file monitors' thread: its own GLib main context and loop, started at
// the first watch and kept for the life of the process. Every monitor is
// made, told of and dropped on that thread.
#include "app/platform/file_monitor.hpp"

#include <gio/gio.h>

#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "base/log.hpp"

namespace vorl::app::platform {
namespace {

namespace fs = std::filesystem;

auto monitor_logger() { return base::log::get("vorl_agent_lib::platform::file_monitor"); }

struct FileWatch {
  fs::path place;
  FileChanged changed;
  GFileMonitor* monitor = nullptr;
};

void on_file_changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer data) {
  const auto& watch = *static_cast<const FileWatch*>(data);
  watch.changed(watch.place);
}

void drop_watch(std::unique_ptr<FileWatch>& watch) {
  if (!watch || watch->monitor == nullptr) return;
  g_signal_handlers_disconnect_by_data(watch->monitor, watch.get());
  g_file_monitor_cancel(watch->monitor);
  g_object_unref(watch->monitor);
  watch->monitor = nullptr;
}

class FileMonitors {
 public:
  FileMonitors() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
    }).detach();
  }

  // Runs `work` on the monitors' thread.
  void post(std::function<void(std::map<fs::path, std::unique_ptr<FileWatch>>&)> work) {
    auto* task = new Task{this, std::move(work)};
    g_main_context_invoke_full(context_, G_PRIORITY_DEFAULT, &FileMonitors::run, task,
                               [](gpointer data) { delete static_cast<Task*>(data); });
  }

 private:
  struct Task {
    FileMonitors* monitors;
    std::function<void(std::map<fs::path, std::unique_ptr<FileWatch>>&)> work;
  };
  static gboolean run(gpointer data) {
    auto* task = static_cast<Task*>(data);
    task->work(task->monitors->watches_);
    return G_SOURCE_REMOVE;
  }

  GMainContext* context_;
  GMainLoop* loop_;
  std::map<fs::path, std::unique_ptr<FileWatch>> watches_;  // the monitors' thread only
};

// Never destroyed: its thread runs until the process ends.
FileMonitors& file_monitors() {
  static FileMonitors* all = new FileMonitors();
  return *all;
}

}  // namespace

void watch_file(const fs::path& place, FileChanged changed) {
  file_monitors().post([place, changed = std::move(changed)](auto& watches) mutable {
    std::unique_ptr<FileWatch>& watch = watches[place];
    drop_watch(watch);
    watch = std::make_unique<FileWatch>(FileWatch{place, std::move(changed)});
    GFile* file = g_file_new_for_path(place.c_str());
    GError* error = nullptr;
    watch->monitor = g_file_monitor_file(file, G_FILE_MONITOR_NONE, nullptr, &error);
    g_object_unref(file);
    if (watch->monitor == nullptr) {
      monitor_logger()->warn("Cannot watch {}: {}", place.string(), error ? error->message : "no monitor");
      if (error) g_error_free(error);
      watches.erase(place);
      return;
    }
    g_signal_connect(watch->monitor, "changed", G_CALLBACK(on_file_changed), watch.get());
    // A change made before the monitor began is told too.
    watch->changed(place);
  });
}

void unwatch_file(const fs::path& place) {
  file_monitors().post([place](auto& watches) {
    const auto found = watches.find(place);
    if (found == watches.end()) return;
    drop_watch(found->second);
    watches.erase(found);
  });
}

}  // namespace vorl::app::platform
