// A stand-in application for tests: copied into fake ".app" bundles, it says
// "ready" and waits to be terminated; with --ignore-term it survives SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--ignore-term") == 0) ::signal(SIGTERM, SIG_IGN);
  const char ready[] = "ready\n";
  if (::write(1, ready, sizeof ready - 1) < 0) return 1;
  for (;;) ::pause();
}
