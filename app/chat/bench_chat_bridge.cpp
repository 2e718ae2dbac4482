// The bridge's cost per streamed text delta: 100,000 deltas (ASCII, then CJK)
// through the relay (control filter, payload, log lines, a host that counts
// events) beside the same events read bare from the agent's event stream,
// the floor of streaming. A long answer must not slow down as it grows: the
// last 10,000 deltas are timed against the first 10,000.
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "agent/event_stream.hpp"
#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/chat/event_relay.hpp"

namespace {

using vorl::agent::AgentEvent;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kDeltas = 100'000;
constexpr std::size_t kBatch = 1'000;  // well below the subscription's buffer
constexpr std::size_t kWindow = 10'000;

class CountingHost final : public vorl::app::AppHost {
 public:
  void emit(std::string, nlohmann::json) override { ++events; }
  std::size_t events = 0;
};

AgentEvent text_delta(const std::string& text) {
  vorl::llm::StreamEvent::TextDelta delta;
  delta.delta = text;
  return AgentEvent::MessageUpdate{{}, vorl::llm::StreamEvent{std::move(delta)}};
}

// Seconds per batch of kBatch deltas, pushed then read (and handled by `handle`).
template <typename Handle>
std::vector<double> batches(const std::string& text, Handle&& handle) {
  vorl::agent::EventStream stream;
  auto events = stream.subscribe();
  std::vector<double> seconds;
  const AgentEvent event = text_delta(text);
  for (std::size_t done = 0; done < kDeltas; done += kBatch) {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < kBatch; ++i) stream.push(event);
    for (std::size_t i = 0; i < kBatch; ++i) handle(*events.recv());
    seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return seconds;
}

double sum(const std::vector<double>& seconds, std::size_t from, std::size_t count) {
  double total = 0;
  for (std::size_t i = from; i < from + count; ++i) total += seconds[i];
  return total;
}

struct Figures {
  double bridge_ns = 0;
  double bare_ns = 0;
  double growth = 0;
};

Figures measure(const std::string& text) {
  const vorl::app::AppState state;
  auto host = std::make_shared<CountingHost>();
  vorl::app::chat::RunState& run = *state.run;
  const auto ticket = run.lock()->claim(vorl::app::chat::Origin::window());
  vorl::app::chat::EventRelay relay(vorl::app::AppHandle(host), vorl::app::chat::RunWriter(state.run, ticket.generation),
                                    state.session_manager, ticket.origin);
  relay.handle(AgentEvent::MessageStart{});
  std::vector<double> bridge = batches(text, [&](const AgentEvent& event) { relay.handle(event); });
  std::size_t read = 0;
  std::vector<double> bare = batches(text, [&](const AgentEvent& event) { read += event.value.index(); });
  const std::size_t window = kWindow / kBatch;
  Figures figures;
  figures.bridge_ns = 1e9 * sum(bridge, 0, bridge.size()) / kDeltas;
  figures.bare_ns = 1e9 * sum(bare, 0, bare.size()) / kDeltas;
  figures.growth = sum(bridge, bridge.size() - window, window) / sum(bridge, 0, window);
  if (host->events < kDeltas || read == 0) std::fprintf(stderr, "events went missing\n");
  return figures;
}

}  // namespace

int main() {
  bool within = true;
  for (const auto& [name, text] : {std::pair{"ascii", std::string("streamed word ")}, std::pair{"cjk", std::string("流式回答的字")}}) {
    const Figures figures = measure(text);
    const double ratio = figures.bridge_ns / figures.bare_ns;
    std::printf("bridge_delta %s: %.1f ns\n", name, figures.bridge_ns);
    std::printf("bare_delta %s: %.1f ns\n", name, figures.bare_ns);
    std::printf("ratio bridge_delta: %.3f\n", ratio);
    std::printf("growth bridge_delta %s: %.3f\n", name, figures.growth);
    within = within && ratio <= 3.0 && figures.growth <= 1.2;
  }
  return within ? 0 : 1;
}
