#include "testing/test_server.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <random>

namespace kvor::testing {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace asio = boost::asio;

TempDir::TempDir() {
  std::random_device random;
  // Two random values are joined to make a folder name that is unlikely to clash between parallel
  // test runs.
  path_ = fs::temp_directory_path() / ("kvor-test-" + std::to_string(random()) + std::to_string(random()));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  fs::remove_all(path_, ignored);
}

namespace {
Reply read_reply(beast::tcp_stream& stream, bool head) {
  beast::flat_buffer buffer;
  http::bhttp::response_parser<http::bhttp::string_body> parser;
  // The body limit is raised to 64 MiB so that large responses parse in full.
  parser.body_limit(64 * 1024 * 1024);
  // A HEAD response carries a length header but no body. skip stops the parser from waiting for
  // that body.
  parser.skip(head);
  http::bhttp::read(stream, buffer, parser);
  auto res = parser.release();
  Reply reply;
  reply.status = res.result_int();
  for (const auto& field : res) {
    std::string name{field.name_string()};
    // Names are lower-cased, so Reply::header matches only lower-case names.
    for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    reply.headers[name] = std::string{field.value()};
  }
  reply.body = std::move(res.body());
  beast::error_code ignored;
  // Shutdown errors are ignored because no connection is ever reused.
  stream.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  return reply;
}
}  // namespace

Reply raw_request(unsigned short port, const std::string& bytes) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // The bytes go out as given, with no Host or length header added.
  asio::write(stream, asio::buffer(bytes));
  return read_reply(stream, false);
}

Reply request(unsigned short port, http::Verb verb, const std::string& target, const std::string& body,
              const std::map<std::string, std::string>& headers) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // 11 is HTTP/1.1.
  http::Request req{verb, target, 11};
  req.set(http::bhttp::field::host, "127.0.0.1");
  for (const auto& [name, value] : headers) req.set(name, value);
  if (!body.empty()) {
    // JSON is the default content type only when the caller did not set one.
    if (req[http::bhttp::field::content_type].empty()) req.set(http::bhttp::field::content_type, "application/json");
    req.body() = body;
  }
  // Sets Content-Length from the body, which is 0 when no body was given.
  req.prepare_payload();
  http::bhttp::write(stream, req);
  return read_reply(stream, verb == http::Verb::head);
}

TestServer::TestServer(app::Options options) {
  // Port 0 lets the OS choose a free port, so parallel tests don't collide.
  options.port = 0;
  options.payments_port = 0;
  options.threads = 2;
  options.password_cost = crypto::PasswordCost::cheapest();
  options.data_dir = dir_.path() / "data";
  // The log sink discards every line.
  app_ = std::make_unique<app::ServerApp>(std::move(options), [](const std::string&) {});
  app_->start();
}

TestServer::~TestServer() {
  // stop followed by wait makes sure the server threads are finished before the temporary folder
  // is deleted.
  app_->stop();
  app_->wait();
}

Reply TestServer::post(const std::string& target, const http::Json& body,
                       const std::map<std::string, std::string>& headers) {
  // post always dumps the body, so a null Json sends the text "null".
  return request(port(), http::Verb::post, target, body.dump(), headers);
}

}  // namespace kvor::testing
