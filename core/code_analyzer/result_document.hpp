// The text of the analysis document: the AnalysisResult as pretty JSON with
// two-space indentation, keys in record order, absent members left out.
#pragma once

#include <string>

#include "core/code_analyzer/records.hpp"

namespace vorl::core::code_analyzer {

// Never fails; the text has no trailing line feed.
[[nodiscard]] std::string write_result_document(const AnalysisResult& result);

}  // namespace vorl::core::code_analyzer
