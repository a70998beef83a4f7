/*
 * Unpacks a gzip tar update into a staging folder and swaps it in for the application folder.
 * gunzip inflates the whole archive in memory under a size cap. unpack_tar_gz walks its 512-byte
 * headers and folds GNU long names and pax paths into the next entry. It refuses paths and links
 * that leave the destination or pass through links, and at the end it resolves each symbolic link
 * for real. install_folder stages beside app_dir, then swaps the folders through the port's
 * exchange or through two renames.
 */
#include "core/update_install.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace kvor::shell {

namespace fs = std::filesystem;

namespace {

// Tar headers and entry bodies are laid out in 512-byte blocks.
constexpr std::size_t kBlock = 512;
constexpr std::size_t kMaxUnpacked = std::size_t{2} << 30;  // 2 GiB: a bound against gzip bombs

// 16 + MAX_WBITS tells zlib to expect a gzip wrapper. The whole output is built in memory; a
// failed init, corrupt data or a stream that never reaches its end yields nullopt.
std::optional<std::string> gunzip(std::span<const unsigned char> in) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return std::nullopt;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  std::string out;
  char buffer[64 * 1024];
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    out.append(buffer, sizeof buffer - z.avail_out);
    if (out.size() > kMaxUnpacked) break;
    // Input used up while output room remains means the gzip data ended early; this breaks out
    // with status still Z_OK, so nullopt follows.
    if (status == Z_OK && z.avail_in == 0 && z.avail_out != 0) break;  // truncated
  }
  inflateEnd(&z);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

// Skips leading NULs and spaces and stops at the first one after a digit; any other non-octal
// character fails. For example, 0000644 followed by a NUL reads as 420, and a blank field reads as
// 0.
std::optional<std::uint64_t> octal(std::string_view field) {
  std::uint64_t n = 0;
  bool any = false;
  for (char c : field) {
    if (c == '\0' || c == ' ') {
      if (any) break;
      continue;
    }
    if (c < '0' || c > '7') return std::nullopt;
    n = n * 8 + static_cast<std::uint64_t>(c - '0');
    any = true;
  }
  return n;
}

std::string c_string(std::string_view field) {
  return std::string{field.substr(0, field.find('\0'))};
}

// A relative path inside the archive, lexically normalised; nullopt when it is absolute or
// steps out with "..".
std::optional<fs::path> inside(const std::string& name) {
  // For example, ./a//b becomes a/b; a/../b is refused even though it would stay inside, and .
  // gives an empty path that the caller skips.
  if (name.empty() || name.front() == '/') return std::nullopt;
  fs::path out;
  for (const auto& part : fs::path(name)) {
    if (part == "..") return std::nullopt;
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  return out;
}

// True when a link placed at `at` (relative) with `target` lands inside, read lexically.
bool link_stays_inside(const fs::path& at, const std::string& target) {
  // Replays the target from the link's folder. At bin/x with ../lib/y, bin is popped and lib and y
  // are pushed, which is accepted; ../../y pops past the top and fails.
  if (target.empty() || target.front() == '/') return false;
  std::vector<fs::path> parts;
  for (const auto& p : at.parent_path()) parts.push_back(p);
  for (const auto& part : fs::path(target)) {
    if (part == "..") {
      if (parts.empty()) return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
  return true;
}

// True when a folder on the way to `relative` under `root` is a link: nothing is written through links.
bool passes_through_link(const fs::path& root, const fs::path& relative) {
  fs::path at = root;
  for (const auto& part : relative.parent_path()) {
    at /= part;
    std::error_code ec;
    // symlink_status does not follow the link, and a folder that does not exist yet is not a link,
    // so missing components pass.
    if (fs::is_symlink(fs::symlink_status(at, ec))) return true;
  }
  return false;
}

std::string write_file(const fs::path& file, std::string_view bytes, unsigned mode) {
  // O_EXCL refuses a file that is already there, and O_NOFOLLOW refuses a link in its place. The
  // mask drops set-id, sticky and group or other write bits, so 04777 becomes 0755.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0755);
  if (fd < 0) return "cannot create " + file.string() + ": " + std::strerror(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return "cannot write " + file.string();
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) return "cannot write " + file.string();
  return {};
}

}  // namespace

std::string unpack_tar_gz(std::span<const unsigned char> archive, const fs::path& dest) {
  auto tar = gunzip(archive);
  if (!tar) return "the update archive is not a readable gzip file";
  const std::string_view data = *tar;
  std::string long_name, long_link;
  std::vector<std::pair<fs::path, std::string>> links;
  std::size_t at = 0;
  for (;;) {
    if (at + kBlock > data.size()) return "the update archive is truncated";
    const std::string_view header = data.substr(at, kBlock);
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) break;  // end of archive
    unsigned checksum = 0;
    // The checksum is the byte sum of the header with its own eight-byte field counted as spaces,
    // compared with the octal value stored there.
    for (std::size_t i = 0; i < kBlock; ++i)
      checksum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
    if (octal(header.substr(148, 8)) != checksum) return "the update archive has a damaged header";
    const auto size = octal(header.substr(124, 12));
    const auto mode = octal(header.substr(100, 8));
    if (!size || !mode) return "the update archive has a damaged header";
    const std::size_t body = at + kBlock;
    // Bodies are padded to whole blocks: size 1 takes 512 bytes, 513 takes 1024, and 0 takes none.
    const std::size_t padded = (*size + kBlock - 1) / kBlock * kBlock;
    if (body + *size > data.size()) return "the update archive is truncated";
    const std::string_view content = data.substr(body, *size);
    at = body + padded;

    const char type = header[156];
    // These names, like those from pax records, apply only to the next real entry and are cleared
    // once it is read.
    if (type == 'L') {  // GNU long name of the next entry
      long_name = c_string(content);
      continue;
    }
    if (type == 'K') {
      long_link = c_string(content);
      continue;
    }
    if (type == 'x' || type == 'g') {  // pax headers: the path and link path are what matter
      std::string_view records = content;
      while (!records.empty()) {
        const auto space = records.find(' ');
        std::size_t length = 0;
        if (space == std::string_view::npos ||
            std::from_chars(records.data(), records.data() + space, length).ec != std::errc{} ||
            length > records.size() || length <= space + 1)
          return "the update archive has a damaged extended header";
        // A record reads LEN key=value plus a newline, with LEN counting the whole record. For 12
        // path=a/b and its newline, the space is at 2 and the record is the 8 characters path=a/b,
        // with the newline cut off.
        std::string_view record = records.substr(space + 1, length - space - 2);
        records.remove_prefix(length);
        const auto eq = record.find('=');
        if (eq == std::string_view::npos || type == 'g') continue;
        if (record.substr(0, eq) == "path") long_name = record.substr(eq + 1);
        if (record.substr(0, eq) == "linkpath") long_link = record.substr(eq + 1);
      }
      continue;
    }

    std::string name = !long_name.empty() ? long_name : c_string(header.substr(0, 100));
    if (long_name.empty() && header.substr(257, 5) == "ustar") {
      const std::string prefix = c_string(header.substr(345, 155));
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    const std::string link = !long_link.empty() ? long_link : c_string(header.substr(157, 100));
    long_name.clear();
    long_link.clear();

    const auto relative = inside(name);
    if (!relative) return "the update archive has an entry outside its folder: " + name;
    if (relative->empty()) continue;  // the folder itself
    // Checked before the folders are created, so no folder is made under a link the archive
    // planted.
    if (passes_through_link(dest, *relative)) return "the update archive writes through a link: " + name;
    const fs::path target = dest / *relative;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec) return "cannot create " + target.parent_path().string();

    // Types 0, NUL and 7 are written as plain files, 5 is a folder, 2 a symbolic link and 1 a hard
    // link; any other type stops the unpack.
    switch (type) {
      case '0':
      case '\0':
      case '7': {
        if (auto error = write_file(target, content, static_cast<unsigned>(*mode)); !error.empty()) return error;
        break;
      }
      case '5':
        fs::create_directory(target, ec);
        if (ec) return "cannot create " + target.string();
        break;
      case '2':
        if (!link_stays_inside(*relative, link)) return "the update archive has a link pointing outside: " + name;
        fs::create_symlink(link, target, ec);
        if (ec) return "cannot create the link " + target.string();
        links.emplace_back(*relative, link);
        break;
      case '1': {  // a hard link to an earlier entry: taken as a copy of it
        const auto source = inside(link);
        // The source must be an entry already written, a regular file reached without links;
        // copy_file then fails if the target exists.
        if (!source || source->empty() || passes_through_link(dest, *source) ||
            !fs::is_regular_file(fs::symlink_status(dest / *source, ec)))
          return "the update archive has a link pointing outside: " + name;
        fs::copy_file(dest / *source, target, ec);
        if (ec) return "cannot create " + target.string();
        break;
      }
      default:
        return "the update archive has an entry of an unsupported kind: " + name;
    }
  }

  // Links may form chains whose lexical reading differs from the real one; every link
  // must also really resolve inside the folder.
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(dest, ec);
  for (const auto& [relative, link] : links) {
    // weakly_canonical follows every link, and root must be a full prefix of the resolved path,
    // compared component by component.
    const fs::path real = fs::weakly_canonical(dest / relative, ec);
    if (ec) return "the update archive has a link that cannot be resolved: " + relative.string();
    auto [r, p] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
    if (r != root.end()) return "the update archive has a link pointing outside: " + relative.string();
  }
  return {};
}

std::string install_folder(std::span<const unsigned char> archive, const fs::path& app_dir,
                           const FolderExchange& exchange) {
  std::error_code ec;
  if (!fs::is_directory(app_dir, ec)) return "the application folder " + app_dir.string() + " does not exist";
  const fs::path parent = app_dir.parent_path();
  // The staging folder is hidden beside app_dir and named from its name and the process id:
  // apps/kvor with pid 42 stages in apps/.kvor.update-42-new.
  const std::string base = "." + app_dir.filename().string() + ".update-" + std::to_string(::getpid());
  const fs::path staging = parent / (base + "-new");
  fs::remove_all(staging, ec);
  if (!fs::create_directory(staging, ec) || ec) return "cannot create " + staging.string();

  if (auto error = unpack_tar_gz(archive, staging); !error.empty()) {
    fs::remove_all(staging, ec);
    return error;
  }
  // One atomic exchange where the system offers it; two renames otherwise.
  if (exchange && exchange(staging, app_dir)) {
    fs::remove_all(staging, ec);  // now the previous version
    return {};
  }
  const fs::path previous = parent / (base + "-old");
  fs::rename(app_dir, previous, ec);
  if (ec) {
    fs::remove_all(staging, ec);
    return "cannot move the running version aside: " + ec.message();
  }
  // Between these two renames app_dir does not exist; if the second rename fails, the previous
  // version is renamed back.
  fs::rename(staging, app_dir, ec);
  if (ec) {
    const std::string error = "cannot move the new version in place: " + ec.message();
    std::error_code back;
    fs::rename(previous, app_dir, back);
    fs::remove_all(staging, back);
    return error;
  }
  fs::remove_all(previous, ec);
  return {};
}

}  // namespace kvor::shell
