// The store, log and window-state files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "core/store.hpp"
#include "core/test_support.hpp"
#include "core/window_state.hpp"

namespace kvor::shell {
namespace {

namespace fs = std::filesystem;

// Reads the file as raw bytes so that binary content compares exactly.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names are sorted so a listing can be compared with a fixed vector whatever order the
// directory gives.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Store, WritesAtomicallyAndLeavesNoTemporaryFile) {
  testing::TempDir dir;
  const auto file = dir.path() / "kvor-app.json";
  { std::ofstream(file) << R"({"old":true})"; }
  StoreFile store(file);
  ASSERT_TRUE(store.load().error.empty());
  EXPECT_EQ(store.data(), (Json{{"old", true}}));
  store.data()["install_id"] = "x";
  ASSERT_EQ(store.save(), "");
  EXPECT_EQ(Json::parse(read(file)), (Json{{"old", true}, {"install_id", "x"}}));
  // Only the store file remains, so the save left no temporary file behind.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"kvor-app.json"});
}

TEST(Store, ReplacesTheFileByRenameSoReadersSeeOldOrNew) {
  testing::TempDir dir;
  const auto file = dir.path() / "kvor-app.json";
  ASSERT_EQ(write_file_atomically(file, "{\"a\":1}"), "");
  std::ifstream held(file);  // an open reader keeps the old inode
  ASSERT_EQ(write_file_atomically(file, "{\"a\":2}"), "");
  std::stringstream old;
  old << held.rdbuf();
  // The held reader still sees the complete old content, which shows the file was replaced by
  // rename rather than rewritten in place.
  EXPECT_EQ(old.str(), "{\"a\":1}");
  EXPECT_EQ(read(file), "{\"a\":2}");
}

TEST(Store, MovesACorruptFileAsideInsteadOfEmptyingIt) {
  // Torn JSON, an array, a bare string and binary bytes all count as unreadable. Each is moved
  // aside with its bytes intact, the store starts empty, and the original path stays absent until
  // the next save writes it.
  for (const std::string& text :
       std::vector<std::string>{"{\"torn\": tr", "[1,2,3]", "\"just text\"", std::string("\0\1\2", 3)}) {
    testing::TempDir dir;
    const auto file = dir.path() / "kvor-app.json";
    { std::ofstream(file, std::ios::binary) << text; }
    StoreFile store(file);
    auto report = store.load();
    ASSERT_TRUE(report.moved_aside.has_value()) << text;
    // Moving a file aside is not an error, so the report's error stays empty.
    EXPECT_TRUE(report.error.empty());
    EXPECT_EQ(read(*report.moved_aside), text);
    EXPECT_TRUE(store.data().empty());
    EXPECT_FALSE(fs::exists(file));
    store.data()["k"] = 1;
    ASSERT_EQ(store.save(), "");
    EXPECT_EQ(Json::parse(read(file)), (Json{{"k", 1}}));
  }
}

TEST(Store, AMissingFileIsAnEmptyStore) {
  testing::TempDir dir;
  // Even a missing parent folder gives an empty store, with no error and nothing moved aside.
  StoreFile store(dir.path() / "none" / "kvor-app.json");
  auto report = store.load();
  EXPECT_FALSE(report.moved_aside);
  EXPECT_TRUE(report.error.empty());
  EXPECT_TRUE(store.data().empty());
}

TEST(Store, PlainNames) {
  // Here a name is accepted only as a bare name ending in .json with text before it. A leading
  // dot, a separator or parent step, a space, another extension and the empty name are each
  // refused.
  for (auto [name, ok] : std::vector<std::pair<std::string_view, bool>>{{"kvor-app.json", true},
                                                                        {"settings_2.json", true},
                                                                        {"a.json", true},
                                                                        {".json", false},
                                                                        {"../a.json", false},
                                                                        {"a/b.json", false},
                                                                        {"a.json/", false},
                                                                        {"a.txt", false},
                                                                        {".hidden.json", false},
                                                                        {"a b.json", false},
                                                                        {"", false}})
    EXPECT_EQ(is_plain_store_name(name), ok) << name;
}

TEST(Log, FormatsOneLinePerRecord) {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, matching the timestamp in the expected lines.
  // tm_isdst = -1 lets mktime decide daylight saving for local time.
  t.tm_year = 125, t.tm_mon = 0, t.tm_mday = 2, t.tm_hour = 3, t.tm_min = 4, t.tm_sec = 5, t.tm_isdst = -1;
  const auto when = std::chrono::system_clock::from_time_t(std::mktime(&t));
  struct Case {
    LogLevel level;
    std::string_view target, message, line;
  };
  // Line feeds and carriage returns are written as \n and \r escapes, so each record stays on a
  // single line.
  for (const auto& c : std::vector<Case>{
           {LogLevel::Info, "kvor", "started", "[2025-01-02 03:04:05][kvor][INFO] started\n"},
           {LogLevel::Warn, "kvor", "[KvorNotif] add request failed: x",
            "[2025-01-02 03:04:05][kvor][WARN] [KvorNotif] add request failed: x\n"},
           {LogLevel::Error, "webview:updates", "two\nlines\r",
            "[2025-01-02 03:04:05][webview:updates][ERROR] two\\nlines\\r\n"},
       })
    EXPECT_EQ(format_log_line(when, c.target, c.level, c.message), c.line);
}

TEST(Log, KeepsInfoAndAboveAndRotatesAt40000Bytes) {
  testing::TempDir dir;
  LogFile log(dir.path() / "logs" / "Kvor.log");
  // Debug and Trace records are dropped before anything is written, so the file is not even
  // created.
  log.write(LogLevel::Debug, "kvor", "dropped");
  log.write(LogLevel::Trace, "kvor", "dropped");
  EXPECT_FALSE(fs::exists(log.path()));

  const std::string message(90, 'x');  // about 128 bytes a line
  // About 1500 × 128 ≈ 190,000 bytes passes the 40,000-byte limit more than four times, yet the
  // listing stops at Kvor.log.3, so older rotated files are not kept.
  for (int i = 0; i < 1500; ++i) log.write(LogLevel::Info, "kvor", message + std::to_string(i));
  const auto names = names_in(dir.path() / "logs");
  EXPECT_EQ(names, (std::vector<std::string>{"Kvor.log", "Kvor.log.1", "Kvor.log.2", "Kvor.log.3"}));
  for (const auto& name : names) {
    const auto size = fs::file_size(dir.path() / "logs" / name);
    EXPECT_LE(size, kLogRotateBytes) << name;
    if (name != "Kvor.log") {
      // Each rotated file ends within 200 bytes of the limit, about one and a half lines, so a
      // file is rotated only when the next line would not fit.
      EXPECT_GT(size, kLogRotateBytes - 200) << name;
    }
  }
  // The newest record is last in the current file; the rotated file ends where it begins.
  const auto current = read(log.path());
  EXPECT_NE(current.find(message + "1499\n"), std::string::npos);
  EXPECT_EQ(current.find("\n\n"), std::string::npos);
}

// One huge record (or one full of line breaks, which double when escaped) is cut, so that
// neither the file nor any rotated file ever passes the limit.
TEST(Log, CutsAHugeRecordSoTheFileNeverPassesItsLimit) {
  for (const std::string& message : {std::string(100'000, 'x'), std::string(100'000, '\n'),
                                     std::string(30'000, 'y') + "\xc3\xa9" + std::string(70'000, 'z')}) {
    testing::TempDir dir;
    LogFile log(dir.path() / "Kvor.log");
    log.write(LogLevel::Info, "kvor", "before");
    log.write(LogLevel::Warn, "webview", message);
    log.write(LogLevel::Info, "kvor", "after");
    for (const auto& name : names_in(dir.path())) EXPECT_LE(fs::file_size(dir.path() / name), kLogRotateBytes) << name;
    const auto text = read(log.path());
    // The cut leaves a marker ending in " bytes cut]", and the record written after the huge one
    // still lands in the current file.
    EXPECT_NE(text.find(" bytes cut]\n"), std::string::npos);
    EXPECT_NE(text.find("after\n"), std::string::npos);
  }
  // A cut never splits a character.
  std::string text;
  // This makes 6000 bytes of two-byte characters, enough for format_log_line to cut the body.
  for (int i = 0; i < 3000; ++i) text += "\xc3\xa9";
  const auto line = format_log_line(std::chrono::system_clock::now(), "kvor", LogLevel::Info, text);
  const auto body = line.substr(line.find("] ") + 2);
  // Everything before the ellipsis is the kept part. An even length that ends in a whole character
  // shows the cut fell between characters.
  const auto kept = body.substr(0, body.find("…"));
  EXPECT_EQ(kept.size() % 2, 0u);  // whole two-byte characters only
  EXPECT_EQ(kept.substr(kept.size() - 2), "\xc3\xa9");
}

TEST(WindowState, RoundTripsAndIgnoresNonsense) {
  WindowStates states;
  WindowState main;
  main.width = 1300;
  main.height = 800;
  main.x = 10;
  main.y = 20;
  main.maximized = true;
  states.emplace("main", main);
  auto back = parse_window_states(serialize_window_states(states));
  ASSERT_EQ(back.count("main"), 1u);
  EXPECT_EQ(back["main"].width, 1300);
  EXPECT_EQ(back["main"].height, 800);
  EXPECT_EQ(back["main"].x, 10);
  EXPECT_TRUE(back["main"].maximized);

  // None of these texts yields any state: empty text, an array, a width given as a string, sizes
  // of 10 or 99999999, and an entry that is not an object.
  for (std::string_view text :
       {"", "[]", R"({"main":{"width":"1","height":2}})", R"({"main":{"width":10,"height":10}})",
        R"({"main":{"width":99999999,"height":700}})", R"({"main":3})"})
    EXPECT_TRUE(parse_window_states(text).empty()) << text;
}

}  // namespace
}  // namespace kvor::shell
