#include "HelperMain.h"

#include <unistd.h>

namespace corvane {

int runHelper(int, char**) {
  for (;;) pause();
}

}  // namespace corvane
