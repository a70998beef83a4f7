#pragma once
// Sidebar folders of an enterprise's environments, each user's favourite environments and
// each user's sidebar style (order and open state of the tree). Folders nest up to
// kMaxFolderDepth levels; the tree a user reads holds only the environments that user may
// see. Any member may create a folder; a folder is edited, moved and deleted by its creator
// or by the enterprise's owners, admins and managers. An environment is moved between
// folders by its own managers or by those same enterprise roles.
#include <cstdint>
#include <string>

#include "app/context.hpp"
#include "db/database.hpp"

namespace kvor::modules::folders {

inline constexpr int kMaxFolderDepth = 5;
inline constexpr std::size_t kMaxSidebarStyleBytes = 64 * 1024;

void register_routes(http::Router& router, app::ServerContext& ctx);

/// Creates a folder (parent_id 0: at the root); used by the endpoints and the seeds.
std::int64_t create_folder(db::Connection& db, std::int64_t enterprise_id, std::int64_t creator,
                           const std::string& name, std::int64_t parent_id = 0, const std::string& emoji = "",
                           const std::string& color = "");

}  // namespace kvor::modules::folders
