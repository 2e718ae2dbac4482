// Every command the program registers is one the front-end's contract table
// names, so a page built against that table can reach it. The table lives
// with the front-end, which checks each of its calls against it.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/command_list.hpp"

namespace vorl::app::commands {
namespace {

std::filesystem::path contract_path() {
  const std::filesystem::path relative = "frontend/src/contract/commands.json";
  for (auto dir = std::filesystem::current_path(); !dir.empty(); dir = dir.parent_path()) {
    if (std::filesystem::exists(dir / relative)) return dir / relative;
    if (dir == dir.root_path()) break;
  }
  return {};
}

TEST(CommandContractTest, EveryProgramCommandIsInTheFrontEndContract) {
  const auto path = contract_path();
  ASSERT_FALSE(path.empty()) << "frontend/src/contract/commands.json not found above " << std::filesystem::current_path();
  std::ifstream file(path);
  const auto contract = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(file), {}), nullptr, false);
  ASSERT_TRUE(contract.is_object() && contract.contains("commands")) << path;
  const auto& names = contract["commands"];
  for (const auto& command : program_commands()) {
    EXPECT_TRUE(names.contains(command.name)) << command.name << " is not in " << path;
  }
}

}  // namespace
}  // namespace vorl::app::commands
