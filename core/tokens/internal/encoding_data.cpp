// Reading the encoding data: the JSON envelope with nlohmann, the rank lines
// by hand (a megabyte of base64 in one string, left out of the JSON parse).
#include "core/tokens/internal/encoding_data.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

namespace vorl::core::tokens::internal {
namespace {

using Error = std::unexpected<std::string>;

// Standard and URL-safe alphabets; -1 for any other byte.
constexpr std::array<std::int8_t, 256> kBase64Values = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  values['-'] = 62;
  values['_'] = 63;
  return values;
}();

// Appends the bytes `text` encodes; false when it is not base64. Whole
// groups of four characters are decoded at once, the short tail bit by bit.
bool append_base64(std::string_view text, std::string& out) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return false;
  const auto value = [](char c) { return kBase64Values[static_cast<unsigned char>(c)]; };
  std::size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    const int a = value(text[i]), b = value(text[i + 1]), c = value(text[i + 2]),
              d = value(text[i + 3]);
    if ((a | b | c | d) < 0) return false;
    const auto group = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
    const char bytes[3] = {static_cast<char>(group >> 16), static_cast<char>(group >> 8),
                           static_cast<char>(group)};
    out.append(bytes, 3);
  }
  std::uint32_t bits = 0;
  int count = 0;
  for (; i < text.size(); ++i) {
    const int v = value(text[i]);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return true;
}

// The next field of `line` up to a space, removed from `line`.
std::string_view take_field(std::string_view& line) {
  const std::size_t space = line.find(' ');
  const std::string_view field = line.substr(0, space);
  line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
  return field;
}

struct RankedBytes {
  std::string bytes;
  std::vector<BpeRanks::Placed> tokens;
};

std::expected<void, std::string> read_rank_line(std::string_view line, RankedBytes& out) {
  take_field(line);  // the marker
  const std::string_view first = take_field(line);
  std::uint32_t rank = 0;
  const auto [end, ec] = std::from_chars(first.data(), first.data() + first.size(), rank);
  if (ec != std::errc() || end != first.data() + first.size())
    return Error("bad first rank \"" + std::string(first) + "\"");
  while (!line.empty()) {
    const std::string_view field = take_field(line);
    if (field.empty()) continue;
    const std::size_t offset = out.bytes.size();
    if (!append_base64(field, out.bytes)) return Error("bad base64 token at rank " + std::to_string(rank));
    out.tokens.push_back({static_cast<std::uint32_t>(offset),
                          static_cast<std::uint32_t>(out.bytes.size() - offset), rank++});
  }
  return {};
}

std::expected<BpeRanks, std::string> read_ranks(std::string_view text) {
  // The data is a few megabytes at most, so 32-bit offsets into it suffice.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) return Error("over 4 GiB");
  RankedBytes ranked;
  ranked.bytes.reserve(text.size() / 4 * 3);
  // Each token follows a space: enough room without regrowing.
  ranked.tokens.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')));
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (line.empty()) continue;
    if (auto read = read_rank_line(line, ranked); !read) return std::unexpected(read.error());
  }
  BpeRanks ranks(std::move(ranked.bytes), ranked.tokens);
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    if (ranks.find(std::string_view(&c, 1)) == kNoRank)
      return Error("no token for the single byte " + std::to_string(byte));
  }
  return ranks;
}

// The megabyte "bpe_ranks" string, found in place when it holds no escapes,
// so that the JSON parser only reads what is left around it (a few hundred
// bytes). `rest` is the data with that string emptied.
struct SplitData {
  std::string_view ranks_text;
  std::string rest;
};

std::optional<SplitData> split_out_ranks(std::string_view json) {
  constexpr std::string_view kKey = "\"bpe_ranks\"";
  const std::size_t key = json.find(kKey);
  if (key == std::string_view::npos) return std::nullopt;
  std::size_t pos = key + kKey.size();
  const auto skip_blanks = [&] {
    while (pos < json.size() && (json[pos] == ' ' || json[pos] == '\n' || json[pos] == '\r' ||
                                 json[pos] == '\t'))
      ++pos;
  };
  skip_blanks();
  if (pos >= json.size() || json[pos] != ':') return std::nullopt;
  ++pos;
  skip_blanks();
  if (pos >= json.size() || json[pos] != '"') return std::nullopt;
  const std::size_t begin = pos + 1;
  const std::size_t end = json.find_first_of("\"\\", begin);
  if (end == std::string_view::npos || json[end] != '"') return std::nullopt;
  SplitData split;
  split.ranks_text = json.substr(begin, end - begin);
  split.rest.append(json.substr(0, begin)).append(json.substr(end));
  return split;
}

}  // namespace

std::expected<EncodingData, std::string> read_encoding_data(std::string_view json) {
  std::optional<SplitData> split = split_out_ranks(json);
  nlohmann::json data;
  if (split) {
    data = nlohmann::json::parse(split->rest, nullptr, /*allow_exceptions=*/false);
    // The key may have been found somewhere else than the member's name.
    const bool emptied = data.is_object() && data.contains("bpe_ranks") &&
                         data["bpe_ranks"] == nlohmann::json(std::string());
    if (!emptied) split.reset();
  }
  if (!split) data = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (data.is_discarded() || !data.is_object()) return Error("the data is not a JSON object");
  const auto pattern = data.find("pat_str");
  const auto specials = data.find("special_tokens");
  const auto ranks_text = data.find("bpe_ranks");
  if (pattern == data.end() || !pattern->is_string()) return Error("no \"pat_str\" text");
  if (ranks_text == data.end() || !ranks_text->is_string()) return Error("no \"bpe_ranks\" text");
  std::vector<std::string> special_tokens;
  if (specials != data.end()) {
    if (!specials->is_object()) return Error("\"special_tokens\" is not an object");
    for (const auto& [text, rank] : specials->items()) special_tokens.push_back(text);
  }
  auto ranks = read_ranks(split ? split->ranks_text
                                : std::string_view(ranks_text->get_ref<const std::string&>()));
  if (!ranks) return std::unexpected("bad \"bpe_ranks\": " + ranks.error());
  return EncodingData{pattern->get<std::string>(), std::move(special_tokens), std::move(*ranks)};
}

}  // namespace vorl::core::tokens::internal
