// bench_frontend_render's pathological answers: each input of the front-end
// tests' table (frontend/tests/pathological_cases.js), 80,000 characters
// long, streamed into the chat as an answer through the real bridge, against
// plain text of the same length streamed alike. A parser whose cost grows
// faster than its input shows here as a ratio far above the plain answer's.
// Header only: the bench's own piece, kept apart from its other runs.
#pragma once

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/platform/main_window.hpp"

namespace vorl::app::bench {

struct PathologicalCase {
  std::string name;
  std::string text;
};

// The table's inputs, each about `length` characters, made by the page from
// the table's own source (one expression).
template <class Page>
std::vector<PathologicalCase> pathological_cases(const Page& page, const char* source_file, std::size_t length) {
  std::ifstream in(source_file);
  std::stringstream source;
  source << in.rdbuf();
  const nlohmann::json cases = nlohmann::json::parse(page("return (" + source.str() + ")(" + std::to_string(length) + ");"));
  std::vector<PathologicalCase> out;
  for (const auto& item : cases) out.push_back({item.at("name").get<std::string>(), item.at("text").get<std::string>()});
  return out;
}

// Milliseconds from the first piece of `text` until the finished answer is
// painted: `pieces` message_update events, as a model streams, and its end.
template <class Page>
double answer_ms(platform::MainWindow& window, const Page& page, const std::string& text, std::size_t pieces) {
  using Clock = std::chrono::steady_clock;
  // A last event of the bench's own marks the end: the bridge hands the
  // page its events in order.
  page(R"(
    for (const e of [...document.getElementById('messages').children]) e.remove();
    window.__pathological = false;
    if (!window.__pathologicalHeard) {
      window.__pathologicalHeard = true;
      window.__vorl.listen('bench_pathological_end', () => { window.__pathological = true; });
    }
    return 0;)");
  const auto start = Clock::now();
  window.emit("message_start", nlohmann::json::object());
  const std::size_t size = (text.size() + pieces - 1) / pieces;
  for (std::size_t at = 0; at < text.size(); at += size) {
    window.emit("message_update", nlohmann::json{{"content", text.substr(at, size)}});
  }
  window.emit("message_end", nlohmann::json::object());
  window.emit("agent_ready", nlohmann::json{{"message", "Ready for input"}});
  window.emit("bench_pathological_end", nlohmann::json::object());
  page(R"(
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    while (!window.__pathological) await frame();
    await frame();
    await frame();
    return 0;)");
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Each case against the plain one (the table's first), the quicker of
// `rounds` runs each, the plain answer run beside each case in turns so that
// both meet the same spells of load from other work on the machine; prints a
// ratio line per case and returns the largest.
template <class Page>
double bench_pathological(platform::MainWindow& window, const Page& page, const std::vector<PathologicalCase>& cases,
                          int rounds) {
  constexpr std::size_t kPieces = 80;
  const std::string& plain_text = cases.front().text;
  std::printf("pathological_plain: %zu characters\n", plain_text.size());
  double worst = 0;
  for (std::size_t i = 1; i < cases.size(); ++i) {
    double plain = 0, ms = 0;
    for (int round = 0; round < rounds; ++round) {
      const double a = answer_ms(window, page, plain_text, kPieces);
      const double b = answer_ms(window, page, cases[i].text, kPieces);
      plain = round == 0 ? a : std::min(plain, a);
      ms = round == 0 ? b : std::min(ms, b);
    }
    std::string slug;
    for (const char c : cases[i].name) {
      if (c == '*') slug += "star";
      else if (c == '_') slug += "underscore";
      else slug += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    std::printf("pathological %s: %.1f ms against %.1f ms plain (%zu characters)\n", cases[i].name.c_str(), ms, plain,
                cases[i].text.size());
    std::printf("ratio pathological_%s: %.2f\n", slug.c_str(), ms / plain);
    worst = std::max(worst, ms / plain);
  }
  return worst;
}

}  // namespace vorl::app::bench
