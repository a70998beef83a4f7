#pragma once
// Events of the environment channel, gathered while a change is made and sent once it is
// committed, leaving out the acting window's socket. A private card's events never go on the
// shared channel: each person allowed to see the card gets them on their own user channel.
#include <string>
#include <vector>

#include "modules/workspace/access.hpp"
#include "push/hub.hpp"

namespace kvor::workspace {

std::string environment_channel(std::int64_t enterprise_id, std::int64_t environment_id);
std::string user_channel(std::int64_t user_id);
std::string enterprise_channel(std::int64_t enterprise_id);
std::string enterprise_user_channel(std::int64_t enterprise_id, std::int64_t user_id);
/// An environment as broadcast to many people: its shared fields, nothing per reader.
Json environment_summary(const db::Row& environment);
/// Everyone who may see the environment: the enterprise's owners and admins and the people
/// listed on it (for a public one, every member).
std::vector<std::int64_t> environment_audience(db::Connection& db, std::int64_t environment_id);
/// A card as broadcast to many people: the placements the reader may see and the reader's
/// own access level are per reader, so they are left out (the receiver keeps its own).
Json shared_card(Json card);

/// The environments where a card shows: its placements, or for a subtask without any, those
/// of its nearest placed ancestor.
std::vector<Environment> card_environments(db::Connection& db, std::int64_t card_id);

class Outbox {
 public:
  /// An event about the environment itself (columns, inputs, settings).
  void environment_event(const Environment& environment, std::string name, Json payload);
  /// An event about one card: on the environment channel, or per allowed user for a private card.
  /// Adds environment_id and visibility to the payload.
  void card_event(db::Connection& db, const Environment& environment, std::int64_t card_id, std::string name,
                  Json payload);
  /// card.updated in every environment holding the card (each with its own column).
  void card_updated(db::Connection& db, std::int64_t card_id, std::int64_t viewer_id);

  /// card.history_appended {card_id, card_uuid, entry} in every environment holding the card
  /// (a subtask's in its nearest placed ancestor's).
  void history_appended(db::Connection& db, std::int64_t card_id, const Json& entry);
  /// cards.batch-updated {updates: [partial card]} for changes that touch many cards of an
  /// environment at once. The shared channel carries the cards everybody may see; each
  /// private card's update goes to the people allowed to see it, on their own channels.
  void batch_updated(db::Connection& db, const Environment& environment, const std::vector<Json>& updates);

  /// When someone starts or stops seeing a private card (an assignee added or removed), tells
  /// that person alone: card.created in each environment holding the card, or card.deleted.
  void private_card_reach(db::Connection& db, std::int64_t card_id, std::int64_t user_id, bool now_sees,
                          std::int64_t viewer_id);

  /// environment.created / environment.updated {environment} or environment.deleted
  /// {environment_id} on the enterprise channel, sent to every window including the acting
  /// one (its tree refreshes from them). A private environment's record goes only to the
  /// people who may see it, on their enterprise user channels; the shared channel then
  /// carries just its id and uuid, so that the others refresh a tree that still hides it.
  void environment_lifecycle(db::Connection& db, std::int64_t environment_id, std::string name);

  /// environment.permission.updated {environment_id, user_id, role_environment} after the
  /// user's access to the environment changed: on the environment channel (its open boards
  /// and settings panels follow) and on the user's own channel (their tree follows even with
  /// the board closed). role_environment is the level the user now holds, null for none.
  void permission_changed(db::Connection& db, const Environment& environment, std::int64_t user_id);

  void send(push::Hub& hub, std::string_view except_socket) const;
  [[nodiscard]] bool empty() const { return events_.empty() && to_every_window_.empty(); }

 private:
  struct Event {
    std::vector<std::string> channels;
    std::string name;
    Json payload;
  };
  std::vector<Event> events_;
  std::vector<Event> to_every_window_;  // the acting window gets these too
};

}  // namespace kvor::workspace
