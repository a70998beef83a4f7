// The updater's pure parts: minisign verification, the manifest, version order and the
// archive unpacker with its install swap.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/minisign.hpp"
#include "core/test_support.hpp"
#include "core/update_install.hpp"
#include "core/update_manifest.hpp"

namespace kvor::shell {
namespace {

namespace fs = std::filesystem;

// Reads a whole file as bytes; a file that cannot be opened gives an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// libsodium's encoded length counts a terminating NUL, which the resize removes.
std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// A decoding failure is recorded as a test failure showing the offending text, and out is still
// returned.
std::string unb64(std::string_view text) {
  std::string out;
  EXPECT_TRUE(base64_decode(text, out)) << text;
  return out;
}

std::span<const unsigned char> bytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Invalid hex is not reported; only the fixed values in these tests are passed in.
std::string from_hex(std::string_view hex) {
  std::string out(hex.size() / 2, '\0');
  sodium_hex2bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), hex.data(), hex.size(), nullptr, nullptr,
                 nullptr);
  return out;
}

// Returns the shell's status; the tests treat 0 as success.
int run(const std::string& command) {
  return std::system(command.c_str());
}

// --- minisign -----------------------------------------------------------------------

// A key pair and a signed archive made by Debian's minisign in a temporary folder.
struct MinisignFixture {
  testing::TempDir dir;
  // The archive is arbitrary bytes; only its signature matters to these tests.
  std::string archive = "kvor update archive\n" + std::string(3000, 'x');
  std::string key_setting;  // Base64 of the .pub file
  std::string signature;    // Base64 of the .minisig file

  // Generates a key pair without a password (-W), then signs the archive with the trusted comment
  // "kvor 1.0.37". legacy adds -l, for the older algorithm that signs the file itself rather than
  // its hash.
  explicit MinisignFixture(bool legacy = false) {
    const auto d = dir.path().string();
    std::ofstream(dir.path() / "archive.tar.gz", std::ios::binary) << archive;
    EXPECT_EQ(run("minisign -G -W -p '" + d + "/k.pub' -s '" + d + "/k.key' >/dev/null 2>&1"), 0);
    EXPECT_EQ(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + d + "/k.key' -t 'kvor 1.0.37' -m '" + d +
                  "/archive.tar.gz' >/dev/null 2>&1"),
              0);
    // The settings hold Base64 of the whole files, comment lines included, in the same form as the
    // updater's public_key setting.
    key_setting = b64(read(dir.path() / "k.pub"));
    signature = b64(read(dir.path() / "archive.tar.gz.minisig"));
  }
  MinisignKey key() const { return std::get<MinisignKey>(parse_minisign_key(key_setting)); }
};

TEST(Minisign, AcceptsSignaturesMadeByMinisignInBothAlgorithms) {
  for (bool legacy : {false, true}) {
    MinisignFixture f(legacy);
    EXPECT_EQ(f.key_setting.size(), 152u);
    const auto lines = read(f.dir.path() / "archive.tar.gz.minisig");
    // The signature is the second line, and its first two decoded bytes name the algorithm: "ED"
    // for the prehashed default, "Ed" for legacy.
    EXPECT_EQ(unb64(lines.substr(lines.find('\n') + 1, 100)).substr(0, 2), legacy ? "Ed" : "ED");
    const auto check = verify_minisign(bytes(f.archive), f.signature, f.key());
    EXPECT_TRUE(check.ok) << check.detail;
  }
}

TEST(Minisign, AcceptsTheRfc8032KnownAnswer) {
  // RFC 8032, test 1: the empty message under the given seed. The legacy algorithm signs
  // the data itself, so the signature line carries the RFC's signature unchanged.
  const std::string seed = from_hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  const std::string public_key = from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  const std::string rfc_signature = from_hex(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
      "655141438e7a100b");
  ASSERT_EQ(sodium_init() >= 0, true);
  unsigned char pk[32], sk[64];
  // Derives the key pair from the seed and checks that it yields the RFC's public key before any
  // minisign data is built.
  crypto_sign_seed_keypair(pk, sk, reinterpret_cast<const unsigned char*>(seed.data()));
  ASSERT_EQ(std::string(reinterpret_cast<char*>(pk), 32), public_key);

  const std::string key_id = from_hex("0102030405060708");
  // A minisign public key is the tag "Ed", an eight-byte key id and the 32-byte key. The key id
  // can be any eight bytes.
  const std::string pub = "untrusted comment: rfc 8032 test 1\n" + b64("Ed" + key_id + public_key) + "\n";
  unsigned char sig[64];
  // libsodium's signature of the empty message must equal the RFC's, which tests the library
  // separately from the verifier.
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(""), 0, sk);
  ASSERT_EQ(std::string(reinterpret_cast<char*>(sig), 64), rfc_signature);
  const std::string comment = "timestamp:0";
  // The global signature covers the signature bytes followed by the trusted comment text, so
  // changing either one breaks it.
  const std::string global_input = rfc_signature + comment;
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                       global_input.size(), sk);
  const std::string minisig = "untrusted comment: x\n" + b64("Ed" + key_id + rfc_signature) +
                              "\ntrusted comment: " + comment + "\n" +
                              b64(std::string(reinterpret_cast<char*>(global), 64)) + "\n";
  const auto key = std::get<MinisignKey>(parse_minisign_key(b64(pub)));
  const std::string empty;
  // The same .minisig must fail for any other message.
  EXPECT_TRUE(verify_minisign(bytes(empty), b64(minisig), key).ok);
  EXPECT_FALSE(verify_minisign(bytes(std::string("x")), b64(minisig), key).ok);
}

// The .minisig text with line `line` changed by `change`, Base64 again.
std::string with_line(const std::string& signature, std::size_t line, const std::function<void(std::string&)>& change) {
  std::string text = unb64(signature);
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // lines.at throws on an index out of range, which fails the test instead of reading past the
  // end.
  change(lines.at(line));
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return b64(out);
}

// Decodes a Base64 line, lets `change` alter the bytes, encodes it again.
std::function<void(std::string&)> in_bytes(std::function<void(std::string&)> change) {
  return [change](std::string& line) {
    std::string raw = unb64(line);
    change(raw);
    line = b64(raw);
  };
}

TEST(Minisign, RefusesEveryTamperedCase) {
  MinisignFixture f;
  MinisignFixture other;
  struct Case {
    const char* what;
    std::string archive;
    std::string signature;
    MinisignKey key;
  };
  std::string flipped = f.archive;
  flipped[flipped.size() / 2] ^= 0x01;
  // The lines of a .minisig are 0 untrusted comment, 1 signature (algorithm tag, key id,
  // signature), 2 trusted comment and 3 global signature. Byte 3 falls in the key id, which spans
  // bytes 2 to 9, and byte 40 falls in the signature after it. f is not legacy, so setting byte 1
  // to 'd' turns "ED" into "Ed" and names the other algorithm.
  const std::vector<Case> cases{
      {"a flipped byte in the archive", flipped, f.signature, f.key()},
      {"a flipped byte in the signature", f.archive, with_line(f.signature, 1, in_bytes([](auto& b) { b[40] ^= 1; })),
       f.key()},
      {"a flipped byte in the key id", f.archive, with_line(f.signature, 1, in_bytes([](auto& b) { b[3] ^= 1; })),
       f.key()},
      {"a changed trusted comment", f.archive, with_line(f.signature, 2, [](auto& l) { l += "!"; }), f.key()},
      {"a flipped byte in the global signature", f.archive,
       with_line(f.signature, 3, in_bytes([](auto& b) { b[7] ^= 1; })), f.key()},
      {"an unknown algorithm", f.archive, with_line(f.signature, 1, in_bytes([](auto& b) { b[0] = 'X'; })), f.key()},
      {"the other algorithm named", f.archive, with_line(f.signature, 1, in_bytes([](auto& b) { b[1] = 'd'; })),
       f.key()},
      {"another key", f.archive, f.signature, other.key()},
      {"another key with this key id", f.archive, f.signature,
       [&] {
         // This key has f's key id but other key bytes, so verification must depend on the key
         // itself, not on the id.
         auto k = other.key();
         k.key_id = f.key().key_id;
         return k;
       }()},
      {"truncated Base64", f.archive, f.signature.substr(0, f.signature.size() - 6), f.key()},
      {"a truncated signature line", f.archive, with_line(f.signature, 1, in_bytes([](auto& b) { b.pop_back(); })),
       f.key()},
      {"no untrusted comment prefix", f.archive, with_line(f.signature, 0, [](auto& l) { l = "comment: x"; }), f.key()},
      {"no trusted comment prefix", f.archive, with_line(f.signature, 2, [](auto& l) { l.erase(0, 2); }), f.key()},
      {"an empty signature", f.archive, "", f.key()},
  };
  // Each refusal must also explain itself with a non-empty detail.
  for (const auto& c : cases) {
    const auto check = verify_minisign(bytes(c.archive), c.signature, c.key);
    EXPECT_FALSE(check.ok) << c.what;
    EXPECT_FALSE(check.detail.empty()) << c.what;
  }
}

TEST(Minisign, ReadsOnlyWellFormedPublicKeys) {
  MinisignFixture f;
  const std::string pub = unb64(f.key_setting);
  // The refused forms are no text, text that is not Base64, the key line without its comment line,
  // the .pub cut short by six bytes, and the raw file without Base64.
  for (const auto& [what, setting] : std::vector<std::pair<const char*, std::string>>{
           {"empty", ""},
           {"not Base64", "%%%"},
           {"one line", b64(pub.substr(pub.find('\n') + 1))},
           {"short key", b64(pub.substr(0, pub.size() - 6) + "\n")},
           {"the .pub file itself, not its Base64", pub},
       })
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_minisign_key(setting))) << what;
}

// --- manifest and versions ----------------------------------------------------------

TEST(Manifest, BuildsTheEndpoint) {
  EXPECT_EQ(update_endpoint("http://h/api/desktop/updates/{{target}}-{{arch}}/{{current_version}}", "linux", "x86_64",
                            "1.0.36"),
            "http://h/api/desktop/updates/linux-x86_64/1.0.36");
}

TEST(Manifest, ReadsBothFormsAndNamesWhatIsMissing) {
  struct Case {
    const char* body;
    std::string error;  // empty: parsed, url "u", signature "s"
  };
  // Case 3 has url and signature at the top plus an empty platforms object, and the top level
  // wins. Case 6 lists only another platform, so there is no entry and the error names url. Case 2
  // shows the "v" being removed.
  const std::vector<Case> cases{
      {R"({"version":"1.0.37","notes":"n","pub_date":"2026-12-15T10:00:00Z","url":"u","signature":"s"})", ""},
      {R"({"version":"v1.0.37","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})", ""},
      {R"({"version":"1.0.37","pub_date":"2026-12-15T10:00:00.5+02:00","url":"u","signature":"s","platforms":{}})", ""},
      {R"({"version":"1.0.37","signature":"s"})", std::string{kMissingUrl}},
      {R"({"version":"1.0.37","url":"u"})", std::string{kMissingSignature}},
      {R"({"version":"1.0.37","platforms":{"darwin-x86_64":{"url":"u","signature":"s"}}})", std::string{kMissingUrl}},
      {R"({"version":"1.0.37","platforms":{"linux-x86_64":{"url":"u"}}})", std::string{kMissingSignature}},
      {R"({"version":"1.0.37","url":"u","signature":"s","pub_date":"yesterday"})",
       R"(invalid value for `pub_date`: "yesterday" is not an RFC 3339 date-time)"},
      {R"({"version":"1.0.37","url":"u","signature":"s","pub_date":"2026-13-01T00:00:00Z"})",
       R"(invalid value for `pub_date`: "2026-13-01T00:00:00Z" is not an RFC 3339 date-time)"},
      {R"({"url":"u","signature":"s"})", "the `version` field was not set on the updater response"},
      {R"({"version":"latest","url":"u","signature":"s"})",
       "invalid value for `version`: latest is not a semantic version"},
      {R"([1,2])", "the updater response is not a JSON object"},
      {R"(<html>)", "the updater response is not a JSON object"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_manifest(c.body, "linux-x86_64");
    if (c.error.empty()) {
      ASSERT_TRUE(std::holds_alternative<Release>(parsed)) << c.body << " " << std::get<std::string>(parsed);
      const auto& r = std::get<Release>(parsed);
      EXPECT_EQ(r.version, "1.0.37");
      EXPECT_EQ(r.url, "u");
      EXPECT_EQ(r.signature, "s");
      // raw must equal the body as parsed, so nothing is dropped or rewritten, case 2's "v"
      // included.
      EXPECT_EQ(r.raw, Json::parse(c.body));
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.body;
      EXPECT_EQ(std::get<std::string>(parsed), c.error) << c.body;
    }
  }
}

TEST(Versions, OrderAsSemanticVersions) {
  // Each is older than the next.
  const std::vector<std::string> ordered{"0.9.99",       "1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                         "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",
                                         "1.0.9",        "1.0.10",        "1.0.36",        "1.0.37",
                                         "1.1.0",        "2.0.0",         "10.0.0"};
  // Checking every ordered pair covers both directions, and since i == j is never newer, equal
  // versions are covered too.
  for (std::size_t i = 0; i < ordered.size(); ++i)
    for (std::size_t j = 0; j < ordered.size(); ++j)
      EXPECT_EQ(is_newer(ordered[j], ordered[i]), j > i) << ordered[j] << " vs " << ordered[i];
  // Build metadata does not make a version newer.
  EXPECT_FALSE(is_newer("1.0.37+build.5", "1.0.37"));
  // The refused forms are too few or too many parts, a leading zero, a part that is not a number,
  // an empty pre-release or empty identifier, empty build metadata, and a leading space.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.x", "1.0.0-", "1.0.0-a..b", "1.0.0+", " 1.0.0"})
    EXPECT_FALSE(parse_version(bad)) << bad;
  EXPECT_FALSE(is_newer("garbage", "1.0.36"));
}

// --- archives -----------------------------------------------------------------------

struct TarEntry {
  // type is a ustar type flag: '0' regular file, '1' hard link, '2' symbolic link, '3' character
  // device, '5' folder.
  TarEntry(std::string n, char t = '0', std::string c = {}, std::string l = {}, unsigned m = 0644)
      : name(std::move(n)), type(t), content(std::move(c)), link(std::move(l)), mode(m) {}
  std::string name;
  char type;
  std::string content;
  std::string link;
  unsigned mode;
};

// Builds each 512-byte ustar header by hand, so names and links such as "../evil" go into the
// archive exactly as given, then gzips the whole stream with zlib.
std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::string tar;
  for (const auto& e : entries) {
    std::string h(512, '\0');
    // Copies at most width characters; a shorter value leaves the rest of the zeroed field as NUL.
    auto put = [&](std::size_t at, std::size_t width, const std::string& v) {
      h.replace(at, std::min(v.size(), width), v.substr(0, width));
    };
    // Writes width - 1 zero-padded octal digits and leaves the field's last byte NUL: size 5000 in
    // the 12-byte field becomes "00000011610".
    auto oct = [&](std::size_t at, std::size_t width, unsigned long long v) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%0*llo", static_cast<int>(width - 1), v);
      put(at, width, buf);
    };
    put(0, 100, e.name);
    oct(100, 8, e.mode);
    oct(108, 8, 0);
    oct(116, 8, 0);
    oct(124, 12, e.content.size());
    oct(136, 12, 0);
    h[156] = e.type;
    put(157, 100, e.link);
    put(257, 6, std::string("ustar\0", 6));
    put(263, 2, "00");
    // The checksum is summed while its own field holds eight spaces, then written as six octal
    // digits over the first six of them.
    h.replace(148, 8, "        ");
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    oct(148, 7, sum);
    // Content is padded to the next 512-byte boundary: 5000 bytes get 120 bytes of padding, and
    // 512 bytes get none.
    tar += h + e.content + std::string((512 - e.content.size() % 512) % 512, '\0');
  }
  // Two zero blocks end the archive.
  tar += std::string(1024, '\0');
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip wrapper. deflateBound sizes the buffer so
  // that one Z_FINISH call completes the stream.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, tar.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(tar.data());
  z.avail_in = static_cast<uInt>(tar.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(Unpack, RefusesEveryEscape) {
  // In the link chain case, q points to ".", q2 is a folder, and p points to q/q2/../... Read as
  // text that stays inside dest, but q resolves to dest, q2/.. back to dest, and the last .. to
  // its parent.
  const std::vector<std::pair<const char*, std::vector<TarEntry>>> cases{
      {"an absolute name", {{"/tmp/kvor-escape", '0', "x"}}},
      {"a .. step", {{"bin/../../kvor-escape", '0', "x"}}},
      {"a leading ..", {{"../kvor-escape", '0', "x"}}},
      {"an absolute link", {{"lib", '2', "", "/etc"}}},
      {"a link pointing up", {{"bin/up", '2', "", "../../.."}}},
      {"a file written through a link", {{"out", '2', "", "."}, {"out/x", '0', "x"}}},
      {"a link chain that leaves in reality", {{"q", '2', "", "."}, {"q2", '5'}, {"p", '2', "", "q/q2/../.."}}},
      {"a hard link to a file outside", {{"h", '1', "", "../etc/passwd"}}},
      {"a device node", {{"dev", '3'}}},
  };
  for (const auto& [what, entries] : cases) {
    testing::TempDir dir;
    const auto dest = dir.path() / "app";
    fs::create_directory(dest);
    const auto archive = make_tar_gz(entries);
    // Each archive must be refused and must write nothing into the folder above dest.
    EXPECT_FALSE(unpack_tar_gz(bytes(archive), dest).empty()) << what;
    EXPECT_FALSE(fs::exists(dir.path() / "kvor-escape")) << what;
  }
}

TEST(Unpack, RefusesDamagedArchives) {
  const auto good = make_tar_gz({{"a", '0', std::string(5000, 'a')}});
  for (const auto& [what, archive] : std::vector<std::pair<const char*, std::string>>{
           {"not gzip", "hello"}, {"truncated", good.substr(0, good.size() / 2)}, {"empty", ""}}) {
    testing::TempDir dir;
    EXPECT_FALSE(unpack_tar_gz(bytes(archive), dir.path()).empty()) << what;
  }
}

TEST(Unpack, ReadsWhatGnuTarWrites) {
  testing::TempDir dir;
  const auto src = dir.path() / "src";
  fs::create_directories(src / "bin");
  // A path over one hundred characters does not fit the ustar name field, so tar stores it through
  // an extra long-name entry that the unpacker must follow.
  fs::create_directories(src /
                         "share/a/very/long/folder/name/that/is/longer/than/one/hundred/characters/in/total/so/gnu/"
                         "tar/needs/its/long/name/entry");
  std::ofstream(src / "bin/kvor") << "#!/bin/sh\necho 1.0.37\n";
  fs::permissions(src / "bin/kvor", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  fs::create_symlink("bin/kvor", src / "kvor");
  fs::create_symlink("../bin", src / "share/bin");
  // The archive is made by the system tar from inside src, so every name starts with "./".
  ASSERT_EQ(run("tar -czf '" + (dir.path() / "a.tar.gz").string() + "' -C '" + src.string() + "' ."), 0);
  const auto dest = dir.path() / "dest";
  fs::create_directory(dest);
  const std::string archive = read(dir.path() / "a.tar.gz");
  ASSERT_EQ(unpack_tar_gz(bytes(archive), dest), "");
  EXPECT_EQ(read(dest / "bin/kvor"), "#!/bin/sh\necho 1.0.37\n");
  // The execute bit survives unpacking.
  EXPECT_TRUE((fs::status(dest / "bin/kvor").permissions() & fs::perms::owner_exec) != fs::perms::none);
  // The link is kept as written, relative, and share/bin through ../bin must lead back into dest.
  EXPECT_EQ(fs::read_symlink(dest / "kvor"), "bin/kvor");
  EXPECT_EQ(read(dest / "share/bin/kvor"), read(dest / "bin/kvor"));
}

TEST(Install, SwapsTheFolderOrLeavesItUntouched) {
  testing::TempDir dir;
  const auto app = dir.path() / "kvor";
  fs::create_directory(app);
  std::ofstream(app / "version") << "1.0.36";

  // A refused archive leaves the running version and no staging folder.
  const auto bad = make_tar_gz({{"version", '0', "1.0.37"}, {"../evil", '0', "x"}});
  // No exchange is passed, so the default empty FolderExchange is used.
  EXPECT_NE(install_folder(bytes(bad), app), "");
  EXPECT_EQ(read(app / "version"), "1.0.36");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);

  // Names start with "./", as tar writes them, and bin/kvor sits in a folder that has no entry of
  // its own and must be created.
  const auto good = make_tar_gz({{"./", '5'}, {"./version", '0', "1.0.37"}, {"./bin/kvor", '0', "new", "", 0755}});
  ASSERT_EQ(install_folder(bytes(good), app), "");
  EXPECT_EQ(read(app / "version"), "1.0.37");
  EXPECT_EQ(read(app / "bin/kvor"), "new");
  // After the swap only the app folder remains, so neither the staging folder nor the old version
  // is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);
}

}  // namespace
}  // namespace kvor::shell
