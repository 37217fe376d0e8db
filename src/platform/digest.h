// SHA-256 through the system's crypto provider, bound at run time from the
// system directory: the stub carries no hash code of its own.
#pragma once

#include <cstdint>

#include "core/string.h"

// The SHA-256 of `head` followed by `rest` into `digest` (32 bytes); false
// when the system has no provider for it or the hash fails.
bool Sha256Digest(const uint8_t* head, int32_t headCount, const uint8_t* rest, int32_t restCount,
                  uint8_t* digest);

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits; empty when the
// system cannot compute it.
String Sha256Text(const String& bytes);
