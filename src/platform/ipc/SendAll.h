// Writing a whole message to a connected socket.
#pragma once

#include <string_view>

namespace corvane::platform {

// Sends every byte, retrying after signals; a closed peer gives false, never
// SIGPIPE.
bool sendAll(int fd, std::string_view bytes);

}  // namespace corvane::platform
