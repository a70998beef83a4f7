/*
 * Serves desktop update checks and release archives, and publishes new releases from the command
 * line. parse and compare_versions implement semantic-version precedence, and newest uses them to
 * pick the highest release, because the table is scanned in full rather than sorted in SQL. The
 * update route replies 204 when the caller already has that version or a newer one, and otherwise
 * returns the release with a download URL that points to the archive route. release_command reads
 * its flags, opens and migrates the database under the data directory, then calls publish. publish
 * checks its input, copies the archive into data_dir/releases, and upserts the release row.
 */
#include "modules/updates/updates.hpp"

#include <sodium.h>

#include <cctype>
#include <charconv>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

#include "db/migrations.hpp"

namespace kvor::modules::updates {

namespace fs = std::filesystem;
using http::Context;
using http::Json;
using http::Status;
using http::Verb;

namespace {

// part holds major, minor and patch. pre holds the dot-separated pre-release identifiers, and is
// empty for a release.
struct Semver {
  unsigned long long part[3]{};
  std::vector<std::string> pre;
};

std::optional<Semver> parse(std::string_view v) {
  // Build metadata after '+' is dropped, so it never affects comparison.
  if (auto plus = v.find('+'); plus != std::string_view::npos) v = v.substr(0, plus);
  Semver out;
  // For example, "1.2.3-rc.1+b5" gives part {1,2,3} and pre {"rc","1"}. An empty identifier, as in
  // "1.0.0-rc..1", makes the whole version invalid.
  if (auto dash = v.find('-'); dash != std::string_view::npos) {
    std::string_view pre = v.substr(dash + 1);
    v = v.substr(0, dash);
    for (;;) {
      auto dot = pre.find('.');
      auto id = pre.substr(0, dot);
      if (id.empty()) return std::nullopt;
      out.pre.emplace_back(id);
      if (dot == std::string_view::npos) break;
      pre.remove_prefix(dot + 1);
    }
  }
  for (int i = 0; i < 3; ++i) {
    auto dot = v.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = v.substr(0, dot);
    // from_chars must consume the whole part, which rejects signs, letters and spaces. Leading
    // zeros are refused, so "01" is invalid.
    if (n.empty() || (n.size() > 1 && n[0] == '0') ||
        std::from_chars(n.data(), n.data() + n.size(), out.part[i]).ptr != n.data() + n.size())
      return std::nullopt;
    if (dot != std::string_view::npos) v.remove_prefix(dot + 1);
  }
  return out;
}

bool numeric(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  // sodium_base64_encoded_len counts the terminating NUL that sodium_bin2base64 writes, so the
  // string is shortened by one.
  out.resize(out.size() - 1);
  return out;
}

// Only letters, digits, '_', '.' and '-' are allowed, so no '/' can appear. A leading dot is
// refused as well, which rules out "." and "..". Together these keep a name inside the directory
// it is joined to.
bool plain_name(std::string_view s) {
  return !s.empty() && s.size() <= 64 && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '.' || c == '-';
  }) && s.front() != '.';
}

// The newest release for a platform; releases are few, so they are compared here.
std::optional<db::Row> newest(db::Connection& db, std::optional<std::pair<std::string, std::string>> platform) {
  auto rows = platform ? db.query("SELECT * FROM desktop_releases WHERE target = ? AND arch = ?",
                                  {platform->first, platform->second})
                       : db.query("SELECT * FROM desktop_releases");
  std::optional<db::Row> best;
  for (auto& row : rows)
    if (!best || compare_versions(row.text("version"), best->text("version")).value_or(0) > 0) best = std::move(row);
  return best;
}

std::string archive_url(const Context& c, const std::string& file) {
  const auto host = c.request[http::bhttp::field::host];
  return "http://" + std::string(host.empty() ? "127.0.0.1" : host) + "/api/desktop/releases/" + file;
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse(a), y = parse(b);
  if (!x || !y) return std::nullopt;
  for (int i = 0; i < 3; ++i)
    if (x->part[i] != y->part[i]) return x->part[i] < y->part[i] ? -1 : 1;
  // A release ranks above any pre-release of the same numbers: 1.0.0 > 1.0.0-rc.1.
  if (x->pre.empty() || y->pre.empty()) return x->pre.empty() == y->pre.empty() ? 0 : (x->pre.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(x->pre.size(), y->pre.size()); ++i) {
    const auto &p = x->pre[i], &q = y->pre[i];
    if (p == q) continue;
    // Numeric identifiers compare by length first, then by text, so "9" < "10". A numeric
    // identifier ranks below an alphanumeric one, and two alphanumeric identifiers compare by byte
    // value.
    if (numeric(p) && numeric(q)) return p.size() != q.size() ? (p.size() < q.size() ? -1 : 1) : (p < q ? -1 : 1);
    if (numeric(p) != numeric(q)) return numeric(p) ? -1 : 1;
    return p < q ? -1 : 1;
  }
  // When one list is a prefix of the other, the longer list ranks higher: 1.0.0-alpha <
  // 1.0.0-alpha.1.
  return x->pre.size() == y->pre.size() ? 0 : (x->pre.size() < y->pre.size() ? -1 : 1);
}

void register_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(Verb::get, "/api/desktop/updates/:platform/:version", [&ctx](Context& c) {
    const std::string platform{c.param("platform")};
    const std::string current{c.param("version")};
    const auto dash = platform.find('-');
    // The platform is split at its first hyphen, and publish refuses hyphens in target, so
    // "linux-x86_64" splits into ("linux", "x86_64").
    if (dash == std::string::npos || !plain_name(platform))
      http::fail(Status::bad_request, "Plataforma inválida: use <target>-<arch>.");
    if (!parse(current)) http::fail(Status::bad_request, "Versão inválida.");
    auto release = ctx.db.with([&](db::Connection& db) {
      return newest(db, std::pair{platform.substr(0, dash), platform.substr(dash + 1)});
    });
    // A reply of 204 with no body means no newer release is recorded for that platform.
    if (!release || compare_versions(release->text("version"), current).value_or(0) <= 0) {
      http::Response none{Status::no_content, c.request.version()};
      none.keep_alive(c.request.keep_alive());
      return none;
    }
    return http::json_response(c.request, Status::ok,
                               Json{{"version", release->text("version")},
                                    {"notes", release->text("notes")},
                                    {"pub_date", release->text("pub_date")},
                                    {"url", archive_url(c, release->text("archive"))},
                                    {"signature", release->text("signature")}});
  });

  router.add(Verb::get, "/api/desktop/releases/:file", [&ctx](Context& c) {
    const std::string file{c.param("file")};
    // Only archives of recorded releases, by their plain name.
    const bool known = plain_name(file) && ctx.db.with([&](db::Connection& db) {
      return db.query_one("SELECT 1 FROM desktop_releases WHERE archive = ?", {file}).has_value();
    });
    if (!known) http::fail(Status::not_found, "Arquivo não encontrado.");
    std::ifstream in(ctx.options.data_dir / "releases" / file, std::ios::binary);
    if (!in) http::fail(Status::not_found, "Arquivo não encontrado.");
    std::ostringstream bytes;
    // The whole archive is read into memory and sent as one body.
    bytes << in.rdbuf();
    http::Response res{Status::ok, c.request.version()};
    res.set(http::bhttp::field::content_type, "application/gzip");
    res.body() = std::move(bytes).str();
    res.prepare_payload();
    res.keep_alive(c.request.keep_alive());
    return res;
  });

  router.add(Verb::get, "/api/releases/latest", [&ctx](Context& c) {
    // The latest release is chosen across every target and arch.
    auto release = ctx.db.with([](db::Connection& db) { return newest(db, std::nullopt); });
    if (!release) http::fail(Status::not_found, "Nenhuma versão publicada.");
    return http::json_response(c.request, Status::ok,
                               Json{{"version", release->text("version")},
                                    {"notes", release->text("notes")},
                                    {"pub_date", release->text("pub_date")},
                                    {"is_critical", release->integer("is_critical") != 0}});
  });
}

// Returns an empty string on success, or a message describing the first problem found.
std::string publish(db::Connection& db, const fs::path& data_dir, const NewRelease& r) {
  if (!parse(r.version)) return "not a semantic version: " + r.version;
  if (!plain_name(r.target) || !plain_name(r.arch) || r.target.find('-') != std::string::npos)
    return "target and arch are plain names without hyphens in the target";
  std::ifstream sig_in(r.signature, std::ios::binary);
  if (!sig_in) return "cannot read the signature " + r.signature.string();
  std::ostringstream sig;
  sig << sig_in.rdbuf();
  // Only the "untrusted comment:" header is checked. The whole signature file is stored in base64,
  // not verified here.
  if (sig.str().rfind("untrusted comment:", 0) != 0) return "the signature is not a minisign signature file";
  if (sodium_init() < 0) return "libsodium could not be initialised";

  const std::string file = "kvor-" + r.target + "-" + r.arch + "-" + r.version + ".tar.gz";
  // The version may contain '+', which plain_name refuses, so a version with build metadata stops
  // here before anything is copied.
  if (!plain_name(file)) return "the release's file name would not be plain: " + file;
  std::error_code ec;
  fs::create_directories(data_dir / "releases", ec);
  // overwrite_existing lets a release be published again for the same version and platform.
  fs::copy_file(r.archive, data_dir / "releases" / file, fs::copy_options::overwrite_existing, ec);
  if (ec) return "cannot copy the archive: " + ec.message();

  char date[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // pub_date is UTC in ISO 8601 form, such as 2024-01-31T09:05:00Z.
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
  // On a repeat (version, target, arch), the existing row is updated in place, so each platform
  // keeps one row per version.
  db.exec(
      "INSERT INTO desktop_releases (version, target, arch, notes, pub_date, archive, signature, is_critical) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (version, target, arch) DO UPDATE SET notes = excluded.notes, "
      "pub_date = excluded.pub_date, archive = excluded.archive, signature = excluded.signature, "
      "is_critical = excluded.is_critical",
      {r.version, r.target, r.arch, r.notes, std::string{date}, file, base64(sig.str()), r.critical});
  return {};
}

int release_command(const std::vector<std::string>& args) {
  NewRelease release;
  fs::path data_dir = "data";
  // Exit code 2 means a usage error, 1 means publishing failed, and 0 means success.
  if (args.empty() || args[0] != "add") {
    std::cerr << "usage: kvor-server release add --data-dir D --version V --archive A.tar.gz --signature "
                 "A.tar.gz.minisig [--target linux] [--arch x86_64] [--notes TEXT] [--critical]\n";
    return 2;
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& flag = args[i];
    // --critical is the only flag without a value; every other flag consumes the next argument.
    if (flag == "--critical") {
      release.critical = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      std::cerr << "kvor-server release add: " << flag << " needs a value\n";
      return 2;
    }
    const std::string& v = args[++i];
    if (flag == "--data-dir")
      data_dir = v;
    else if (flag == "--version")
      release.version = v;
    else if (flag == "--target")
      release.target = v;
    else if (flag == "--arch")
      release.arch = v;
    else if (flag == "--archive")
      release.archive = v;
    else if (flag == "--signature")
      release.signature = v;
    else if (flag == "--notes")
      release.notes = v;
    else {
      std::cerr << "kvor-server release add: unknown option " << flag << '\n';
      return 2;
    }
  }
  if (release.version.empty() || release.archive.empty() || release.signature.empty()) {
    std::cerr << "kvor-server release add: --version, --archive and --signature are required\n";
    return 2;
  }
  try {
    fs::create_directories(data_dir);
    db::Connection db(data_dir / "kvor.db");
    // Migrations run first, so desktop_releases exists even in a fresh data directory.
    db::migrate(db);
    if (auto error = publish(db, data_dir, release); !error.empty()) {
      std::cerr << "kvor-server release add: " << error << '\n';
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "kvor-server release add: " << e.what() << '\n';
    return 1;
  }
  std::cout << "published " << release.version << " for " << release.target << '-' << release.arch << '\n';
  return 0;
}

}  // namespace kvor::modules::updates
