/*
 * Fills the built-in configuration from compile-time build settings and the port's asset table. It
 * refuses to start when those settings are inconsistent, reporting only the first problem. It also
 * provides a helper that runs work on a joined thread with a chosen stack size.
 */
#include "core/config.hpp"

#include <pthread.h>

#include "core/build_settings.hpp"

namespace kvor::shell {

std::variant<BuiltInConfig, std::string> assemble_config(std::span<const AssetEntry> assets) {
  BuiltInConfig config;
  config.product_name = build::kProductName;
  config.version = build::kVersion;
  config.bundle_id = build::kBundleId;
  config.update_endpoint = build::kUpdateEndpoint;
  config.minisign_public_key = build::kMinisignPublicKey;
  config.update_max_bytes = build::kUpdateMaxBytes;
  config.assets = assets;

  // A "/" anywhere rejects the identifier.
  if (config.bundle_id.empty() || config.bundle_id.find('/') != std::string::npos)
    return std::string{"the bundle identifier is empty or not a reverse-DNS name"};
  // Checked in order, so only the first missing placeholder is reported.
  for (auto placeholder : {"{{target}}", "{{arch}}", "{{current_version}}"})
    if (config.update_endpoint.find(placeholder) == std::string::npos)
      return "the update endpoint lacks " + std::string{placeholder};
  // An empty key passes; only its length is checked.
  if (!config.minisign_public_key.empty() && config.minisign_public_key.size() != 152)
    return std::string{"the minisign public key is not 152 characters of Base64"};
  bool has_entry = false;
  // The window's entry file must be present in the table, or start-up stops here.
  for (const auto& asset : assets) has_entry = has_entry || asset.path == config.window.entry;
  if (!has_entry) return "the embedded web client has no " + config.window.entry;
  return config;
}

bool run_on_large_stack(const std::function<void()>& work, std::size_t stack_bytes) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  struct AttrGuard {
    pthread_attr_t* a;
    ~AttrGuard() { pthread_attr_destroy(a); }
  } guard{&attributes};
  if (pthread_attr_setstacksize(&attributes, stack_bytes) != 0) return false;
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // work is passed by address. The address stays valid because the thread is joined before this
  // function returns.
  if (pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&work)) != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

}  // namespace kvor::shell
