// Writing one installed file the way the installation does: with retries,
// optional verification, and the replacement at the next start when the
// destination stays locked, which sets the run's restart-needed bit (Flags
// 0x4000) and goes to the install log. The single attempts are
// platform/deferred.h.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/string.h"
#include "platform/deferred.h"

// Writes one installed file: up to three attempts (Flags 0x80000 clears the
// read-only, hidden and system attributes after the first failure; Flags
// 0x40000 reads the file back and compares it), then the file's times (when
// `time` has a date and a time of day) and its attributes (unless
// kKeepAttributes). An existing destination is replaced only by a complete
// new copy written beside it, so a write that fails midway (a full disk)
// leaves it as it was.
//
// When no attempt could write, the failure goes to `problemText`, unless the
// destination existed before (`existed`) or Flags 0x800 is set: then the data
// goes to a temporary file that replaces the destination at the next start,
// the restart-needed bit is set and the account goes to the install log. The
// result is false then too: the file is not in place yet.
//
// A negative length is a damaged archive and ends the run (code 5).
bool WriteInstalledFile(const String& destination, const void* data, int32_t length,
                        const DateTime& time, String& problemText, uint32_t attributes,
                        bool existed);
bool WriteInstalledFile(const DeferredSystem& system, const String& destination, const void* data,
                        int32_t length, const DateTime& time, String& problemText,
                        uint32_t attributes, bool existed);
