// The program's date records. DateTime is broken-down local time; month 0
// means no date and a negative hour no time of day. CalendarDate carries the
// serial day number (Julian Day Number minus one) used for formatting.
#pragma once

#include <cstdint>

#include "core/string.h"

struct DateTime {
    int32_t Year = 0;
    int32_t Month = 0;  // 1 to 12; 0: no date
    int32_t Day = 0;
    int32_t Hour = -1;  // 0 to 23; negative: no time
    int32_t Minute = 0;
    int32_t Second = 0;

    bool HasDate() const { return Month != 0; }
    bool HasTime() const { return Hour >= 0; }
};

struct CalendarDate {
    int32_t Serial = 0;  // 0: no date
    int32_t Month = 0;
    int32_t Day = 0;
    int32_t Year = 0;
    int32_t Weekday = 0;  // 1 (Sunday) to 7 (Saturday)
};

struct CalendarDateTime {
    CalendarDate Date;
    int32_t Hour = -1;
    int32_t Minute = 0;
    int32_t Second = 0;
};

// Days of a month (1 to 12) in a year: leap years by the Julian rule before
// 1582 and by the Gregorian rule from then on; 0 for any other month.
int32_t DaysInMonth(int32_t year, int32_t month);

// A date from year, month and day, with the serial day number and weekday
// derived: the Julian calendar before 15 October 1582, the Gregorian from
// then on. Month and day are kept as given; a day beyond the month still gets
// the serial it counts to (so 30 February is not valid, see IsValidDate). A
// month outside 1 to 12, or a date too far out for a 32-bit serial, gets
// serial 0 and weekday 0.
CalendarDate MakeCalendarDate(int32_t year, int32_t month, int32_t day);
// The date of a serial day number; serial 0 gives the empty date (no date).
CalendarDate CalendarDateFromSerial(int32_t serial);
// Month 1 to 12, weekday 1 to 7, day from 1 to the days of that month.
bool IsValidDate(const CalendarDate& date);
// Hour 0 to 23, minute and second 0 to 59.
bool IsValidTime(int32_t hour, int32_t minute, int32_t second);
inline bool HasValidTime(const CalendarDateTime& value) {
    return IsValidTime(value.Hour, value.Minute, value.Second);
}

// Formats a date and time by a pattern read left to right: a doubled letter
// is one code, a single letter is one code, any other character is copied.
// Codes handled so far: d (day, "%d"), m (month, "%d"), yy (year, "%04d"),
// HH (hour 0 to 23, "%02d"), ii (minute, "%02d"), ss (second, "%02d").
// Letters that are no handled code are copied unchanged.
String FormatDateTime(const CalendarDateTime& value, const char* pattern);
