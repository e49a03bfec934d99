// Arbitrary bytes as what a connection sent to the status server. Whenever
// they read as a plain request, the answer kept for its document (made from
// another plain request) must be, byte for byte, the request parser's answer
// to these very bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "web/plain_request.h"
#include "web/status_routes.h"

namespace {

StationSnapshot FuzzSnapshot() {
  StationSnapshot s;
  s.instrument = "LPD-1";
  s.measurementState = "recording";
  s.spectrum = {{45.0, 20.5}, {49.125, 21.0}};
  s.metrics = "mervane_sweeps_total{station=\"LPD-1\"} 1200\n";
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PublishedStatus published(FuzzSnapshot());
  static StatusRoutes routes(ServedHosts({"station.example.org"}), 1 << 16);
  const std::string_view received(reinterpret_cast<const char*>(data), size);
  const std::optional<PlainRequest> plain = ReadPlainRequest(received);
  if (!plain) return 0;
  if (plain->host.data() < received.data() || plain->host.data() + plain->host.size() > received.data() + size) {
    __builtin_trap();  // the Host value lies within the bytes read
  }
  // Kept from the plainest request for the same document, whatever came first.
  const std::string first = std::string(plain->headOnly ? "HEAD " : "GET ") + std::string(PathOf(plain->document)) +
                            " HTTP/1.1\r\nHost: localhost\r\n\r\n";
  routes.answer(published, first, -1);
  if (*routes.answer(published, received, -1) != routes.parsedAnswer(published, received, -1)) __builtin_trap();
  return 0;
}
