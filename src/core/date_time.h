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

// Orders two records: year, month, day, then hour, minute, second. A record
// without a date sorts after every dated one, and with equal dates one
// without a time of day sorts after one with a time. Negative, 0 or positive;
// with everything else equal the difference of the seconds.
int CompareDateTime(const DateTime& a, const DateTime& b);

// The patterns used when a caller gives none (or an empty one).
extern const char kDefaultDateTimePattern[];  // "m/d/y h:ii:ssap"
extern const char kDefaultDatePattern[];      // "m/d/y"
// `pattern` unless it is null or empty, else `fallback` (which may be null too).
inline const char* PatternOrDefault(const char* pattern, const char* fallback) {
    return pattern && *pattern ? pattern : fallback;
}

// Formats a date and time by a pattern read left to right: a doubled letter
// is one code, a single letter is one code, any other character is copied.
//   d dd D DD    day: "%d", "%02d", with ordinal suffix (5th), in words (Fifth)
//   m mm M MM    month: "%d", "%02d", first three letters, full name
//   y yy Y YY    year: modulo 100 "%02d", "%04d", modulo 100 in words, in words
//   w ww W WW    weekday 1 to 7: "%d", "%02d", first three letters, full name
//   h hh         hour on the 12-hour clock: plain, "%02d"
//   H HH         hour 0 to 23: plain, "%02d"
//   i ii s ss    minute and second: plain, "%02d"
//   ap AP        "a" or "p", "a.m." or "p.m."
//   b            `utcOffsetMinutes` as "+hhmm" or "-hhmm"
// Letters that are no code (a single "a" or "A" among them) are copied. A
// null or empty pattern gives an empty text.
String FormatDateTime(const CalendarDateTime& value, const char* pattern,
                      int32_t utcOffsetMinutes = 0);

// Reads a date and time text: a date (3/5/2008, 2008-03-05, 3/2008,
// 5-Mar-2008, 5 March 2008, [Wednesday,] March 5th, 2008, March 2008),
// then, after an optional ",", a time (14:30, 2:30:15 pm, 1:05:09 p.m.) and
// an optional zone "+hhmm" or "-hhmm", which moves the time into the zone
// `utcOffsetMinutes` east of universal time. A text without a date may still
// hold a time. Years of 100 or less go into the century nearest
// `currentYear`. Without a date the date fields are all 0 (a date that was
// read but does not exist, such as 2/30/2008, is kept for IsValidDate to
// refuse); without a valid time of day hour, minute and second are -1.
CalendarDateTime ParseDateTime(const char* text, int32_t currentYear, int32_t utcOffsetMinutes);

// A byte count for people: "n bytes" below 1,024, else KB, MB, GB or TB with
// two decimals (halves rounded up).
String SizeText(int64_t bytes);
