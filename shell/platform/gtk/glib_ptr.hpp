#pragma once
// Ownership of GLib/GObject references as RAII handles.
#include <glib-object.h>

#include <memory>

namespace kvor::shell::gtk {

struct GObjectUnref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFree>;

struct GErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GVariantUnref {
  void operator()(GVariant* v) const {
    if (v) g_variant_unref(v);
  }
};
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

/// Hands a C++ callable to a C callback as user data; the callback takes it back with
/// `reclaim`, so it is freed exactly once.
template <typename F>
gpointer release_callable(F f) {
  return std::make_unique<F>(std::move(f)).release();  // owned by the pending C call until reclaimed
}
template <typename F>
std::unique_ptr<F> reclaim(gpointer data) {
  return std::unique_ptr<F>(static_cast<F*>(data));
}

}  // namespace kvor::shell::gtk
