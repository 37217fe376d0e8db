// Listing the files that a file specification names. Names are matched by
// the system's directory enumeration (FindFirstFileA), 8.3 names included;
// the splitting of a specification text is core/file_spec.h.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/string.h"

// The full paths of the files matching one pattern, in the order the system
// returns them, then (when recursive, or when the pattern ends in " /s" in
// any letter case) those of each subdirectory in turn, each completed before
// the next. `files` is emptied first; directories never enter it. Returns the
// sum of the files' sizes. Pumps the window messages once per directory.
uint64_t ListFiles(const String& pattern, bool recursive, Array& files);

// Appends every existing file that a specification text names to `result`,
// unless the result holds that path already (letter case ignored). Relative
// items are taken against `defaultDirectory`, itself made absolute against
// the current directory; an empty one means the current directory.
// Problems are silent.
void ExpandFileSpecs(const String& text, Array& result, const char* defaultDirectory);
