// The code_analyzer tool: arguments, failures, sections, limits and the
// exact document text.
#include "core/code_analyzer/code_analyzer_tool.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace vorl::core::code_analyzer {
namespace {

using nlohmann::json;

// Drives one shared tool instance through execute on small source trees written to temporary
// folders, then checks the text that comes back. The usual path is run, which executes the call,
// records a failed one and parses the text into JSON for member checks; text_of gives the raw text
// where spelling and order matter. Failure cases call execute directly, since run treats an error
// as a test failure. The tests share only the const tool and the process's current folder, which
// one test changes and puts back.
const CodeAnalyzerTool& tool() {
  // The static is built on the first call and reused, so the walk options here hold for each test
  // that goes through tool().
  static const CodeAnalyzerTool instance(WalkOptions{.global_ignore_file = "/nonexistent"});
  return instance;
}

// A failed call gives its message behind "error: ", so a comparison or a test log shows the cause.
// On success the first content block has to be text: at(0) throws on an empty list, and the get_if
// result is dereferenced directly.
std::string text_of(const tools::ToolResult& result) {
  if (!result) return "error: " + result.error().message();
  return result->content.at(0).get_if<llm::ContentBlock::Text>()->text;
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions returning
// void. After a failure the caller therefore goes on with a null document. Parsing also proves
// that the text is valid JSON, as json::parse throws otherwise.
json run(json args) {
  const auto result = tool().execute(std::move(args), base::CancelToken());
  EXPECT_TRUE(result) << text_of(result);
  return result ? json::parse(text_of(result)) : json();
}

// The json type sorts members by key, so these names come back alphabetically and not in the order
// the document was written.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

TEST(CodeAnalyzerTool, PresentsNameDescriptionAndSchema) {
  EXPECT_EQ(tool().name(), "code_analyzer");
  const std::string_view description = tool().description();
  // The exact size catches an edit anywhere in the text that adds or drops characters; the checks
  // below pin only its start, its end and one line. A deliberate rewording has to update this
  // number.
  EXPECT_EQ(description.size(), 1013u);
  EXPECT_TRUE(description.starts_with("Code Analyzer Tool for analyzing code structure.\n\n"));
  EXPECT_TRUE(description.ends_with("which sections were limited.\n"));
  EXPECT_NE(description.find("- languages: Filter by languages (e.g., [\"rust\", \"typescript\"])\n"),
            std::string_view::npos);
  // The whole schema, member for member: a changed word misleads the model.
  const json expected = json::parse(R"json({
    "type": "object",
    "required": ["action", "path"],
    "properties": {
      "action": {"type": "string", "description": "Analysis action to perform",
                 "enum": ["analyze", "structure", "definitions", "calls", "imports", "stats"]},
      "path": {"type": "string", "description": "Path to analyze"},
      "languages": {"type": "array", "items": {"type": "string"},
                    "description": "Filter by languages (e.g., ['rust', 'typescript'])"},
      "incremental": {"type": "boolean", "description": "Enable incremental analysis using cache"},
      "cache_dir": {"type": "string", "description": "Cache directory for incremental analysis"},
      "max_files": {"type": "integer", "description": "Maximum number of files to include"},
      "max_functions": {"type": "integer", "description": "Maximum number of functions"},
      "max_classes": {"type": "integer", "description": "Maximum number of classes"},
      "max_calls": {"type": "integer", "description": "Maximum number of call edges"},
      "max_imports": {"type": "integer", "description": "Maximum number of import edges"}
    }
  })json");
  // Member order does not matter in this comparison, but the order inside arrays does, so the enum
  // values and the required names must keep their sequence.
  EXPECT_EQ(tool().parameters(), expected);
}

// Relative paths join the current folder as written, "." and "" included.
TEST(CodeAnalyzerTool, RelativePathsJoinTheCurrentFolder) {
  vorl::testing::TempDir dir;
  dir.write("src/a.py", "def f():\n    pass\n");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Read back from the system rather than taken from dir.path(), because the two can be spelled
  // differently, for instance when the temporary folder is reached through a symbolic link.
  const std::string cwd = std::filesystem::current_path().string();
  // The joined path is not normalised: "src/../src" keeps its "..", and joining an empty path
  // leaves just the trailing slash.
  const std::pair<std::string, std::string> cases[] = {
      {".", cwd + "/."}, {"", cwd + "/"}, {"src", cwd + "/src"}, {"src/../src", cwd + "/src/../src"}};
  for (const auto& [path, meta_path] : cases) {
    const json doc = run(json{{"action", "stats"}, {"path", path}});
    EXPECT_EQ(doc["meta"]["path"], meta_path) << path;
    // Finding the one function in src/a.py shows that the joined path was really walked and not
    // merely echoed in meta.
    EXPECT_EQ(doc["meta"]["total_functions"], 1) << path;
  }
  // The current folder belongs to the whole process, so it is put back before the temporary folder
  // goes away and other tests run.
  std::filesystem::current_path(before);
}

TEST(CodeAnalyzerTool, FailsWithItsTexts) {
  vorl::testing::TempDir dir;
  const std::string p = dir.path().string();
  // A value of the wrong type gives the same message as an absent one, and so do arguments that
  // are not an object. The action is checked before the path: the empty array has neither, yet
  // reports the action.
  const std::pair<json, std::string> cases[] = {
      {json{{"path", p}}, "action is required"},
      {json{{"action", 5}, {"path", p}}, "action is required"},
      {json::array(), "action is required"},
      {json{{"action", "stats"}}, "path is required"},
      {json{{"action", "stats"}, {"path", 1}}, "path is required"},
      {json{{"action", "stats"}, {"path", p + "/missing"}}, "Path does not exist: " + p + "/missing"},
  };
  for (const auto& [args, message] : cases) {
    const auto result = tool().execute(args, base::CancelToken());
    ASSERT_FALSE(result) << args;
    EXPECT_EQ(result.error().message(), message);
  }
  base::CancelToken cancelled;
  cancelled.cancel();
  // The folder was empty until now; the token is looked at between files, so the cancelled call
  // gets a file to work on.
  dir.write("a.c", "");
  const auto result = tool().execute(json{{"action", "stats"}, {"path", p}}, cancelled);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Analysis cancelled");
}

// Calls the error builders directly, without having to provoke each failure through execute. Each
// message is a fixed prefix followed by the cause's own text.
TEST(CodeAnalyzerTool, FailureTextsCarryTheirCause) {
  EXPECT_EQ(current_dir_error(std::make_error_code(std::errc::no_such_file_or_directory)).message(),
            "Failed to get current directory: No such file or directory");
  EXPECT_EQ(detect_files_error(WalkError{"/p/q: Permission denied"}).message(),
            "Failed to detect files: /p/q: Permission denied");
  EXPECT_EQ(serialize_result_error("bad value").message(), "Failed to serialize result: bad value");
}

TEST(CodeAnalyzerTool, ActionsSelectSections) {
  vorl::testing::TempDir dir;
  dir.write("a.py", "def f():\n    pass\n");
  const std::string p = dir.path().string();
  // "Analyze" with a capital and the empty string are both unknown actions, so they select all
  // five sections. The meta and truncated members appear whatever the action is.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"stats", {"meta", "truncated", "stats"}},
      {"structure", {"meta", "truncated", "structure"}},
      {"calls", {"meta", "truncated", "calls"}},
      {"Analyze", {"meta", "truncated", "structure", "definitions", "calls", "imports", "stats"}},
      {"", {"meta", "truncated", "structure", "definitions", "calls", "imports", "stats"}},
  };
  for (const auto& [action, expected] : cases) {
    std::vector<std::string> got = keys(run(json{{"action", action}, {"path", p}}));
    std::vector<std::string> want = expected;
    // Both sides are sorted so that the table can list sections in document order; the order
    // itself is pinned by WritesTheDocumentExactly.
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << action;
  }
}

TEST(CodeAnalyzerTool, LimitsCutListsAndSayWhy) {
  vorl::testing::TempDir dir;
  // Each file holds two functions that call each other, giving 300 functions and 300 call edges in
  // all. Its five newlines count as six lines, so the total is 150 * 6 = 900.
  for (int i = 0; i < 150; ++i) dir.write("f" + std::to_string(i) + ".py", "def a():\n    b()\n\ndef b():\n    a()\n");
  const std::string p = dir.path().string();
  json stats = run(json{{"action", "stats"}, {"path", p}});
  // Truncation is reported even for sections the action leaves out: a stats document still names
  // the default limits of 100 files and 200 functions. The totals checked next are counted before
  // any cut.
  EXPECT_EQ(stats["truncated"], json({{"structure", "limited to 100 of 150"},
                                      {"definitions", "limited to 200 functions and 0 classes"}}));
  EXPECT_EQ(stats["stats"], json({{"total_files", 150}, {"total_functions", 300},
                                  {"total_classes", 0}, {"lines_of_code", 900}}));
  EXPECT_EQ(stats["meta"]["total_functions"], 300);

  // Zero is a real limit that empties the list, not a request for the default. A limit equal to
  // the count, 300 functions here, cuts nothing and gets no entry, while 299 of 300 calls does.
  json cut = run(json{{"action", "analyze"}, {"path", p}, {"max_files", 0}, {"max_functions", 300},
                      {"max_calls", 299}, {"max_imports", 0}});
  EXPECT_EQ(cut["structure"]["files"], json::array());
  EXPECT_EQ(cut["definitions"]["functions"].size(), 300u);
  EXPECT_EQ(cut["calls"]["edges"].size(), 299u);
  EXPECT_EQ(cut["truncated"], json({{"structure", "limited to 0 of 150"},
                                    {"calls", "limited to 299 of 300"}}));

  // A negative number, a fraction and a numeric string are not errors; each falls back to the
  // default of 100 files.
  for (const json& bad : {json(-1), json(2.5), json("3")}) {
    json d = run(json{{"action", "structure"}, {"path", p}, {"max_files", bad}});
    EXPECT_EQ(d["structure"]["files"].size(), 100u) << bad;
  }
}

// Three files, each with one function, one class and one import.
TEST(CodeAnalyzerTool, LimitsOfClassesAndImportsAndExactFits) {
  vorl::testing::TempDir dir;
  for (const char* f : {"a.py", "b.py", "c.py"}) {
    dir.write(f, "import os\nclass K:\n    def m(self):\n        pass\n");
  }
  const std::string p = dir.path().string();
  json cut = run(json{{"action", "analyze"}, {"path", p}, {"max_classes", 2}, {"max_imports", 2}});
  // The definitions entry names both counts as soon as one list is cut: the three methods all fit,
  // and only the classes drop from 3 to 2.
  EXPECT_EQ(cut["truncated"], json({{"definitions", "limited to 3 functions and 2 classes"},
                                    {"imports", "limited to 2 of 3"}}));
  EXPECT_EQ(cut["definitions"]["classes"].size(), 2u);
  EXPECT_EQ(cut["imports"]["edges"].size(), 2u);

  // Limits that match the counts exactly leave truncated empty, and so does a limit of zero on
  // calls, because these files make none.
  json fits = run(json{{"action", "analyze"}, {"path", p}, {"max_files", 3}, {"max_functions", 3},
                       {"max_classes", 3}, {"max_imports", 3}, {"max_calls", 0}});
  EXPECT_EQ(fits["truncated"], json::object());
  EXPECT_EQ(fits["structure"]["files"].size(), 3u);
  EXPECT_EQ(fits["imports"]["edges"].size(), 3u);
}

TEST(CodeAnalyzerTool, NamesThatAreNotUnicodeGetReplacementCharacters) {
  vorl::testing::TempDir dir;
  // The bytes 0xff and 0xfe never occur in valid UTF-8, and json::parse rejects ill-formed text.
  // Each one becomes a single U+FFFD, in the same way for the file path, the directory and the
  // function's file, so the records still match each other.
  dir.write("d\xff/m\xfe.py", "def f():\n    pass\n");
  json doc = run(json{{"action", "analyze"}, {"path", dir.path().string()}});
  EXPECT_EQ(doc["structure"]["files"][0]["path"], "d\uFFFD/m\uFFFD.py");
  EXPECT_EQ(doc["structure"]["directories"], json({"d\uFFFD"}));
  EXPECT_EQ(doc["definitions"]["functions"][0]["file"], "d\uFFFD/m\uFFFD.py");
}

TEST(CodeAnalyzerTool, FilterAndIncrementalArguments) {
  vorl::testing::TempDir dir;
  dir.write("a.rs", "fn a() {}\n");
  dir.write("b.py", "def b():\n    pass\n");
  const std::string p = dir.path().string();
  // A bare string is not a list, so it filters nothing and both files are counted.
  EXPECT_EQ(run(json{{"action", "stats"}, {"path", p}, {"languages", "rust"}})["meta"]["total_files"], 2);
  // The braces around "rust" and 7 build an array, not a key and value. The number is skipped and
  // the remaining string still filters.
  json only = run(json{{"action", "stats"}, {"path", p}, {"languages", {"rust", 7}}});
  EXPECT_EQ(only["meta"]["languages"], json({"rust"}));
  EXPECT_EQ(run(json{{"action", "stats"}, {"path", p}, {"incremental", true}})["meta"]["incremental"], true);
  // Only a JSON boolean is honoured; the string "yes" reads as false.
  EXPECT_EQ(run(json{{"action", "stats"}, {"path", p}, {"incremental", "yes"}})["meta"]["incremental"], false);
}

TEST(CodeAnalyzerTool, WritesTheDocumentExactly) {
  vorl::testing::TempDir dir;
  const auto file = dir.write("src/m.py", "import os\n\n\ndef f(a):\n    g()\n\n\ndef g():\n    pass\n");
  const auto result = tool().execute(json{{"action", "analyze"}, {"path", file.string()}},
                                     base::CancelToken());
  // Pins indentation and member order, which parsed comparisons cannot see. Function g has no
  // parameters, so its params member is left out rather than written as an empty list. The file
  // path is pasted in unescaped, so it must hold no character that JSON would escape.
  const std::string expected = R"({
  "meta": {
    "path": ")" + file.string() + R"(",
    "languages": [
      "python"
    ],
    "total_files": 1,
    "total_functions": 2,
    "total_classes": 0,
    "incremental": false
  },
  "truncated": {},
  "structure": {
    "files": [
      {
        "path": "",
        "size": 50,
        "lines": 10,
        "language": "python"
      }
    ],
    "directories": []
  },
  "definitions": {
    "functions": [
      {
        "name": "f",
        "file": "",
        "line": 4,
        "params": [
          "a"
        ]
      },
      {
        "name": "g",
        "file": "",
        "line": 8
      }
    ],
    "classes": []
  },
  "calls": {
    "edges": [
      {
        "from": ":f",
        "to": ":g",
        "type": "direct"
      }
    ]
  },
  "imports": {
    "edges": [
      {
        "from": "",
        "to": "os",
        "symbol": "os"
      }
    ]
  },
  "stats": {
    "total_files": 1,
    "total_functions": 2,
    "total_classes": 0,
    "lines_of_code": 10
  }
})";
  EXPECT_EQ(text_of(result), expected);
}

}  // namespace
}  // namespace vorl::core::code_analyzer
