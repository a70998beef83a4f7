#pragma once
// Small factories for tests: a user with a session token, an enterprise with its owner,
// a membership, an invitation; and reading the development outbox.
#include <string>

#include "testing/test_server.hpp"

namespace kvor::testing {

struct TestUser {
  std::int64_t id = 0;
  std::string email;
  std::string password;
  std::string token;
  [[nodiscard]] std::map<std::string, std::string> auth() const { return {{"Authorization", "Bearer " + token}}; }
};

TestUser make_user(TestServer& server, const std::string& name, bool verified = true, bool staff = false);

struct TestEnterprise {
  std::int64_t id = 0;
  std::string uuid;
};
TestEnterprise make_enterprise(TestServer& server, const TestUser& owner, const std::string& name = "Acme");
void add_member(TestServer& server, const TestEnterprise& enterprise, const TestUser& user, const std::string& role);
std::string make_invitation(TestServer& server, const TestEnterprise& enterprise, const std::string& email,
                            const std::string& role = "member");

/// The newest outbox entry for an e-mail and purpose: {code, link}.
std::pair<std::string, std::string> last_mail(TestServer& server, const std::string& email, const std::string& purpose);

Reply send(TestServer& server, http::Verb verb, const std::string& target, const http::Json& body,
           const std::map<std::string, std::string>& headers = {});

}  // namespace kvor::testing
