// Per-file analysis: which walked files get an entry, under which key, and
// that each file's calls see only that file's functions.
#include "core/code_analyzer/analyze_files.hpp"

#include <map>

#include <gtest/gtest.h>

#include "core/code_analyzer/extractor_test_support.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::core::code_analyzer {
namespace {

namespace fs = std::filesystem;

// Writes the text to disk and describes it as a walked file. The line count is 1 whatever the text
// holds, which does no harm here because analyze_files reads neither size nor lines.
SourceFile source(const vorl::testing::TempDir& dir, const std::string& relative,
                  const std::string& language, const std::string& text) {
  return SourceFile{dir.write(relative, text), relative, language, text.size(), 1};
}

// Three of the five files drop out, each for its own reason: bad.py holds the byte 0xff, c.rb has
// no extractor and gone.py was not written. "Python" with a capital still finds its extractor.
TEST(AnalyzeFiles, KeysReadableFilesThatHaveAnExtractor) {
  vorl::testing::TempDir dir;
  const std::vector<SourceFile> files{
      source(dir, "inc/a.hpp", "cpp", "#include <v.h>\nint f(int x) { return x; }\n"),
      source(dir, "b.py", "Python", "def g():\n    pass\n"),
      source(dir, "bad.py", "python", "def h():\n    pass\n\xff\n"),
      source(dir, "c.rb", "ruby", "def r; end\n"),
      SourceFile{dir.path() / "gone.py", "gone.py", "python", 0, 1},
  };
  const auto map = analyze_files(files, base::CancelToken());
  ASSERT_TRUE(map);
  // Copied into a sorted map, so this comparison does not depend on the order of the entries.
  std::map<std::string, std::vector<std::string>> seen;
  for (const auto& [file, analysis] : *map) seen[file] = test::describe(analysis, file);
  EXPECT_EQ(seen, (std::map<std::string, std::vector<std::string>>{
                      {"inc/a.hpp", {"F f @2 [x]", "I v.h v.h"}},
                      {"b.py", {"F g @1"}},
                  }));
}

// a.go calls b, which is defined in the other file, so no edge comes out. In b.go the call to a is
// dropped for the same reason, while the call of b to itself stays.
TEST(AnalyzeFiles, CallsSeeOnlyTheirOwnFilesFunctions) {
  vorl::testing::TempDir dir;
  const std::vector<SourceFile> files{
      source(dir, "a.go", "go", "package m\nfunc a() { b() }\n"),
      source(dir, "b.go", "go", "package m\nfunc b() { a(); b() }\n"),
  };
  const auto map = analyze_files(files, base::CancelToken());
  ASSERT_TRUE(map);
  EXPECT_TRUE(map->at("a.go").calls.empty());
  EXPECT_EQ(test::describe(map->at("b.go"), "b.go"),
            (std::vector<std::string>{"F b @2", "K b.go:b -> b.go:b"}));
}

// An empty relative path gives the key "", and the names in the edges then start with the bare
// colon.
TEST(AnalyzeFiles, SingleFileRootGivesEmptyFileTexts) {
  vorl::testing::TempDir dir;
  const fs::path file = dir.write("m.js", "function a() { a(); }\n");
  const auto map = analyze_files({SourceFile{file, fs::path(), "javascript", 22, 2}},
                                 base::CancelToken());
  ASSERT_TRUE(map);
  EXPECT_EQ(test::describe(map->at(""), ""), (std::vector<std::string>{"F a @1", "K :a -> :a"}));
}

// The token is cancelled before the start, so each thread gives up before it reads a file. With
// two files, asking for 4 threads passes on 2.
TEST(AnalyzeFiles, StopsWhenCancelled) {
  vorl::testing::TempDir dir;
  base::CancelToken token;
  token.cancel();
  for (const std::size_t threads : {1, 4}) {
    EXPECT_FALSE(analyze_files({source(dir, "a.c", "c", "int a;\n"), source(dir, "b.c", "c", "")},
                               token, threads))
        << threads;
  }
}

// Each key with what its file gave, in the map's order.
std::vector<std::pair<std::string, std::vector<std::string>>> listed(const AnalysisMap& map) {
  // A vector keeps the map's own order, so comparing two of them checks the order as well as the
  // contents.
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  for (const auto& [file, analysis] : map) out.emplace_back(file, test::describe(analysis, file));
  return out;
}

TEST(AnalyzeFiles, ThreadsGiveWhatOneThreadGivesInTheSameOrder) {
  vorl::testing::TempDir dir;
  const struct {
    const char* fixture;
    const char* language;
  } kinds[] = {{"sample.c", "c"},     {"sample.go", "go"},           {"sample.java", "java"},
               {"sample.js", "javascript"}, {"sample.py", "python"}, {"sample.rs", "rust"},
               {"sample.ts", "typescript"}};
  std::vector<SourceFile> files;
  // Twenty copies of seven fixtures make 140 files, far more than the threads, so files of
  // different languages are analysed side by side.
  for (int copy = 0; copy < 20; ++copy) {
    for (const auto& kind : kinds) {
      const std::string relative = "d" + std::to_string(copy) + "/" + kind.fixture;
      files.push_back(source(dir, relative, kind.language, test::fixture(kind.fixture)));
    }
  }
  // A later file under an earlier one's key takes its place.
  files.push_back(SourceFile{dir.write("late.py", "def late():\n    pass\n"), "d0/sample.c",
                             "python", 22, 3});
  const auto one = analyze_files(files, base::CancelToken(), 1);
  const auto four = analyze_files(files, base::CancelToken(), 4);
  ASSERT_TRUE(one && four);
  EXPECT_EQ(listed(*four), listed(*one));
  // The C fixture sits in slot 0 and late.py in slot 140 under the same key, so just the Python
  // function is left, even when the threads finish in another order.
  EXPECT_EQ(test::describe(four->at("d0/sample.c"), "d0/sample.c"),
            std::vector<std::string>{"F late @1"});
  // 141 files went in, but two share a key, which leaves 140 entries.
  EXPECT_EQ(four->size(), 20 * std::size(kinds));
}

}  // namespace
}  // namespace vorl::core::code_analyzer
