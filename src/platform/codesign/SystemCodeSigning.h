// The process's one production code-signing layer, shared by the peer check
// and the rules that read application signatures, so both use one cache.
#pragma once

#include "platform/CodeSigning.h"

namespace corvane::platform {

// Created on first use over the trusted-signers list of trustedSignersPath();
// never destroyed.
CodeSigning& systemCodeSigning();

}  // namespace corvane::platform
