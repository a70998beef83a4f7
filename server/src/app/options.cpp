/*
 * Reads kvor-server's command line into an Options value, or into a request for help or an error
 * message, and holds the help text itself. parse_options walks the arguments from left to right,
 * starting from the defaults in Options. Each flag takes the next argument as its value and checks
 * it before storing it. The first problem found ends the walk with an OptionsError. parse_options
 * never prints and never exits, so the caller decides what to do with each of the three results.
 */
#include "app/options.hpp"

#include <algorithm>
#include <charconv>
#include <thread>

namespace kvor::app {

unsigned Options::default_work_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  // Keeps one core free for the I/O threads, then clamps the count to between 1 and 8. With 12
  // cores this gives 11, clamped to 8; with 2 cores it gives 1. hardware_concurrency returns 0
  // when it can't tell, and that also gives 1.
  return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 8u);
}

namespace {
std::optional<unsigned short> parse_port(const std::string& text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits inside 1..65535. "http" fails in from_chars, "80x" leaves
  // characters after the number, and "70000" parses but is over the range. A value too large for
  // unsigned sets an error code instead of wrapping.
  if (ec != std::errc{} || end != text.data() + text.size() || value == 0 || value > 65535) return std::nullopt;
  return static_cast<unsigned short>(value);
}
}  // namespace

std::string usage() {
  // A raw literal, so the layout and the quotes of the help text are kept exactly as written.
  return R"(Usage: kvor-server [options]

The local stand-in for Kvor's hosted services: REST API, payments API, push service
(Pusher Channels protocol 7 over WebSocket), update service, and the built web client.

Options:
  --port N             main API, push service and web client port (default 8787)
  --payments-port N    payments API port (default: --port + 1)
  --host ADDRESS       address to listen on (default 127.0.0.1)
  --data-dir DIR       folder for the SQLite database and outbox (default ./data)
  --web-root DIR       built web client to serve (default: none, API only)
  --seed demo          fill a new database with the demo enterprise and its boards
  --seed large         the same plus a board of 2 000 cards over 8 columns and chats of
                       20 000 and 200 messages
  --client-origin URL  another origin allowed by CORS (repeatable)
  --threads N          I/O threads (default 4)
  --push-key KEY       push application key clients use in /app/<key> (default kvor-local)
  --work-threads N     threads for slow work: password hashing, searches (default: cores - 1)
  --session-days N     days a session lives without use (default 30)
  --max-connections N  open connections, WebSockets included (default: from the
                       descriptor limit)
  --max-connections-per-address N   the same per client address (default 1024)
  --max-sockets N      open push WebSockets (default: from the descriptor limit)
  --max-sockets-per-address N       the same per client address (default 512)
  --help               show this text

       kvor-server release add --data-dir DIR --version V --archive A.tar.gz
                   --signature A.tar.gz.minisig [--target linux] [--arch x86_64]
                   [--notes TEXT] [--critical]
  publishes a desktop release signed with `minisign -S` to the update service.
)";
}

// Flags that repeat overwrite the earlier value, except --client-origin, which adds to a list.
// "--help" or "-h" wins only when it is met as a flag before any error.
std::variant<Options, ShowHelp, OptionsError> parse_options(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& flag = args[i];
    if (flag == "--help" || flag == "-h") return ShowHelp{};
    // Takes the next argument and moves i past it. It does this for every flag, known or not, so
    // "--bogus x" uses up "x" before it is reported as unknown.
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    auto need = value();
    if (!need) {
      // The prefix test also covers all four --max-* flags. A lone flag at the end gets "needs a
      // value" when it takes one and "unknown option" when it does not.
      if (flag.rfind("--", 0) == 0 &&
          (flag == "--port" || flag == "--payments-port" || flag == "--host" || flag == "--data-dir" ||
           flag == "--web-root" || flag == "--seed" || flag == "--client-origin" || flag == "--threads" ||
           flag == "--push-key" || flag == "--work-threads" || flag == "--session-days" || flag.rfind("--max-", 0) == 0))
        return OptionsError{flag + " needs a value"};
      return OptionsError{"unknown option " + flag + " (see --help)"};
    }
    const std::string& v = *need;
    if (flag == "--port" || flag == "--payments-port") {
      auto port = parse_port(v);
      if (!port) return OptionsError{flag + ": not a port number: " + v};
      (flag == "--port" ? options.port : options.payments_port.emplace()) = *port;
    } else if (flag == "--host") {
      options.host = v;
    } else if (flag == "--data-dir") {
      options.data_dir = v;
    } else if (flag == "--web-root") {
      options.web_root = v;
    } else if (flag == "--seed") {
      if (v != "demo" && v != "large") return OptionsError{"--seed: unknown seed " + v + " (\"demo\" or \"large\")"};
      options.seed = v;
    } else if (flag == "--push-key") {
      if (v.empty() || v.size() > 128 || v.find_first_of("/?#% ") != std::string::npos)
        return OptionsError{"--push-key: expected 1 to 128 characters without / ? # % or spaces"};
      options.push_key = v;
    } else if (flag == "--client-origin") {
      options.client_origins.push_back(v);
    } else if (flag == "--max-connections" || flag == "--max-connections-per-address" || flag == "--max-sockets" ||
               flag == "--max-sockets-per-address") {
      std::size_t n = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      // 0 is refused here, so the descriptor-derived default for these limits is used only when
      // the flag is left out.
      if (ec != std::errc{} || end != v.data() + v.size() || n == 0 || n > 10'000'000)
        return OptionsError{flag + ": expected a number from 1 to 10000000"};
      (flag == "--max-connections"               ? options.max_connections
       : flag == "--max-connections-per-address" ? options.max_connections_per_address
       : flag == "--max-sockets"                 ? options.max_sockets
                                                 : options.max_sockets_per_address) = n;
    } else if (flag == "--threads") {
      // Reuses the port parser, so 0 and anything that isn't a plain number are refused before the
      // upper bound of 64 is checked.
      auto n = parse_port(v);
      if (!n || *n > 64) return OptionsError{"--threads: expected 1 to 64"};
      options.threads = *n;
    } else if (flag == "--work-threads") {
      auto n = parse_port(v);
      if (!n || *n > 64) return OptionsError{"--work-threads: expected 1 to 64"};
      options.work_threads = *n;
    } else if (flag == "--session-days") {
      auto n = parse_port(v);
      if (!n || *n > 3650) return OptionsError{"--session-days: expected 1 to 3650"};
      // Converted to seconds in 64 bits. For example, 30 days gives 30 × 86400 = 2,592,000 s.
      options.session_lifetime = std::chrono::seconds(std::int64_t{*n} * 24 * 3600);
    } else {
      return OptionsError{"unknown option " + flag + " (see --help)"};
    }
  }
  // The default payments port is port + 1, and for 65535 that would wrap to 0. The check runs
  // after the loop, so it doesn't matter where --payments-port appears among the flags.
  if (options.port == 65535 && !options.payments_port)
    return OptionsError{"--port 65535 leaves no room for the payments port; give --payments-port"};
  return options;
}

}  // namespace kvor::app
