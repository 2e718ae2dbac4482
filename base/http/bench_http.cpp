// Transport figures: 100 MB streamed from the loopback fake server beside the
// curl command line on the same URL, and how fast a cancel ends a stalled read.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/cancel.hpp"
#include "base/http/client.hpp"
#include "testing/fake_http_server.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace http = vorl::base::http;
using vorl::testing::FakeHttpServer;
using vorl::testing::Reply;

// 104857600 bytes, a whole number of parts: 1600 of 65536. big_reply() adds full parts only, so a
// size that is not a multiple would send more than ours() accepts.
constexpr std::size_t kBodyBytes = 100u * 1024 * 1024;
constexpr std::size_t kPartBytes = 64 * 1024;
constexpr int kCancels = 100;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

Reply big_reply() {
  Reply reply;
  reply.headers.emplace_back("Content-Type", "application/octet-stream");
  std::string part(kPartBytes, 'x');
  for (std::size_t sent = 0; sent < kBodyBytes; sent += kPartBytes) reply.body.push_back({part, {}});
  return reply;
}

// Best of three, so one slow scheduling moment does not decide the figure.
template <typename Run>
double best_seconds(Run run) {
  // Larger than any real run, so the first result always replaces it.
  double best = 1e9;
  for (int i = 0; i < 3; ++i) best = std::min(best, run());
  return best;
}

double ours(const http::Client& client, const std::string& url) {
  // Started before the request, so the time covers sending it and waiting for the response as well
  // as the body.
  auto start = Clock::now();
  auto response = client.send(http::Request::get(url), vorl::base::CancelToken());
  if (!response) {
    std::fprintf(stderr, "request failed: %s\n", response.error().text().c_str());
    std::exit(1);
  }
  std::size_t bytes = 0;
  while (true) {
    auto chunk = response->next_chunk();
    // An error and the normal end both leave the loop; the byte count below tells them apart, so a
    // broken transfer never becomes a figure.
    if (!chunk || !*chunk) break;
    bytes += (*chunk)->size();
  }
  if (bytes != kBodyBytes) {
    std::fprintf(stderr, "short body: %zu bytes\n", bytes);
    std::exit(1);
  }
  return seconds_since(start);
}

double curl_cli(const std::string& url) {
  std::string command = "curl -s -o /dev/null '" + url + "'";
  // The measured time includes starting a shell and the curl process, not just the transfer.
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  return seconds_since(start);
}

// Time from cancel() to the return of a read that waits on a silent server.
std::vector<double> cancel_latencies_ms(const http::Client& client, const std::string& url) {
  std::vector<double> latencies;
  for (int i = 0; i < kCancels; ++i) {
    // A new token for each round, since the previous one has been cancelled.
    vorl::base::CancelToken token;
    auto response = client.send(http::Request::get(url), token);
    if (!response) std::exit(1);
    if (!response->next_chunk()) std::exit(1);  // the first part; the next never comes
    // Written by the canceller thread and read here only after join(), which orders the two
    // accesses.
    Clock::time_point cancelled_at;
    std::jthread canceller([&] {
      // Gives the main thread time to enter the read, so that the cancel meets one that is already
      // waiting.
      std::this_thread::sleep_for(5ms);
      cancelled_at = Clock::now();
      token.cancel();
    });
    auto read = response->next_chunk();
    // Taken before the join, so the end of the canceller thread is not counted.
    auto returned = Clock::now();
    canceller.join();
    // A read that succeeds was not ended by the cancel, so there is no latency to record.
    if (read) std::exit(1);
    latencies.push_back(std::chrono::duration<double, std::milli>(returned - cancelled_at).count());
  }
  std::sort(latencies.begin(), latencies.end());
  return latencies;
}

}  // namespace

int main() {
  FakeHttpServer server;
  server.route("/big", big_reply());
  // The hour between the two parts keeps the second from arriving during a round.
  server.route("/stall", Reply::stream({"data: first\n\n", "never"}, 1h));
  auto client = http::Client::create();
  if (!client) return 1;
  const std::string url = server.url("/big");

  double ours_s = best_seconds([&] { return ours(*client, url); });
  double curl_s = best_seconds([&] { return curl_cli(url); });
  const double mb = kBodyBytes / (1024.0 * 1024.0);
  std::printf("stream_100mb ours: %.1f MB/s\n", mb / ours_s);
  std::printf("stream_100mb curl: %.1f MB/s\n", mb / curl_s);
  // Our time over curl's, so below 1 means ours was faster: 0.20 s against 0.25 s gives 0.800.
  std::printf("ratio stream_100mb_time: %.3f\n", ours_s / curl_s);

  std::vector<double> latencies = cancel_latencies_ms(*client, server.url("/stall"));
  // The latencies come back sorted; of 100, index 50 is the upper of the two middle ones.
  std::printf("cancel_latency median: %.3f ms\n", latencies[latencies.size() / 2]);
  std::printf("cancel_latency max: %.3f ms\n", latencies.back());
  return 0;
}
