// The argument records: object and array forms, optional keys, exact key
// names, the first missing key, and list arguments that fail as a whole.
#include "app/commands/arg_records.hpp"

#include <gtest/gtest.h>

#include "app/commands/args.hpp"

namespace vorl::app::commands {
namespace {

using nlohmann::json;

// Runs the record readers on small JSON texts and compares the results, mostly as exact error
// messages, so a change of wording in the shared readers fails here. proxy_error and the similar
// lambda for bounds fold success into "ok", which lets one table hold accepted and refused inputs
// side by side. Later tests cover the scheduled task and the list arguments, which reach the same
// record readers through the command argument layer.
std::string proxy_error(const char* text) {
  auto read = read_proxy_config_from_value(json::parse(text));
  return read ? std::string("ok") : read.error().message();
}

// Covers both input forms, the limits of the port, and which refusal wins when several keys are
// absent.
TEST(ArgRecordsTest, ProxyConfigFormsAndRefusals) {
  struct Case {
    const char* value;
    const char* want;
  };
  // The port must be a JSON integer from 0 to 65535: 65536 fails on its value, while 1080.0 and
  // "8080" fail on their type although they look like usable numbers. Keys match by exact case, so
  // "Enabled" is passed over as unknown and `enabled` is then reported missing.
  const std::vector<Case> cases = {
      {R"({"enabled":true,"type":"http","host":"h","port":8080})", "ok"},
      {R"({"enabled":true,"type":"http","host":"h","port":8080,"username":null,"password":null})", "ok"},
      {R"({"enabled":true,"type":"http","host":"h","port":1,"comment":"passed over"})", "ok"},
      {R"([true,"socks5","h",1080,null,null])", "ok"},
      {R"({"enabled":true,"type":"http","host":"h","port":65535})", "ok"},
      {R"({"enabled":true,"type":"http","host":"h","port":65536})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"enabled":true,"type":"http","host":"h","port":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"enabled":true,"type":"http","host":"h","port":1080.0})",
       "invalid type: floating point `1080.0`, expected u16"},
      {R"({"enabled":true,"type":"http","host":"h","port":70000})",
       "invalid value: integer `70000`, expected u16"},
      {R"({"enabled":true,"type":"http","host":"h","port":8080.5})",
       "invalid type: floating point `8080.5`, expected u16"},
      {R"({"enabled":true,"type":"http","host":"h","port":"8080"})",
       "invalid type: string \"8080\", expected u16"},
      {R"({"enabled":"true","type":"http","host":"h","port":1})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"Enabled":true,"type":"http","host":"h","port":1})", "missing field `enabled`"},
      {R"({"enabled":true})", "missing field `type`"},
      {R"([true,"http","h",1,null])", "invalid length 5, expected struct ProxyConfig with 6 elements"},
      {"5", "invalid type: integer `5`, expected struct ProxyConfig"},
      {"null", "invalid type: null, expected struct ProxyConfig"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the streamed input tells which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(proxy_error(c.value), c.want) << c.value;

  // The table above only shows that input is accepted; this checks that array positions land in
  // the right members and that a null password leaves the optional empty.
  auto read = read_proxy_config_from_value(json::parse(R"([true,"socks5","h",1080,"u",null])"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->type, "socks5");
  EXPECT_EQ(read->port, 1080);
  EXPECT_EQ(read->username, "u");
  EXPECT_FALSE(read->password);
}

// Task keys are camelCase in JSON although the members are snake_case.
TEST(ArgRecordsTest, TaskOptionalKeysAndCamelCase) {
  // A braced list of pairs that each start with a string becomes a JSON object, not an array. The
  // optional task keys are left out on purpose.
  json task = {{"id", "1"},           {"name", "n"},          {"description", ""},
               {"cronExpression", "* * * * *"}, {"enabled", true}, {"actionType", "message"},
               {"createdAt", "2026-01-01T00:00:00Z"}};
  auto read = read_task_from_value(task);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->cron_expression, "* * * * *");
  // One check covers the five optionals: the expression is true as soon as one of them holds a
  // value.
  EXPECT_FALSE(read->skill_name || read->skill_args || read->message || read->last_run_at || read->next_run_at);

  // Works on a copy so that the complete task stays usable for the next case. The snake_case
  // spelling counts as an unknown key, so the camelCase one is still missing.
  json snake = task;
  snake.erase("cronExpression");
  snake["cron_expression"] = "* * * * *";
  EXPECT_EQ(read_task_from_value(snake).error().message(), "missing field `cronExpression`");

  json no_created = task;
  no_created.erase("createdAt");
  EXPECT_EQ(read_task_from_value(no_created).error().message(), "missing field `createdAt`");

  // Type errors come before missing keys; missing keys in declared order.
  EXPECT_EQ(read_task_from_value(json{{"name", 1}}).error().message(),
            "invalid type: integer `1`, expected a string");
  // With no keys at all, the first declared field is the one named.
  EXPECT_EQ(read_task_from_value(json::object()).error().message(), "missing field `id`");
}

TEST(ArgRecordsTest, NewSessionOptionsImagesAndBounds) {
  auto options = read_new_session_options_from_value(json::parse(R"({"tools":[],"skills":["a"],"load_memory":false})"));
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->tools.empty());
  // A lone string is refused, not wrapped into a list of one.
  EXPECT_EQ(read_new_session_options_from_value(json::parse(R"({"tools":"read","skills":[],"load_memory":true})"))
                .error()
                .message(),
            "invalid type: string \"read\", expected a sequence");
  EXPECT_EQ(read_new_session_options_from_value(json::parse(R"({"tools":[],"skills":[]})")).error().message(),
            "missing field `load_memory`");
  // Position decides the member here: the second element is the MIME type.
  EXPECT_EQ(read_image_input_from_value(json::parse(R"(["aGk=","image/png"])"))->mime_type, "image/png");
}

// Signed and unsigned 32-bit fields are tried at their limits and one step past them.
TEST(ArgRecordsTest, BoundsAreWholeNumbersInTheRangeOfTheirField) {
  auto bounds_error = [](const char* text) {
    auto read = read_browser_bounds_from_value(json::parse(text));
    return read ? std::string("ok") : read.error().message();
  };
  struct Case {
    const char* value;
    const char* want;
  };
  // -2147483648 and 2147483647 are the i32 ends and 4294967295 is the u32 top. Going one beyond,
  // as with x at 2147483648, is a value error, whereas a fraction, even 300.0, is a type error.
  const std::vector<Case> cases = {
      {R"({"x":-10,"y":20,"width":300,"height":200})", "ok"},
      {R"([-2147483648,2147483647,0,4294967295])", "ok"},
      {R"({"x":1.5,"y":0,"width":300,"height":200})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"x":2147483648,"y":0,"width":300,"height":200})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"x":-2147483649,"y":0,"width":300,"height":200})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"x":0,"y":0,"width":-1,"height":200})", "invalid value: integer `-1`, expected u32"},
      {R"({"x":0,"y":0,"width":300.0,"height":200})", "invalid type: floating point `300.0`, expected u32"},
      {R"({"x":0,"y":0,"width":"300","height":200})", "invalid type: string \"300\", expected u32"},
      {R"({"x":0,"y":0,"width":300})", "missing field `height`"},
      {R"([0,0,300])", "invalid length 3, expected struct BrowserBounds with 4 elements"},
  };
  for (const auto& c : cases) EXPECT_EQ(bounds_error(c.value), c.want) << c.value;
  auto read = read_browser_bounds_from_value(json::parse(R"([-10,20,300,200])"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->x, -10);
  EXPECT_EQ(read->height, 200u);
}

// One bad element fails the entire list, and an optional list keeps "not given" apart from "given
// but empty".
TEST(ArgRecordsTest, ListArgumentsFailAsAWholeAndOptionalListsReadNullAsNone) {
  const AppHandle app;
  // Passing nullptr builds a task without its required id, the broken element used below.
  auto task = [](const char* id) {
    json t = {{"name", "n"}, {"description", ""}, {"cronExpression", "c"}, {"enabled", true},
              {"actionType", "skill"}, {"createdAt", "t"}};
    if (id) t["id"] = id;
    return t;
  };
  // The second of three tasks lacks its id. The error names the argument and the field but not the
  // position in the list.
  json args = {{"tasks", json::array({task("a"), task(nullptr), task("c")})}};
  EXPECT_EQ(read_list_arg<Task>(CommandInput{"save_tasks", args, app}, "tasks", &read_task_from_value).error(),
            "invalid args `tasks` for command `save_tasks`: missing field `id`");
  // json::array() is spelled out so that the value is an empty array and not null.
  json empty = {{"tasks", json::array()}};
  EXPECT_TRUE(read_list_arg<Task>(CommandInput{"save_tasks", empty, app}, "tasks", &read_task_from_value)->empty());
  json none = json::object();
  EXPECT_EQ(read_list_arg<Task>(CommandInput{"save_tasks", none, app}, "tasks", &read_task_from_value).error(),
            "invalid args `tasks` for command `save_tasks`: command save_tasks missing required key tasks");

  // The result nests an optional list inside an expected, so value() first unwraps success, and
  // throws if the read was refused.
  auto images = [&](const json& a) {
    return read_optional_list_arg<ImageInput>(CommandInput{"send_gui_message", a, app}, "images",
                                              &read_image_input_from_value);
  };
  EXPECT_FALSE(images(json::object()).value());
  EXPECT_FALSE(images(json{{"images", nullptr}}).value());
  // An empty array yields an optional that holds a list with no elements, unlike the two cases
  // before it.
  EXPECT_TRUE(images(json{{"images", json::array()}}).value()->empty());
}

}  // namespace
}  // namespace vorl::app::commands
