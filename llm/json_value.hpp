// The generic JSON value that model records hold (tool arguments, schemas):
// objects keep one entry per key in ascending byte order of the key.
#pragma once

#include <nlohmann/json.hpp>

#include "base/json/error.hpp"

namespace vorl::llm {

using JsonValue = nlohmann::json;

// The result of JSON reading: the value or the reader's error.
template <class T>
using JsonResult = base::json::Result<T>;

}  // namespace vorl::llm
