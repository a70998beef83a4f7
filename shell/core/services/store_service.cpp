/*
 * Gives the page the store operations over JSON key/value files in the data folder. `load` opens a
 * file by plain name once and answers a resource id; every later operation names that id, and
 * with_store looks the file up and refuses an unknown id before the operation runs. Each operation
 * that changes data saves the whole file at once through save_logged, so a failed write is both
 * logged and returned to the page. Ids come from a counter starting at 1, and no shown code
 * removes a store from the map, so an id stays valid while the service lives.
 */
#include "core/services/store_service.hpp"

#include <functional>

namespace kvor::shell {

namespace fs = std::filesystem;

StoreFile* StoreService::by_rid(const Json& rid) {
  // A rid that is not an integer, such as a string or a float, finds no store instead of throwing,
  // so the caller answers "no store with this rid".
  if (!rid.is_number_integer()) return nullptr;
  auto it = stores_.find(rid.get<std::int64_t>());
  return it == stores_.end() ? nullptr : it->second.get();
}

Outcome StoreService::save_logged(StoreFile& store) {
  // StoreFile::save reports a failure as a non-empty message; an empty string means the file was
  // written.
  if (auto error = store.save(); !error.empty()) {
    c_.log.write(LogLevel::Error, "store", error);
    return Outcome::fail(error);
  }
  return Outcome::ok();
}

std::variant<std::int64_t, std::string> StoreService::open(const std::string& name) {
  // The name is checked before any path is built, so names such as `../a.json` or `a/b.json` never
  // reach the file system.
  if (!is_plain_store_name(name))
    return "store path `" + name + "` refused: a plain file name ending in .json is required";
  const fs::path file = c_.paths.data_dir / name;
  // Opening a name that is already open answers the first rid, so two handles never hold diverging
  // copies of one file; the match is on the full path data_dir/name.
  for (const auto& [rid, store] : stores_)
    if (store->path() == file) return rid;
  auto store = std::make_unique<StoreFile>(file);
  // A load problem does not stop the open: a file moved aside and a load error are only logged,
  // and the store is still registered and handed out.
  auto report = store->load();
  if (report.moved_aside)
    c_.log.write(LogLevel::Warn, "store",
                 "unreadable " + file.string() + " moved aside to " + report.moved_aside->string());
  if (!report.error.empty()) c_.log.write(LogLevel::Error, "store", report.error);
  // Example: the first file opened gets rid 1 and the next distinct file gets rid 2; reopening the
  // first answers 1 again.
  const auto rid = next_rid_++;
  stores_.emplace(rid, std::move(store));
  return rid;
}

void StoreService::add_to(Bridge& bridge) {
  // Wraps a store operation. It finds the store for `rid`, answers the failure itself when there
  // is none, and otherwise replies with the operation's own outcome.
  auto with_store = [this](std::function<Outcome(StoreFile&, const Json&)> op) {
    return [this, op = std::move(op)](const Json& args, Reply reply) {
      // args.at("rid") relies on every wrapped operation declaring `rid` as a required Id
      // argument.
      StoreFile* store = by_rid(args.at("rid"));
      if (!store) return reply(Outcome::fail("no store with this rid"));
      reply(op(*store, args));
    };
  };
  auto saved = [this](StoreFile& s) { return save_logged(s); };

  bridge.add_operation("plugin:store|load", {{"path", ArgKind::Text}, {"options", ArgKind::Object, false}},
                       [this](const Json& args, Reply reply) {
                         auto opened = open(args.at("path").get<std::string>());
                         if (auto* error = std::get_if<std::string>(&opened)) return reply(Outcome::fail(*error));
                         reply(Outcome::ok(std::get<std::int64_t>(opened)));
                       });
  bridge.add_operation("plugin:store|get_store", {{"path", ArgKind::Text}}, [this](const Json& args, Reply reply) {
    const auto name = args.at("path").get<std::string>();
    // get_store never opens or loads a file. It answers the rid of a store already open under this
    // name, or an empty success when there is none; an invalid name matches nothing.
    for (const auto& [rid, store] : stores_)
      if (is_plain_store_name(name) && store->path() == c_.paths.data_dir / name) return reply(Outcome::ok(rid));
    reply(Outcome::ok());
  });
  bridge.add_operation("plugin:store|get", {{"rid", ArgKind::Id}, {"key", ArgKind::Text}},
                       with_store([](StoreFile& s, const Json& args) {
                         auto it = s.data().find(args.at("key").get<std::string>());
                         // The answer is a [value, found] pair so that a stored null can be told
                         // apart from a missing key: a missing key gives [null, false], a stored
                         // null gives [null, true].
                         if (it == s.data().end()) return Outcome::ok(Json::array({nullptr, false}));
                         return Outcome::ok(Json::array({*it, true}));
                       }));
  bridge.add_operation("plugin:store|set", {{"rid", ArgKind::Id}, {"key", ArgKind::Text}, {"value", ArgKind::Any}},
                       with_store([saved](StoreFile& s, const Json& args) {
                         // A `value` left out is stored as null. The key is added or replaced,
                         // then the whole file is saved.
                         s.data()[args.at("key").get<std::string>()] =
                             args.contains("value") ? args.at("value") : Json(nullptr);
                         return saved(s);
                       }));
  bridge.add_operation("plugin:store|has", {{"rid", ArgKind::Id}, {"key", ArgKind::Text}},
                       with_store([](StoreFile& s, const Json& args) {
                         return Outcome::ok(s.data().contains(args.at("key").get<std::string>()));
                       }));
  bridge.add_operation("plugin:store|delete", {{"rid", ArgKind::Id}, {"key", ArgKind::Text}},
                       with_store([saved](StoreFile& s, const Json& args) {
                         const bool had = s.data().erase(args.at("key").get<std::string>()) > 0;
                         // Deleting a missing key answers false without writing the file; after a
                         // real delete, a failed save is passed on in place of true.
                         if (!had) return Outcome::ok(false);
                         auto outcome = saved(s);
                         return outcome.is_ok() ? Outcome::ok(true) : outcome;
                       }));
  // clear and reset behave the same way here: both replace the data with an empty object and save
  // it.
  for (const char* name : {"plugin:store|clear", "plugin:store|reset"})
    bridge.add_operation(name, {{"rid", ArgKind::Id}}, with_store([saved](StoreFile& s, const Json&) {
                           s.data() = Json::object();
                           return saved(s);
                         }));
  bridge.add_operation("plugin:store|keys", {{"rid", ArgKind::Id}}, with_store([](StoreFile& s, const Json&) {
                         Json keys = Json::array();
                         // keys, values and entries all walk items() in the same way, so their
                         // positions line up.
                         for (const auto& item : s.data().items()) keys.push_back(item.key());
                         return Outcome::ok(std::move(keys));
                       }));
  bridge.add_operation("plugin:store|values", {{"rid", ArgKind::Id}}, with_store([](StoreFile& s, const Json&) {
                         Json values = Json::array();
                         for (const auto& item : s.data().items()) values.push_back(item.value());
                         return Outcome::ok(std::move(values));
                       }));
  bridge.add_operation("plugin:store|entries", {{"rid", ArgKind::Id}}, with_store([](StoreFile& s, const Json&) {
                         Json entries = Json::array();
                         for (const auto& item : s.data().items())
                           entries.push_back(Json::array({item.key(), item.value()}));
                         return Outcome::ok(std::move(entries));
                       }));
  bridge.add_operation("plugin:store|length", {{"rid", ArgKind::Id}},
                       with_store([](StoreFile& s, const Json&) { return Outcome::ok(s.data().size()); }));
  bridge.add_operation("plugin:store|reload", {{"rid", ArgKind::Id}}, with_store([this](StoreFile& s, const Json&) {
                         auto report = s.load();
                         // A file moved aside only logs a warning and the reload still succeeds;
                         // only a load error fails the call.
                         if (report.moved_aside)
                           c_.log.write(LogLevel::Warn, "store", "unreadable " + s.path().string() + " moved aside");
                         if (!report.error.empty()) return Outcome::fail(report.error);
                         return Outcome::ok();
                       }));
  bridge.add_operation("plugin:store|save", {{"rid", ArgKind::Id}},
                       with_store([saved](StoreFile& s, const Json&) { return saved(s); }));
}

}  // namespace kvor::shell
