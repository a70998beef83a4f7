#pragma once
// What the in-process server benchmarks share: a keep-alive loopback HTTP client, a sample
// of timings with its percentiles, and a stopwatch.
#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "http/types.hpp"

namespace kvor::bench {

using Json = nlohmann::json;

/// One keep-alive connection to 127.0.0.1; answers of 300 and up throw with their body.
class HttpClient {
 public:
  // io_ is never run: every operation on stream_ is synchronous, and a connect that fails throws.
  explicit HttpClient(unsigned short port) : stream_(io_) {
    stream_.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    stream_.socket().set_option(boost::asio::ip::tcp::no_delay(true));
  }

  Json call(boost::beast::http::verb verb, const std::string& target, const std::string& token = {},
            const Json& body = nullptr) {
    namespace http = boost::beast::http;
    // The 11 means HTTP/1.1, which keeps the connection open for the next call by default.
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1");
    // An empty token sends no Authorization header at all.
    if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
    // The default null body means no body and no content type are sent.
    if (!body.is_null()) {
      req.set(http::field::content_type, "application/json");
      req.body() = body.dump();
    }
    // prepare_payload sets Content-Length from the body, which the server needs to find the end of
    // the request on a kept-alive connection.
    req.prepare_payload();
    http::write(stream_, req);
    http::response<http::string_body> res;
    // buffer_ is a member, so any bytes read beyond this response stay available to the next read.
    http::read(stream_, buffer_, res);
    // The status is checked before parsing, so an error body appears in the message even when it
    // is not JSON.
    if (res.result_int() >= 300)
      throw std::runtime_error(target + " answered " + std::to_string(res.result_int()) + ": " + res.body());
    // This is set only on success, so after a throw it still holds the previous answer's size.
    bytes = res.body().size();
    // A body that is not JSON, including an empty one, makes the parse throw.
    return Json::parse(res.body());
  }
  Json get(const std::string& target, const std::string& token) {
    return call(boost::beast::http::verb::get, target, token);
  }
  Json post(const std::string& target, const Json& body, const std::string& token = {}) {
    return call(boost::beast::http::verb::post, target, token, body);
  }

  /// Size of the last answer's body.
  std::size_t bytes = 0;

 private:
  boost::asio::io_context io_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
};

/// Timings in milliseconds.
struct Stats {
  std::vector<double> ms;
  // This sorts ms in place and takes index floor(q × n), capped at n − 1. With 50 samples, q = 0.5
  // gives index 25, and q = 0.99 gives 49, the maximum.
  [[nodiscard]] double at(double q) {
    std::sort(ms.begin(), ms.end());
    return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
  }
  // Each of the three lookups sorts again; after the first sort the order no longer changes.
  [[nodiscard]] std::string line() {
    char text[128];
    std::snprintf(text, sizeof text, "p50 %.2f ms, p99 %.2f ms, max %.2f ms (%zu runs)", at(0.5), at(0.99), at(1.0),
                  ms.size());
    return text;
  }
};

/// Milliseconds fn takes.
template <typename Fn>
double timed(Fn&& fn) {
  // steady_clock is monotonic, so a change to the wall clock during a call cannot distort a
  // sample.
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kvor::bench
