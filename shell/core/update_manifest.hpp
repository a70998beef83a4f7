#pragma once
// The update service's contract: the endpoint address, the release manifest in its two
// forms, and version order.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/outcome.hpp"

namespace kvor::shell {

inline constexpr std::string_view kEndpointFailed = "update endpoint did not respond with a successful status code";
inline constexpr std::string_view kMissingUrl = "the `url` field was not set on the updater response";
inline constexpr std::string_view kMissingSignature = "the `signature` field was not set on the updater response";

/// The endpoint template with `{{target}}`, `{{arch}}` and `{{current_version}}` filled in.
std::string update_endpoint(std::string_view templ, std::string_view target, std::string_view arch,
                            std::string_view current_version);

struct Release {
  std::string version;
  std::string notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;
  Json raw;
};

/// Reads a manifest: `url` and `signature` at the top (dynamic form) or under
/// `platforms["<target>-<arch>"]` (static form). The error is the text the page sees.
std::variant<Release, std::string> parse_manifest(std::string_view body, std::string_view platform_key);

/// A semantic version: MAJOR.MINOR.PATCH with an optional pre-release (build metadata is
/// ignored for order).
struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};
std::optional<Version> parse_version(std::string_view text);
/// <0, 0 or >0 as `a` is older, the same as or newer than `b`.
int compare_versions(const Version& a, const Version& b);
/// True only when both parse and `candidate` is strictly newer than `running`.
bool is_newer(std::string_view candidate, std::string_view running);

/// RFC 3339 date-time ("2026-12-15T12:00:00Z", fractions and offsets allowed).
bool is_rfc3339(std::string_view text);

}  // namespace kvor::shell
