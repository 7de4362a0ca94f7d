// The process's one production code-signing layer, shared by the peer check
// and the rules that read application signatures, so both use one cache.
#pragma once

#include <string>

#include "platform/codesign/CodeSigning.h"

namespace corvane::platform {

// Created on first use over the trusted-signers list of trustedSignersPath();
// never destroyed.
CodeSigning& systemCodeSigning();

// Puts the executable's digest into the layer's memory (never on disk), so
// the first peer check of that program does not hash it.
void hashAheadForPeerCheck(const std::string& executablePath);

}  // namespace corvane::platform
