// Text operations of the code analyzer.
#include "core/code_analyzer/text_helpers.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Length of the white-space character at the start of `text`, or 0.
std::size_t space_at(std::string_view text) {
  const auto c = base::decode_char(text);
  // Bytes that do not decode count as non-space, so split_words keeps them inside a word.
  if (c.length == 0 || !c.valid) return 0;
  return base::is_white_space(c.code_point) ? c.length : 0;
}

std::string_view name_of_part(std::string_view part, ParameterRule rule) {
  switch (rule) {
    case ParameterRule::C: {
      // The name is the last word, less everything up to its last star: "char **argv" gives
      // "**argv", then "argv". For "int *" the last word is "*", which leaves an empty name.
      const auto words = split_words(part);
      const std::string_view word = words.empty() ? part : words.back();
      const auto star = word.rfind('*');
      return star == std::string_view::npos ? word : word.substr(star + 1);
    }
    case ParameterRule::Go: {
      // The name comes first, so "a, b int" yields "a" and "b" from its two parts.
      const auto words = split_words(part);
      return words.empty() ? part : words.front();
    }
    case ParameterRule::Java: {
      const auto words = split_words(part);
      const std::string_view word = words.empty() ? part : words.back();
      // Cuts array brackets after the name: "int a[]" gives "a[]", then "a". Without a bracket,
      // find returns npos and the whole word stays.
      return word.substr(0, word.find('['));
    }
    case ParameterRule::Python:
      // The blank before a colon is kept, so "x : int" gives "x " here, while the Rust rule trims
      // it to "x".
      return part.substr(0, part.find(':'));
    case ParameterRule::Rust:
      return trim_space(part.substr(0, part.find(':')));
  }
  return part;
}

}  // namespace

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (std::size_t n = space_at(text.substr(i))) {
      i += n;
      continue;
    }
    const std::size_t begin = i;
    while (i < text.size() && space_at(text.substr(i)) == 0) {
      // Moves by at least one byte, so the loop ends even if the decoder reports length 0.
      i += std::max<std::size_t>(1, base::decode_char(text.substr(i)).length);
    }
    words.push_back(text.substr(begin, i - begin));
  }
  return words;
}

// The result has one entry more than there are commas: "a," gives "a" and an empty name, and an
// empty text gives a single empty name.
std::vector<std::string> split_parameter_names(std::string_view text, ParameterRule rule) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part =
        trim_space(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    names.emplace_back(name_of_part(part, rule));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return names;
}

std::string path_text(const std::filesystem::path& path) {
  return base::to_valid_utf8(path.native());
}

std::string folder_path_text(const std::filesystem::path& folder) {
  std::string text = path_text(folder);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

std::string_view after_last(std::string_view text, std::string_view separator) {
  const auto pos = text.rfind(separator);
  if (pos == std::string_view::npos) return text;
  return text.substr(pos + separator.size());
}

std::string remove_all(std::string text, std::string_view what) {
  // An empty `what` would match at every position without moving `pos`, and the loop would not
  // end.
  if (what.empty()) return text;
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    // Searches the original text, not the output, so a match formed by joining the remains stays:
    // removing "ab" from "aabb" leaves "ab".
    const std::size_t hit = text.find(what, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    pos = hit + what.size();
  }
  out.append(text, pos);
  return out;
}

}  // namespace vorl::core::code_analyzer
