/*
 * Checks the cancellation tree by building small families of tokens, cancelling one and reading
 * the state of the others. Cancellation has to reach children made before or after it, stop short
 * of parents, and be shared by copies. Descent is tested apart from cancellation, so those tokens
 * are never cancelled. The last two tests use real time, so their bounds are loose.
 */
#include "base/cancel.hpp"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

using vorl::base::CancelToken;
using namespace std::chrono_literals;

TEST(CancelToken, ParentCancelsChildrenNotTheReverse) {
  CancelToken root;
  CancelToken child = root.child();
  CancelToken grandchild = child.child();
  CancelToken sibling = root.child();

  grandchild.cancel();
  EXPECT_TRUE(grandchild.is_cancelled());
  EXPECT_FALSE(child.is_cancelled());
  EXPECT_FALSE(root.is_cancelled());

  root.cancel();
  EXPECT_TRUE(child.is_cancelled());
  EXPECT_TRUE(sibling.is_cancelled());
}

TEST(CancelToken, DescentFollowsChildLinksOnly) {
  CancelToken root;
  CancelToken child = root.child();
  CancelToken grandchild = child.child();
  CancelToken other;
  EXPECT_TRUE(grandchild.descends_from(root));
  EXPECT_TRUE(grandchild.descends_from(child));
  EXPECT_TRUE(root.descends_from(root));
  EXPECT_TRUE(CancelToken(grandchild).descends_from(root));
  EXPECT_FALSE(root.descends_from(child));
  EXPECT_FALSE(grandchild.descends_from(other));
  // A fresh child of root is a sibling of `child`: a common parent is not descent.
  EXPECT_FALSE(root.child().descends_from(child));
}

TEST(CancelToken, ChildOfCancelledTokenStartsCancelled) {
  CancelToken root;
  root.cancel();
  EXPECT_TRUE(root.child().is_cancelled());
}

TEST(CancelToken, CopiesShareOneState) {
  CancelToken a;
  CancelToken b = a;
  b.cancel();
  EXPECT_TRUE(a.is_cancelled());
}

TEST(CancelToken, ChildOutlivesDroppedParentHandle) {
  CancelToken child;
  {
    CancelToken parent;
    child = parent.child();
  }
  EXPECT_FALSE(child.is_cancelled());
  child.cancel();
  EXPECT_TRUE(child.is_cancelled());
}

TEST(CancelToken, SleepEndsEarlyOnCancel) {
  CancelToken root;
  CancelToken child = root.child();
  auto start = std::chrono::steady_clock::now();
  // Declared after `root`, so the jthread joins before the token it captures by reference is
  // destroyed.
  std::jthread canceller([&] {
    std::this_thread::sleep_for(20ms);
    root.cancel();
  });
  EXPECT_FALSE(child.sleep_for(30s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST(CancelToken, SleepRunsFullTimeWhenNotCancelled) {
  CancelToken token;
  EXPECT_TRUE(token.sleep_for(5ms));
}
