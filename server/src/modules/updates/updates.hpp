#pragma once
// The desktop update service. Releases are published with `kvor-server release add`; their
// archives live in <data dir>/releases/ and their minisign signatures in the database.
//   GET /api/desktop/updates/:platform/:version   204 when nothing newer, else the manifest
//   GET /api/desktop/releases/:file        the archive bytes
//   GET /api/releases/latest                       the newest release and its `is_critical`
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"

namespace kvor::modules::updates {

void register_routes(http::Router& router, app::ServerContext& ctx);

/// -1, 0 or 1 as semantic version `a` is older, equal or newer than `b`; nullopt when
/// either is not MAJOR.MINOR.PATCH[-pre][+build].
std::optional<int> compare_versions(std::string_view a, std::string_view b);

struct NewRelease {
  std::string version;
  std::string target = "linux";
  std::string arch = "x86_64";
  std::filesystem::path archive;    // a .tar.gz
  std::filesystem::path signature;  // its .minisig, made by `minisign -S`
  std::string notes;
  bool critical = false;
};

/// Copies the archive into the data folder and records the release; the error text, or
/// empty on success.
std::string publish(db::Connection& db, const std::filesystem::path& data_dir, const NewRelease& release);

/// `kvor-server release add --data-dir D --version V --archive A.tar.gz --signature A.minisig
/// [--target linux] [--arch x86_64] [--notes TEXT] [--critical]`; the process exit code.
int release_command(const std::vector<std::string>& args);

}  // namespace kvor::modules::updates
