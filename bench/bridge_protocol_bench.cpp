/*
 * Times parsing a near-limit and a small bridge request, and writing a large success response.
 * Inputs are built before each timed loop, so only the protocol calls are measured.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "teskar/bridge/protocol.hpp"

namespace {

// A request close to the size limit: an array of small objects with strings.
std::string largeRequest() {
  std::string payload = "[";
  // Each object is 45 bytes plus a comma, so the payload ends at most 155 bytes under the limit;
  // the closing bracket and the 52-byte envelope leave the message at least 102 bytes short of it.
  while (payload.size() < teskar::kBridgeMessageLimitBytes - 200) {
    if (payload.size() > 1) payload += ",";
    payload += R"({"name":"chunk \"x\"","size":12345,"ok":true})";
  }
  payload += "]";
  return R"({"id":"42","command":"ossel.file.append","payload":)" + payload + "}";
}

void BM_ParseLargeRequest(benchmark::State& state) {
  const std::string message = largeRequest();
  for (auto _ : state) {
    auto parsed = teskar::parseRequest(message);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * message.size()));
}
BENCHMARK(BM_ParseLargeRequest);

void BM_ParseSmallRequest(benchmark::State& state) {
  const std::string message = R"({"id":"7","command":"teskar.os.openUrl","payload":{"url":"https://example.com/"}})";
  for (auto _ : state) {
    auto parsed = teskar::parseRequest(message);
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_ParseSmallRequest);

void BM_WriteLargeSuccessResponse(benchmark::State& state) {
  // A quoted JSON string of half the response capacity plus two quotes, which leaves the rest of
  // the buffer for the envelope around it.
  const std::string result = "\"" + std::string(teskar::kBridgeResponseBytes / 2, 'r') + "\"";
  std::vector<char> buffer(teskar::kBridgeResponseBytes);
  for (auto _ : state) {
    auto response = teskar::writeSuccessResponse(buffer, "42", result);
    benchmark::DoNotOptimize(response);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * result.size()));
}
BENCHMARK(BM_WriteLargeSuccessResponse);

}  // namespace
