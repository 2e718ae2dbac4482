// Folder creation and the merge of default files.
#include "core/config/first_run.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

#include "base/log.hpp"
#include "core/config/paths.hpp"
#include "core/config/program_file.hpp"
#include "core/config/text_file.hpp"
#include "core/config/wiki_dirs.hpp"

namespace vorl::core::config {

namespace {

namespace fs = std::filesystem;

// Prepares the state folders at start-up and fills them from the shipped defaults without
// replacing what the user already has. init_config_dirs makes the folders first, because
// ensure_default_config then writes straight into the agent folder. Single files go through
// ensure_default_file and whole folders through merge_default_dir, and both find their source with
// first_existing. A default that is found nowhere does not stop start-up, while a failed copy,
// write or folder creation is returned at once.
constexpr std::string_view kDefaultIdentities = "[\"default\"]\n";

auto& first_run_logger() {
  static auto log = base::log::get("vorl_ai_core::config::paths");
  return log;
}

std::optional<fs::path> first_existing(const std::vector<fs::path>& candidates,
                                       std::string_view name, bool folder) {
  for (const auto& dir : candidates) {
    const fs::path candidate = dir / name;
    std::error_code error;
    // is_directory answers false on an error, so a candidate that cannot be examined is passed
    // over and the search goes on. A plain file named `skills` does not count when a folder is
    // wanted.
    if (folder ? fs::is_directory(candidate, error) : entry_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

std::expected<void, base::FileError> copy_private_file(const fs::path& source,
                                                       const fs::path& target) {
  std::error_code error;
  // With copy_options::none an existing target is reported as an error, which is why both callers
  // test entry_exists first.
  fs::copy_file(source, target, fs::copy_options::none, error);
  if (error) return std::unexpected(fs_failure(error, "copy to " + target.string() + " from", source));
  // copy_file carries over the source's mode, so a 0644 or 0755 default is brought to 0600 here,
  // which also drops any execute bit.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, error);
  if (error) return std::unexpected(fs_failure(error, "set the mode of", target));
  return {};
}

std::expected<void, base::FileError> ensure_default_file(const std::vector<fs::path>& candidates,
                                                         const fs::path& agent_dir,
                                                         std::string_view name) {
  const fs::path target = agent_dir / name;
  if (entry_exists(target)) return {};
  if (auto source = first_existing(candidates, name, false)) {
    if (auto copied = copy_private_file(*source, target); !copied) return copied;
    first_run_logger()->info("Copied default {} to {}", name, target.string());
    return {};
  }
  // Reached only when no candidate holds the file. This is the one default with built-in content;
  // the other names fall through to the warning, which still counts as success.
  if (name == "identities.json") {
    if (auto written = base::write_file_atomic(target, kDefaultIdentities); !written) {
      return written;
    }
    first_run_logger()->info("Created default {}", name);
    return {};
  }
  first_run_logger()->warn("Could not find default file: {}", name);
  return {};
}

std::expected<void, base::FileError> merge_default_dir(const std::vector<fs::path>& candidates,
                                                       const fs::path& agent_dir,
                                                       std::string_view name) {
  auto source = first_existing(candidates, name, true);
  if (!source) {
    first_run_logger()->warn("Could not find default directory: {}", name);
    return {};
  }
  const fs::path target = agent_dir / name;
  if (auto copied = copy_default_dir(*source, target); !copied) return copied;
  first_run_logger()->info("Copied default {} directory to {}", name, target.string());
  return {};
}

}  // namespace

std::expected<void, base::FileError> init_config_dirs() {
  const fs::path agent = agent_dir();
  const fs::path identity = identity_dir();
  for (const fs::path& dir :
       {agent, agent / "skills", agent / "tools", agent / "extensions", identity,
        identity / "sessions", identity / "export", identity / "memory", identity / "workdir"}) {
    // Parents come before their children in the list. A failure leaves the folders made so far in
    // place.
    if (auto made = base::create_private_dirs(dir); !made) return made;
  }
  if (auto defaults = ensure_default_config(agent); !defaults) return defaults;
  if (auto wiki = ensure_wiki_dirs(); !wiki) return wiki;
  first_run_logger()->info("Initialized wiki directories");
  first_run_logger()->info("Initialized configuration directories at: {}", agent.string());
  return {};
}

std::expected<void, base::FileError> ensure_default_config(const fs::path& agent_dir) {
  const auto candidates = defaults_candidates(program_file());
  for (auto name : {"settings.json", "models.json", "identities.json"}) {
    if (auto done = ensure_default_file(candidates, agent_dir, name); !done) return done;
  }
  // Each name is also the target's name under agent_dir, so `default` is merged into agent/default
  // even when another identity is current.
  for (auto name : {"default", "skills", "extensions", "tools"}) {
    if (auto done = merge_default_dir(candidates, agent_dir, name); !done) return done;
  }
  return {};
}

std::expected<void, base::FileError> copy_default_dir(const fs::path& source,
                                                      const fs::path& target) {
  if (auto made = base::create_private_dirs(target); !made) return made;
  std::error_code error;
  fs::directory_iterator it(source, error);
  if (error) return std::unexpected(fs_failure(error, "read directory", source));
  // increment(error) reports instead of throwing as ++ would. On failure the iterator becomes the
  // end iterator, so the loop stops as if finished, and only the check after it tells the two
  // apart.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    const fs::path destination = target / it->path().filename();
    // symlink_status looks at the link itself. Plain status would follow it, and a link to a
    // parent folder could then recurse without end.
    auto kind = it->symlink_status(error);
    if (error) return std::unexpected(fs_failure(error, "read an entry of", source));
    if (fs::is_symlink(kind)) continue;
    if (fs::is_directory(kind)) {
      // Recursing even when the destination folder exists lets single missing files be added
      // inside a folder the user already has.
      if (auto copied = copy_default_dir(it->path(), destination); !copied) return copied;
    } else if (!entry_exists(destination)) {
      if (auto copied = copy_private_file(it->path(), destination); !copied) return copied;
    }
  }
  if (error) return std::unexpected(fs_failure(error, "read directory", source));
  return {};
}

}  // namespace vorl::core::config
