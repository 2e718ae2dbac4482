// For the tokenizer's test and benchmark only: a deterministic corpus of mixed
// text, and the reference counts of the tiktoken npm package run under node.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "third_party/tiktoken_reference.hpp"

namespace vorl::core::tokens::tiktoken_reference {

// Pieces of text of the kinds a conversation holds: code with deep
// indentation, prose with contractions, many scripts, emoji sequences,
// numbers, odd white space and the special markers (whole and broken).
inline const std::vector<std::string>& corpus_fragments() {
  static const std::vector<std::string> fragments = {
      "int main(int argc, char** argv) {\n    for (int i = 0; i < argc; ++i) {\n"
      "        std::printf(\"%s\\n\", argv[i]);\n    }\n    return 0;\n}\n",
      "def fib(n: int) -> int:\n\tif n < 2:\n\t\treturn n\n\treturn fib(n - 1) + fib(n - 2)\n\n\n",
      "const xs = [1, 2, 3].map((x) => x ** 2); // => [1, 4, 9]\nexport default xs;\r\n",
      "SELECT id, name FROM users WHERE age >= 18 AND name LIKE '%o''brien%';\n",
      "{\"key\": \"value\", \"list\": [1.5, -2e10, null, true], \"nested\": {\"a\": {}}}",
      "I don't think we'll make it; they're late, she's gone and I've lost it. ",
      "DON'T SHOUT! WE'LL SEE. You'D better go. It'S fine, isn'T it? ",
      "The quick brown fox jumps over the lazy dog. ",
      "人工智能正在改变世界，我们需要认真思考它带来的机遇与挑战。",
      "今日は良い天気ですね。カタカナとひらがなと漢字。",
      "한국어 텍스트도 포함되어 있습니다. ",
      "Привет, мир! Съешь же ещё этих мягких французских булок. ",
      "Γειά σου Κόσμε· ελληνικά γράμματα. ",
      "مرحبا بالعالم، هذا نص عربي. ",
      "नमस्ते दुनिया, यह हिंदी पाठ है। ",
      "สวัสดีชาวโลก ภาษาไทยไม่มีช่องว่างระหว่างคำ",
      "café naïve résumé Zürich Ångström ﬁne ﬂow ſtraße straße ",
      "😀😃😄 👍🏽 👨‍👩‍👧‍👦 🏳️‍🌈 🇯🇵🇫🇷 ❤️ ✨🎉 🤖 ",
      "3.14159265358979 1,234,567,890 0x7fffffff 1e-9 12345678901234567890 ",
      "2024-03-15T10:30:00Z v1.2.3 #42 $19.99 100% ",
      "https://example.com/path?query=1&b=%20x#frag user@example.org ",
      "<|endoftext|>",
      "<|fim_prefix|>def f():<|fim_suffix|>\n    return 1<|fim_middle|>",
      "<|endofprompt|>",
      "<|endoftext|", "<|endoftext>", "<|unknown|>", "<||>", "<|",
      "    \n", "\n\n\n\n", "\r\n\r\n", " \t \t\n", "\t\t\t\t", "\u00a0\u00a0x\u3000y\u2028z\u0085",
      "e\u0301 a\u0308 \u200b\u200d\ufeff ",
      "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0NTY3ODk= ",
      "!!!??? ... --- === *** ### ``` ~~~ >>> <<< ||| &&& ",
      "# Heading\n\n- item one\n- item two\n\n> quote\n\n| a | b |\n|---|---|\n",
  };
  return fragments;
}

// About `min_bytes` of text in chunks of a few hundred to a few thousand
// bytes; the same every time. No chunk contains a NUL byte.
inline std::vector<std::string> make_corpus(std::size_t min_bytes) {
  std::mt19937 random(20240315);  // mt19937's sequence is fixed by the standard
  const auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
  // Ranges for random code points: Latin-1, Cyrillic, CJK, emoji, combining marks.
  const std::uint32_t ranges[][2] = {{0xA1, 0xFF},     {0x400, 0x4FF},     {0x4E00, 0x9FFF},
                                     {0x1F300, 0x1FAFF}, {0x300, 0x36F},   {0x3040, 0x30FF}};
  const auto& fragments = corpus_fragments();
  std::vector<std::string> chunks;
  std::size_t total = 0;
  while (total < min_bytes) {
    // Built in its place: moving a finished chunk in makes g++ 12 follow the
    // short-string branch of the move with a length it knows to be 200 or
    // more, and warn of a read past the short buffer that can never happen.
    std::string& chunk = chunks.emplace_back();
    const std::size_t target = 200 + below(6000);
    while (chunk.size() < target) {
      switch (below(8)) {
        case 0: chunk.append(1 + below(400), ' '); break;  // long runs of spaces
        case 1: chunk.append(1 + below(40), below(2) ? '\n' : ' ').append(1 + below(8), '\n'); break;
        case 2: chunk += std::to_string(random()) + std::to_string(random()); break;
        case 3: {
          const auto& range = ranges[below(6)];
          for (std::uint32_t k = 1 + below(12); k > 0; --k) {
            const char32_t cp = range[0] + below(range[1] - range[0] + 1);
            // UTF-8 by hand: the code points here are all scalar values.
            if (cp < 0x800) {
              chunk += static_cast<char>(0xC0 | (cp >> 6));
            } else if (cp < 0x10000) {
              chunk += static_cast<char>(0xE0 | (cp >> 12));
              chunk += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            } else {
              chunk += static_cast<char>(0xF0 | (cp >> 18));
              chunk += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
              chunk += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            }
            chunk += static_cast<char>(0x80 | (cp & 0x3F));
          }
          break;
        }
        default: chunk += fragments[below(static_cast<std::uint32_t>(fragments.size()))];
      }
    }
    total += chunk.size();
  }
  return chunks;
}

struct ReferenceCounts {
  std::vector<std::uint64_t> counts;  // one per chunk
  std::optional<double> best_ms;      // with repeats: the fastest pass over all chunks
};

inline bool reference_available() {
  return std::system("command -v node >/dev/null 2>&1") == 0 &&
         std::filesystem::exists(std::filesystem::path(kTiktokenPackageDir) / "package.json");
}

inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs the reference on `chunks` (written to `corpus_file`); nullopt with a
// reason in `error` when node fails or answers something else.
inline std::optional<ReferenceCounts> run_reference(const std::vector<std::string>& chunks,
                                                    const std::filesystem::path& corpus_file,
                                                    int repeats, std::string& error) {
  {
    std::ofstream out(corpus_file, std::ios::binary);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      if (i > 0) out.put('\0');
      out << chunks[i];
    }
  }
  const std::string command = "node " + shell_quoted(kTiktokenCountScript) + " " +
                              shell_quoted(kTiktokenPackageDir) + " " +
                              shell_quoted(corpus_file.string()) + " " + std::to_string(repeats);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    error = "cannot start node";
    return std::nullopt;
  }
  std::string output;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = ::pclose(pipe);
  ReferenceCounts result;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    const char* end = line.data() + line.size();
    if (line.starts_with("best_ms ")) {
      double ms = 0;
      if (std::from_chars(line.data() + 8, end, ms).ptr == end) result.best_ms = ms;
      continue;
    }
    std::uint64_t count = 0;
    if (std::from_chars(line.data(), end, count).ptr != end) break;  // not a count: fails below
    result.counts.push_back(count);
  }
  if (status != 0 || result.counts.size() != chunks.size()) {
    error = "node exited with status " + std::to_string(status) + " after " +
            std::to_string(result.counts.size()) + " of " + std::to_string(chunks.size()) +
            " counts";
    return std::nullopt;
  }
  return result;
}

}  // namespace vorl::core::tokens::tiktoken_reference
