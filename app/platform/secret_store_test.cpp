// The Secret Service store against a real keyring daemon on a private D-Bus
// session, and its failure when no service answers. The outer tests re-run
// this program inside the prepared environment; the inner ones do the work.
#include "app/platform/secret_store.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace vorl::app::platform {
namespace {

// The environment carries the role and the marker path to the inner tests, even through
// dbus-run-session and the shell between them.
constexpr const char* kRoleVariable = "VORL_SECRET_STORE_ROLE";
constexpr const char* kMarkerVariable = "VORL_SECRET_STORE_MARKER";

bool role_is(const char* role) {
  const char* value = std::getenv(kRoleVariable);
  return value != nullptr && std::string(value) == role;
}

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs = path;
  // Tries each piece of PATH between colons. For "/a:/b" the pieces start at 0 and 3; the next
  // start is 6, past the size of 5, and ends the loop.
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    if (::access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Runs `argv` with the role and marker set; true when it exited with 0.
bool run_child(std::vector<std::string> argv, const char* role,
               const std::filesystem::path& marker, const char* bus_address = nullptr) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv(kRoleVariable, role, 1);
    ::setenv(kMarkerVariable, marker.c_str(), 1);
    // Set in the child alone, so the outer process keeps its own bus. Without an address the
    // inherited one stays until dbus-run-session puts its own in place.
    if (bus_address != nullptr) ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address, 1);
    // The pointers refer to the strings in argv, which must stay unchanged until the exec; execvp
    // needs the null pointer at the end.
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
  // A child killed by a signal counts as failed, as does one whose exec failed and which left with
  // 127.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The link is resolved here because /proc/self/exe passed on as it stands would name the shell
// once the shell opened it.
std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// The exit code alone proves little: a run whose test was skipped, or whose filter matched
// nothing, can also exit with 0. The outer tests therefore look for this file as well.
void mark_done() {
  if (const char* marker = std::getenv(kMarkerVariable)) std::ofstream(marker) << "passed";
}

// Inner test: a keyring daemon answers on the session bus.
TEST(SecretStoreOnBus, StoresReadsReplacesAndRemoves) {
  if (!role_is("keyring")) GTEST_SKIP() << "runs inside the private session only";
  SecretStore store;
  // The process id keeps entries of separate runs apart.
  const std::string entry = "test/entry-" + std::to_string(::getpid());

  ASSERT_TRUE(store.set(entry, "first secret")) << "store failed";
  auto read = store.get(entry);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, std::optional<std::string>("first secret"));

  ASSERT_TRUE(store.set(entry, "zweites Geheimnis ü"));
  EXPECT_EQ(*store.get(entry), std::optional<std::string>("zweites Geheimnis ü"));
  EXPECT_EQ(*store.get(entry + "-other"), std::nullopt);

  ASSERT_TRUE(store.remove(entry));
  EXPECT_EQ(*store.get(entry), std::nullopt);
  EXPECT_TRUE(store.remove(entry)) << "removing a missing entry is no error";
  // A failed ASSERT has already returned, but a failed EXPECT goes on to this point, so the result
  // is asked for before marking.
  if (!::testing::Test::HasFailure()) mark_done();
}

// Inner test: nothing listens at the bus address.
TEST(SecretStoreOnBus, FailsWhenNoServiceAnswers) {
  if (!role_is("no-bus")) GTEST_SKIP() << "runs inside the prepared environment only";
  SecretStore store;
  EXPECT_FALSE(store.set("test/entry", "secret"));
  EXPECT_FALSE(store.get("test/entry"));
  if (!::testing::Test::HasFailure()) mark_done();
}

class SecretStoreEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    // A child runs this same program, so without the skip an outer test reached there would start
    // children of its own.
    if (std::getenv(kRoleVariable) != nullptr) GTEST_SKIP() << "already inside a child run";
  }
  vorl::testing::TempDir dir_;
  // Initialised from dir_, which must stay declared above it. Each test gets its own fixture and
  // so its own marker path.
  std::filesystem::path marker_ = dir_.path() / "done";
};

TEST_F(SecretStoreEnvironment, RealStoreUnderPrivateSessionBus) {
  if (!on_path("dbus-run-session") || !on_path("gnome-keyring-daemon")) {
    // On a CI machine missing tools fail the test, so that the real store cannot silently go
    // untested; elsewhere they only skip it.
    if (std::getenv("CI") != nullptr) FAIL() << "dbus-run-session or gnome-keyring-daemon missing";
    GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  }
  // The keyring reads its unlock password, here "x", from standard input. With sh -c the argument
  // after the script becomes $0, so the exec starts this test program on the same private bus.
  const std::string script =
      "echo -n x | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "
      "exec \"$0\" --gtest_filter=SecretStoreOnBus.StoresReadsReplacesAndRemoves";
  EXPECT_TRUE(run_child({"dbus-run-session", "--", "sh", "-c", script, self_path()}, "keyring",
                        marker_));
  EXPECT_TRUE(std::filesystem::exists(marker_)) << "the inner test did not pass";
}

TEST_F(SecretStoreEnvironment, NoServiceMeansEveryCallFails) {
  // No socket exists at this address, so connecting fails whatever session the machine itself
  // runs.
  EXPECT_TRUE(run_child({self_path(), "--gtest_filter=SecretStoreOnBus.FailsWhenNoServiceAnswers"},
                        "no-bus", marker_, "unix:path=/nonexistent/vorl-test-bus"));
  EXPECT_TRUE(std::filesystem::exists(marker_)) << "the inner test did not pass";
}

}  // namespace
}  // namespace vorl::app::platform
