// Writes the AnalysisResult document.
#include "core/code_analyzer/result_document.hpp"

#include "base/json/writer.hpp"

namespace vorl::core::code_analyzer {
namespace {

using base::json::Writer;

// Each field type gets its JSON form by overload. A string literal passed as a value would pick
// the bool overload, because pointer to bool ranks above the conversion to std::string, so texts
// must arrive as std::string.
void put_value(Writer& w, const std::string& value) { w.string(value); }
void put_value(Writer& w, std::uint64_t value) { w.unsigned_integer(value); }
void put_value(Writer& w, bool value) { w.boolean(value); }
void put_value(Writer& w, const std::vector<std::string>& items) {
  w.begin_array();
  for (const auto& item : items) w.string(item);
  w.end_array();
}

// One member; an absent optional leaves the member out.
template <typename T>
void put(Writer& w, const char* key, const T& value) {
  w.key(key);
  put_value(w, value);
}
// More specialized than the generic put, so an optional field lands here without the caller
// choosing. The key is written only by the inner call, so an absent value leaves no trace of the
// member.
template <typename T>
void put(Writer& w, const char* key, const std::optional<T>& value) {
  if (value) put(w, key, *value);
}

// An object whose members `fill` writes.
template <typename Fill>
void object(Writer& w, Fill&& fill) {
  w.begin_object();
  fill();
  w.end_object();
}

// `write_item` has to write exactly one value per element, and it captures the writer itself. An
// empty vector still yields the key with an empty array.
template <typename T, typename WriteItem>
void array(Writer& w, const char* key, const std::vector<T>& items, WriteItem&& write_item) {
  w.key(key);
  w.begin_array();
  for (const T& item : items) write_item(item);
  w.end_array();
}

void write_meta(Writer& w, const AnalysisMeta& m) {
  object(w, [&] {
    put(w, "path", m.path);
    put(w, "languages", m.languages);
    put(w, "total_files", m.total_files);
    put(w, "total_functions", m.total_functions);
    put(w, "total_classes", m.total_classes);
    put(w, "incremental", m.incremental);
  });
}

// All four flags are optional; when none is set the object is still written, with no members.
void write_truncated(Writer& w, const TruncationFlags& t) {
  object(w, [&] {
    put(w, "structure", t.structure);
    put(w, "definitions", t.definitions);
    put(w, "calls", t.calls);
    put(w, "imports", t.imports);
  });
}

void write_structure(Writer& w, const StructureSection& s) {
  object(w, [&] {
    array(w, "files", s.files, [&](const FileInfo& f) {
      object(w, [&] {
        put(w, "path", f.path);
        put(w, "size", f.size);
        put(w, "lines", f.lines);
        put(w, "language", f.language);
      });
    });
    put(w, "directories", s.directories);
  });
}

// Shared by functions and classes, which differ only in the key of their list. An absent list
// drops that key, while a present but empty one writes an empty array, so the two cases stay
// distinct in the document.
void write_named(Writer& w, const std::string& name, const std::string& file, std::uint64_t line,
                 const char* list_key, const std::optional<std::vector<std::string>>& list) {
  object(w, [&] {
    put(w, "name", name);
    put(w, "file", file);
    put(w, "line", line);
    put(w, list_key, list);
  });
}

void write_definitions(Writer& w, const DefinitionsSection& d) {
  object(w, [&] {
    array(w, "functions", d.functions, [&](const FunctionDef& f) {
      write_named(w, f.name, f.file, f.line, "params", f.params);
    });
    array(w, "classes", d.classes, [&](const ClassDef& c) {
      write_named(w, c.name, c.file, c.line, "methods", c.methods);
    });
  });
}

void write_edge(Writer& w, const CallEdge& e) {
  object(w, [&] {
    put(w, "from", e.from);
    put(w, "to", e.to);
    put(w, "type", e.type);
  });
}

void write_edge(Writer& w, const ImportEdge& e) {
  object(w, [&] {
    put(w, "from", e.from);
    put(w, "to", e.to);
    put(w, "symbol", e.symbol);
  });
}

// The element type selects the write_edge overload, so call edges end with "type" and import edges
// with "symbol".
template <typename Edge>
void write_edges(Writer& w, const std::vector<Edge>& edges) {
  object(w, [&] { array(w, "edges", edges, [&](const Edge& e) { write_edge(w, e); }); });
}

void write_stats(Writer& w, const AnalysisStats& s) {
  object(w, [&] {
    put(w, "total_files", s.total_files);
    put(w, "total_functions", s.total_functions);
    put(w, "total_classes", s.total_classes);
    put(w, "lines_of_code", s.lines_of_code);
  });
}

// A section member when the section is present.
template <typename Section, typename WriteSection>
void section(Writer& w, const char* key, const std::optional<Section>& value,
             WriteSection&& write_section) {
  // Returning before the key matters: a key without a value would break the JSON. A section that
  // is present but holds empty lists is still written.
  if (!value) return;
  w.key(key);
  write_section(w, *value);
}

}  // namespace

// The order of these calls is the order of the keys in the text. "meta" and "truncated" always
// appear; the other five depend on their optionals.
std::string write_result_document(const AnalysisResult& result) {
  Writer w(base::json::Style::Pretty);
  object(w, [&] {
    w.key("meta");
    write_meta(w, result.meta);
    w.key("truncated");
    write_truncated(w, result.truncated);
    section(w, "structure", result.structure, write_structure);
    section(w, "definitions", result.definitions, write_definitions);
    // The lambda unwraps the section, since write_edges is a template over the bare edge vector
    // and cannot be passed by name like the other writers.
    section(w, "calls", result.calls,
            [](Writer& out, const CallsSection& c) { write_edges(out, c.edges); });
    section(w, "imports", result.imports,
            [](Writer& out, const ImportsSection& i) { write_edges(out, i.edges); });
    section(w, "stats", result.stats, write_stats);
  });
  // Taken only after object() has closed the outermost brace, so the text is complete.
  return w.take();
}

}  // namespace vorl::core::code_analyzer
