// The browser commands' common answer: null on success, else the error text.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "app/commands/command.hpp"

namespace vorl::app::browser {

inline commands::CommandResult null_or_error(const std::expected<void, std::string>& outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return nlohmann::json();
}

}  // namespace vorl::app::browser
