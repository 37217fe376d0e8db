#include "core/date_time.h"

namespace {

// The first day of the Gregorian calendar, 15 October 1582, as a Julian Day Number.
constexpr int64_t kGregorianStartJdn = 2299161;

// Division and remainder rounded toward minus infinity, so the calendar
// arithmetic holds for years before the epoch too.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
int64_t FloorMod(int64_t a, int64_t b) {
    return a - FloorDiv(a, b) * b;
}

bool IsGregorianDate(int32_t year, int32_t month, int32_t day) {
    if (year != 1582) return year > 1582;
    if (month != 10) return month > 10;
    return day >= 15;
}

bool IsLeapYear(int32_t year) {
    if (year < 1582) return FloorMod(year, 4) == 0;
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Julian Day Number of a date, month 1 to 12, counted from 1 March of a
// shifted year so the leap day falls at the end.
int64_t DayNumber(int32_t year, int32_t month, int32_t day) {
    int64_t a = (14 - month) / 12;
    int64_t y = static_cast<int64_t>(year) + 4800 - a;
    int64_t m = month + 12 * a - 3;
    int64_t days = day + (153 * m + 2) / 5 + 365 * y + FloorDiv(y, 4);
    if (IsGregorianDate(year, month, day))
        return days - FloorDiv(y, 100) + FloorDiv(y, 400) - 32045;
    return days - 32083;
}

int32_t WeekdayOf(int64_t serial) {
    return static_cast<int32_t>(FloorMod(serial + 2, 7) + 1);
}

// A doubled pattern letter as one switch label.
constexpr int Doubled(char c) {
    return c << 8 | c;
}

void AppendNumber(String& out, const char* format, int32_t value) {
    out.AppendFormatted(format, static_cast<int>(value));
}

}  // namespace

int32_t DaysInMonth(int32_t year, int32_t month) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

CalendarDate MakeCalendarDate(int32_t year, int32_t month, int32_t day) {
    CalendarDate date;
    date.Year = year;
    date.Month = month;
    date.Day = day;
    if (month < 1 || month > 12) return date;
    int64_t serial = DayNumber(year, month, day) - 1;
    if (serial < INT32_MIN || serial > INT32_MAX) return date;
    date.Serial = static_cast<int32_t>(serial);
    date.Weekday = WeekdayOf(serial);
    return date;
}

CalendarDate CalendarDateFromSerial(int32_t serial) {
    CalendarDate date;
    if (serial == 0) return date;
    // The inverse of DayNumber: the Gregorian correction applies from its
    // first day on, the rest is the Julian cycle of 1,461 days.
    int64_t jdn = static_cast<int64_t>(serial) + 1;
    int64_t f = jdn + 1401;
    if (jdn >= kGregorianStartJdn) f += FloorDiv(FloorDiv(4 * jdn + 274277, 146097) * 3, 4) - 38;
    int64_t e = 4 * f + 3;
    int64_t h = 5 * (FloorMod(e, 1461) / 4) + 2;
    int64_t month = (h / 153 + 2) % 12 + 1;
    date.Serial = serial;
    date.Day = static_cast<int32_t>((h % 153) / 5 + 1);
    date.Month = static_cast<int32_t>(month);
    date.Year = static_cast<int32_t>(FloorDiv(e, 1461) - 4716 + (14 - month) / 12);
    date.Weekday = WeekdayOf(serial);
    return date;
}

bool IsValidDate(const CalendarDate& date) {
    return date.Month >= 1 && date.Month <= 12 && date.Weekday >= 1 && date.Weekday <= 7 &&
           date.Day >= 1 && date.Day <= DaysInMonth(date.Year, date.Month);
}

bool IsValidTime(int32_t hour, int32_t minute, int32_t second) {
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

String FormatDateTime(const CalendarDateTime& value, const char* pattern) {
    String out;
    if (!pattern) return out;
    for (const char* p = pattern; *p;) {
        char c = *p;
        if (!IsAsciiLetter(c)) {
            out.Append(*p++);
            continue;
        }
        bool doubled = p[1] == c;
        int length = doubled ? 2 : 1;
        switch (doubled ? Doubled(c) : c) {
            case 'd':
                AppendNumber(out, "%d", value.Date.Day);
                break;
            case 'm':
                AppendNumber(out, "%d", value.Date.Month);
                break;
            case Doubled('y'):
                AppendNumber(out, "%04d", value.Date.Year);
                break;
            case Doubled('H'):
                AppendNumber(out, "%02d", value.Hour);
                break;
            case Doubled('i'):
                AppendNumber(out, "%02d", value.Minute);
                break;
            case Doubled('s'):
                AppendNumber(out, "%02d", value.Second);
                break;
            default:
                out.Append(p, length);
                break;
        }
        p += length;
    }
    return out;
}
