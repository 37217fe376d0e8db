// The program's date records. DateTime is broken-down local time; month 0
// means no date and a negative hour no time of day. CalendarDate carries the
// serial day number (Julian Day Number minus one) used for formatting.
#pragma once

#include <cstdint>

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
