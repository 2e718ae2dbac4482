// Random UUID texts for stream ids and default tool-call ids.
#pragma once

#include <string>

namespace vorl::llm::providers {

// A fresh version 4 UUID, hyphenated and lower case.
[[nodiscard]] std::string uuid_v4_text();

}  // namespace vorl::llm::providers
