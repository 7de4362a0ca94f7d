// A private world for fuzzing commands that change things: the fuzzing
// process moves into new mount and process-id namespaces whose root is an
// empty memory file system. Only the folders libFuzzer itself needs (its
// corpus folders, artifact folder and dictionary), /dev/null and a /proc of
// the new namespace are there; nothing else of the machine can be reached,
// and no process outside can be signalled.
#pragma once

#include <functional>
#include <string>

namespace corvane::fuzzing {

// Call from LLVMFuzzerInitialize, before any thread starts. `populate` runs
// inside the new root, before fuzzing starts. False (and nothing changed)
// when the namespaces cannot be made here, or when CORVANE_FUZZ_SANDBOX is
// "off".
bool enterSandbox(int* argc, char*** argv, const std::function<void()>& populate);

// A folder for the files a target writes each run: "/scratch" inside the
// sandbox; without one, a fresh folder in the working folder, removed when
// the process exits.
std::string scratchFolder(int* argc, char*** argv);

}  // namespace corvane::fuzzing
