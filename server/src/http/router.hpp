#pragma once
// Maps a method and a path pattern ("/api/environments/:uuid/cards") to a handler.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/multipart_spool.hpp"
#include "http/types.hpp"

namespace kvor::http {

/// What a handler sees of one request.
struct Context {
  const Request& request;
  std::map<std::string, std::string, std::less<>> params;  // from ":name" segments, decoded
  std::string path;                                        // raw path without the query
  std::string query;                                       // raw query string, without "?"
  std::string socket_id;                                   // see sender_socket()
  std::string peer;                                        // the connection's remote address
  /// An upload route's multipart body, read to disk as it arrived (the request's body is then
  /// empty); null otherwise. Its files that no handler keeps are removed with it.
  std::shared_ptr<MultipartSpool> form;

  /// A path parameter by name; empty when absent.
  [[nodiscard]] std::string_view param(std::string_view name) const;
  /// The caller's own push connection (the X-Socket-ID header, checked to be a socket id;
  /// empty when absent or malformed). Handlers pass it to broadcast() for events the
  /// sending window must not receive twice.
  [[nodiscard]] std::string_view sender_socket() const { return socket_id; }
};

/// An answer computed later, off the I/O threads: the pipeline runs work on the worker pool
/// with the same Context (kept alive until it returns) and treats what it throws like a
/// handler's own errors. A full pool answers 503 without running it.
struct Deferred {
  std::function<Response(Context&)> work;
};
using Reply = std::variant<Response, Deferred>;
using Handler = std::function<Reply(Context&)>;

class Router {
 public:
  void add(Verb verb, std::string_view pattern, Handler handler);

  struct Match {
    const Handler* handler = nullptr;
    std::map<std::string, std::string, std::less<>> params;
  };
  enum class Miss { not_found, method_not_allowed };

  /// The handler for a raw (still percent-encoded) path, or why there is none.
  /// Parameters are decoded; literal segments compare as they stand.
  [[nodiscard]] std::variant<Match, Miss> match(Verb verb, std::string_view path) const;

 private:
  struct Route {
    Verb verb;
    std::vector<std::string> segments;  // ":name" marks a parameter
    Handler handler;
  };
  std::vector<Route> routes_;
};

/// Splits "/a/b/" into {"a", "b"}; empty segments are dropped.
std::vector<std::string_view> split_path(std::string_view path);

/// Percent-decodes a path or query component; nullopt on a malformed escape or a NUL byte.
std::optional<std::string> percent_decode(std::string_view text, bool plus_is_space = false);

}  // namespace kvor::http
