// Test support for the provider tests of both wire protocols: an environment
// variable set for one scope, a model and context aimed at a loopback fake
// server, the request headers a provider chose, usage checks and a cancel
// that lands while the server is silent.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/cancel.hpp"
#include "llm/message.hpp"
#include "llm/model.hpp"
#include "llm/stream_event.hpp"
#include "llm/usage.hpp"
#include "testing/fake_http_server.hpp"

namespace vorl::llm::providers::test {

// Sets (or unsets) an environment variable for one case and restores it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline Message make_message(Role role, std::vector<ContentBlock> content) {
  Message m;
  m.role = role;
  m.content = std::move(content);
  return m;
}

// Model "m1" of provider "prov" at the fake server's "/v1", priced 0.001 and
// 0.002 per token; the context is the system prompt "sys" and the user's "hi".
class FakeServerFixture : public ::testing::Test {
 protected:
  FakeServerFixture() {
    model_.id = "m1";
    model_.provider = "prov";
    model_.base_url = server_.url("/v1");
    model_.cost = Cost{0.001, 0.002, 0, 0, 0};
    context_.system_prompt = "sys";
    context_.messages.push_back(make_message(Role::User, {ContentBlock::Text{"hi", std::nullopt}}));
  }

  vorl::testing::FakeHttpServer server_;
  Model model_;
  Context context_;
};

// The headers a request carried but those the transport adds itself.
inline std::vector<std::pair<std::string, std::string>> own_headers(
    const vorl::testing::ReceivedRequest& r) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, value] : r.headers) {
    if (name != "Host" && name != "Accept" && name != "Content-Length") out.emplace_back(name, value);
  }
  return out;
}

struct ExpectedUsage {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
  std::uint32_t cache_read = 0;
  std::uint32_t total_tokens = 0;
  double cost_input = 0;
  double cost_output = 0;
  double cost_total = 0;
};

inline void expect_usage(const Usage& usage, const ExpectedUsage& want) {
  EXPECT_EQ(usage.input, want.input);
  EXPECT_EQ(usage.output, want.output);
  EXPECT_EQ(usage.cache_read, want.cache_read);
  EXPECT_EQ(usage.total_tokens, want.total_tokens);
  EXPECT_DOUBLE_EQ(usage.cost.input, want.cost_input);
  EXPECT_DOUBLE_EQ(usage.cost.output, want.cost_output);
  EXPECT_DOUBLE_EQ(usage.cost.total, want.cost_total);
}

// The next item of a stream whose server has gone silent, with `token`
// cancelled 100 ms into the wait: it has to come well within a second.
inline std::optional<StreamItem> next_after_cancel(EventStream& stream, base::CancelToken token) {
  std::jthread canceller([token] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    token.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto item = stream.next();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  return item;
}

}  // namespace vorl::llm::providers::test
