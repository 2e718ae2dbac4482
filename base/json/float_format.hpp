// Shortest round-trip float texts laid out the JSON way: 1.0, 0.00014,
// 1.4e-6, 1e21. A non-finite value gives "null".
#pragma once

#include <string>

namespace vorl::base::json {

// Shortest digits that read back as the same 64-bit value; fixed notation for
// magnitudes from 1e-5 up to below 1e16, exponent form outside.
void append_f64(std::string& out, double value);
[[nodiscard]] std::string format_f64(double value);

// The same for a 32-bit value (0.7f gives "0.7", not the digits of its
// widened double); fixed notation from 1e-6 up to below 1e13.
void append_f32(std::string& out, float value);
[[nodiscard]] std::string format_f32(float value);

}  // namespace vorl::base::json
