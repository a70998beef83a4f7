#pragma once
// One instance per data folder on this desktop: a lock file and a local socket in the
// user's runtime folder. The running instance holds the lock and listens on the main loop
// (no thread, nothing blocks); a later launch finds the lock taken, sends its links over
// the socket and ends.
#include <gio/gio.h>

#include <filesystem>
#include <string>

#include "core/single_instance.hpp"
#include "platform/gtk/glib_ptr.hpp"

namespace kvor::shell::gtk {

class LocalInstance final : public SingleInstance {
 public:
  /// `folder`: the user's private runtime folder; `name`: instance_name() of the data folder.
  LocalInstance(std::filesystem::path folder, const std::string& name);
  ~LocalInstance() override;
  LocalInstance(const LocalInstance&) = delete;
  LocalInstance& operator=(const LocalInstance&) = delete;

  bool become_primary(std::function<void(std::vector<std::string>)> handed_over) override;
  bool hand_over(const std::vector<std::string>& urls) override;

 private:
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);
  std::filesystem::path folder_, lock_path_, socket_path_;
  int lock_fd_ = -1;
  GObjectPtr<GSocketService> service_;
  std::function<void(std::vector<std::string>)> handed_over_;
  int reading_ = 0;  // hand-overs being read
};

}  // namespace kvor::shell::gtk
