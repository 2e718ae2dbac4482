// Reading and writing a JSON-lines session file of typed records with our
// engine, side by side with nlohmann::json parse/dump on the same lines.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/json/record.hpp"
#include "base/json/value.hpp"
#include "base/json/writer.hpp"
#include "base/try.hpp"

namespace json = vorl::base::json;

namespace {

// One struct serves both kinds of content: a text block fills text, a tool call fills id, name and
// arguments. The arguments stay a generic JSON value because they have no fixed record type here.
struct Block {
  std::string type;
  std::string text;
  std::string id;
  std::string name;
  nlohmann::json arguments;
};
struct Usage {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
  double cost = 0;
};
struct Message {
  std::string role;
  std::vector<Block> content;
  Usage usage;
  std::string stop_reason;
};
// One line of the session file. An empty parent_id stands for both a missing key and a null.
struct Entry {
  std::string type;
  std::string id;
  std::optional<std::string> parent_id;
  std::string timestamp;
  Message message;
};

// The position of a name in this list is the id that read_block() switches on, so the two must
// change together. The fields after "type" are not required, since write_entry() leaves out those
// that the block's type does not use.
constexpr json::RecordShape<5> kBlock{
    "struct Block",
    {{{"type"}, {"text", json::Presence::Defaulted}, {"id", json::Presence::Defaulted},
      {"name", json::Presence::Defaulted}, {"arguments", json::Presence::Defaulted}}}};
constexpr json::RecordShape<3> kUsage{"struct Usage", {{{"input"}, {"output"}, {"cost"}}}};
constexpr json::RecordShape<4> kMessage{
    "struct Message", {{{"role"}, {"content"}, {"usage"}, {"stop_reason"}}}};
constexpr json::RecordShape<5> kEntry{
    "struct Entry",
    {{{"type"}, {"id"}, {"parent_id", json::Presence::Optional}, {"timestamp"}, {"message"}}}};

// The callback reads the value of one field per call, chosen by id. The default branch stands for
// id 4, "arguments"; a field added to kBlock needs its own case, or it would be read as arguments.
json::Result<Block> read_block(json::Reader& r) {
  Block b;
  VORL_TRY(json::read_record(r, kBlock, [&](json::Reader& in, std::size_t id) -> json::Result<void> {
    switch (id) {
      case 0: b.type = VORL_TRY(in.read_string()); break;
      case 1: b.text = VORL_TRY(in.read_string()); break;
      case 2: b.id = VORL_TRY(in.read_string()); break;
      case 3: b.name = VORL_TRY(in.read_string()); break;
      default: b.arguments = VORL_TRY(json::read_json_value(in));
    }
    return {};
  }));
  return b;
}

json::Result<Usage> read_usage(json::Reader& r) {
  Usage u;
  VORL_TRY(json::read_record(r, kUsage, [&](json::Reader& in, std::size_t id) -> json::Result<void> {
    switch (id) {
      case 0: u.input = VORL_TRY(in.read_u32()); break;
      case 1: u.output = VORL_TRY(in.read_u32()); break;
      default: u.cost = VORL_TRY(in.read_f64());
    }
    return {};
  }));
  return u;
}

// Nested values are read from the same Reader: read_list() uses read_block() for the elements of
// content, and read_usage() takes the usage object. The fields go straight into the structs, with
// a generic JSON value built only for a block's arguments.
json::Result<Message> read_message(json::Reader& r) {
  Message m;
  VORL_TRY(json::read_record(r, kMessage, [&](json::Reader& in, std::size_t id) -> json::Result<void> {
    switch (id) {
      case 0: m.role = VORL_TRY(in.read_string()); break;
      case 1: m.content = VORL_TRY(json::read_list<Block>(in, read_block)); break;
      case 2: m.usage = VORL_TRY(read_usage(in)); break;
      default: m.stop_reason = VORL_TRY(in.read_string());
    }
    return {};
  }));
  return m;
}

json::Result<Entry> read_entry(json::Reader& r) {
  Entry e;
  VORL_TRY(json::read_record(r, kEntry, [&](json::Reader& in, std::size_t id) -> json::Result<void> {
    switch (id) {
      case 0: e.type = VORL_TRY(in.read_string()); break;
      case 1: e.id = VORL_TRY(in.read_string()); break;
      case 2:
        // Null is tried first: if it is there, it is consumed and parent_id stays empty; otherwise
        // a string must follow.
        if (!VORL_TRY(in.read_null_if_present())) e.parent_id = VORL_TRY(in.read_string());
        break;
      case 3: e.timestamp = VORL_TRY(in.read_string()); break;
      default: e.message = VORL_TRY(read_message(in));
    }
    return {};
  }));
  return e;
}

// Writes the keys in the order make_line() uses. Each key must be followed by exactly one value,
// and each begin by its end.
void write_entry(json::Writer& w, const Entry& e) {
  w.begin_object();
  w.key("type"), w.string(e.type);
  w.key("id"), w.string(e.id);
  // The comma operator puts key and value under the one if; split into two statements, the second
  // would run without a parent and dereference an empty optional.
  if (e.parent_id) w.key("parent_id"), w.string(*e.parent_id);
  w.key("timestamp"), w.string(e.timestamp);
  w.key("message");
  w.begin_object();
  w.key("role"), w.string(e.message.role);
  w.key("content");
  w.begin_array();
  for (const auto& b : e.message.content) {
    w.begin_object();
    w.key("type"), w.string(b.type);
    // Any type other than "text" is written as a tool call.
    if (b.type == "text") {
      w.key("text"), w.string(b.text);
    } else {
      w.key("id"), w.string(b.id);
      w.key("name"), w.string(b.name);
      w.key("arguments"), json::write_value(w, b.arguments);
    }
    w.end_object();
  }
  w.end_array();
  w.key("usage");
  w.begin_object();
  w.key("input"), w.integer(e.message.usage.input);
  w.key("output"), w.integer(e.message.usage.output);
  w.key("cost"), w.float64(e.message.usage.cost);
  w.end_object();
  w.key("stop_reason"), w.string(e.message.stop_reason);
  w.end_object();
  w.end_object();
}

// Builds one line holding a text block and a tool call. The words include accents, quotes, tabs
// and line breaks, so escaping is part of the work measured; dump() escapes the line breaks, which
// keeps the record on one line.
std::string make_line(std::mt19937& rng, int n) {
  static const char* kWords[] = {"the", "agent", "reads", "file", "and", "writes", "a", "patch",
                                 "für", "café", "\"quoted\"", "tab\there", "line\nbreak"};
  std::string text;
  // Gives 200 to 799 words.
  const int words = 200 + static_cast<int>(rng() % 600);
  for (int i = 0; i < words; ++i) {
    if (i) text += ' ';
    text += kWords[rng() % std::size(kWords)];
  }
  // ordered_json keeps the keys as listed here, where nlohmann::json would sort them.
  nlohmann::ordered_json entry = {
      {"type", "message"},
      {"id", "e" + std::to_string(n)},
      {"parent_id", "e" + std::to_string(n - 1)},
      {"timestamp", "2025-03-01T08:15:30.120Z"},
      {"message",
       {{"role", "assistant"},
        {"content",
         {{{"type", "text"}, {"text", text}},
          {{"type", "toolCall"},
           {"id", "call_" + std::to_string(n)},
           {"name", "read"},
           {"arguments", {{"path", "/home/user/project/src/main.cpp"}, {"limit", 200}, {"offset", n}}}}}},
        {"usage", {{"input", 1000 + n % 5000}, {"output", 300 + n % 700}, {"cost", 0.00014 * (n % 97)}}},
        {"stop_reason", "toolUse"}}}};
  return entry.dump();
}

// steady_clock never runs backwards, so a change of the system time can't distort a result.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Generates the file, loads it into memory and times four passes: typed read, nlohmann parse,
// typed write, nlohmann dump. The write passes use what the read passes produced, so the reads
// must come first. Returns 1 if a line can't be read.
int main() {
  const auto path = std::filesystem::temp_directory_path() / "vorl_bench_json.jsonl";
  {
    // The enclosing block closes the stream, which flushes it before the file is read back.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // The fixed seed yields the same random sequence in each run, so results can be compared.
    std::mt19937 rng(7);
    std::size_t bytes = 0;
    // Stops after the line that brings the total to 50 MiB or more, so the file ends slightly
    // above that.
    for (int n = 1; bytes < 50u * 1024 * 1024; ++n) {
      std::string line = make_line(rng, n);
      bytes += line.size() + 1;
      out << line << '\n';
    }
  }
  std::string file;
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    file = std::move(buf).str();
  }
  // The contents are in memory by now, so disk access stays out of the timings.
  std::filesystem::remove(path);
  // These views point into file, which must stay alive and unchanged while they are in use.
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < file.size();) {
    std::size_t end = file.find('\n', pos);
    // Covers a last line without a line break.
    if (end == std::string::npos) end = file.size();
    if (end > pos) lines.emplace_back(file.data() + pos, end - pos);
    pos = end + 1;
  }
  const double mb = static_cast<double>(file.size()) / (1024.0 * 1024.0);

  auto start = std::chrono::steady_clock::now();
  std::vector<Entry> entries;
  // Reserving up front, here and for values below, keeps vector growth out of both timings.
  entries.reserve(lines.size());
  for (auto line : lines) {
    auto e = json::parse_text(line, read_entry);
    if (!e) {
      std::fprintf(stderr, "read failed: %s\n", e.error().to_string().c_str());
      return 1;
    }
    entries.push_back(std::move(*e));
  }
  const double ours_read = seconds_since(start);

  start = std::chrono::steady_clock::now();
  std::vector<nlohmann::json> values;
  values.reserve(lines.size());
  for (auto line : lines) values.push_back(nlohmann::json::parse(line));
  const double ref_read = seconds_since(start);

  start = std::chrono::steady_clock::now();
  std::size_t ours_bytes = 0;
  for (const auto& e : entries) {
    // A new Writer for each record matches dump(), which returns a new string each time.
    json::Writer w;
    write_entry(w, e);
    // The extra byte counts the line break each record would have in a file.
    ours_bytes += w.text().size() + 1;
  }
  const double ours_write = seconds_since(start);

  start = std::chrono::steady_clock::now();
  std::size_t ref_bytes = 0;
  for (const auto& v : values) ref_bytes += v.dump().size() + 1;
  const double ref_write = seconds_since(start);

  std::printf("input: %.1f MB\n", mb);
  std::printf("records: %zu records\n", entries.size());
  // Both read rates are based on the same input size. The write rates below use each writer's own
  // byte count, as the two outputs may differ in length.
  std::printf("read typed records: %.1f MB/s\n", mb / ours_read);
  std::printf("read nlohmann parse: %.1f MB/s\n", mb / ref_read);
  std::printf("write typed records: %.1f MB/s\n", static_cast<double>(ours_bytes) / (1024.0 * 1024.0) / ours_write);
  std::printf("write nlohmann dump: %.1f MB/s\n", static_cast<double>(ref_bytes) / (1024.0 * 1024.0) / ref_write);
  // A ratio below 1 means the typed engine took less time; 0.5 would be half the time of
  // nlohmann::json.
  std::printf("ratio read time: %.3f\n", ours_read / ref_read);
  std::printf("ratio write time: %.3f\n", ours_write / ref_write);
  return 0;
}
