#pragma once
// The user's profile photo: uploaded as a form, recognised by its first bytes, stored under
// the data folder by a random name and served only as the image type it was found to be.
#include <optional>
#include <string_view>

#include "app/context.hpp"

namespace kvor::modules::profile {

/// The largest photo accepted, in bytes.
inline constexpr std::size_t kMaxPhotoBytes = 2 * 1024 * 1024;

/// The image type of a file by its content: "image/png", "image/jpeg", "image/gif" or
/// "image/webp"; nullopt for anything else (SVG, HTML, text), whatever its name or the type
/// the browser claimed.
std::optional<std::string_view> sniff_image(std::string_view bytes);

void register_avatar_routes(http::Router& router, app::ServerContext& ctx);

}  // namespace kvor::modules::profile
