// One scheduled task as the page and tasks.json hold it, with its one field
// table behind the three forms: the argument value of `save_tasks`, the text
// of tasks.json and the records the commands answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/json/error.hpp"
#include "base/json/writer.hpp"

namespace vorl::base::json {
class Reader;
}

namespace vorl::app::chat {

// Keys in camel case, in this order on output and in the array form. The
// texts are taken as they come; nothing checks the schedule or the times.
struct Task {
  std::string id;
  std::string name;
  std::string description;
  std::string cron_expression;
  bool enabled = false;
  std::string action_type;
  std::optional<std::string> skill_name;
  std::optional<std::string> skill_args;
  std::optional<std::string> message;
  std::string created_at;
  std::optional<std::string> last_run_at;
  std::optional<std::string> next_run_at;
  bool operator==(const Task&) const = default;
};

// From a command's argument value (keys looked up exactly, unknown ones
// passed over; a repeated key cannot reach a value).
[[nodiscard]] base::json::Result<Task> read_task_from_value(const nlohmann::json& value);
// From JSON text: the object form (a repeated key refused) or the array of
// all twelve values; errors carry the position where reading stopped.
[[nodiscard]] base::json::Result<Task> read_task(base::json::Reader& reader);
// A whole text holding one array of tasks, white space around it allowed.
[[nodiscard]] base::json::Result<std::vector<Task>> read_tasks_text(std::string_view text);

// Every key in table order, null for an absent value; an empty list is "[]".
void write_task(base::json::Writer& writer, const Task& task);
[[nodiscard]] std::string tasks_text(const std::vector<Task>& tasks, base::json::Style style);

}  // namespace vorl::app::chat
