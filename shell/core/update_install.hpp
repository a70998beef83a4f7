#pragma once
// Installing a verified update on a desktop where the application is one folder: the
// archive (a .tar.gz of the folder's contents) is unpacked beside the folder and swapped
// in with renames, so that a failure at any step leaves the running version in place.
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace kvor::shell {

/// The file an application folder carries (beside the executable) to say that it may be
/// replaced by an update; the archive of a release carries it too.
inline constexpr std::string_view kAppFolderMarker = ".kvor-app-folder";

/// Unpacks a gzip-compressed tar archive into `dest` (which must exist and be empty).
/// Regular files, folders and symbolic links are taken; an entry that would land outside
/// `dest` (an absolute name, a `..` step, a path through a link, a link pointing out) or of
/// any other kind refuses the whole archive. The error text, or empty on success.
std::string unpack_tar_gz(std::span<const unsigned char> archive, const std::filesystem::path& dest);

/// Exchanges two folders atomically, where the system can: false when it cannot.
using FolderExchange = std::function<bool(const std::filesystem::path&, const std::filesystem::path&)>;

/// Replaces the folder `app_dir` with the archive's contents: one atomic exchange through
/// `exchange` where it succeeds, two renames otherwise. Only call it with an archive whose
/// signature has been verified. The error text, or empty on success; on error `app_dir` is
/// unchanged.
std::string install_folder(std::span<const unsigned char> archive, const std::filesystem::path& app_dir,
                           const FolderExchange& exchange = {});

}  // namespace kvor::shell
