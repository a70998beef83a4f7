#include "modules/profile/avatar.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "auth/accounts.hpp"
#include "auth/sessions.hpp"
#include "crypto/crypto.hpp"
#include "http/input.hpp"
#include "modules/chat/multipart.hpp"

namespace kvor::modules::profile {

namespace auth = kvor::auth;
namespace fs = std::filesystem;

using http::Context;
using http::Json;
using http::Status;
using http::Verb;

namespace {

constexpr std::string_view kPhotoPrefix = "/api/users/photos/";

fs::path photos_dir(const app::ServerContext& ctx) {
  return ctx.options.data_dir / "avatars";
}

/// The stored file name behind a photo address of this server; nullopt for anything else.
std::optional<std::string> stored_name(std::string_view path) {
  if (path.substr(0, kPhotoPrefix.size()) != kPhotoPrefix) return std::nullopt;
  std::string name{path.substr(kPhotoPrefix.size())};
  if (!crypto::is_uuid(name)) return std::nullopt;
  return name;
}

/// The caller, who may change only their own photo.
auth::CurrentUser require_self(app::ServerContext& ctx, const Context& c) {
  const auto user = auth::require_user(ctx, c);
  if (c.param("id") != std::to_string(user.id)) http::fail(Status::forbidden, "Acesso negado.");
  return user;
}

[[noreturn]] void refuse_photo(const std::string& message) {
  http::fail_validation(Json{{"profile_picture", {message}}}, message);
}

Json updated_user(app::ServerContext& ctx, std::int64_t user_id) {
  return ctx.db.read([&](db::Connection& db) { return auth::user_json(*auth::find_user(db, user_id)); });
}

}  // namespace

std::optional<std::string_view> sniff_image(std::string_view bytes) {
  auto starts = [&](std::string_view magic, std::size_t at = 0) {
    return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
  };
  if (starts(std::string_view{"\x89PNG\r\n\x1a\n", 8})) return "image/png";
  if (starts(std::string_view{"\xFF\xD8\xFF", 3})) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
  return std::nullopt;
}

std::string store_photo(const app::ServerContext& ctx, std::string_view data) {
  const auto name = crypto::uuid_v4();
  std::error_code ec;
  fs::create_directories(photos_dir(ctx), ec);
  const auto partial = photos_dir(ctx) / (name + ".part");
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) {
      fs::remove(partial, ec);
      http::fail(Status::internal_server_error, "Não foi possível guardar a foto.");
    }
  }
  fs::rename(partial, photos_dir(ctx) / name, ec);
  if (ec) {
    fs::remove(partial, ec);
    http::fail(Status::internal_server_error, "Não foi possível guardar a foto.");
  }
  return std::string{kPhotoPrefix} + name;
}

void remove_stored_photo(const app::ServerContext& ctx, const std::optional<std::string>& address) {
  if (!address) return;
  if (auto name = stored_name(*address)) {
    std::error_code ec;
    fs::remove(photos_dir(ctx) / *name, ec);
  }
}

void register_avatar_routes(http::Router& router, app::ServerContext& ctx) {
  // One file field, "profile_picture". The file is written on a worker; the old photo's file
  // goes once the new address is stored.
  router.add(Verb::post, "/api/users/update-profile-picture/:id", [&ctx](Context& c) -> http::Reply {
    const auto user = require_self(ctx, c);
    const auto boundary = chat::boundary_of(http::header(c.request, "Content-Type"));
    if (!boundary) refuse_photo("Envie a foto como formulário (multipart/form-data).");
    auto parts = chat::parse_multipart(c.request.body(), *boundary, 8);
    if (!parts) http::fail(Status::bad_request, "Formulário inválido.");
    const chat::Part* photo = nullptr;
    for (const auto& part : *parts)
      if (part.name == "profile_picture" && part.filename) photo = &part;
    if (!photo || photo->data.empty()) refuse_photo("Escolha uma imagem.");
    if (photo->data.size() > kMaxPhotoBytes) refuse_photo("A imagem excede o limite de 2 MB.");
    if (!sniff_image(photo->data)) refuse_photo("Envie uma imagem PNG, JPG, GIF ou WebP.");
    std::string data{photo->data};
    return http::Deferred{[&ctx, user, data = std::move(data)](Context& later) {
      const auto address = store_photo(ctx, data);
      std::optional<std::string> old;
      try {
        old = ctx.db.with([&](db::Connection& db) {
          return db.transaction([&] {
            auto row = db.query_one("SELECT profile_photo_path FROM users WHERE id = ?", {user.id});
            auto previous = row ? row->optional_text("profile_photo_path") : std::nullopt;
            db.exec("UPDATE users SET profile_photo_path = ?, updated_at = ? WHERE id = ?",
                    {address, auth::utc_time(), user.id});
            return previous;
          });
        });
      } catch (...) {
        remove_stored_photo(ctx, address);
        throw;
      }
      remove_stored_photo(ctx, old);
      return http::json_response(
          later.request, Status::ok,
          Json{{"message", "Foto atualizada."}, {"profile_photo_path", address}, {"user", updated_user(ctx, user.id)}});
    }};
  });

  router.add(Verb::delete_, "/api/users/remove-profile-picture/:id", [&ctx](Context& c) {
    const auto user = require_self(ctx, c);
    const auto old = ctx.db.with([&](db::Connection& db) {
      return db.transaction([&] {
        auto row = db.query_one("SELECT profile_photo_path FROM users WHERE id = ?", {user.id});
        auto previous = row ? row->optional_text("profile_photo_path") : std::nullopt;
        db.exec("UPDATE users SET profile_photo_path = NULL, updated_at = ? WHERE id = ?", {auth::utc_time(), user.id});
        return previous;
      });
    });
    remove_stored_photo(ctx, old);
    return http::json_response(c.request, Status::ok,
                               Json{{"message", "Foto removida."}, {"user", updated_user(ctx, user.id)}});
  });

  // The address is the capability (an image tag sends no bearer token): a random uuid that
  // only the people who see the user learn. Served as the sniffed image type, never sniffed
  // again by the browser, never runnable as a page.
  router.add(Verb::get, "/api/users/photos/:name", [&ctx](Context& c) -> http::Reply {
    const std::string name{c.param("name")};
    if (!crypto::is_uuid(name)) http::fail(Status::not_found, "Foto não encontrada.");
    return http::Deferred{[&ctx, name](Context& later) {
      std::ifstream in(photos_dir(ctx) / name, std::ios::binary);
      if (!in) http::fail(Status::not_found, "Foto não encontrada.");
      std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const auto type = sniff_image(data);
      if (!type) http::fail(Status::not_found, "Foto não encontrada.");
      http::Response res{Status::ok, later.request.version()};
      res.set(http::bhttp::field::content_type, std::string{*type});
      res.set(http::bhttp::field::content_disposition, "inline");
      res.set("X-Content-Type-Options", "nosniff");
      res.set("Content-Security-Policy", "default-src 'none'; sandbox");
      // A new photo has a new address, so a stored copy never goes stale.
      res.set(http::bhttp::field::cache_control, "public, max-age=31536000, immutable");
      res.set("Cross-Origin-Resource-Policy", "cross-origin");
      res.body() = std::move(data);
      res.prepare_payload();
      return res;
    }};
  });
}

}  // namespace kvor::modules::profile
