// Per-file analysis of the walked files. The threads take the next file
// from a shared counter and keep each result in that file's slot; the map is
// filled from the slots in order once all are done.
#include "core/code_analyzer/analyze_files.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <utility>

#include "base/files.hpp"
#include "base/run_on_threads.hpp"
#include "base/utf8.hpp"
#include "core/code_analyzer/text_helpers.hpp"

namespace vorl::core::code_analyzer {
namespace {

// Gives nothing both for a file that cannot be read and for one whose bytes are not valid UTF-8,
// so callers cannot tell the two apart.
std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// A result with its key, so that merging the slots needs no look back at the file list.
struct KeyedAnalysis {
  std::string file;
  FileAnalysis analysis;
};

std::optional<KeyedAnalysis> analyze_source_file(const SourceFile& f) {
  const auto source = read_text(f.path);
  if (!source) return std::nullopt;
  std::string file = path_text(f.relative_path);
  // `file` is lent to the extractors here and moved into the result afterwards, so the move has to
  // stay after this call.
  auto analysis = analyze_text(f.language, *source, file);
  if (!analysis) return std::nullopt;
  return KeyedAnalysis{std::move(file), std::move(*analysis)};
}

}  // namespace

std::size_t analysis_threads() {
  constexpr std::size_t kMostThreads = 8;
  return base::core_threads(kMostThreads);
}

FileAnalysis run_extractor(const SyntaxTreeExtractor& extractor, std::string_view source,
                           std::string_view file) {
  FileAnalysis out;
  const SyntaxTree tree = extractor.parse(source);
  // A failed parse gives four empty lists rather than nothing, so the file still gets its entry in
  // the map.
  if (!tree) return out;
  out.functions = extractor.functions(tree, source, file);
  out.classes = extractor.classes(tree, source, file);
  // Needs out.functions complete, so the functions step has to come first.
  out.calls = extractor.calls(tree, source, file, out.functions);
  out.imports = extractor.imports(tree, source, file);
  return out;
}

FileAnalysis run_extractor(const PatternExtractor& extractor, std::string_view source,
                           std::string_view file) {
  FileAnalysis out;
  out.functions = extractor.functions(source, file);
  out.classes = extractor.classes(source, file);
  out.calls = extractor.calls(source, file, out.functions);
  out.imports = extractor.imports(source, file);
  return out;
}

std::optional<FileAnalysis> analyze_text(std::string_view language, std::string_view source,
                                         std::string_view file) {
  // Once a tree extractor exists its result is final: empty lists from it do not lead on to the
  // patterns.
  if (const auto tree_extractor = syntax_tree_extractor_for(language)) {
    return run_extractor(*tree_extractor, source, file);
  }
  if (const auto pattern_extractor = pattern_extractor_for(language)) {
    return run_extractor(*pattern_extractor, source, file);
  }
  return std::nullopt;
}

std::expected<AnalysisMap, Cancelled> analyze_files(const std::vector<SourceFile>& files,
                                                    const base::CancelToken& token,
                                                    std::size_t threads) {
  // Sized before the threads start, so no write moves the vector. Each index is handed out once,
  // so no two threads share a slot and no lock is needed.
  std::vector<std::optional<KeyedAnalysis>> slots(files.size());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> cancelled{false};
  base::run_on_threads(std::min(threads, files.size()), [&] {
    for (;;) {
      // The counter runs past the end: with 3 files and two threads, indices 3 and 4 are what end
      // the threads.
      const std::size_t i = next.fetch_add(1);
      if (i >= files.size() || cancelled) return;
      if (token.is_cancelled()) {
        cancelled = true;
        return;
      }
      slots[i] = analyze_source_file(files[i]);
    }
  });
  // Slots already filled are dropped. A token cancelled after the last file was taken goes
  // unnoticed, and the full map is returned.
  if (cancelled) return std::unexpected(Cancelled{});
  AnalysisMap map;
  for (auto& slot : slots) {
    // Going through the slots in order makes the later of two files with one key win; insert would
    // keep the earlier.
    if (slot) map.insert_or_assign(std::move(slot->file), std::move(slot->analysis));
  }
  return map;
}

}  // namespace vorl::core::code_analyzer
