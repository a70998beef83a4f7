#pragma once
// Who let a socket into a channel: the signed-in user and the session whose token asked
// for the channel's signature. Revocation finds sockets by these.
#include <cstdint>

namespace kvor::push {

struct Grant {
  std::int64_t user_id = 0;
  std::int64_t session_id = 0;
};

}  // namespace kvor::push
