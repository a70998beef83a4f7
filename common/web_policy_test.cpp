/*
 * Tests the page policy by cutting single directives out of its text. The configured peers appear
 * in connect-src in call order, outside scripts add only the tag manager and analytics hosts, and
 * a peer with spaces or semicolons is dropped. The page headers carry the same policy, and the
 * origin helpers format hosts as expected.
 */
#include "common/web_policy.hpp"

#include <gtest/gtest.h>

namespace kvor::web {
namespace {

// Returns the text from the directive's name up to, but not including, the next ';', or "" when
// the name is absent.
std::string directive(const std::string& policy, std::string_view name) {
  auto start = policy.find(std::string{name} + " ");
  if (start == std::string::npos) return {};
  auto end = policy.find(';', start);
  return policy.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

TEST(WebPolicy, AllowsOnlyTheGivenPeers) {
  auto policy =
      content_security_policy({"http://127.0.0.1:8787", "http://127.0.0.1:8788", "ws://127.0.0.1:8787", false});
  EXPECT_EQ(directive(policy, "script-src"), "script-src 'self'");
  // The peers follow add_source's call order, with the desktop responder after them.
  EXPECT_EQ(directive(policy, "connect-src"),
            "connect-src 'self' http://127.0.0.1:8787 http://127.0.0.1:8788 ws://127.0.0.1:8787 "
            "http://127.0.0.1:49200");
  EXPECT_EQ(directive(policy, "object-src"), "object-src 'none'");
  EXPECT_EQ(directive(policy, "base-uri"), "base-uri 'none'");
  EXPECT_EQ(directive(policy, "frame-ancestors"), "frame-ancestors 'none'");
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  EXPECT_EQ(directive(policy, "script-src").find("unsafe-inline"), std::string::npos);
}

TEST(WebPolicy, OutsideScriptsAddOnlyTheTagManagerAndItsAnalytics) {
  // The empty payments origin is dropped, since plain_source refuses an empty source.
  auto policy = content_security_policy({"https://api.kvor.app", "", "wss://push.kvor.app:443", true});
  EXPECT_EQ(directive(policy, "script-src"), "script-src 'self' https://www.googletagmanager.com");
  EXPECT_NE(directive(policy, "connect-src").find("https://*.google-analytics.com"), std::string::npos);
  // Position 0 means connect-src starts with exactly these sources, in this order.
  EXPECT_EQ(directive(policy, "connect-src").find("connect-src 'self' https://api.kvor.app wss://push.kvor.app:443"),
            0u);
}

TEST(WebPolicy, APeerThatWouldAddADirectiveIsLeftOut) {
  // Both peers fail plain_source and push is empty, so only the built-in responder is left.
  auto policy = content_security_policy({"http://a.test; script-src *", "http://b.test 'unsafe-inline'", "", false});
  EXPECT_EQ(directive(policy, "connect-src"), "connect-src 'self' http://127.0.0.1:49200");
  EXPECT_EQ(directive(policy, "script-src"), "script-src 'self'");
}

TEST(WebPolicy, PageHeadersCarryThePolicyAndRefuseFraming) {
  Peers peers{"http://127.0.0.1:8787", "http://127.0.0.1:8788", "ws://127.0.0.1:8787", false};
  auto headers = page_headers(peers);
  auto value = [&](std::string_view name) {
    for (const auto& header : headers)
      if (header.name == name) return header.value;
    // A missing header then fails the comparison with a readable value.
    return std::string{"(missing)"};
  };
  EXPECT_EQ(value("Content-Security-Policy"), content_security_policy(peers));
  EXPECT_EQ(value("X-Frame-Options"), "DENY");
  EXPECT_EQ(value("Referrer-Policy"), "no-referrer");
  EXPECT_EQ(value("X-Content-Type-Options"), "nosniff");
}

TEST(WebPolicy, Origins) {
  struct Case {
    std::string got, want;
  };
  for (const auto& [got, want] : std::initializer_list<Case>{
           {origin_of("https://api.example.com/v1?x=1"), "https://api.example.com"},
           {origin_of("http://127.0.0.1:8788"), "http://127.0.0.1:8788"},
           {origin_of("no-scheme"), ""},
           {socket_origin("127.0.0.1", 8787, false), "ws://127.0.0.1:8787"},
           {socket_origin("push.kvor.app", 443, true), "wss://push.kvor.app:443"},
           {socket_origin("::1", 9000, false), "ws://[::1]:9000"},
           {http_origin("0.0.0.0", 8788), "http://*:8788"},
           {http_origin("::", 8788), "http://*:8788"},
       })
    EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace kvor::web
