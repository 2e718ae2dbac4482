// The record writers, one per record, over the shared JSON writer.
#include "core/wiki/wiki_json.hpp"

#include <tuple>

#include "base/json/writer.hpp"
#include "base/utf8.hpp"
#include "core/config/settings_records.hpp"
#include "core/wiki/hit_lines.hpp"

namespace vorl::core::wiki {
namespace {

using base::json::Writer;
using config::write_plain_members;

// The frame shared by the four list writers: one array, one object per record, with the callback
// adding just the members. A callback must therefore leave the record's object open and balance
// whatever it opens inside it. An empty vector gives an empty array.
template <class Record, class WriteRecord>
std::string array_text(const std::vector<Record>& records, WriteRecord&& write_record) {
  Writer w;
  w.begin_array();
  for (const Record& record : records) {
    w.begin_object();
    write_record(w, record);
    w.end_object();
  }
  w.end_array();
  return w.take();
}

}  // namespace

std::string wiki_entries_to_json(const std::vector<WikiEntry>& entries) {
  return array_text(entries, [](Writer& w, const WikiEntry& entry) {
    // std::tie binds lvalue references, so the converted texts need names that live until the
    // members are written. File names on Linux may hold bytes that are not UTF-8, which JSON text
    // cannot carry.
    const std::string name = base::to_valid_utf8(entry.name);
    const std::string path = path_text(entry.path);
    // Keys pair with the tied values by position, so both lists must change together.
    write_plain_members(w, {"name", "path", "is_dir"}, std::tie(name, path, entry.is_dir));
  });
}

std::string raw_files_to_json(const std::vector<RawFileInfo>& files) {
  return array_text(files, [](Writer& w, const RawFileInfo& file) {
    const std::string name = base::to_valid_utf8(file.name);
    const std::string path = path_text(file.path);
    write_plain_members(w, {"name", "path", "size", "modified"},
                        std::tie(name, path, file.size, file.modified));
  });
}

std::string search_hits_to_json(const std::vector<WikiSearchHit>& hits) {
  return array_text(hits, [](Writer& w, const WikiSearchHit& hit) {
    // Members are written one by one here because matching_lines is a nested array; each key must
    // come directly before its value.
    w.key("path");
    w.string(path_text(hit.path));
    w.key("matching_lines");
    w.begin_array();
    for (const std::uint64_t line : hit.matching_lines) w.unsigned_integer(line);
    w.end_array();
    w.key("preview");
    w.string(hit.preview);
  });
}

std::string backlinks_to_json(const std::vector<Backlink>& backlinks) {
  return array_text(backlinks, [](Writer& w, const Backlink& link) {
    const std::string path = path_text(link.source_path);
    write_plain_members(w, {"source_path", "source_line", "target_id", "context"},
                        std::tie(path, link.source_line, link.target_id, link.context));
  });
}

std::string block_info_to_json(const BlockInfo* block) {
  // Must stay ahead of the first use of block, which is dereferenced from here on.
  if (block == nullptr) return "null";
  Writer w;
  w.begin_object();
  const std::string path = path_text(block->path);
  write_plain_members(w, {"id", "path", "line", "content_preview"},
                      std::tie(block->id, path, block->line, block->content_preview));
  w.end_object();
  return w.take();
}

}  // namespace vorl::core::wiki
