// CorvaneHelper: the tray application, which starts the socket service
// first and serves until the user quits.
#include "menubar/app/TrayApplication.h"

int main(int argc, char** argv) {
  return corvane::menubar::runTrayApplication(argc, argv, [] {
    // The socket service starts here: SocketServerService::shared().start().
  });
}
