// Whole-text UTF-8 validation with SIMD where the processor has it: the
// checks of the scalar decoder, sixteen bytes at a time.
#pragma once

#include <cstddef>

namespace vorl::base::internal {

// Whether `size` bytes at `data` are well-formed UTF-8, when the processor
// can answer this with vector instructions; false in `answered` otherwise,
// and the caller validates another way.
[[nodiscard]] bool validate_utf8_vectorized(const unsigned char* data, std::size_t size,
                                            bool& answered);

}  // namespace vorl::base::internal
