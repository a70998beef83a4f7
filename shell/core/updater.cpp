/*
 * Runs the check, download and install cycle for the page. Each public call captures what it needs
 * and posts a job to the worker, and the job hands its result back through on_main. updates_,
 * archives_ and next_rid_ are touched only outside worker jobs, in the calls themselves and in
 * on_main callbacks. A check stores a Release under a new rid. download needs that rid and stores
 * the verified archive's path under a second rid, and install needs both and consumes the
 * archive's entry. stopping_ lets the destructor end transfers in flight, and alive_ drops
 * callbacks that arrive after destruction.
 */
#include "core/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/minisign.hpp"
#include "core/update_install.hpp"

namespace kvor::shell {

namespace fs = std::filesystem;

namespace {

// Marks an archive that is still being written; the file loses this suffix only after the
// signature and version checks pass.
constexpr std::string_view kPartSuffix = ".part";

// When the transport reported an error, its text is shown instead of the status number.
std::string status_text(const HttpReply& reply) {
  return reply.error.empty() ? "status " + std::to_string(reply.status) : reply.error;
}

// The signed version of a release: its trusted comment must be signed by the key and name
// exactly the manifest's version. The error is for the log and the page.
std::string signed_version_fault(const Release& release, const MinisignKey& key) {
  auto parsed = parse_minisign_signature(release.signature);
  if (auto* error = std::get_if<std::string>(&parsed)) return "the release signature is malformed: " + *error;
  const auto comment = signed_comment(std::get<MinisignSignature>(parsed), key);
  if (!comment.ok) return "the release signature is not valid: " + comment.detail;
  // The version comes from the signed trusted comment, so a manifest that names another version is
  // caught before anything is downloaded.
  const auto version = release_version_of(comment.trusted_comment);
  if (!version) return "the release signature does not name a version";
  if (*version != release.version)
    return "the signed version " + *version + " does not match the manifest's version " + release.version;
  return {};
}

// A file of the download folder, created here and by nobody else.
struct OutFile {
  // Owns the descriptor; -1 means there is nothing to close.
  int fd = -1;
  ~OutFile() {
    if (fd >= 0) ::close(fd);
  }
  // Loops because write may store only part of the buffer. An interrupted call is retried, while a
  // return of 0 or any other error fails the whole write.
  bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
};

// The size on disk is checked before reading, so a file above limit is never loaded, and then
// exactly that many bytes are read; a short read fails.
std::string read_file(const fs::path& file, std::uint64_t limit, std::string& out) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) return "cannot read " + file.string();
  if (size > limit) return "the downloaded update is larger than allowed";
  std::ifstream in(file, std::ios::binary);
  out.assign(static_cast<std::size_t>(size), '\0');
  if (!in.read(out.data(), static_cast<std::streamsize>(size))) return "cannot read " + file.string();
  return {};
}

}  // namespace

// Holds everything a download job needs, copied so the job does not depend on updates_ while it
// runs. rid here is the new rid for the downloaded bytes, not the checked update's rid.
struct Updater::Download {
  std::int64_t rid = 0;
  Release release;
  std::string channel;
};

Updater::Updater(UpdaterSettings settings, Ports port, LogFile& log, Emit emit)
    : settings_(std::move(settings)), port_(port), log_(log), emit_(std::move(emit)) {}

// Runs before members are destroyed. Setting stopping_ makes the sinks return false, and
// cancel_all ends transfers, so the worker can be joined without waiting on the network; it is
// destroyed first because it is the last member.
Updater::~Updater() {
  stopping_->store(true);
  port_.http.cancel_all();
}

void Updater::on_main(std::function<void()> result) {
  // The weak pointer expires when alive_ is destroyed along with the updater, so a result queued
  // by a late job is dropped instead of reaching a destroyed object.
  port_.loop.run_on_main([alive = std::weak_ptr<int>(alive_), result = std::move(result)] {
    if (alive.lock()) result();
  });
}

void Updater::check(Headers headers, Reply reply) {
  const std::string url =
      update_endpoint(settings_.endpoint, settings_.target, settings_.arch, settings_.running_version);
  // The platform key has the form "<target>-<arch>", for example "linux-x86_64", to match the
  // entries of the static manifest.
  const std::string platform = settings_.target + "-" + settings_.arch;
  auto job = [this, url, platform, headers = std::move(headers), reply, stopping = stopping_] {
    std::string body;
    bool too_large = false;
    HttpSink sink;
    sink.started = [&](std::uint64_t length) {
      // An announced length above the limit stops the transfer before any byte arrives. chunk also
      // checks the running total, so the announced length is not relied on alone.
      too_large = length > kMaxManifestBytes;
      return !too_large && !stopping->load();
    };
    sink.chunk = [&](std::string_view piece) {
      too_large = body.size() + piece.size() > kMaxManifestBytes;
      if (too_large || stopping->load()) return false;
      body.append(piece);
      return true;
    };
    const HttpReply answer = port_.http.fetch(url, headers, sink);
    on_main([this, answer, body = std::move(body), too_large, platform, reply] {
      // Status 204 means no update is offered: success with no value. It is checked before the
      // size and status checks.
      if (answer.status == 204) return reply(Outcome::ok());
      if (too_large) {
        log_.write(LogLevel::Warn, "updater", "update check refused: the manifest is too large");
        return reply(Outcome::fail("the updater response is too large"));
      }
      // Any status outside 200–299, or a transport error, is logged in detail, while the page only
      // gets kEndpointFailed.
      if (answer.status < 200 || answer.status > 299 || !answer.error.empty()) {
        log_.write(LogLevel::Warn, "updater", "update check failed: " + status_text(answer));
        return reply(Outcome::fail(std::string{kEndpointFailed}));
      }
      auto parsed = parse_manifest(body, platform);
      if (auto* error = std::get_if<std::string>(&parsed)) return reply(Outcome::fail(*error));
      auto& release = std::get<Release>(parsed);
      // The manifest is not signed: the version that decides is the one in the release's
      // signed trusted comment, which must match the manifest's.
      auto key = parse_minisign_key(settings_.public_key);
      if (auto* error = std::get_if<std::string>(&key)) {
        log_.write(LogLevel::Error, "updater", *error);
        return reply(Outcome::fail(std::string{kSignatureFailed}));
      }
      if (auto fault = signed_version_fault(release, std::get<MinisignKey>(key)); !fault.empty()) {
        log_.write(LogLevel::Error, "updater", "update " + release.version + " refused: " + fault);
        return reply(Outcome::fail("update refused: " + fault));
      }
      // A release that is not newer also answers success with no value, and so does a running
      // version that cannot be parsed.
      if (!is_newer(release.version, settings_.running_version)) return reply(Outcome::ok());
      // next_rid_ is shared with download, so a checked update and a downloaded archive never get
      // the same rid.
      const auto rid = next_rid_++;
      Json update{{"rid", rid},
                  {"currentVersion", settings_.running_version},
                  {"version", release.version},
                  {"date", release.pub_date ? Json(*release.pub_date) : Json(nullptr)},
                  {"body", release.notes},
                  {"rawJson", release.raw}};
      // The Release is kept so that download can later find its url and signature by rid.
      updates_.insert_or_assign(rid, std::move(release));
      reply(Outcome::ok(std::move(update)));
    });
  };
  // If the worker refuses the job, the reply is given at once, on the calling thread.
  if (!worker_.post(std::move(job))) reply(Outcome::fail("the updater is busy"));
}

void Updater::download(std::int64_t rid, std::string channel, Reply reply) {
  auto it = updates_.find(rid);
  // rid must come from an earlier check that reported an update.
  if (it == updates_.end()) return reply(Outcome::fail("no update with this rid"));
  const auto bytes_rid = next_rid_++;
  Download d{bytes_rid, it->second, std::move(channel)};
  auto job = [this, d = std::move(d), reply, stopping = stopping_] {
    const fs::path dir = settings_.download_dir;
    // Both names live in download_dir and differ only by the suffix, so the final rename stays
    // within one folder. With rid 7 they are update-7.tar.gz.part and update-7.tar.gz.
    const fs::path part = dir / ("update-" + std::to_string(d.rid) + ".tar.gz" + std::string{kPartSuffix});
    const fs::path done = dir / ("update-" + std::to_string(d.rid) + ".tar.gz");
    // Every failure removes the partial file, logs the detailed text and sends the page text. Each
    // caller returns right after calling it, so reply runs once.
    auto fail = [&](const std::string& log_text, std::string page_text) {
      std::error_code ec;
      fs::remove(part, ec);
      log_.write(LogLevel::Error, "updater", "update " + d.release.version + " refused: " + log_text);
      on_main([reply, page_text = std::move(page_text)] { reply(Outcome::fail(page_text)); });
    };
    // Events reach the page's channel on the main thread as {event, data}.
    auto event = [this, channel = d.channel](const char* name, Json data) {
      on_main([this, channel, name, data = std::move(data)] { emit_(channel, Json{{"event", name}, {"data", data}}); });
    };

    std::error_code ec;
    fs::create_directories(dir, ec);
    // Errors from create_directories and permissions are ignored here; a folder that is missing or
    // unusable makes the open below fail instead.
    fs::permissions(dir, fs::perms::owner_all, ec);
    // O_NOFOLLOW refuses a symbolic link in place of the part file, O_TRUNC drops any leftover
    // from an earlier attempt, and mode 0600 keeps the file to its owner.
    OutFile out{::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (out.fd < 0)
      return fail("cannot create " + part.string() + ": " + std::strerror(errno), "cannot store the update");

    const std::uint64_t limit = settings_.max_download_bytes;
    std::uint64_t received = 0;
    std::string refusal;
    MinisignHasher hasher;
    HttpSink sink;
    sink.started = [&](std::uint64_t length) {
      if (length > limit) {
        refusal =
            "the update announces " + std::to_string(length) + " bytes, more than the allowed " + std::to_string(limit);
        return false;
      }
      // A length of 0 is sent to the page as null, meaning the size is unknown.
      event("Started", Json{{"contentLength", length ? Json(length) : Json(nullptr)}});
      return !stopping->load();
    };
    sink.chunk = [&](std::string_view piece) {
      if (stopping->load()) return false;
      // The total is checked before writing, so the file never grows past limit.
      if (received + piece.size() > limit) {
        refusal = "the update is larger than the allowed " + std::to_string(limit) + " bytes";
        return false;
      }
      if (!out.write_all(piece)) {
        refusal = "cannot write " + part.string();
        return false;
      }
      received += piece.size();
      // The digest is built from the same bytes as they are written, so a prehashed signature is
      // checked without reading the file back.
      hasher.update(piece);
      event("Progress", Json{{"chunkLength", piece.size()}});
      return true;
    };
    const HttpReply answer = port_.http.fetch(d.release.url, {}, sink);
    // The sink's own refusal explains the stop better than the status does, so it is reported
    // first.
    if (!refusal.empty()) return fail(refusal, refusal);
    if (stopping->load()) return fail("the application is quitting", "the download was cancelled");
    if (answer.status < 200 || answer.status > 299 || !answer.error.empty())
      return fail("download failed: " + status_text(answer),
                  "Download request failed with status: " + std::to_string(answer.status));
    // The file is flushed to disk before verifying and renaming, so a kept archive is complete on
    // disk before success is reported.
    if (::fsync(out.fd) != 0) return fail("cannot write " + part.string(), "cannot store the update");
    // Finished only means all bytes are stored. Verification comes after it, so a Finished event
    // can still be followed by a failure reply.
    event("Finished", nullptr);

    // Nothing from the archive is kept unless its signature verifies and it is the
    // version the check promised.
    auto key = parse_minisign_key(settings_.public_key);
    if (auto* error = std::get_if<std::string>(&key)) return fail(*error, std::string{kSignatureFailed});
    SignatureCheck check;
    auto parsed = parse_minisign_signature(d.release.signature);
    // Only a legacy, not prehashed, signature needs the whole archive, which is read back within
    // the same limit. Every other case, a signature that does not parse included, goes to the
    // digest check, whose result decides.
    if (std::holds_alternative<MinisignSignature>(parsed) && !std::get<MinisignSignature>(parsed).prehashed) {
      std::string bytes;  // the legacy algorithm signs the whole archive
      if (auto error = read_file(part, limit, bytes); !error.empty()) return fail(error, std::string{kSignatureFailed});
      check = verify_minisign({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, d.release.signature,
                              std::get<MinisignKey>(key));
    } else {
      check = verify_minisign_digest(hasher.digest(), d.release.signature, std::get<MinisignKey>(key));
    }
    if (!check.ok) return fail(check.detail, std::string{kSignatureFailed});
    // This is the same rule as in check: the signed version must be the version that check
    // reported.
    if (release_version_of(check.trusted_comment) != d.release.version)
      return fail("the signed version does not match " + d.release.version, std::string{kSignatureFailed});
    // The rename replaces the name in one step, so update-N.tar.gz only ever exists complete and
    // verified.
    fs::rename(part, done, ec);
    if (ec) return fail("cannot keep " + done.string() + ": " + ec.message(), "cannot store the update");
    // archives_ is updated on the main thread, in the same place where install and
    // download_and_install read it.
    on_main([this, rid = d.rid, done, reply] {
      archives_.insert_or_assign(rid, done);
      reply(Outcome::ok(rid));
    });
  };
  if (!worker_.post(std::move(job))) reply(Outcome::fail("the updater is busy"));
}

void Updater::start_install(fs::path archive, std::function<void(Outcome)> done) {
  const fs::path folder = port_.file_swap.application_dir();
  // Without an application folder no job is posted, and done runs at once.
  if (folder.empty())
    return done(Outcome::fail("this copy of Kvor is not installed as an application folder and cannot update itself"));
  auto job = [this, archive, folder, done] {
    std::string bytes;
    // The archive is read back under the same size limit as the download.
    std::string error = read_file(archive, settings_.max_download_bytes, bytes);
    if (error.empty())
      error = install_folder(
          {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, folder,
          [this](const fs::path& a, const fs::path& b) { return port_.file_swap.exchange_folders(a, b); });
    std::error_code ec;
    // The archive is removed only after a successful install; after a failure the file stays in
    // download_dir.
    if (error.empty()) fs::remove(archive, ec);
    if (error.empty())
      log_.write(LogLevel::Info, "updater", "installed the update into " + folder.string());
    else
      log_.write(LogLevel::Error, "updater", "install failed: " + error);
    on_main([done, error] { done(error.empty() ? Outcome::ok() : Outcome::fail(error)); });
  };
  if (!worker_.post(std::move(job))) done(Outcome::fail("the updater is busy"));
}

void Updater::install(std::int64_t update_rid, std::int64_t bytes_rid, Reply reply) {
  // Both rids are checked. The archive's entry is taken out before installing, so the same
  // downloaded archive cannot be installed twice through these calls.
  if (!updates_.contains(update_rid)) return reply(Outcome::fail("no update with this rid"));
  auto it = archives_.find(bytes_rid);
  if (it == archives_.end()) return reply(Outcome::fail("no downloaded update with this rid"));
  const fs::path archive = it->second;
  archives_.erase(it);
  start_install(archive, reply);
}

void Updater::download_and_install(std::int64_t rid, std::string channel, Reply reply) {
  // download replies through on_main, so archives_ is read here on the main thread. The ok value
  // is the archive's rid.
  download(rid, std::move(channel), [this, reply](Outcome downloaded) {
    if (!downloaded.is_ok()) return reply(std::move(downloaded));
    auto it = archives_.find(downloaded.value().get<std::int64_t>());
    if (it == archives_.end()) return reply(Outcome::fail("no downloaded update with this rid"));
    const fs::path archive = it->second;
    archives_.erase(it);
    start_install(archive, reply);
  });
}

}  // namespace kvor::shell
