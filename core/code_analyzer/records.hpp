// The records of one code analysis: what the extractors report per file, what
// the project walk finds, and the sections of the result document.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vorl::core::code_analyzer {

struct FunctionDef {
  std::string name;
  std::string file;
  std::uint64_t line = 0;
  std::optional<std::vector<std::string>> params;  // absent and empty differ

  bool operator==(const FunctionDef&) const = default;
};

struct ClassDef {
  std::string name;
  std::string file;
  std::uint64_t line = 0;
  std::optional<std::vector<std::string>> methods;

  bool operator==(const ClassDef&) const = default;
};

struct CallEdge {
  std::string from;
  std::string to;
  std::string type;

  bool operator==(const CallEdge&) const = default;
};

struct ImportEdge {
  std::string from;
  std::string to;
  std::string symbol;

  bool operator==(const ImportEdge&) const = default;
};

// One file found by the project walk.
struct SourceFile {
  std::filesystem::path path;           // used to read the file
  std::filesystem::path relative_path;  // root removed; empty when the root is the file
  std::string language;
  std::uint64_t size = 0;
  std::uint64_t lines = 0;  // line feeds + 1
};

struct FileAnalysis {
  std::vector<FunctionDef> functions;
  std::vector<ClassDef> classes;
  std::vector<CallEdge> calls;
  std::vector<ImportEdge> imports;
};

// Keyed by the file's relative path text; no defined iteration order.
using AnalysisMap = std::unordered_map<std::string, FileAnalysis>;

struct AnalysisMeta {
  std::string path;
  std::vector<std::string> languages;
  std::uint64_t total_files = 0;
  std::uint64_t total_functions = 0;
  std::uint64_t total_classes = 0;
  bool incremental = false;
};

struct TruncationFlags {
  std::optional<std::string> structure;
  std::optional<std::string> definitions;
  std::optional<std::string> calls;
  std::optional<std::string> imports;
};

struct FileInfo {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t lines = 0;
  std::string language;
};

struct StructureSection {
  std::vector<FileInfo> files;
  std::vector<std::string> directories;
};

struct DefinitionsSection {
  std::vector<FunctionDef> functions;
  std::vector<ClassDef> classes;
};

struct CallsSection {
  std::vector<CallEdge> edges;
};

struct ImportsSection {
  std::vector<ImportEdge> edges;
};

struct AnalysisStats {
  std::uint64_t total_files = 0;
  std::uint64_t total_functions = 0;
  std::uint64_t total_classes = 0;
  std::uint64_t lines_of_code = 0;
};

struct AnalysisResult {
  AnalysisMeta meta;
  TruncationFlags truncated;
  std::optional<StructureSection> structure;
  std::optional<DefinitionsSection> definitions;
  std::optional<CallsSection> calls;
  std::optional<ImportsSection> imports;
  std::optional<AnalysisStats> stats;
};

}  // namespace vorl::core::code_analyzer
