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
// when the namespaces cannot be made here, when CORVANE_FUZZ_SANDBOX is
// "off", or in the process that only starts libFuzzer's jobs.
bool enterSandbox(int* argc, char*** argv, const std::function<void()>& populate);

// Whether this process is the one that libFuzzer's -jobs=N (N > 0) makes
// start the jobs: it runs no input itself, and starts each job through the
// shell, which an empty root does not have. Each job is a process of its
// own, started without -jobs, and enters a sandbox of its own.
bool startsJobsOnly(int argc, char** argv);

// A folder for the files a target writes each run: "/scratch" inside the
// sandbox; without one, a fresh folder in the working folder, removed when
// the process exits.
std::string scratchFolder(int* argc, char*** argv);

}  // namespace corvane::fuzzing
