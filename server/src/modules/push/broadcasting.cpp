/*
 * Decides who may subscribe to a push channel, signs the subscriptions it allows, and ends
 * existing ones after access changes. may_subscribe matches the channel name against known
 * id-bearing patterns, then checks each pattern's rule in the database; chat channels go to the
 * chat module, and any other name is refused. The auth route accepts the caller's socket and
 * channel, runs may_subscribe, records the grant in ctx.push, and returns a signature. recheck
 * reads those recorded grants back, runs may_subscribe again, and revokes each grant that is no
 * longer allowed; enterprise_channels and environment_channel build the channel filters it takes.
 */
#include "modules/push/broadcasting.hpp"

#include <regex>

#include "http/input.hpp"
#include "modules/chat/chat.hpp"
#include "modules/enterprises/store.hpp"
#include "modules/workspace/access.hpp"
#include "push/protocol.hpp"

namespace kvor::modules::push {

using http::Json;
using http::Status;

namespace {
// Rejecting leading zeros makes each id have a single spelling ("07" never names 7, and "0" is
// refused). The 18-digit cap keeps std::stoll in range, since 999999999999999999 is below the
// int64 maximum of 9223372036854775807.
std::optional<std::int64_t> to_id(const std::string& digits) {
  if (digits.empty() || digits.size() > 18 || digits[0] == '0') return std::nullopt;
  return std::stoll(digits);
}
}  // namespace

// std::regex_match needs the whole name to match, so "private-enterprise.3.user.4" fails the first
// pattern and is handled by the second.
bool may_subscribe(db::Connection& db, std::int64_t user_id, std::string_view channel) {
  static const std::regex enterprise(R"(private-enterprise\.(\d+))");
  static const std::regex enterprise_user(R"(private-enterprise\.(\d+)\.user\.(\d+))");
  static const std::regex user(R"(private-user\.(\d+))");
  static const std::regex environment(R"(private-enterprise\.(\d+)\.environment\.(\d+))");
  const std::string name{channel};
  std::smatch m;
  if (std::regex_match(name, m, enterprise)) {
    auto e = to_id(m[1]);
    return e && enterprises::role_in(db, user_id, *e).has_value();
  }
  if (std::regex_match(name, m, enterprise_user)) {
    auto e = to_id(m[1]);
    auto u = to_id(m[2]);
    // Only the user named in the channel may subscribe to an enterprise-user channel, and only
    // while they still hold a role in that enterprise.
    return e && u && *u == user_id && enterprises::role_in(db, user_id, *e).has_value();
  }
  if (std::regex_match(name, m, user)) {
    auto u = to_id(m[1]);
    return u && *u == user_id;
  }
  if (std::regex_match(name, m, environment)) {
    // Someone who may view the environment, and the environment belongs to that enterprise.
    auto e = to_id(m[1]);
    auto v = to_id(m[2]);
    if (!e || !v) return false;
    // The environment must exist, must not be deleted, and must belong to the enterprise named in
    // the channel. Without this check, a member of one enterprise could reach another enterprise's
    // environment through a channel name that mixes the ids.
    auto owner = db.query_one("SELECT enterprise_id FROM environments WHERE id = ? AND deleted_at IS NULL", {*v});
    return owner && owner->integer("enterprise_id") == *e &&
           workspace::level_in(db, user_id, *v) != workspace::Level::none;
  }
  // A chat's channel: its participants (and whoever else may read that chat).
  if (auto chat = chat::may_subscribe(db, user_id, name)) return *chat;
  // Conversation and note channels are refused until their resources and access rules exist.
  return false;
}

std::size_t recheck(app::ServerContext& ctx, const std::function<bool(std::string_view)>& within,
                    std::optional<std::int64_t> user_id) {
  // Each granted item pairs a user id (first) with a channel name (second); the user filter
  // narrows the list further.
  auto open = ctx.push.granted(within);
  if (user_id) std::erase_if(open, [&](const auto& item) { return item.first != *user_id; });
  if (open.empty()) return 0;
  std::vector<std::pair<std::int64_t, std::string>> lost;
  // Every check runs inside one db.with call, and revocation happens after it returns, so the push
  // service is not called while the database is held.
  ctx.db.with([&](db::Connection& db) {
    for (const auto& item : open)
      if (!may_subscribe(db, item.first, item.second)) lost.push_back(item);
  });
  std::size_t ended = 0;
  for (const auto& item : lost) {
    const std::string& channel = item.second;
    // The revoke predicate matches that exact channel, so the user's other channels stay open;
    // ended adds up the count each revoke call reports.
    ended += ctx.push.revoke(item.first, [&channel](std::string_view name) { return name == channel; });
  }
  return ended;
}

std::function<bool(std::string_view)> enterprise_channels(std::int64_t enterprise_id) {
  const std::string own = "private-enterprise." + std::to_string(enterprise_id);
  // The trailing dot keeps other enterprises out: for enterprise 7, "private-enterprise.70"
  // matches neither own nor the prefix "private-enterprise.7.".
  const std::string under = own + ".";
  return [own, under](std::string_view channel) { return channel == own || channel.rfind(under, 0) == 0; };
}

std::function<bool(std::string_view)> environment_channel(std::int64_t enterprise_id, std::int64_t environment_id) {
  const std::string name =
      "private-enterprise." + std::to_string(enterprise_id) + ".environment." + std::to_string(environment_id);
  return [name](std::string_view channel) { return channel == name; };
}

void register_routes(http::Router& router, app::ServerContext& ctx) {
  router.add(http::Verb::post, "/api/broadcasting/auth", [&ctx](http::Context& c) {
    const auto user = auth::require_user(ctx, c);
    Json body;
    // The client sends JSON; the protocol library's default form encoding is accepted too.
    if (c.request[http::bhttp::field::content_type].find("application/x-www-form-urlencoded") !=
        std::string_view::npos) {
      body = Json::object();
      for (auto name : {"socket_id", "channel_name"})
        if (auto value = http::query_param(c.request.body(), name)) body[name] = *value;
    } else {
      body = http::json_body(c);
    }
    http::Fields fields(body);
    const auto socket_id = fields.text("socket_id", true, 41);
    const auto channel = fields.text("channel_name", true, 164);
    // The format check runs only when fields.has reports nothing for that field yet.
    if (!fields.has("socket_id") && !kvor::push::valid_socket_id(socket_id))
      fields.add("socket_id", "Socket inválido.");
    if (!fields.has("channel_name") && !kvor::push::valid_channel_name(channel))
      fields.add("channel_name", "Canal inválido.");
    fields.check();
    // Authorization is decided here, after the input is validated and before anything is granted,
    // so a refused channel is never recorded in ctx.push.
    const bool allowed = ctx.db.with([&](db::Connection& db) { return may_subscribe(db, user.id, channel); });
    if (!allowed) http::fail(Status::forbidden, "Acesso negado a este canal.");
    // The grant stores the user and session along with the socket, so later revokes by user or by
    // session can find it.
    ctx.push.grant(socket_id, channel, {user.id, user.session_id});
    if (kvor::push::channel_kind(channel) == kvor::push::ChannelKind::presence_channel) {
      // For presence channels, the user data is signed together with the socket and channel, and
      // the same string is returned as channel_data. The user id is sent as a string.
      const auto data =
          Json{{"user_id", std::to_string(user.id)}, {"user_info", {{"name", user.name}, {"avatar", nullptr}}}}.dump();
      return http::json_response(c.request, Status::ok,
                                 Json{{"auth", ctx.push.sign(socket_id, channel, data)}, {"channel_data", data}});
    }
    return http::json_response(c.request, Status::ok, Json{{"auth", ctx.push.sign(socket_id, channel)}});
  });
}

}  // namespace kvor::modules::push
