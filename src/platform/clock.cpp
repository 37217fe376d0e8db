/*
 * Reads the system's clock and time zone afresh on each call and hands the values to the date
 * routines of core, which do the formatting, parsing and comparing.
 */
#include "platform/clock.h"

#include <windows.h>

#include "platform/file_system.h"

CalendarDateTime Now() {
    SYSTEMTIME local;
    // One reading fills every field, so date and time cannot fall on two sides of midnight.
    GetLocalTime(&local);
    CalendarDateTime now;
    now.Date = MakeCalendarDate(local.wYear, local.wMonth, local.wDay);
    now.Hour = local.wHour;
    now.Minute = local.wMinute;
    now.Second = local.wSecond;
    return now;
}

int32_t LocalUtcOffsetMinutes() {
    // A failed query leaves the zeroed record: universal time.
    TIME_ZONE_INFORMATION zone = {};
    DWORD state = GetTimeZoneInformation(&zone);
    // Windows biases count minutes west: -60 with a daylight bias of -60 gives -120, returned as
    // 120.
    LONG bias =
        zone.Bias + (state == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : zone.StandardBias);
    return -static_cast<int32_t>(bias);
}

String FormatDateText(const CalendarDateTime& value, const char* pattern, const char* fallback) {
    return FormatDateTime(value, PatternOrDefault(pattern, fallback), LocalUtcOffsetMinutes());
}

String FormatNow(const char* pattern) {
    return FormatDateText(Now(), pattern);
}

CalendarDateTime ParseDateText(const char* text) {
    return ParseDateTime(text, Now().Date.Year, LocalUtcOffsetMinutes());
}

bool IsFileOlder(const char* path, const DateTime& time) {
    if (!time.HasDate() || !time.HasTime()) return true;
    FileInfo info;
    if (!FileInformation(path, info)) return true;
    // Equal times give false.
    return CompareDateTime(info.LastWriteTime, time) < 0;
}
