/*
 * Checks the policy text produced for a local configuration, and checks origin_of on a URL with a
 * path, one without a path and one without a scheme.
 */
#include "core/csp.hpp"

#include <gtest/gtest.h>

namespace kvor::shell {
namespace {

TEST(Csp, AllowsOnlyTheConfiguredPeers) {
  auto policy =
      content_security_policy({"http://127.0.0.1:8787/api", "http://127.0.0.1:8788/api", "127.0.0.1", 8787, false});
  EXPECT_NE(policy.find("script-src 'self';"), std::string::npos);
  // Order matters here: the API origin, then payments, then the push socket, whose scheme is ws
  // because push_tls is false.
  EXPECT_NE(policy.find("connect-src 'self' http://127.0.0.1:8787 http://127.0.0.1:8788 ws://127.0.0.1:8787;"),
            std::string::npos)
      << policy;
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
}

TEST(Csp, OriginOf) {
  EXPECT_EQ(origin_of("https://api.example.com/v1?x=1"), "https://api.example.com");
  EXPECT_EQ(origin_of("http://127.0.0.1:8788"), "http://127.0.0.1:8788");
  EXPECT_EQ(origin_of("no-scheme"), "");
}

}  // namespace
}  // namespace kvor::shell
