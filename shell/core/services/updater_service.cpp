/*
 * Builds the updater once, when the operations are registered. It uses the configured endpoint,
 * signing key, version and size limit together with the port's update target. It then exposes the
 * page's check, download, install and combined operations. Each handler only unpacks its arguments
 * and passes the reply on, so the updater itself answers the page. The updater's progress events
 * go out through the context's event channel under the names it chooses.
 */
#include "core/services/updater_service.hpp"

namespace kvor::shell {

void UpdaterService::add_to(Bridge& bridge) {
  // The update target (platform and architecture) is the port's to say.
  const auto [target, arch] = c_.ports.desktop.update_target();
  // Downloads go to the port's download folder, or to data_dir/updates when the port gives none.
  UpdaterSettings settings{c_.config.update_endpoint,
                           c_.config.minisign_public_key,
                           c_.config.version,
                           target,
                           arch,
                           c_.config.update_max_bytes,
                           c_.paths.download_dir.empty() ? c_.paths.data_dir / "updates" : c_.paths.download_dir};
  // The updater is created before any operation is registered, so every handler below finds
  // updater_ set.
  updater_ = std::make_unique<Updater>(
      std::move(settings), Updater::Ports{c_.ports.http, c_.ports.loop, c_.ports.file_swap}, c_.log,
      [this](const std::string& event, Json payload) { c_.events.emit(event, payload); });
  bridge.add_operation("plugin:updater|check", {{"headers", ArgKind::Array, false}},
                       [this](const Json& args, Reply reply) {
                         Headers headers;
                         // Malformed headers are dropped one at a time instead of failing the
                         // check. Only arrays of exactly two strings are kept, so
                         // [["A","b"],["C",1]] yields just the header A: b.
                         if (auto it = args.find("headers"); it != args.end() && it->is_array())
                           for (const auto& pair : *it)
                             if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string())
                               headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
                         updater_->check(std::move(headers), std::move(reply));
                       });
  bridge.add_operation("plugin:updater|download", {{"rid", ArgKind::Id}, {"onEvent", ArgKind::Text}},
                       [this](const Json& args, Reply reply) {
                         updater_->download(args.at("rid").get<std::int64_t>(), args.at("onEvent").get<std::string>(),
                                            std::move(reply));
                       });
  bridge.add_operation("plugin:updater|install", {{"updateRid", ArgKind::Id}, {"bytesRid", ArgKind::Id}},
                       [this](const Json& args, Reply reply) {
                         updater_->install(args.at("updateRid").get<std::int64_t>(),
                                           args.at("bytesRid").get<std::int64_t>(), std::move(reply));
                       });
  bridge.add_operation("plugin:updater|download_and_install", {{"rid", ArgKind::Id}, {"onEvent", ArgKind::Text}},
                       [this](const Json& args, Reply reply) {
                         updater_->download_and_install(args.at("rid").get<std::int64_t>(),
                                                        args.at("onEvent").get<std::string>(), std::move(reply));
                       });
}

}  // namespace kvor::shell
