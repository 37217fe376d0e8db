// The system's side of dates: the current local time, the local offset from
// universal time, and the date text operations that depend on them. The
// pattern language, the parser and the comparison are in core/date_time.h.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/string.h"

// The current local date and time (GetLocalTime), with serial and weekday.
CalendarDateTime Now();

// Minutes east of universal time: minus the sum of the zone's bias and its
// daylight bias while daylight time is in effect, else its standard bias.
int32_t LocalUtcOffsetMinutes();

// Formats with `pattern`, or with `fallback` when the pattern is null or
// empty (nothing when both are); the code "b" shows the local offset.
String FormatDateText(const CalendarDateTime& value, const char* pattern,
                      const char* fallback = kDefaultDateTimePattern);
// The same for the current local time.
String FormatNow(const char* pattern);

// Reads a date and time text, two-digit years taken near the current year
// and a "+hhmm" or "-hhmm" zone moved into the local one.
CalendarDateTime ParseDateText(const char* text);

// True when `time` has no date or no time of day, or the file's information
// cannot be read; otherwise whether the file's last write time (local) lies
// before `time`.
bool IsFileOlder(const char* path, const DateTime& time);
