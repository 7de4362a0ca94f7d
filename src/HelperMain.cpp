#include "HelperMain.h"

#include <unistd.h>

#include "socket/SocketServerService.h"

namespace corvane {

int runHelper(int, char**) {
  socket::SocketServerService::shared().start();
  for (;;) pause();  // serves until the process is ended
}

}  // namespace corvane
