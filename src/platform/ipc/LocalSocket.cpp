/*
 * Connects to a local socket file by its path or, when that is too long for a socket address,
 * through an opened descriptor of its folder.
 */
#include "platform/ipc/LocalSocket.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace corvane::platform {

sockaddr_un addressInFolder(int folderFd, std::string_view name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + std::string(name);
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
  return address;
}

UniqueFd connectLocalSocket(const std::string& path) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return {};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Declared out here because the address refers to the folder by descriptor number, so it must
  // stay open until connect has resolved it.
  UniqueFd folder;
  // Strictly less keeps a terminating zero: with the 108 bytes of sun_path, a 107-byte path is
  // copied whole and a 108-byte one goes through its folder.
  if (path.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, path.data(), path.size());
  } else {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) {
      errno = ENAMETOOLONG;
      return {};
    }
    folder.reset(::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return {};
    address = addressInFolder(folder.get(), std::string_view(path).substr(slash + 1));
  }
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
  return fd;
}

}  // namespace corvane::platform
