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
/// The card as told on one environment's channel: only its placement on that board (and its
/// home column only when that is on the board), since readers may not see the others.
Json on_board(Json card, std::int64_t environment_id);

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
  /// An event about a private task on no board, to each of its people on their own channel.
  void private_task_event(const PrivateTask& task, std::string name, Json payload);
  /// An event about a card wherever it shows: in each environment holding it (a subtask: its
  /// nearest placed ancestor's), or to the people of the private task it is or belongs to.
  void card_everywhere(db::Connection& db, std::int64_t card_id, const std::string& name, const Json& payload);
  /// private_card.role_updated {card_id, user_id, role} to everyone who may see the private card.
  void role_updated(db::Connection& db, std::int64_t card_id, std::int64_t user_id, const Json& role);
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

  /// Gives each event of an environment channel or a user channel the next number of that
  /// channel (+1 per event, stored with the change), as "seq" in its data. An event meant for
  /// several user channels becomes one event per channel, each with that user's number.
  /// Runs inside the write transaction, after the change itself.
  void stamp(db::Connection& db);
  /// The numbers given by stamp: {channel: [seq, ...]}, for the acting window, which does not
  /// receive its own events.
  [[nodiscard]] Json sequences() const;

  /// environment.permission.updated {environment_id, user_id, role_environment} after the
  /// user's access to the environment changed: on the environment channel (its open boards
  /// and settings panels follow) and on the user's own channel (their tree follows even with
  /// the board closed). role_environment is the level the user now holds, null for none.
  void permission_changed(db::Connection& db, const Environment& environment, std::int64_t user_id);

  /// Hands the events to the hub in order (each socket has taken one before the next is
  /// handed over). Called while the database's write lock is still held, events of
  /// successive changes reach every socket in commit order.
  void send(push::Hub& hub, std::string_view except_socket) const;
  [[nodiscard]] bool empty() const { return events_.empty() && to_every_window_.empty(); }

 private:
  struct Event {
    std::vector<std::string> channels;
    std::string name;
    Json payload;
    std::int64_t seq = 0;  // 0: the channel is not numbered
  };
  std::vector<Event> events_;
  std::vector<Event> to_every_window_;  // the acting window gets these too
};

}  // namespace kvor::workspace
