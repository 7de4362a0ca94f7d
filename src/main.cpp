// CorvaneHelper: starts the socket service and serves until the process ends.
#include "HelperMain.h"

int main(int argc, char** argv) { return corvane::runHelper(argc, argv); }
