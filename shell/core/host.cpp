#include "core/host.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <optional>

#include "core/titlebar.hpp"
#include "core/urls.hpp"

namespace kvor::shell {

namespace fs = std::filesystem;

namespace {

std::string text_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string{};
}

std::uint8_t byte_arg(const Json& args, const char* key) {
  return static_cast<std::uint8_t>(args.at(key).get<double>());
}

LogLevel level_from(const Json& v) {
  const auto n = v.is_number() ? v.get<double>() : 3.0;
  if (n <= 1) return LogLevel::Trace;
  if (n <= 2) return LogLevel::Debug;
  if (n <= 3) return LogLevel::Info;
  if (n <= 4) return LogLevel::Warn;
  return LogLevel::Error;
}

}  // namespace

namespace {

std::array<unsigned char, crypto_generichash_BYTES> content_hash(std::string_view bytes) {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  std::array<unsigned char, crypto_generichash_BYTES> out{};
  crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     nullptr, 0);
  return out;
}

// The file's bytes when it is a regular file (not a link) no larger than `limit`.
std::optional<std::string> read_regular(const fs::path& file, std::size_t limit) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) <= limit) {
    out.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < out.size()) {
      const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    ::close(fd);
    return out;
  }
  ::close(fd);
  return std::nullopt;
}

}  // namespace

fs::path ensure_sound_file(const fs::path& dir, std::span<const unsigned char> sound) {
  const fs::path file = dir / "kvor-notification.mp3";
  const std::string_view bytes(reinterpret_cast<const char*>(sound.data()), sound.size());
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || ::chmod(dir.c_str(), 0700) != 0) return {};
  if (auto current = read_regular(file, bytes.size()); current && content_hash(*current) == content_hash(bytes))
    return file;
  if (!write_file_atomically(file, bytes).empty()) return {};
  return file;
}

Host::Host(const BuiltInConfig& config, HostPaths paths, DesktopPort& port, std::vector<std::string> start_urls)
    : config_(config),
      paths_(std::move(paths)),
      port_(port),
      start_urls_(std::move(start_urls)),
      log_(paths_.log_file) {
  register_commands();
  // The eight host services, registered and initialised in this order.
  register_updater();
  register_store();
  register_process();
  register_notification();
  register_window_state();
  register_opener();
  register_deep_link();
  register_log();
  register_app_and_events();
}

void Host::register_commands() {
  bridge_.add_command("set_dock_badge", {{"label", ArgKind::OptionalText, false}},
                      [this](const Json& args, Reply reply) {
                        std::optional<std::string> label;
                        if (auto it = args.find("label"); it != args.end() && it->is_string())
                          label = it->get<std::string>();
                        port_.set_badge(badge_for_label(label));
                        reply(Outcome::ok());
                      });
  bridge_.add_command("set_nav_enabled", {{"back", ArgKind::Bool}, {"forward", ArgKind::Bool}},
                      [this](const Json& args, Reply reply) {
                        nav_back_ = args.at("back").get<bool>();
                        nav_forward_ = args.at("forward").get<bool>();
                        port_.set_nav_enabled(nav_back_, nav_forward_);
                        reply(Outcome::ok());
                      });
  bridge_.add_command("open_native_url", {{"url", ArgKind::Text}}, [this](const Json& args, Reply reply) {
    const auto url = text_arg(args, "url");
    // Only a URL with a scheme goes to the system; the handler gets it unchanged.
    reply(Outcome::ok(!scheme_of(url).empty() && port_.open_with_system(url)));
  });
  bridge_.add_command("get_idle_seconds", {},
                      [this](const Json&, Reply reply) { reply(Outcome::ok(port_.idle_seconds())); });
  bridge_.add_command("set_titlebar_color",
                      {{"r", ArgKind::Byte}, {"g", ArgKind::Byte}, {"b", ArgKind::Byte}, {"dark", ArgKind::Bool}},
                      [this](const Json& args, Reply reply) {
                        port_.set_titlebar_color({byte_arg(args, "r"), byte_arg(args, "g"), byte_arg(args, "b")},
                                                 args.at("dark").get<bool>());
                        reply(Outcome::ok());
                      });
  bridge_.add_command("send_chat_notification",
                      {{"title", ArgKind::Text},
                       {"body", ArgKind::Text},
                       {"route", ArgKind::Text},
                       {"identifier", ArgKind::Text},
                       {"threadId", ArgKind::Text}},
                      [this](const Json& args, Reply reply) {
                        const auto identifier = text_arg(args, "identifier");
                        NotificationRequest request;
                        request.title = text_arg(args, "title");
                        request.body = text_arg(args, "body");
                        request.thread_id = text_arg(args, "threadId");
                        request.chat = true;
                        request.replaces = notifications_.begin(identifier, text_arg(args, "route"), request.thread_id);
                        port_.post_notification(request, [this, identifier](std::uint32_t id, std::string error) {
                          if (id == 0) log_.write(LogLevel::Warn, "kvor", "[KvorNotif] add request failed: " + error);
                          notifications_.posted(identifier, id);
                        });
                        reply(Outcome::ok(true));
                      });
  bridge_.add_command("play_notification_sound", {}, [this](const Json&, Reply reply) {
    const auto file = ensure_sound_file(paths_.cache_dir, notification_sound());
    reply(Outcome::ok(!file.empty() && port_.play_sound(file.string())));
  });
  bridge_.add_command("notification_permission_status", {}, [this](const Json&, Reply reply) {
    port_.notification_permission([reply](std::string status) { reply(Outcome::ok(std::move(status))); });
  });
  bridge_.add_command("request_native_notification_permission", {}, [this](const Json&, Reply reply) {
    port_.request_notification_permission([reply](bool granted) { reply(Outcome::ok(granted)); });
  });
}

void Host::register_updater() {
  UpdaterSettings settings{config_.update_endpoint,
                           config_.minisign_public_key,
                           config_.version,
                           port_.update_target().first,
                           port_.update_target().second,
                           config_.update_max_bytes,
                           paths_.download_dir.empty() ? paths_.data_dir / "updates" : paths_.download_dir};
  updater_ = std::make_unique<Updater>(std::move(settings), port_, log_,
                                       [this](const std::string& event, Json payload) { emit(event, payload); });
  bridge_.add_operation("plugin:updater|check", {{"headers", ArgKind::Array, false}},
                        [this](const Json& args, Reply reply) {
                          Headers headers;
                          if (auto it = args.find("headers"); it != args.end() && it->is_array())
                            for (const auto& pair : *it)
                              if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
                                headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
                          updater_->check(std::move(headers), std::move(reply));
                        });
  bridge_.add_operation("plugin:updater|download", {{"rid", ArgKind::Id}, {"onEvent", ArgKind::Text}},
                        [this](const Json& args, Reply reply) {
                          updater_->download(args.at("rid").get<std::int64_t>(), args.at("onEvent").get<std::string>(),
                                             std::move(reply));
                        });
  bridge_.add_operation("plugin:updater|install", {{"updateRid", ArgKind::Id}, {"bytesRid", ArgKind::Id}},
                        [this](const Json& args, Reply reply) {
                          updater_->install(args.at("updateRid").get<std::int64_t>(),
                                            args.at("bytesRid").get<std::int64_t>(), std::move(reply));
                        });
  bridge_.add_operation("plugin:updater|download_and_install", {{"rid", ArgKind::Id}, {"onEvent", ArgKind::Text}},
                        [this](const Json& args, Reply reply) {
                          updater_->download_and_install(args.at("rid").get<std::int64_t>(),
                                                         args.at("onEvent").get<std::string>(), std::move(reply));
                        });
  initialised_.emplace_back("updater");
}

StoreFile* Host::store_by_rid(const Json& rid) {
  if (!rid.is_number_integer()) return nullptr;
  auto it = stores_.find(rid.get<std::int64_t>());
  return it == stores_.end() ? nullptr : it->second.get();
}

void Host::register_store() {
  auto with_store = [this](std::function<Outcome(StoreFile&, const Json&)> op) {
    return [this, op = std::move(op)](const Json& args, Reply reply) {
      StoreFile* store = store_by_rid(args.at("rid"));
      if (!store) return reply(Outcome::fail("no store with this rid"));
      reply(op(*store, args));
    };
  };
  auto saved = [this](StoreFile& store) {
    if (auto error = store.save(); !error.empty()) {
      log_.write(LogLevel::Error, "store", error);
      return Outcome::fail(error);
    }
    return Outcome::ok();
  };
  auto open = [this](const std::string& name) -> std::variant<std::int64_t, std::string> {
    if (!is_plain_store_name(name))
      return "store path `" + name + "` refused: a plain file name ending in .json is required";
    const fs::path file = paths_.data_dir / name;
    for (const auto& [rid, store] : stores_)
      if (store->path() == file) return rid;
    auto store = std::make_unique<StoreFile>(file);
    auto report = store->load();
    if (report.moved_aside)
      log_.write(LogLevel::Warn, "store",
                 "unreadable " + file.string() + " moved aside to " + report.moved_aside->string());
    if (!report.error.empty()) log_.write(LogLevel::Error, "store", report.error);
    const auto rid = next_rid_++;
    stores_.emplace(rid, std::move(store));
    return rid;
  };

  bridge_.add_operation("plugin:store|load", {{"path", ArgKind::Text}, {"options", ArgKind::Object, false}},
                        [open](const Json& args, Reply reply) {
                          auto opened = open(args.at("path").get<std::string>());
                          if (auto* error = std::get_if<std::string>(&opened)) return reply(Outcome::fail(*error));
                          reply(Outcome::ok(std::get<std::int64_t>(opened)));
                        });
  bridge_.add_operation("plugin:store|get_store", {{"path", ArgKind::Text}}, [this](const Json& args, Reply reply) {
    const auto name = args.at("path").get<std::string>();
    for (const auto& [rid, store] : stores_)
      if (is_plain_store_name(name) && store->path() == paths_.data_dir / name) return reply(Outcome::ok(rid));
    reply(Outcome::ok());
  });
  bridge_.add_operation("plugin:store|get", {{"rid", ArgKind::Id}, {"key", ArgKind::Text}},
                        with_store([](StoreFile& s, const Json& args) {
                          auto it = s.data().find(args.at("key").get<std::string>());
                          if (it == s.data().end()) return Outcome::ok(Json::array({nullptr, false}));
                          return Outcome::ok(Json::array({*it, true}));
                        }));
  bridge_.add_operation("plugin:store|set", {{"rid", ArgKind::Id}, {"key", ArgKind::Text}, {"value", ArgKind::Any}},
                        with_store([saved](StoreFile& s, const Json& args) {
                          s.data()[args.at("key").get<std::string>()] =
                              args.contains("value") ? args.at("value") : Json(nullptr);
                          return saved(s);
                        }));
  bridge_.add_operation("plugin:store|has", {{"rid", ArgKind::Id}, {"key", ArgKind::Text}},
                        with_store([](StoreFile& s, const Json& args) {
                          return Outcome::ok(s.data().contains(args.at("key").get<std::string>()));
                        }));
  bridge_.add_operation("plugin:store|delete", {{"rid", ArgKind::Id}, {"key", ArgKind::Text}},
                        with_store([saved](StoreFile& s, const Json& args) {
                          const bool had = s.data().erase(args.at("key").get<std::string>()) > 0;
                          if (!had) return Outcome::ok(false);
                          auto outcome = saved(s);
                          return outcome.is_ok() ? Outcome::ok(true) : outcome;
                        }));
  for (const char* name : {"plugin:store|clear", "plugin:store|reset"})
    bridge_.add_operation(name, {{"rid", ArgKind::Id}}, with_store([saved](StoreFile& s, const Json&) {
                            s.data() = Json::object();
                            return saved(s);
                          }));
  bridge_.add_operation("plugin:store|keys", {{"rid", ArgKind::Id}}, with_store([](StoreFile& s, const Json&) {
                          Json keys = Json::array();
                          for (const auto& item : s.data().items()) keys.push_back(item.key());
                          return Outcome::ok(std::move(keys));
                        }));
  bridge_.add_operation("plugin:store|values", {{"rid", ArgKind::Id}}, with_store([](StoreFile& s, const Json&) {
                          Json values = Json::array();
                          for (const auto& item : s.data().items()) values.push_back(item.value());
                          return Outcome::ok(std::move(values));
                        }));
  bridge_.add_operation("plugin:store|entries", {{"rid", ArgKind::Id}}, with_store([](StoreFile& s, const Json&) {
                          Json entries = Json::array();
                          for (const auto& item : s.data().items())
                            entries.push_back(Json::array({item.key(), item.value()}));
                          return Outcome::ok(std::move(entries));
                        }));
  bridge_.add_operation("plugin:store|length", {{"rid", ArgKind::Id}},
                        with_store([](StoreFile& s, const Json&) { return Outcome::ok(s.data().size()); }));
  bridge_.add_operation("plugin:store|reload", {{"rid", ArgKind::Id}}, with_store([this](StoreFile& s, const Json&) {
                          auto report = s.load();
                          if (report.moved_aside)
                            log_.write(LogLevel::Warn, "store", "unreadable " + s.path().string() + " moved aside");
                          if (!report.error.empty()) return Outcome::fail(report.error);
                          return Outcome::ok();
                        }));
  bridge_.add_operation("plugin:store|save", {{"rid", ArgKind::Id}},
                        with_store([saved](StoreFile& s, const Json&) { return saved(s); }));
  initialised_.emplace_back("store");
}

void Host::register_process() {
  bridge_.add_operation(
      "plugin:process|exit", {{"code", ArgKind::ExitCode, false}}, [this](const Json& args, Reply reply) {
        const int code = args.contains("code") ? static_cast<int>(args.at("code").get<std::int64_t>()) : 0;
        reply(Outcome::ok());
        port_.exit_process(code);
      });
  bridge_.add_operation("plugin:process|restart", {}, [this](const Json&, Reply reply) {
    reply(Outcome::ok());
    port_.restart_process();
  });
  initialised_.emplace_back("process");
}

void Host::register_notification() {
  auto granted = [this](const Json&, Reply reply) {
    port_.notification_permission([reply](std::string status) {
      if (status == "granted") return reply(Outcome::ok(true));
      if (status == "denied") return reply(Outcome::ok(false));
      reply(Outcome::ok());
    });
  };
  bridge_.add_operation("plugin:notification|is_permission_granted", {}, granted);
  bridge_.add_operation("plugin:notification|permission_state", {}, [this](const Json&, Reply reply) {
    port_.notification_permission([reply](std::string status) { reply(Outcome::ok(std::move(status))); });
  });
  bridge_.add_operation("plugin:notification|request_permission", {}, [this](const Json&, Reply reply) {
    port_.request_notification_permission([reply](bool ok) { reply(Outcome::ok(ok ? "granted" : "denied")); });
  });
  auto notify = [this](const Json& args, Reply reply) {
    const Json& options = args.at("options");
    NotificationRequest request;
    request.title = text_arg(options, "title");
    request.body = text_arg(options, "body");
    port_.post_notification(request, [this](std::uint32_t id, std::string error) {
      if (id == 0) log_.write(LogLevel::Warn, "notification", "posting a notification failed: " + error);
    });
    reply(Outcome::ok());
  };
  bridge_.add_operation("plugin:notification|notify", {{"options", ArgKind::Object}}, notify);
  bridge_.add_operation("plugin:notification|show", {{"options", ArgKind::Object}}, notify);
  initialised_.emplace_back("notification");
}

void Host::notification_clicked(std::uint32_t system_id) {
  auto route = notifications_.route_for(system_id);
  if (!route) return;  // not a chat notification of this shell
  log_.write(LogLevel::Info, "kvor", "[KvorNotif] click → emitting route " + *route);
  if (!page_ready_) {
    log_.write(LogLevel::Warn, "kvor", "[KvorNotif] APP_HANDLE não inicializado — clique descartado");
    return;
  }
  emit("chat-notification-clicked", *route, "[KvorNotif]");
}

void Host::emit(std::string_view event, const Json& payload, std::string_view tag) {
  port_.emit_to_page(event, payload, [this, tag = std::string{tag}](const std::string& error) {
    if (!tag.empty()) log_.write(LogLevel::Warn, "kvor", tag + " emit falhou: " + error);
  });
}

void Host::titlebar_clicked(std::string_view action) {
  emit(kTitlebarEvent, Json(std::string{action}), "[Titlebar]");
}

void Host::deep_links_received(const std::vector<std::string>& urls) {
  if (urls.empty()) return;
  log_.write(LogLevel::Info, "deep-link", "received " + std::to_string(urls.size()) + " URL(s) while running");
  emit("deep-link://new-url", urls);
}

void Host::register_window_state() {
  // Not callable by the page (the permission table leaves it out); the port restores a
  // window's state when it creates it and saves it at exit.
  window_states_ = load_window_states(paths_.data_dir / kWindowStateFile);
  initialised_.emplace_back("window-state");
}

WindowState Host::window_state(std::string_view label) const {
  if (auto it = window_states_.find(label); it != window_states_.end()) return it->second;
  WindowState fresh;
  fresh.width = config_.window.width;
  fresh.height = config_.window.height;
  return fresh;
}

void Host::save_window_state(std::string_view label, const WindowState& state) {
  window_states_.insert_or_assign(std::string{label}, state);
  if (auto error = save_window_states(paths_.data_dir / kWindowStateFile, window_states_); !error.empty())
    log_.write(LogLevel::Error, "window-state", error);
}

void Host::register_opener() {
  bridge_.add_operation("plugin:opener|open", {{"path", ArgKind::Text}, {"with", ArgKind::OptionalText, false}},
                        [this](const Json& args, Reply reply) {
                          const auto url = args.at("path").get<std::string>();
                          if (args.contains("with") && !args.at("with").is_null())
                            return reply(Outcome::fail("opening with a named program is not allowed"));
                          if (!is_external_url(url))
                            return reply(Outcome::fail("only http, https, mailto and tel addresses are opened"));
                          if (!port_.open_with_system(url)) return reply(Outcome::fail("no application opened " + url));
                          reply(Outcome::ok());
                        });
  initialised_.emplace_back("opener");
}

void Host::register_deep_link() {
  bridge_.add_operation("plugin:deep-link|get_current", {}, [this](const Json&, Reply reply) {
    if (start_urls_.empty()) return reply(Outcome::ok());
    reply(Outcome::ok(start_urls_));
  });
  initialised_.emplace_back("deep-link");
}

void Host::register_log() {
  bridge_.add_operation(
      "plugin:log|log",
      {{"level", ArgKind::Number}, {"message", ArgKind::Text}, {"location", ArgKind::OptionalText, false}},
      [this](const Json& args, Reply reply) {
        const auto location = text_arg(args, "location");
        log_.write(level_from(args.at("level")), location.empty() ? "webview" : "webview:" + location,
                   args.at("message").get<std::string>());
        reply(Outcome::ok());
      });
  initialised_.emplace_back("log");
}

void Host::register_app_and_events() {
  bridge_.add_operation("plugin:app|name", {}, [this](const Json&, Reply r) { r(Outcome::ok(config_.product_name)); });
  bridge_.add_operation("plugin:app|version", {}, [this](const Json&, Reply r) { r(Outcome::ok(config_.version)); });
  bridge_.add_operation("plugin:app|identifier", {},
                        [this](const Json&, Reply r) { r(Outcome::ok(config_.bundle_id)); });
  bridge_.add_operation("plugin:app|supports_multiple_windows", {},
                        [](const Json&, Reply r) { r(Outcome::ok(false)); });

  // Listening happens in the page's bridge script; the operations exist for callers that
  // register through the host and answer at once.
  bridge_.add_operation("plugin:event|listen", {{"event", ArgKind::Text}},
                        [](const Json&, Reply r) { r(Outcome::ok(0)); });
  bridge_.add_operation("plugin:event|unlisten", {{"event", ArgKind::Text}},
                        [](const Json&, Reply r) { r(Outcome::ok()); });
  auto emit_event = [this](const Json& args, Reply reply) {
    emit(args.at("event").get<std::string>(), args.contains("payload") ? args.at("payload") : Json(nullptr));
    reply(Outcome::ok());
  };
  bridge_.add_operation("plugin:event|emit", {{"event", ArgKind::Text}, {"payload", ArgKind::Any, false}}, emit_event);
  bridge_.add_operation("plugin:event|emit_to", {{"event", ArgKind::Text}, {"payload", ArgKind::Any, false}},
                        emit_event);

  auto window_op = [this](WindowOp op) {
    return [this, op](const Json& args, Reply reply) {
      if (auto label = text_arg(args, "label"); !label.empty() && label != config_.window.label)
        return reply(Outcome::fail("no window labelled `" + label + "`"));
      port_.window_op(op);
      reply(Outcome::ok());
    };
  };
  bridge_.add_operation("plugin:window|unminimize", {{"label", ArgKind::OptionalText, false}},
                        window_op(WindowOp::Unminimize));
  bridge_.add_operation("plugin:window|show", {{"label", ArgKind::OptionalText, false}}, window_op(WindowOp::Show));
  bridge_.add_operation("plugin:window|set_focus", {{"label", ArgKind::OptionalText, false}},
                        window_op(WindowOp::Focus));
  for (const char* query :
       {"title", "inner_size", "outer_size", "inner_position", "outer_position", "scale_factor", "is_fullscreen",
        "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable", "is_visible", "theme"}) {
    const std::string operation = query;
    bridge_.add_operation("plugin:window|" + operation, {{"label", ArgKind::OptionalText, false}},
                          [this, operation](const Json&, Reply reply) {
                            if (auto answer = port_.window_query(operation))
                              return reply(Outcome::ok(std::move(*answer)));
                            reply(Outcome::fail("`" + operation + "` is not available on this desktop"));
                          });
  }
}

}  // namespace kvor::shell

extern "C" {
extern const unsigned char kvor_notification_sound[];
extern const unsigned char kvor_notification_sound_end[];
}

namespace kvor::shell {

std::span<const unsigned char> notification_sound() {
  return {kvor_notification_sound, static_cast<std::size_t>(kvor_notification_sound_end - kvor_notification_sound)};
}

}  // namespace kvor::shell
