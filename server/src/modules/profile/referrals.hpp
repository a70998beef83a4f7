#pragma once
// Referrals: each user has one code for the link they share; a sign-up that carries someone's
// code records that person as the one who referred the new user.
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/context.hpp"
#include "db/database.hpp"
#include "http/types.hpp"

namespace kvor::modules::profile {

/// The user whose referral code this is, when it is one.
std::optional<std::int64_t> referrer_of(db::Connection& db, std::string_view code);

/// Records that `referrer` brought `referred` in (a new user has at most one referrer).
void record_referral(db::Connection& db, std::int64_t referrer, std::int64_t referred);

void register_referral_routes(http::Router& router, app::ServerContext& ctx);

}  // namespace kvor::modules::profile
