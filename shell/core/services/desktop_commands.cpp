/*
 * Registers the shell's own desktop commands on the bridge and relays titlebar clicks to the page.
 * Each command reads arguments the bridge has already checked and calls the Desktop or Window
 * port. set_nav_enabled also keeps the last back and forward state in the object, where nav_back
 * and nav_forward read it.
 */
#include "core/services/desktop_commands.hpp"

#include <optional>
#include <string>

#include "core/services/args.hpp"
#include "core/titlebar.hpp"
#include "core/urls.hpp"

namespace kvor::shell {

void DesktopCommands::add_to(Bridge& bridge) {
  bridge.add_command("set_dock_badge", {{"label", ArgKind::OptionalText, false}},
                     [this](const Json& args, Reply reply) {
                       // A missing, null or non-text label stays nullopt, so the absent case
                       // reaches badge_for_label distinct from an empty string.
                       std::optional<std::string> label;
                       if (auto it = args.find("label"); it != args.end() && it->is_string())
                         label = it->get<std::string>();
                       c_.ports.desktop.set_badge(badge_for_label(label));
                       reply(Outcome::ok());
                     });
  bridge.add_command("set_nav_enabled", {{"back", ArgKind::Bool}, {"forward", ArgKind::Bool}},
                     [this](const Json& args, Reply reply) {
                       // The state is stored before the port is told, so nav_back and nav_forward
                       // reflect the page's last request.
                       nav_back_ = args.at("back").get<bool>();
                       nav_forward_ = args.at("forward").get<bool>();
                       c_.ports.window.set_nav_enabled(nav_back_, nav_forward_);
                       reply(Outcome::ok());
                     });
  bridge.add_command("open_native_url", {{"url", ArgKind::Text}}, [this](const Json& args, Reply reply) {
    const auto url = text_arg(args, "url");
    // Only a URL with a scheme goes to the system; the handler gets it unchanged.
    reply(Outcome::ok(!scheme_of(url).empty() && c_.ports.desktop.open_with_system(url)));
  });
  bridge.add_command("get_idle_seconds", {},
                     [this](const Json&, Reply reply) { reply(Outcome::ok(c_.ports.desktop.idle_seconds())); });
  bridge.add_command(
      "set_titlebar_color", {{"r", ArgKind::Byte}, {"g", ArgKind::Byte}, {"b", ArgKind::Byte}, {"dark", ArgKind::Bool}},
      [this](const Json& args, Reply reply) {
        // byte_arg converts the numbers the bridge checked as whole 0–255 values to uint8_t. The
        // dark flag goes to the port alongside the colour.
        c_.ports.window.set_titlebar_color({byte_arg(args, "r"), byte_arg(args, "g"), byte_arg(args, "b")},
                                           args.at("dark").get<bool>());
        reply(Outcome::ok());
      });
}

void DesktopCommands::titlebar_clicked(std::string_view action) {
  // The "[Titlebar]" tag makes a failed delivery get logged. The action travels as a JSON string
  // payload.
  c_.events.emit(kTitlebarEvent, Json(std::string{action}), "[Titlebar]");
}

}  // namespace kvor::shell
