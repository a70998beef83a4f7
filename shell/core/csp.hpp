#pragma once
#include <string>
#include <string_view>

namespace kvor::shell {

struct CspSources {
  std::string_view api_url;
  std::string_view payments_api_url;
  std::string_view push_host;
  int push_port;
  bool push_tls;
};

/// The Content-Security-Policy the embedded page is served with: scripts only from the
/// app itself, connections only to the configured API, payments and push addresses.
std::string content_security_policy(const CspSources& sources);

/// "scheme://host[:port]" of a URL, or "" when it has none.
std::string origin_of(std::string_view url);

}  // namespace kvor::shell
