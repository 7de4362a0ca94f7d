// CorvaneHelper: the tray application, which starts the socket service
// first and serves until the user quits.
#include "HelperMain.h"

int main(int argc, char** argv) { return corvane::runHelper(argc, argv); }
