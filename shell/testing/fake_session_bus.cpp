// kvor-fake-session-bus RECORD_FILE IDLE_MS
// Stands in for the desktop's session services in the end-to-end tests: owns the
// notification server, the Mutter idle monitor and the tray host's watcher, and records
// every notification, launcher badge signal and tray registration as one JSON line in
// RECORD_FILE. Prints "ready" once every name is owned.
// Two methods let a test act as the user: ClickForTest(id) clicks a notification (the
// server's ActionInvoked signal), TrayForTest(label) reads the tray icon's title and menu
// and clicks the item with that label (nothing when empty).
#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Three interfaces in the order main indexes them: interfaces[0] notifications, [1] idle monitor,
// [2] watcher; reordering them here means changing those indices.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="ClickForTest"><arg type="u" direction="in"/></method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="org.gnome.Mutter.IdleMonitor">
    <method name="GetIdletime"><arg type="t" direction="out"/></method>
  </interface>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <method name="TrayForTest">
      <arg type="s" direction="in"/><arg type="s" direction="out"/><arg type="as" direction="out"/>
    </method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)xml";

// Shared by every handler through the user-data pointer and kept on main's stack for the whole
// run. An empty tray_owner means no item has registered; next_id numbers new notifications from 1;
// owned counts names acquired.
struct Fake {
  GDBusConnection* bus = nullptr;
  std::string tray_owner, tray_path;  // the registered tray item
  FILE* record = nullptr;
  guint64 idle_ms = 0;
  guint32 next_id = 1;
  int owned = 0;
};

// A GVariant as JSON, through its text form for the few types the tests look at.
std::string json_text(const char* s) {
  std::string out = "\"";
  for (const char* p = s; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Keeps only string, boolean and int64 values; any other type, such as an int32 or a byte hint, is
// recorded as null.
std::string hints_json(GVariant* dict) {
  std::string out = "{";
  GVariantIter iter;
  g_variant_iter_init(&iter, dict);
  const char* key = nullptr;
  GVariant* value = nullptr;
  bool first = true;
  // The {&sv} format borrows key but gives value a new reference, hence the unref at the end of
  // each pass.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    if (!first) out += ",";
    first = false;
    out += json_text(key) + ":";
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
      out += json_text(g_variant_get_string(value, nullptr));
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
      out += g_variant_get_boolean(value) ? "true" : "false";
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT64))
      out += std::to_string(g_variant_get_int64(value));
    else
      out += "null";
    g_variant_unref(value);
  }
  return out + "}";
}

void write_record(Fake& fake, const std::string& line) {
  // Flushed per line so a test reading RECORD_FILE during the run sees each record at once; append
  // mode keeps records from earlier runs.
  std::fputs((line + "\n").c_str(), fake.record);
  std::fflush(fake.record);
}

// Synchronous call to the registered item with a five-second timeout, the reply checked against
// `reply`; on error it prints the message and returns null, otherwise the caller owns the reply.
GVariant* call_item(Fake& fake, const char* path, const char* iface, const char* method, GVariant* args,
                    const char* reply) {
  GError* error = nullptr;
  GVariant* answer = g_dbus_connection_call_sync(fake.bus, fake.tray_owner.c_str(), path, iface, method, args,
                                                 G_VARIANT_TYPE(reply), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (error) {
    std::fprintf(stderr, "kvor-fake-session-bus: %s\n", error->message);
    g_error_free(error);
  }
  return answer;
}

// The tray item's title and top-level menu labels; clicks the item labelled `click`.
void tray_for_test(Fake& fake, const char* click, GDBusMethodInvocation* invocation) {
  // Answers the test with a D-Bus error instead of empty values when nothing has registered.
  if (fake.tray_owner.empty()) {
    g_dbus_method_invocation_return_dbus_error(invocation, "dev.kvor.Fake.NoTray", "no tray item registered");
    return;
  }
  const char* item = fake.tray_path.c_str();
  std::string title;
  if (GVariant* v = call_item(fake, item, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Title"), "(v)")) {
    GVariant* inner = nullptr;
    g_variant_get(v, "(v)", &inner);
    // A Title of another type leaves title empty instead of failing.
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)) title = g_variant_get_string(inner, nullptr);
    g_variant_unref(inner);
    g_variant_unref(v);
  }
  std::string menu_path;
  if (GVariant* v = call_item(fake, item, "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), "(v)")) {
    GVariant* inner = nullptr;
    g_variant_get(v, "(v)", &inner);
    // g_variant_get_string accepts an object path as well as a string, so either form of Menu is
    // read.
    menu_path = g_variant_get_string(inner, nullptr);
    g_variant_unref(inner);
    g_variant_unref(v);
  }
  GVariantBuilder labels;
  g_variant_builder_init(&labels, G_VARIANT_TYPE("as"));
  const char* props[] = {"label", nullptr};
  // Asks for the whole tree from the root, id 0 with depth -1, carrying only the label property;
  // without a menu path nothing is fetched and the label list stays empty.
  GVariant* layout = menu_path.empty() ? nullptr
                                       : call_item(fake, menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                                                   g_variant_new("(ii^as)", 0, -1, props), "(u(ia{sv}av))");
  // Stays -1 when no label matches `click`, and then no Event is sent.
  gint32 clicked = -1;
  if (layout) {
    // The reply is (revision, layout); child 1 is the root (id, properties, children), and its
    // child 2 holds the top-level items, each boxed in a variant. Deeper levels are not read.
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      gint32 id = 0;
      GVariant* properties = nullptr;
      GVariant* grandchildren = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &id, &properties, &grandchildren);
      const char* label = nullptr;
      if (g_variant_lookup(properties, "label", "&s", &label)) {
        g_variant_builder_add(&labels, "s", label);
        // With duplicate labels the last match wins.
        if (std::string_view{label} == click) clicked = id;
      }
      g_variant_unref(properties);
      g_variant_unref(grandchildren);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
  }
  if (clicked >= 0) {
    // Sends the "clicked" event with an int32 zero as data and a zero timestamp; the empty reply
    // is only freed.
    if (GVariant* v = call_item(fake, menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", clicked, "clicked", g_variant_new_int32(0), 0u), "()"))
      g_variant_unref(v);
  }
  // g_variant_new consumes the builder, so labels needs no separate clear.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(sas)", title.c_str(), &labels));
}

void on_call(GDBusConnection*, const char* sender, const char*, const char* interface, const char* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto& fake = *static_cast<Fake*>(data);
  // Apart from the watcher and the idle monitor, methods are matched by name alone, which works
  // because notifications is the only other interface served by this handler.
  const std::string_view iface = interface, name = method;
  if (iface == "org.kde.StatusNotifierWatcher") {
    if (name == "RegisterStatusNotifierItem") {
      const char* service = nullptr;
      g_variant_get(params, "(&s)", &service);
      // Items register with their object path (ayatana) or their bus name.
      fake.tray_owner = service[0] == '/' ? sender : service;
      fake.tray_path = service[0] == '/' ? service : "/StatusNotifierItem";
      write_record(fake, "{\"kind\":\"tray\",\"path\":" + json_text(fake.tray_path.c_str()) + "}");
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (name == "TrayForTest") {
      const char* click = nullptr;
      g_variant_get(params, "(&s)", &click);
      tray_for_test(fake, click, invocation);
    } else {
      g_dbus_method_invocation_return_value(invocation, nullptr);
    }
  } else if (name == "ClickForTest") {
    guint32 id = 0;
    g_variant_get(params, "(u)", &id);
    // Broadcast with no destination, with the action key "default", the key of a click on the
    // notification body.
    g_dbus_connection_emit_signal(fake.bus, nullptr, "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                  "ActionInvoked", g_variant_new("(us)", id, "default"), nullptr);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else if (iface == "org.gnome.Mutter.IdleMonitor" && name == "GetIdletime") {
    // Answers every time with the fixed IDLE_MS from the command line.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(t)", fake.idle_ms));
  } else if (name == "Notify") {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    // The strings are borrowed from params; actions and hints come back as new references,
    // released below.
    g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints, &timeout);
    // A non-zero replaces id is returned as the id; otherwise ids count up. E.g. two fresh calls
    // get 1 and 2, and a third replacing 1 gets 1 without moving the counter.
    const guint32 id = replaces != 0 ? replaces : fake.next_id++;
    write_record(fake, "{\"kind\":\"notify\",\"id\":" + std::to_string(id) +
                           ",\"replaces\":" + std::to_string(replaces) + ",\"app\":" + json_text(app) +
                           ",\"summary\":" + json_text(summary) + ",\"body\":" + json_text(body) +
                           ",\"hints\":" + hints_json(hints) + "}");
    g_variant_unref(actions);
    g_variant_unref(hints);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
  } else if (name == "GetServerInformation") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "kvor-fake", "kvor", "1", "1.2"));
  } else if (name == "GetCapabilities") {
    const char* caps[] = {"body", "body-markup", "actions", nullptr};
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }
}

// Records each LauncherEntry Update signal from any sender and path; the properties go through
// hints_json, so an int64 count is kept as a number.
void on_badge(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params, gpointer data) {
  auto& fake = *static_cast<Fake*>(data);
  const char* app = nullptr;
  GVariant* properties = nullptr;
  g_variant_get(params, "(&s@a{sv})", &app, &properties);
  write_record(fake,
               "{\"kind\":\"badge\",\"app\":" + json_text(app) + ",\"properties\":" + hints_json(properties) + "}");
  g_variant_unref(properties);
}

// A host is always reported as registered; any property name other than the first two gets the
// item list.
GVariant* on_watcher_property(GDBusConnection*, const char*, const char*, const char*, const char* property, GError**,
                              gpointer data) {
  auto& fake = *static_cast<Fake*>(data);
  const std::string_view name = property;
  if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (name == "ProtocolVersion") return g_variant_new_int32(0);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  // Listed as owner plus path, e.g. :1.5/StatusNotifierItem; with nothing registered the list is
  // empty.
  if (!fake.tray_owner.empty()) g_variant_builder_add(&items, "s", (fake.tray_owner + fake.tray_path).c_str());
  return g_variant_builder_end(&items);
}

void on_name(GDBusConnection*, const char*, gpointer data) {
  auto& fake = *static_cast<Fake*>(data);
  // Three names are requested in main, so "ready" is printed when the third is acquired.
  if (++fake.owned == 3) {
    std::puts("ready");
    std::fflush(stdout);
  }
}

// Failing to get a name, or losing one, exits with status 1; since ALLOW_REPLACEMENT is set,
// another process replacing a name also ends up here.
void on_lost(GDBusConnection*, const char* name, gpointer) {
  std::fprintf(stderr, "kvor-fake-session-bus: cannot own %s\n", name);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: kvor-fake-session-bus RECORD_FILE IDLE_MS\n", stderr);
    return 2;
  }
  Fake fake;
  fake.record = std::fopen(argv[1], "a");
  if (!fake.record) return 1;
  // Text that is not a number reads as 0 idle milliseconds.
  fake.idle_ms = std::strtoull(argv[2], nullptr, 10);

  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "kvor-fake-session-bus: %s\n", error->message);
    return 1;
  }
  fake.bus = bus;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // Only the watcher has properties, so only its table has a getter.
  const GDBusInterfaceVTable vtable{on_call, nullptr, nullptr, {}};
  const GDBusInterfaceVTable watcher{on_call, on_watcher_property, nullptr, {}};
  // Objects are registered before their names are owned, so a client that sees a name appear can
  // call into it at once.
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[2], &watcher, &fake, nullptr,
                                    nullptr);
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, &fake, nullptr,
                                    nullptr);
  g_dbus_connection_register_object(bus, "/org/gnome/Mutter/IdleMonitor/Core", node->interfaces[1], &vtable, &fake,
                                    nullptr, nullptr);
  g_dbus_connection_signal_subscribe(bus, nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
                                     G_DBUS_SIGNAL_FLAGS_NONE, on_badge, &fake, nullptr);
  // REPLACE takes each name from a current owner that allows it, and ALLOW_REPLACEMENT lets a
  // later process take it in turn.
  for (const char* name :
       {"org.freedesktop.Notifications", "org.gnome.Mutter.IdleMonitor", "org.kde.StatusNotifierWatcher"})
    g_bus_own_name_on_connection(
        bus, name,
        static_cast<GBusNameOwnerFlags>(G_BUS_NAME_OWNER_FLAGS_ALLOW_REPLACEMENT | G_BUS_NAME_OWNER_FLAGS_REPLACE),
        on_name, on_lost, &fake, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);  // until the test ends the process
  return 0;
}
