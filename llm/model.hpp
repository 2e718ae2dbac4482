// A model as the providers use it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "llm/enums.hpp"
#include "llm/usage.hpp"

namespace vorl::llm {

// Builders from the catalogue put prices per token here (per-million price
// divided by 1,000,000) and "Authorization: Bearer <key>" into headers.
struct Model {
  std::string id;    // sent to the service
  std::string name;  // display name
  Api api = Api::OpenAiCompletions;
  std::string provider;
  std::string base_url;
  bool reasoning = false;
  bool vision = false;
  std::vector<std::string> input;  // "text", "image"
  Cost cost;                       // money per single token
  std::uint32_t context_window = 0;
  std::uint32_t max_tokens = 0;
  std::optional<std::map<std::string, std::string>> headers;
  bool operator==(const Model&) const = default;
};

}  // namespace vorl::llm
