// Comparison of version texts such as "1.2", "2.0b" or "3.10.4": each text
// becomes a list of numbers and one suffix letter, and the lists are
// compared number by number.
#pragma once

#include <cstdint>

#include "core/string.h"

// The parsed form of a version text.
struct VersionParts {
    static constexpr int32_t kMaxNumbers = 64;  // further numbers are ignored
    uint32_t Numbers[kMaxNumbers] = {};
    int32_t Count = 0;
    char Suffix = 0;  // the last letter met; 0 for none
};

// Reads a version text from the start: a "." while no number has been read
// yet adds the number 0; a letter sets the suffix (a later one replaces an
// earlier one); a run of digits is one decimal number (held at 4294967295
// when it does not fit in 32 bits), and the character that ends the run is
// taken with it, setting the suffix when it is a letter. Anything else is
// skipped.
VersionParts ParseVersion(const char* text);

// Negative, 0 or positive as `a` is older than, equal to or newer than `b`:
// at the first number that differs, that of a minus that of b; when one list
// ends first it is the older one (-1 or 1); when both end together, the
// suffix of a minus that of b as signed character codes. So 1.2 is older
// than 1.2.0, 1.10 newer than 1.9 and 2.0a newer than 2.0.
int CompareVersions(const String& a, const String& b);
int CompareVersions(const char* a, const char* b);
