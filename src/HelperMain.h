// The helper process: the tray application with the socket service started
// first, over the settings stores and status probes of the service side.
#pragma once

namespace corvane {

int runHelper(int argc, char** argv);

}  // namespace corvane
