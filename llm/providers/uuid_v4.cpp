// UUIDs from libuuid's random generator.
#include "llm/providers/uuid_v4.hpp"

#include <uuid/uuid.h>

namespace vorl::llm::providers {

std::string uuid_v4_text() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

}  // namespace vorl::llm::providers
