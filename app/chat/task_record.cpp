// The task's field table: each entry reads its member from a JSON value or
// from text and writes it, by the member's type.
#include "app/chat/task_record.hpp"

#include <array>
#include <cstddef>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "app/commands/record_reader.hpp"
#include "base/json/reader.hpp"
#include "base/json/record.hpp"

namespace vorl::app::chat {
namespace {

namespace json = base::json;

// Describes a task's fields once, in a table that drives reading from a parsed JSON value, reading
// from text and writing. Each entry holds a key, a required flag and three function pointers,
// which the templates below produce for one member by its type. The public functions walk the
// table or pass it to the shared record readers, so a field added to Task needs an entry here to
// be read and written. Table order is also the output order.
struct TaskField {
  using Record = Task;
  std::string_view key;
  // Becomes the field's Presence in kTaskShape for the text reader; the value reader gets the
  // table itself.
  bool required;
  // Named as the argument reader needs them: `store` takes a present, non-null value.
  json::Result<void> (*store)(const nlohmann::json& value, Task& task);
  json::Result<void> (*read)(json::Reader& reader, Task& task);
  void (*write)(json::Writer& writer, const Task& task);
};

template <auto Member>
using MemberType = std::remove_cvref_t<decltype(std::declval<Task&>().*Member)>;

template <auto Member>
json::Result<void> store_member(const nlohmann::json& value, Task& task) {
  // The member's type picks the conversion at compile time. Plain and optional strings share the
  // text branch, since store is called only with a present, non-null value.
  if constexpr (std::is_same_v<MemberType<Member>, bool>) {
    return json::assign(task.*Member, commands::flag_value(value));
  } else {
    return json::assign(task.*Member, commands::text_value(value));
  }
}

template <auto Member>
json::Result<void> read_member(json::Reader& reader, Task& task) {
  using M = MemberType<Member>;
  if constexpr (std::is_same_v<M, bool>) {
    return json::assign(task.*Member, reader.read_bool());
  } else if constexpr (std::is_same_v<M, std::string>) {
    return json::assign(task.*Member, reader.read_string());
  } else {
    // Only the optional strings get here; the lambda reads the text once a value is known to be
    // there.
    return json::read_optional(reader, task.*Member,
                               [](json::Reader& r, std::string& out) { return json::assign(out, r.read_string()); });
  }
}

template <auto Member>
void write_member(json::Writer& writer, const Task& task) {
  using M = MemberType<Member>;
  const M& value = task.*Member;
  if constexpr (std::is_same_v<M, bool>) {
    writer.boolean(value);
  } else if constexpr (std::is_same_v<M, std::string>) {
    writer.string(value);
  } else if (value) {
    // An absent optional is written as null and its key is kept, so the written object has the
    // same keys for each task.
    writer.string(*value);
  } else {
    writer.null();
  }
}

// One member name yields all three functions, so an entry cannot read one member and write
// another.
#define VORL_TASK_FIELD(key, required, member) \
  TaskField { key, required, &store_member<&Task::member>, &read_member<&Task::member>, &write_member<&Task::member> }

// The array size is spelled out and must grow with a new entry; moving an entry changes the output
// and the array form.
constexpr std::array<TaskField, 12> kTaskFields{{
    VORL_TASK_FIELD("id", true, id),
    VORL_TASK_FIELD("name", true, name),
    VORL_TASK_FIELD("description", true, description),
    VORL_TASK_FIELD("cronExpression", true, cron_expression),
    VORL_TASK_FIELD("enabled", true, enabled),
    VORL_TASK_FIELD("actionType", true, action_type),
    VORL_TASK_FIELD("skillName", false, skill_name),
    VORL_TASK_FIELD("skillArgs", false, skill_args),
    VORL_TASK_FIELD("message", false, message),
    VORL_TASK_FIELD("createdAt", true, created_at),
    VORL_TASK_FIELD("lastRunAt", false, last_run_at),
    VORL_TASK_FIELD("nextRunAt", false, next_run_at),
}};

#undef VORL_TASK_FIELD

constexpr std::string_view kTaskName = "struct Task";

// Built at compile time from kTaskFields, so field i of the shape is entry i of the table.
// read_task relies on this when it uses the reader's field id as a table index.
constexpr json::RecordShape<kTaskFields.size()> kTaskShape = [] {
  json::RecordShape<kTaskFields.size()> shape{kTaskName, {}};
  for (std::size_t i = 0; i < kTaskFields.size(); ++i) {
    shape.fields[i] = {kTaskFields[i].key, kTaskFields[i].required ? json::Presence::Required : json::Presence::Optional};
  }
  return shape;
}();

}  // namespace

json::Result<Task> read_task_from_value(const nlohmann::json& value) {
  return commands::read_record_value(value, kTaskName, kTaskFields);
}

json::Result<Task> read_task(json::Reader& reader) {
  Task task;
  // The id is the field's position in kTaskShape: for "enabled" it is 4, and kTaskFields[4] reads
  // the bool. A member whose reader is not called keeps its default, so an absent "skillName"
  // stays empty.
  auto read = json::read_record(reader, kTaskShape,
                                [&](json::Reader& r, std::size_t id) { return kTaskFields[id].read(r, task); });
  // A failed read returns only the error; the partly filled task is dropped.
  if (!read) return std::unexpected(std::move(read).error());
  return task;
}

json::Result<std::vector<Task>> read_tasks_text(std::string_view text) {
  // read_task serves as the element reader, so a task in a list follows the same rules as a single
  // one.
  return json::parse_text(text, [](json::Reader& reader) { return json::read_list<Task>(reader, &read_task); });
}

void write_task(json::Writer& writer, const Task& task) {
  writer.begin_object();
  for (const TaskField& field : kTaskFields) {
    writer.key(field.key);
    field.write(writer, task);
  }
  writer.end_object();
}

std::string tasks_text(const std::vector<Task>& tasks, json::Style style) {
  json::Writer writer(style);
  writer.begin_array();
  // With no tasks the loop writes nothing between the brackets.
  for (const Task& task : tasks) write_task(writer, task);
  writer.end_array();
  return writer.take();
}

}  // namespace vorl::app::chat
