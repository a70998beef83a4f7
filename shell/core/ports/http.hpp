#pragma once
// The updater's HTTP transport: blocking GETs on the worker, cancellable from any thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvor::shell {

using Headers = std::vector<std::pair<std::string, std::string>>;

/// One HTTP GET: the status (0 when no answer came) and body, or the transport's error.
struct HttpReply {
  int status = 0;
  std::string body;
  std::string error;
};

/// Where a blocking GET delivers its answer: `started` once with the announced length (0
/// when unknown), then `chunk` for every piece of the body. Either may answer false to stop
/// the transfer.
struct HttpSink {
  std::function<bool(std::uint64_t content_length)> started;
  std::function<bool(std::string_view chunk)> chunk;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  /// One blocking GET, called on the worker, never on the main thread. The status (0 when
  /// no answer came) and the transport's error; the body went to `sink`.
  virtual HttpReply fetch(const std::string& url, const Headers& headers, const HttpSink& sink) = 0;
  /// Ends every transfer in flight soon (their fetch returns an error). Any thread.
  virtual void cancel_all() = 0;
};

}  // namespace kvor::shell
