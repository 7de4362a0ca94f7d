// The rows of the dispatcher, grouped by the subsystem that does the work.
#pragma once

#include <string_view>

#include "socket/RequestParameters.h"
#include "socket/SocketResponse.h"

namespace corvane::socket::rows {

SocketResponse ping(std::string_view command, const Request& request);

}  // namespace corvane::socket::rows
