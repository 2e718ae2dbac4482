// Writes the AnalysisResult document.
#include "core/code_analyzer/result_document.hpp"

#include "base/json/writer.hpp"

namespace vorl::core::code_analyzer {
namespace {

using base::json::Writer;

void write_strings(Writer& w, const std::vector<std::string>& items) {
  w.begin_array();
  for (const auto& item : items) w.string(item);
  w.end_array();
}

void write_optional(Writer& w, const char* key, const std::optional<std::string>& value) {
  if (!value) return;
  w.key(key);
  w.string(*value);
}

void write_meta(Writer& w, const AnalysisMeta& m) {
  w.begin_object();
  w.key("path");
  w.string(m.path);
  w.key("languages");
  write_strings(w, m.languages);
  w.key("total_files");
  w.unsigned_integer(m.total_files);
  w.key("total_functions");
  w.unsigned_integer(m.total_functions);
  w.key("total_classes");
  w.unsigned_integer(m.total_classes);
  w.key("incremental");
  w.boolean(m.incremental);
  w.end_object();
}

void write_truncated(Writer& w, const TruncationFlags& t) {
  w.begin_object();
  write_optional(w, "structure", t.structure);
  write_optional(w, "definitions", t.definitions);
  write_optional(w, "calls", t.calls);
  write_optional(w, "imports", t.imports);
  w.end_object();
}

void write_structure(Writer& w, const StructureSection& s) {
  w.begin_object();
  w.key("files");
  w.begin_array();
  for (const FileInfo& f : s.files) {
    w.begin_object();
    w.key("path");
    w.string(f.path);
    w.key("size");
    w.unsigned_integer(f.size);
    w.key("lines");
    w.unsigned_integer(f.lines);
    w.key("language");
    w.string(f.language);
    w.end_object();
  }
  w.end_array();
  w.key("directories");
  write_strings(w, s.directories);
  w.end_object();
}

void write_named(Writer& w, const std::string& name, const std::string& file, std::uint64_t line,
                 const char* list_key, const std::optional<std::vector<std::string>>& list) {
  w.begin_object();
  w.key("name");
  w.string(name);
  w.key("file");
  w.string(file);
  w.key("line");
  w.unsigned_integer(line);
  if (list) {
    w.key(list_key);
    write_strings(w, *list);
  }
  w.end_object();
}

void write_definitions(Writer& w, const DefinitionsSection& d) {
  w.begin_object();
  w.key("functions");
  w.begin_array();
  for (const auto& f : d.functions) write_named(w, f.name, f.file, f.line, "params", f.params);
  w.end_array();
  w.key("classes");
  w.begin_array();
  for (const auto& c : d.classes) write_named(w, c.name, c.file, c.line, "methods", c.methods);
  w.end_array();
  w.end_object();
}

void write_edge(Writer& w, const std::string& from, const std::string& to, const char* third_key,
                const std::string& third) {
  w.begin_object();
  w.key("from");
  w.string(from);
  w.key("to");
  w.string(to);
  w.key(third_key);
  w.string(third);
  w.end_object();
}

template <typename Edge>
void write_edges(Writer& w, const std::vector<Edge>& edges) {
  w.begin_object();
  w.key("edges");
  w.begin_array();
  for (const auto& e : edges) {
    if constexpr (std::is_same_v<Edge, CallEdge>) {
      write_edge(w, e.from, e.to, "type", e.type);
    } else {
      write_edge(w, e.from, e.to, "symbol", e.symbol);
    }
  }
  w.end_array();
  w.end_object();
}

void write_stats(Writer& w, const AnalysisStats& s) {
  w.begin_object();
  w.key("total_files");
  w.unsigned_integer(s.total_files);
  w.key("total_functions");
  w.unsigned_integer(s.total_functions);
  w.key("total_classes");
  w.unsigned_integer(s.total_classes);
  w.key("lines_of_code");
  w.unsigned_integer(s.lines_of_code);
  w.end_object();
}

}  // namespace

std::string write_result_document(const AnalysisResult& result) {
  Writer w(base::json::Style::Pretty);
  w.begin_object();
  w.key("meta");
  write_meta(w, result.meta);
  w.key("truncated");
  write_truncated(w, result.truncated);
  if (result.structure) {
    w.key("structure");
    write_structure(w, *result.structure);
  }
  if (result.definitions) {
    w.key("definitions");
    write_definitions(w, *result.definitions);
  }
  if (result.calls) {
    w.key("calls");
    write_edges(w, result.calls->edges);
  }
  if (result.imports) {
    w.key("imports");
    write_edges(w, result.imports->edges);
  }
  if (result.stats) {
    w.key("stats");
    write_stats(w, *result.stats);
  }
  w.end_object();
  return w.take();
}

}  // namespace vorl::core::code_analyzer
