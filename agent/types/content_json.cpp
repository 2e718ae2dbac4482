// Reading content blocks and image formats from buffered values.
#include "agent/types/content_json.hpp"

#include <array>
#include <string_view>

#include "agent/types/content_readers.hpp"
#include "agent/types/internal/value_record.hpp"
#include "base/json/record.hpp"
#include "base/json/value.hpp"
#include "base/try.hpp"
#include "llm/records_json.hpp"

namespace vorl::agent {
namespace {

using base::json::assign;
using base::json::BufferedValue;
using base::json::Field;
using base::json::Presence;
using base::json::Result;
using llm::ContentBlock;
using Kind = BufferedValue::Kind;

// The position of a tag is the block index used by empty_block and kKinds, and also the numeric
// tag accepted from input. All three must keep the same order: text 0, thinking 1, image 2,
// toolCall 3.
constexpr std::array<std::string_view, 4> kBlockTags{"text", "thinking", "image", "toolCall"};
// A position here is cast directly to llm::ImageFormat, so the order must match the enum's values;
// "Gif" becomes 3.
constexpr std::array<std::string_view, 4> kImageFormatNames{"Png", "Jpeg", "Webp", "Gif"};

// In this and the next three tables the position of a field is the id handed to FieldReader, and
// also its place in the array form. Reordering a table without changing the matching read overload
// would store values in the wrong members.
constexpr std::array<Field, 2> kTextFields{{{"text", Presence::Required}, {"signature", Presence::Optional}}};
constexpr std::array<Field, 2> kThinkingFields{
    {{"thinking", Presence::Required}, {"signature", Presence::Optional}}};
constexpr std::array<Field, 3> kImageFields{
    {{"data", Presence::Required}, {"mime_type", Presence::Required}, {"format", Presence::Optional}}};
constexpr std::array<Field, 4> kToolCallFields{{{"id", Presence::Required},
                                                {"name", Presence::Required},
                                                {"arguments", Presence::Required},
                                                {"thought_signature", Presence::Optional}}};

// Ties a block's field table to its error text. The span only refers to the table, which works
// because the tables are constants with static storage.
struct BlockKind {
  std::span<const Field> fields;
  std::string_view count_text;  // the positional form's expected text
};
constexpr std::array<BlockKind, 4> kKinds{{
    {kTextFields, "struct variant ContentBlock::Text with 2 elements"},
    {kThinkingFields, "struct variant ContentBlock::Thinking with 2 elements"},
    {kImageFields, "struct variant ContentBlock::Image with 3 elements"},
    {kToolCallFields, "struct variant ContentBlock::ToolCall with 4 elements"},
}};

// A string is matched by exact name and an unsigned number is taken as the index itself: 3 gives
// toolCall, 4 is an invalid value. Anything else, a negative number or null included, is an
// invalid type.
Result<std::size_t> block_index(const BufferedValue& tag) {
  if (tag.kind() == Kind::String) return base::json::variant_index(kBlockTags, tag.as_string());
  if (tag.kind() == Kind::Unsigned) {
    // The bound is tested on the full 64-bit number before the cast, so a huge tag can't be
    // narrowed into a valid index.
    if (tag.as_unsigned() < kBlockTags.size()) return static_cast<std::size_t>(tag.as_unsigned());
    return std::unexpected(
        base::json::invalid_value(tag.unexpected(), "variant index 0 <= i < 4"));
  }
  return std::unexpected(base::json::invalid_type(tag.unexpected(), "variant identifier"));
}

// Picks the variant alternative before any field is read, since FieldReader dispatches on what the
// block holds. The index must come from block_index; the default branch stands for 3.
ContentBlock empty_block(std::size_t index) {
  switch (index) {
    case 0: return ContentBlock::Text{};
    case 1: return ContentBlock::Thinking{};
    case 2: return ContentBlock::Image{};
    default: return ContentBlock::ToolCall{};
  }
}

// Callback for the record helpers, filling the referenced block in place. When a field fails, the
// block may be half filled; block_from_object and block_from_array then return the error and drop
// it.
struct FieldReader {
  ContentBlock& block;

  Result<void> operator()(const BufferedValue& v, std::size_t id) {
    return std::visit([&](auto& form) { return read(form, v, id); }, block.value);
  }
  static Result<void> read(ContentBlock::Text& b, const BufferedValue& v, std::size_t id) {
    // The table has two fields, so any id other than 0 is the signature.
    return id == 0 ? assign(b.text, content_to_string(v))
                   : assign(b.signature, content_to_optional_string(v));
  }
  static Result<void> read(ContentBlock::Thinking& b, const BufferedValue& v, std::size_t id) {
    return id == 0 ? assign(b.thinking, content_to_string(v))
                   : assign(b.signature, content_to_optional_string(v));
  }
  static Result<void> read(ContentBlock::Image& b, const BufferedValue& v, std::size_t id) {
    switch (id) {
      case 0: return assign(b.data, content_to_string(v));
      case 1: return assign(b.mime_type, content_to_string(v));
      default:
        // A null format counts as absent and leaves the member as empty_block made it. Without
        // this check the image format reader would get the null and look for a name in it.
        if (v.is_null()) return {};
        b.format = VORL_TRY(read_image_format_from_content(v));
        return {};
    }
  }
  static Result<void> read(ContentBlock::ToolCall& b, const BufferedValue& v, std::size_t id) {
    switch (id) {
      case 0: return assign(b.id, content_to_string(v));
      case 1: return assign(b.name, content_to_string(v));
      // Any JSON value is accepted, null included; "required" only means that the key must be
      // present. A string such as "{\"x\":1}" stays a string and isn't parsed further.
      case 2: b.arguments = base::json::to_json_value(v); return {};
      default: return assign(b.thought_signature, content_to_optional_string(v));
    }
  }
};

// The tag is looked up in a first pass because "type" may stand anywhere, and the field table
// isn't known until it is found. This pass runs through all members so that a second "type" is
// caught: record_from_members skips keys outside its table, and "type" is in none of them.
Result<ContentBlock> block_from_object(const BufferedValue::Object& members) {
  const BufferedValue* tag = nullptr;
  for (const auto& [key, value] : members) {
    if (key != "type") continue;
    if (tag) return std::unexpected(base::json::duplicate_field("type"));
    tag = &value;
  }
  if (!tag) return std::unexpected(base::json::missing_field("type"));
  // The tag is resolved before any other member is looked at, so an unknown tag is reported ahead
  // of missing or malformed fields.
  const std::size_t index = VORL_TRY(block_index(*tag));
  ContentBlock block = empty_block(index);
  VORL_TRY(internal::record_from_members(members, kKinds[index].fields, FieldReader{block}));
  return block;
}

// The tag must come first here, and the values after it are matched to the table by position. An
// empty array is reported as a missing `type`, as for an object without one.
Result<ContentBlock> block_from_array(const BufferedValue::Array& items) {
  if (items.empty()) return std::unexpected(base::json::missing_field("type"));
  const std::size_t index = VORL_TRY(block_index(items.front()));
  ContentBlock block = empty_block(index);
  // The span leaves out the tag, so lengths in error texts count only the values: ["text","a"] has
  // length 1. The empty check above keeps the subtraction from wrapping below zero.
  const std::span<const BufferedValue> values(items.data() + 1, items.size() - 1);
  VORL_TRY(internal::record_from_items(values, kKinds[index].fields, kKinds[index].count_text,
                                       FieldReader{block}));
  return block;
}

}  // namespace

Result<ContentBlock> read_content_block(const BufferedValue& value) {
  if (value.kind() == Kind::Object) return block_from_object(value.members());
  if (value.kind() == Kind::Array) return block_from_array(value.items());
  return std::unexpected(
      base::json::invalid_type(value.unexpected(), "internally tagged enum ContentBlock"));
}

Result<std::vector<ContentBlock>> read_content_block_list(const BufferedValue& value) {
  if (value.kind() != Kind::Array)
    return std::unexpected(base::json::invalid_type(value.unexpected(), "a sequence"));
  std::vector<ContentBlock> blocks;
  blocks.reserve(value.items().size());
  // The first failing item returns from the function with its own error, and the blocks read so
  // far are discarded.
  for (const BufferedValue& item : value.items()) blocks.push_back(VORL_TRY(read_content_block(item)));
  return blocks;
}

// Only the name lookup is defined here; read_unit_variant takes apart the plain string and the
// single-member object and calls by_name with the name it finds. Numbers aren't taken as an index,
// unlike block tags.
Result<llm::ImageFormat> read_image_format_from_content(const BufferedValue& value) {
  auto by_name = [](std::string_view name) -> Result<llm::ImageFormat> {
    return static_cast<llm::ImageFormat>(VORL_TRY(base::json::variant_index(kImageFormatNames, name)));
  };
  return base::json::read_unit_variant(value, by_name, base::json::UnitForm::NullOrEmptyObject);
}

// Writes a key and a value without braces, so the caller must have an object open.
void write_image_format_field(base::json::Writer& writer, llm::ImageFormat format) {
  writer.key("format");
  llm::write_image_format_json(writer, format);
}

}  // namespace vorl::agent
