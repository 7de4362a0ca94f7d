// Whole messages over a connected socket: sending every byte, ending the
// sending side, and reading until the peer ends its own.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace corvane::platform {

// Sends every byte, retrying after signals; a closed peer gives false, never
// SIGPIPE.
bool sendAll(int fd, std::string_view bytes);

// The same without blocking the thread for longer than `limit` in all: a
// peer that reads slowly is waited for until then. 0, or the errno that
// ended the send (EAGAIN when the time ran out).
int sendAllWithin(int fd, std::string_view bytes, std::chrono::milliseconds limit);

// Tells the peer that nothing more will be sent (the socket still reads);
// false when the kernel refuses.
bool endSending(int fd);

// Appends what the socket delivers until the peer ends sending; 0, or the
// errno of the read that failed (what came before it stays appended).
int receiveUntilEnd(int fd, std::string& bytes);

}  // namespace corvane::platform
