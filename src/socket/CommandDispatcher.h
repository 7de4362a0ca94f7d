// The command dispatcher: one parsed request in, one response out. The rows
// read their parameters, call the operation and build the reply.
#pragma once

#include <array>
#include <string_view>

#include "socket/RequestParameters.h"
#include "records/SocketResponse.h"

namespace corvane::socket {

// The response envelope is a record (records/SocketResponse.h).
using records::encodeResponse;
using records::EncodedResponse;
using records::SocketResponse;


// A row is told the command name it runs for (two commands share one row).
using CommandRow = SocketResponse (*)(std::string_view command, const Request& request);

struct CommandEntry {
  std::string_view name;
  CommandRow row;
};

inline constexpr std::size_t kCommandCount = 36;

// The commands in the order their names are compared.
const std::array<CommandEntry, kCommandCount>& commandTable();

// Never fails: unknown commands get "Unknown command: " + the name.
SocketResponse handleCommand(std::string_view command, const Request& request);

}  // namespace corvane::socket
