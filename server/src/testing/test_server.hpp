#pragma once
// Test helpers: a real server on free ports with a temporary data folder, and a small
// synchronous HTTP client to talk to it.
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/server_app.hpp"
#include "http/types.hpp"

namespace kvor::testing {

/// A temporary folder removed at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Reply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  [[nodiscard]] http::Json json() const { return http::Json::parse(body); }
  [[nodiscard]] std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string{} : it->second;
  }
};

/// One HTTP/1.1 request to 127.0.0.1:port.
Reply request(unsigned short port, http::Verb verb, const std::string& target, const std::string& body = {},
              const std::map<std::string, std::string>& headers = {});

/// Writes the bytes as they are (a request the helper above could not build, such as a
/// header announcing a body that never comes) and reads one response.
Reply raw_request(unsigned short port, const std::string& bytes);

/// A running stand-in server on ephemeral ports.
class TestServer {
 public:
  explicit TestServer(app::Options options = {});
  ~TestServer();

  [[nodiscard]] unsigned short port() const { return app_->port(); }
  [[nodiscard]] unsigned short payments_port() const { return app_->payments_port(); }
  [[nodiscard]] db::Database& db() { return app_->database(); }
  [[nodiscard]] push::Hub& push() { return app_->push(); }
  [[nodiscard]] app::ServerContext& context() { return app_->context(); }
  [[nodiscard]] const std::filesystem::path& data_dir() const { return dir_.path(); }

  Reply get(const std::string& target, const std::map<std::string, std::string>& headers = {}) {
    return request(port(), http::Verb::get, target, {}, headers);
  }
  Reply post(const std::string& target, const http::Json& body, const std::map<std::string, std::string>& headers = {});

 private:
  TempDir dir_;
  std::unique_ptr<app::ServerApp> app_;
};

}  // namespace kvor::testing
