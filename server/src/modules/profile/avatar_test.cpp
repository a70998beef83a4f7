// The profile photo over HTTP: recognised by content, capped in size, stored under a random
// name in the data folder, served as an image that never runs, and removed again.
#include <gtest/gtest.h>

#include <filesystem>

#include "modules/profile/avatar.hpp"
#include "testing/factories.hpp"

namespace kvor::testing {
namespace {

using http::Json;
using http::Verb;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "fake-png-body";
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "fake-jpeg-body";

std::string upload_path(const TestUser& user) {
  return "/api/users/update-profile-picture/" + std::to_string(user.id);
}

Reply upload(TestServer& server, const TestUser& as, const TestUser& whose, const std::string& filename,
             const std::string& type, const std::string& data, const std::string& field = "profile_picture") {
  std::string body = "--B0undary\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + filename +
                     "\"\r\nContent-Type: " + type + "\r\n\r\n" + data + "\r\n--B0undary--\r\n";
  auto headers = as.auth();
  headers["Content-Type"] = "multipart/form-data; boundary=B0undary";
  return request(server.port(), Verb::post, upload_path(whose), body, headers);
}

std::size_t stored_files(TestServer& server) {
  const auto dir = server.context().options.data_dir / "avatars";
  if (!std::filesystem::exists(dir)) return 0;
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

Json photo_of(TestServer& server, const TestUser& user) {
  return server.get("/api/auth/me", user.auth()).json()["profile_photo_path"];
}

TEST(Avatar, ImagesAreRecognisedByTheirFirstBytes) {
  using modules::profile::sniff_image;
  const std::pair<std::string, const char*> cases[] = {
      {kPng, "image/png"},
      {kJpeg, "image/jpeg"},
      {"GIF89a....", "image/gif"},
      {"GIF87a....", "image/gif"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), nullptr},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\" onload=\"alert(1)\"/>", nullptr},
      {"<!doctype html><script>alert(1)</script>", nullptr},
      {std::string("\x89PNG", 4), nullptr},
      {"", nullptr},
  };
  for (const auto& [bytes, type] : cases) {
    const auto found = sniff_image(bytes);
    if (type)
      EXPECT_EQ(std::string{found.value_or("none")}, type) << bytes;
    else
      EXPECT_FALSE(found.has_value()) << bytes;
  }
}

TEST(Avatar, RequiresAuthenticationAndOnlyTheUserChangesTheirPhoto) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto bia = make_user(server, "bia");
  EXPECT_EQ(upload(server, TestUser{}, ana, "a.png", "image/png", kPng).status, 401u);
  EXPECT_EQ(upload(server, bia, ana, "a.png", "image/png", kPng).status, 403u);
  EXPECT_EQ(request(server.port(), Verb::delete_, "/api/users/remove-profile-picture/" + std::to_string(ana.id), {},
                    bia.auth())
                .status,
            403u);
  EXPECT_TRUE(photo_of(server, ana).is_null());
  EXPECT_EQ(stored_files(server), 0u);
}

TEST(Avatar, APhotoIsStoredServedAsAnImageReplacedAndRemoved) {
  TestServer server;
  auto ana = make_user(server, "ana");
  auto first = upload(server, ana, ana, "me.png", "image/png", kPng);
  ASSERT_EQ(first.status, 200u) << first.body;
  const auto address = first.json()["profile_photo_path"].get<std::string>();
  EXPECT_EQ(first.json()["user"]["profile_photo_path"], address);
  EXPECT_EQ(photo_of(server, ana), address);
  ASSERT_EQ(address.rfind("/api/users/photos/", 0), 0u);
  EXPECT_EQ(address.find("me.png"), std::string::npos);  // a random name, never the sent one

  // The image tag sends no token: the random address is enough, and it never runs.
  auto served = server.get(address);
  ASSERT_EQ(served.status, 200u);
  EXPECT_EQ(served.body, kPng);
  EXPECT_EQ(served.header("content-type"), "image/png");
  EXPECT_EQ(served.header("x-content-type-options"), "nosniff");
  EXPECT_NE(served.header("content-security-policy").find("sandbox"), std::string::npos);

  // A JPEG sent under a misleading type and name is stored as the JPEG it is; the old file goes.
  auto second = upload(server, ana, ana, "me.gif", "image/gif", kJpeg);
  ASSERT_EQ(second.status, 200u) << second.body;
  const auto next = second.json()["profile_photo_path"].get<std::string>();
  EXPECT_NE(next, address);
  EXPECT_EQ(server.get(address).status, 404u);
  EXPECT_EQ(server.get(next).header("content-type"), "image/jpeg");
  EXPECT_EQ(stored_files(server), 1u);

  auto removed = request(server.port(), Verb::delete_, "/api/users/remove-profile-picture/" + std::to_string(ana.id),
                         {}, ana.auth());
  ASSERT_EQ(removed.status, 200u) << removed.body;
  EXPECT_TRUE(photo_of(server, ana).is_null());
  EXPECT_EQ(server.get(next).status, 404u);
  EXPECT_EQ(stored_files(server), 0u);
}

TEST(Avatar, NonImagesOversizeFilesAndBadFormsAreRefusedAndNothingIsStored) {
  TestServer server;
  auto ana = make_user(server, "ana");
  ASSERT_EQ(upload(server, ana, ana, "me.png", "image/png", kPng).status, 200u);
  const auto kept = photo_of(server, ana);
  const std::string oversize = kPng + std::string(modules::profile::kMaxPhotoBytes, 'x');
  struct Case {
    const char* what;
    std::string filename, type, data, field;
    unsigned status;
  };
  const Case cases[] = {
      {"svg", "x.svg", "image/svg+xml", "<svg onload=\"alert(1)\"/>", "profile_picture", 422},
      {"html named png", "x.png", "image/png", "<html><script>alert(1)</script></html>", "profile_picture", 422},
      {"empty", "x.png", "image/png", "", "profile_picture", 422},
      {"oversize", "big.png", "image/png", oversize, "profile_picture", 422},
      {"other field", "x.png", "image/png", kPng, "photo", 422},
  };
  for (const auto& c : cases) {
    auto reply = upload(server, ana, ana, c.filename, c.type, c.data, c.field);
    EXPECT_EQ(reply.status, c.status) << c.what << ": " << reply.body.substr(0, 200);
    if (reply.status == 422) {
      EXPECT_TRUE(reply.json()["errors"].contains("profile_picture")) << c.what;
    }
  }
  // Not a form at all.
  auto json = send(server, Verb::post, upload_path(ana), Json{{"profile_picture", "x"}}, ana.auth());
  EXPECT_EQ(json.status, 422u);
  EXPECT_EQ(photo_of(server, ana), kept);
  EXPECT_EQ(stored_files(server), 1u);
  // Only uuids name photos; nothing else in the data folder is reachable.
  for (const auto* path : {"/api/users/photos/..%2Fkvor.db", "/api/users/photos/kvor.db",
                           "/api/users/photos/00000000-0000-4000-8000-000000000000"})
    EXPECT_EQ(server.get(path).status, 404u) << path;
}

}  // namespace
}  // namespace kvor::testing
