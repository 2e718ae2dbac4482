// The memory save of the open session: the current branch goes to the fake
// summary endpoint, the memory part of the reply into MEMORY.md, and the
// session itself stays as it was.
#include "core/session/summaries/session_memory.hpp"

#include <gtest/gtest.h>

#include "core/config/memory.hpp"
#include "core/session/session_ops_test_support.hpp"

namespace vorl::core::session {
namespace {

using namespace ops_test;

class SessionMemoryTest : public SessionOpsTest {
 protected:
  vorl::testing::FakeHome home_;
};

TEST_F(SessionMemoryTest, MergesTheMemoryOfTheCurrentBranch) {
  auto manager = manager_with(two_branches());
  const EntryTree before = manager->current_session_info();
  const std::string bytes = file_bytes(*manager);
  server_.enqueue(summary_reply("What happened.\n---\n## User Preferences\n- tabs"));
  auto saved = save_session_memory(*manager, base::CancelToken());
  ASSERT_TRUE(saved) << saved.error().to_string();
  EXPECT_TRUE(*saved);
  const std::string memory = vorl::testing::read_file(config::memory_file_path());
  EXPECT_TRUE(memory.ends_with("\n\n## User Preferences\n- tabs")) << memory;
  EXPECT_EQ(memory.find("What happened."), std::string::npos);

  const std::string body = server_.requests().back().body;
  EXPECT_NE(body.find("question u1"), std::string::npos);
  EXPECT_NE(body.find("answer a3"), std::string::npos);
  EXPECT_EQ(body.find("side question x1"), std::string::npos) << "only the current branch";
  EXPECT_EQ(manager->current_session_info(), before);
  EXPECT_EQ(file_bytes(*manager), bytes);

  // The same facts again are all duplicates: nothing is written.
  server_.enqueue(summary_reply("Again.\n---\n## User Preferences\n- tabs"));
  EXPECT_EQ(save_session_memory(*manager, base::CancelToken()), false);
  EXPECT_EQ(vorl::testing::read_file(config::memory_file_path()), memory);
}

TEST_F(SessionMemoryTest, SavesNothingWithoutLeafOrWhenTheRequestFails) {
  auto no_leaf = fresh_manager();
  EXPECT_EQ(save_session_memory(*no_leaf, base::CancelToken()), false);
  EXPECT_TRUE(server_.requests().empty());

  auto manager = manager_with(two_branches());
  server_.enqueue(testing::Reply::text(500, R"({"error":"down"})", "application/json"));
  EXPECT_EQ(save_session_memory(*manager, base::CancelToken()), false);
  EXPECT_FALSE(std::filesystem::exists(config::memory_file_path()));
}

}  // namespace
}  // namespace vorl::core::session
