#pragma once
// The user's profile photo: uploaded as a form, recognised by its first bytes, stored under
// the data folder by a random name and served only as the image type it was found to be.
#include <optional>
#include <string>
#include <string_view>

#include "app/context.hpp"

namespace kvor::modules::profile {

/// The largest photo accepted, in bytes.
inline constexpr std::size_t kMaxPhotoBytes = 2 * 1024 * 1024;

/// The image type of a file by its content: "image/png", "image/jpeg", "image/gif" or
/// "image/webp"; nullopt for anything else (SVG, HTML, text), whatever its name or the type
/// the browser claimed.
std::optional<std::string_view> sniff_image(std::string_view bytes);

/// Writes an already checked image under the data folder by a random name and returns the
/// address it is served at. Slow file work: call it from a worker, never an I/O thread.
std::string store_photo(const app::ServerContext& ctx, std::string_view data);

/// Removes the file behind an address store_photo returned; anything else is left alone.
void remove_stored_photo(const app::ServerContext& ctx, const std::optional<std::string>& address);

void register_avatar_routes(http::Router& router, app::ServerContext& ctx);

}  // namespace kvor::modules::profile
