// The helper process before the tray application takes over: start the
// socket service and serve until the process is ended.
#pragma once

namespace corvane {

int runHelper(int argc, char** argv);

}  // namespace corvane
