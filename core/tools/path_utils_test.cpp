// Path resolution and the allowed-root test, including symlinks that lead
// out of a root and ".." taken through a symlink.
#include "core/tools/path_utils.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace vorl::core::tools {
namespace {

namespace fs = std::filesystem;

TEST(ResolvePath, ExpandsJoinsAndFolds) {
  vorl::testing::FakeHome home;
  const fs::path h = home.path();
  const fs::path w = "/work/proj";
  const std::pair<std::string, fs::path> cases[] = {
      {"~", h},
      {"~/notes.md", h / "notes.md"},
      {"~//notes.md", h / "notes.md"},
      {"~/", h},
      {"~user/x", "/work/proj/~user/x"},
      {"~~x", "/work/proj/~~x"},
      {"~\\notes.md", "/work/proj/~\\notes.md"},  // a backslash is part of a name
      {"a.txt", "/work/proj/a.txt"},
      {"../other/f.txt", "/work/other/f.txt"},
      {"sub/./a/../b.txt", "/work/proj/sub/b.txt"},
      {"../../../../x", "/x"},
      {"/abs/../x", "/abs/../x"},  // absolute texts are kept as given
      {"/c/Users/x", "/c/Users/x"},
      {"", "/work/proj"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(resolve_path(text, w), expected) << text;
  }
}

// T/home (the home folder), T/ws/proj (the working folder, so T/ws is the
// second root), T/ws/other, T/ws2 and T/outside/a/b, with links in proj.
class PathAllowedRoots : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = fs::canonical(dir_.path());
    home_ = t_ / "home";
    cwd_ = t_ / "ws" / "proj";
    for (const fs::path& d :
         {home_, cwd_, t_ / "ws" / "other", t_ / "ws2", t_ / "outside" / "a" / "b"}) {
      fs::create_directories(d);
    }
    fs::create_directory_symlink(t_ / "outside", cwd_ / "out_link");
    fs::create_symlink(t_ / "outside" / "new.txt", cwd_ / "dangling");
    fs::create_directory_symlink(t_ / "outside" / "a" / "b", cwd_ / "deep");
    fs::create_directory_symlink("../other", cwd_ / "in_link");
    fs::create_directory_symlink(t_ / "ws" / "other", t_ / "outside" / "to_ws");
    fs::create_symlink("loop_b", cwd_ / "loop_a");
    fs::create_symlink("loop_a", cwd_ / "loop_b");
  }

  vorl::testing::TempDir dir_;
  fs::path t_, home_, cwd_;
};

TEST_F(PathAllowedRoots, ChecksCanonicalPathsByWholeComponents) {
  const std::pair<std::string, bool> cases[] = {
      {"home/docs/a.txt", true},
      {"home", true},
      {"ws", true},
      {"ws/other/x", true},
      {"ws/proj/new/dir/file.txt", true},
      {"ws/proj/in_link/f.txt", true},
      {"outside/to_ws/f.txt", true},  // a link from outside into a root
      {"ws2/x", false},               // a sibling whose name starts like the root
      {"home2/a.txt", false},
      {"HOME/a.txt", false},  // case-sensitive
      {"home/../outside/x", false},
      {"ws/proj/../../outside/x", false},
      {"ws/proj/out_link/f.txt", false},  // a symlink out of the root
      {"ws/proj/dangling", false},        // a link to a file not yet made
      {"ws/proj/deep/../../x", false},    // ".." taken through a symlink
      {"ws/proj/missing/../out_link/f", false},
      {"ws/proj/loop_a", false},
  };
  for (const auto& [relative, allowed] : cases) {
    EXPECT_EQ(is_path_allowed(t_ / relative, cwd_, home_), allowed) << relative;
  }
  EXPECT_FALSE(is_path_allowed("/", cwd_, home_));
  EXPECT_FALSE(is_path_allowed("/etc/passwd", cwd_, home_));
}

TEST_F(PathAllowedRoots, TildeAndRootFolders) {
  {
    vorl::testing::FakeHome fake;
    EXPECT_TRUE(is_path_allowed("~/a.txt", cwd_, fake.path()));
  }
  // "/" is never a root: not as the home folder, not as the working folder's parent.
  EXPECT_FALSE(is_path_allowed("/etc/x", cwd_, fs::path("/")));
  EXPECT_TRUE(is_path_allowed(t_ / "ws2" / "x", cwd_.parent_path(), std::nullopt));
  // Directly below "/", the working folder alone is the root; "/" itself none.
  const fs::path top = fs::canonical("/tmp");
  EXPECT_TRUE(is_path_allowed(top / "x", top, std::nullopt));
  EXPECT_FALSE(is_path_allowed("/etc/x", top, std::nullopt));
  EXPECT_FALSE(is_path_allowed("/etc/x", "/", std::nullopt));
  EXPECT_FALSE(is_path_allowed("/", "/", std::nullopt));
}

TEST_F(PathAllowedRoots, WritablePathIsTheCanonicalOne) {
  vorl::testing::FakeHome fake;
  const std::pair<std::string, fs::path> allowed[] = {
      {"in_link/f.txt", t_ / "ws" / "other" / "f.txt"},
      {"sub/../g.txt", cwd_ / "g.txt"},
      {"../other/./h.txt", t_ / "ws" / "other" / "h.txt"},
      {"~/notes/n.md", fs::canonical(fake.path()) / "notes" / "n.md"},
  };
  for (const auto& [text, expected] : allowed) {
    const auto resolved = resolve_writable_path(text, cwd_);
    ASSERT_TRUE(resolved) << text << ": " << resolved.error().message();
    EXPECT_EQ(*resolved, expected) << text;
  }
  for (const std::string text : {"out_link/f.txt", "deep/../../x", "../../outside/y", "/etc/z"}) {
    const auto refused = resolve_writable_path(text, cwd_);
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.error().message(), kPathNotAllowed);
  }
  const auto looped = resolve_writable_path("loop_a", cwd_);
  ASSERT_FALSE(looped);
  EXPECT_NE(looped.error().message().find("Too many levels of symbolic links"), std::string::npos);
}

}  // namespace
}  // namespace vorl::core::tools
