// How the commands show what they read, for people: stored texts as they
// are and as UTF-8, numbers with thousands separators, hexadecimal values.
#pragma once

#include <cstdint>
#include <string>

#include "core/string.h"

namespace veltpack {

// A stored text as it is, in the installer's code page.
std::string Std(const String& s);
// A stored text as UTF-8, for the terminal and JSON.
std::string Shown(const String& s);
std::string Shown(const std::string& s);

// UTF-8 text safe for a terminal: control characters (C0, DEL and the C1
// range) written as "\xNN" (the C1 ones as "\u0080" to "\u009F"), so that
// no text from an installer sends escape sequences; a backslash stays as it is.
std::string Printable(const std::string& utf8);

// "0x0000ABCD"
std::string Hex(uint32_t v, int width = 8);
// "1,234,567"
std::string Count(uint64_t v);

}  // namespace veltpack
