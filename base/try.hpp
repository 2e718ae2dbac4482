// VORL_TRY(expr): evaluates a std::expected; on error returns it from the
// enclosing function, else yields the value (nothing for expected<void, E>).
#pragma once

#include <expected>
#include <utility>

// A GNU statement expression, so the macro can sit inside an expression:
// `auto text = VORL_TRY(read_file(path));`.
#define VORL_TRY(expr)                                             \
  ({                                                               \
    auto&& vorl_try_result_ = (expr);                              \
    if (!vorl_try_result_.has_value())                             \
      return std::unexpected(std::move(vorl_try_result_).error()); \
    std::move(vorl_try_result_).value();                           \
  })
