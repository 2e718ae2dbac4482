/*
 * Compares masked replies with their expected text in full, so a change outside the masked value
 * fails as well. One table covers both ways of masking, by JSON structure and by plain scan; the
 * last test passes its own mask.
 */
#include "app/feishu/reply_mask.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorl::app::feishu {
namespace {

TEST(ReplyMask, MasksTokenValuesAndKeepsTheRest) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      // JSON: every member of that name, at any depth, whatever its value.
      {R"({"code":0,"tenant_access_token":"t-1","expire":7200})",
       R"({"code":0,"tenant_access_token":"***","expire":7200})"},
      {R"({ "tenant_access_token" : "t-1" ,"x":1 })", R"({ "tenant_access_token" : "***" ,"x":1 })"},
      {R"({"data":{"tenant_access_token":{"v":"t-1"}},"list":[{"tenant_access_token":"t-2"}]})",
       R"({"data":{"tenant_access_token":"***"},"list":[{"tenant_access_token":"***"}]})"},
      {R"({"tenant\u005faccess_token":"t-1"})", R"({"tenant\u005faccess_token":"***"})"},
      {R"({"msg":"tenant_access_token","Tenant_Access_Token":"x"})",
       R"({"msg":"tenant_access_token","Tenant_Access_Token":"x"})"},
      {"[1,2]", "[1,2]"},
      // Not JSON: the value after the key.
      {"tenant_access_token=t-1&expire=7200", "tenant_access_token=***&expire=7200"},
      {R"({"tenant_access_token": "t-1", "expire": 7)", R"({"tenant_access_token": "***", "expire": 7)"},
      {R"({"tenant_access_token":"t-1)", R"({"tenant_access_token":"***)"},
      {"<p>tenant_access_token: t-1</p>", "<p>tenant_access_token: ***</p>"},
      {R"(<p>{\"tenant_access_token\":\"t-1\"}</p>)", R"(<p>{\"tenant_access_token\":\"***\"}</p>)"},
      {"<p>no tenant_access_token here</p>", "<p>no tenant_access_token here</p>"},
      {"", ""},
  };
  for (const auto& [reply, masked] : cases) EXPECT_EQ(mask_token_reply(reply), masked) << reply;
}

TEST(ReplyMask, TakesTheMaskOfTheCaller) {
  // The mask gets the raw JSON with its quotes: the first four characters are "wss with the
  // opening quote, so only the closing one is added.
  const auto shorten = [](std::string_view value) { return std::string(value.substr(0, 4)) + "\""; };
  EXPECT_EQ(mask_reply(R"({"data":{"URL":"wss://x?ticket=1"}})", "URL", shorten),
            R"({"data":{"URL":"wss"}})");
}

}  // namespace
}  // namespace vorl::app::feishu
