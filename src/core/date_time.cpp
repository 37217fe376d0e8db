#include "core/date_time.h"

#include "core/convert.h"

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

const char* const kMonthNames[12] = {"January",   "February", "March",    "April",
                                     "May",       "June",     "July",     "August",
                                     "September", "October",  "November", "December"};
const char* const kWeekdayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};

// Names by index 1 to count; any other index gives an empty text.
const char* NameAt(const char* const* names, int32_t count, int32_t index) {
    return index >= 1 && index <= count ? names[index - 1] : "";
}

// ---- Numbers in words ----------------------------------------------------------

const char* const kSmallWords[20] = {"Zero",    "One",     "Two",       "Three",    "Four",
                                     "Five",    "Six",     "Seven",     "Eight",    "Nine",
                                     "Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                                     "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
const char* const kTensWords[10] = {"",      "",      "Twenty",  "Thirty", "Forty",
                                    "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};
const char* const kOrdinalUnits[10] = {"",      "First", "Second",  "Third",  "Fourth",
                                       "Fifth", "Sixth", "Seventh", "Eighth", "Ninth"};
const char* const kOrdinalTens[10] = {"",          "",         "Twentieth", "Thirtieth",
                                      "Fortieth",  "Fiftieth", "Sixtieth",  "Seventieth",
                                      "Eightieth", "Ninetieth"};

// Numbers are said from their magnitude, unsigned so that the smallest
// 32-bit number has one too.
uint32_t Magnitude(String& out, int32_t n) {
    if (n >= 0) return static_cast<uint32_t>(n);
    out.Append("Negative ");
    return 0u - static_cast<uint32_t>(n);
}

void AppendCardinalOf(String& out, uint32_t n) {
    static const struct {
        uint32_t scale;
        const char* word;
    } kScales[] = {{1000000, " Million"}, {1000, " Thousand"}, {100, " Hundred"}};
    for (const auto& scale : kScales) {
        if (n < scale.scale) continue;
        AppendCardinalOf(out, n / scale.scale);
        out.Append(scale.word);
        if (n % scale.scale != 0) {
            out.Append(' ');
            AppendCardinalOf(out, n % scale.scale);
        }
        return;
    }
    if (n >= 20) {
        out.Append(kTensWords[n / 10]);
        if (n % 10 != 0) {
            out.Append(' ');
            out.Append(kSmallWords[n % 10]);
        }
        return;
    }
    out.Append(kSmallWords[n]);
}

void AppendCardinal(String& out, int32_t n) { AppendCardinalOf(out, Magnitude(out, n)); }

// Days need 1 to 99; other numbers are said the same way around their last
// two digits (Zeroth, One Hundredth, One Hundred First).
void AppendOrdinalOf(String& out, uint32_t n) {
    if (n == 0 || n >= 100) {
        uint32_t rest = n % 100;
        if (rest == 0) {
            AppendCardinalOf(out, n);
            out.Append("th");
        } else {
            AppendCardinalOf(out, n - rest);
            out.Append(' ');
            AppendOrdinalOf(out, rest);
        }
    } else if (n == 12) {
        out.Append("Twelfth");
    } else if (n >= 10 && n < 20) {
        AppendCardinalOf(out, n);
        out.Append("th");
    } else if (n < 10) {
        out.Append(kOrdinalUnits[n]);
    } else if (n % 10 == 0) {
        out.Append(kOrdinalTens[n / 10]);
    } else {
        out.Append(kTensWords[n / 10]);
        out.Append(' ');
        out.Append(kOrdinalUnits[n % 10]);
    }
}

void AppendOrdinal(String& out, int32_t n) { AppendOrdinalOf(out, Magnitude(out, n)); }

// Years from 101 to 9999 are said in two pairs (Nineteen Ninety Nine,
// Nineteen Oh Five, Nineteen Hundred), except those within the first ten of
// a thousand (Two Thousand Eight); every other year as a cardinal number.
void AppendYearWords(String& out, int32_t year) {
    if (year > 100 && year < 10000 && year % 1000 >= 10) {
        AppendCardinal(out, year / 100);
        int32_t rest = year % 100;
        if (rest == 0) {
            out.Append(" Hundred");
            return;
        }
        out.Append(rest < 10 ? " Oh " : " ");
        AppendCardinal(out, rest);
        return;
    }
    AppendCardinal(out, year);
}

// "st", "nd", "rd" by the last digit, "th" for 4 to 20 and all others.
const char* OrdinalSuffix(int32_t n) {
    if (n >= 4 && n <= 20) return "th";
    switch (n % 10) {
        case 1:
            return "st";
        case 2:
            return "nd";
        case 3:
            return "rd";
        default:
            return "th";
    }
}

// ---- Formatting ----------------------------------------------------------------

// A doubled pattern letter as one switch label.
constexpr int Doubled(char c) {
    return c << 8 | c;
}

void AppendNumber(String& out, const char* format, int32_t value) {
    out.AppendFormatted(format, static_cast<int>(value));
}

// The first three letters of a name (fewer when it is shorter).
void AppendAbbreviation(String& out, const char* name) {
    int32_t n = TextLength(name);
    out.Append(name, n < 3 ? n : 3);
}

int32_t TwelveHour(int32_t hour) {
    if (hour == 0) return 12;
    if (hour >= 13 && hour <= 23) return hour - 12;
    return hour;
}

// ---- Parsing -------------------------------------------------------------------

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsDateSeparator(char c) {
    return c == '/' || c == '.' || c == '-';
}

// Reads a NUL-terminated text left to right; nothing reads past its end.
struct TextReader {
    const char* at;

    void SkipBlanks() {
        while (IsBlankChar(*at)) ++at;
    }
    bool Skip(char c) {
        if (*at != c || c == 0) return false;
        ++at;
        return true;
    }
    bool SkipSeparator() {
        if (!IsDateSeparator(*at)) return false;
        ++at;
        return true;
    }
    // An optional sign and decimal digits, wrapping at 32 bits; without a
    // digit nothing is read and the value is 0.
    int32_t Number() {
        const char* p = at;
        bool negative = *p == '-';
        if (*p == '+' || *p == '-') ++p;
        if (!IsDigit(*p)) return 0;
        uint32_t value = 0;
        while (IsDigit(*p)) value = value * 10 + static_cast<uint32_t>(*p++ - '0');
        at = p;
        return static_cast<int32_t>(negative ? 0u - value : value);
    }
    // A name of the table, in full or by its first three letters, letter case
    // ignored; index 1 to count and the name read, or 0 and nothing read.
    int32_t Name(const char* const* names, int32_t count) {
        for (int pass = 0; pass < 2; ++pass) {
            for (int32_t i = 0; i < count; ++i) {
                int32_t n = pass == 0 ? TextLength(names[i]) : 3;
                if (StartsWithName(names[i], n)) {
                    at += n;
                    return i + 1;
                }
            }
        }
        return 0;
    }
    bool StartsWithName(const char* name, int32_t n) const {
        for (int32_t i = 0; i < n; ++i) {
            if (AsciiLower(at[i]) != AsciiLower(name[i])) return false;  // stops at the text's end
        }
        return true;
    }
    void SkipOrdinalSuffix() {
        static const char* const kSuffixes[] = {"st", "nd", "rd", "th"};
        for (const char* suffix : kSuffixes) {
            if (at[0] == suffix[0] && at[1] == suffix[1]) {
                at += 2;
                return;
            }
        }
    }
};

// The date part; false when the text gives no date. Numbers go month, day,
// year; a month name may stand before or after the day.
bool ReadDate(TextReader& r, int32_t& year, int32_t& month, int32_t& day) {
    r.SkipBlanks();
    if (*r.at == 0) return false;
    if (IsAsciiLetter(*r.at) && r.Name(kWeekdayNames, 7)) {
        r.Skip(',');
        r.SkipBlanks();
    }
    if (IsAsciiLetter(*r.at)) {
        // March 5th, 2008 or March 2008.
        month = r.Name(kMonthNames, 12);
        if (month == 0) return false;
        r.SkipBlanks();
        day = r.Number();
        if (day == 0) return false;
        r.SkipOrdinalSuffix();
        r.Skip(',');
        r.SkipBlanks();
        const char* beforeYear = r.at;
        year = r.Number();
        if (year > 0 && *r.at != ':') return true;
        // No year after the day (or it was an hour): the number was the year.
        year = day;
        day = 1;
        r.at = beforeYear;
        return true;
    }
    month = r.Number();
    if (month == 0) return false;
    r.SkipBlanks();
    bool separated = r.SkipSeparator();
    if (IsAsciiLetter(*r.at)) {
        // 5-Mar-2008 or 5 March 2008.
        day = month;
        month = r.Name(kMonthNames, 12);
        if (month == 0) return false;
        if (!r.SkipSeparator()) r.SkipBlanks();
        year = r.Number();
        return true;
    }
    if (!separated) return false;
    day = r.Number();
    if (day == 0) return false;
    if (!r.SkipSeparator()) {
        // 3/2008.
        year = day;
        day = 1;
        return true;
    }
    year = r.Number();
    if (month > 1000 && year < 32) {
        // 2008/3/5: year, month, day.
        int32_t first = month;
        month = day;
        day = year;
        year = first;
    }
    return true;
}

// A year of 100 or less goes into the century before, of or after the
// current year, whichever is nearest; a tie goes to the later one.
int32_t NearestCentury(int32_t year, int32_t currentYear) {
    if (year > 100) return year;
    int64_t base = FloorDiv(currentYear, 100) * 100 + year;
    int64_t best = base - 100;
    for (int64_t candidate = base; candidate <= base + 100; candidate += 100) {
        int64_t distance = candidate - currentYear, bestDistance = best - currentYear;
        if ((distance < 0 ? -distance : distance) <=
            (bestDistance < 0 ? -bestDistance : bestDistance))
            best = candidate;
    }
    if (best < INT32_MIN || best > INT32_MAX) return year;
    return static_cast<int32_t>(best);
}

bool IsAmPmLetter(char c) {
    return c == 'a' || c == 'A' || c == 'p' || c == 'P';
}

// The time part: h:ii, h:ii:ss, each with an optional a, p, a.m. or p.m.;
// false when there is no valid time of day.
bool ReadTime(TextReader& r, int32_t& hour, int32_t& minute, int32_t& second) {
    r.SkipBlanks();
    if (!IsDigit(*r.at)) return false;
    hour = r.Number();
    if (!r.Skip(':')) return false;
    minute = r.Number();
    r.SkipBlanks();
    char marker = 0;
    if (r.Skip(':')) {
        second = r.Number();
        r.SkipBlanks();
        if (IsAmPmLetter(*r.at)) {
            marker = *r.at++;
            r.Skip('.');
            r.Skip('m');
            r.Skip('.');
        }
    } else {
        second = 0;
        if (IsAmPmLetter(*r.at)) marker = *r.at;  // looked at, not read
    }
    if ((marker == 'p' || marker == 'P') && hour < 12) hour += 12;
    if ((marker == 'a' || marker == 'A') && hour == 12) hour = 0;
    return IsValidTime(hour, minute, second);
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

int CompareDateTime(const DateTime& a, const DateTime& b) {
    if (!a.HasDate()) {
        if (b.HasDate()) return 1;
    } else {
        if (!b.HasDate()) return -1;
        if (a.Year != b.Year) return a.Year < b.Year ? -1 : 1;
        if (a.Month != b.Month) return a.Month < b.Month ? -1 : 1;
        if (a.Day != b.Day) return a.Day < b.Day ? -1 : 1;
    }
    if (!a.HasTime()) return b.HasTime() ? 1 : 0;
    if (!b.HasTime()) return -1;
    if (a.Hour != b.Hour) return a.Hour < b.Hour ? -1 : 1;
    if (a.Minute != b.Minute) return a.Minute < b.Minute ? -1 : 1;
    // Seconds are 0 to 59 in any record that compares; the difference cannot overflow.
    return static_cast<int>(static_cast<int64_t>(a.Second) - b.Second);
}

const char kDefaultDateTimePattern[] = "m/d/y h:ii:ssap";
const char kDefaultDatePattern[] = "m/d/y";

String FormatDateTime(const CalendarDateTime& value, const char* pattern,
                      int32_t utcOffsetMinutes) {
    String out;
    if (!pattern) return out;
    const CalendarDate& date = value.Date;
    for (const char* p = pattern; *p;) {
        char c = *p;
        if ((c == 'a' && p[1] == 'p') || (c == 'A' && p[1] == 'P')) {
            bool morning = value.Hour < 12;
            if (c == 'a') {
                out.Append(morning ? "a" : "p");
            } else {
                out.Append(morning ? "a.m." : "p.m.");
            }
            p += 2;
            continue;
        }
        if (!IsAsciiLetter(c)) {
            out.Append(*p++);
            continue;
        }
        bool doubled = p[1] == c;
        int length = doubled ? 2 : 1;
        switch (doubled ? Doubled(c) : c) {
            case 'd':
                AppendNumber(out, "%d", date.Day);
                break;
            case Doubled('d'):
                AppendNumber(out, "%02d", date.Day);
                break;
            case 'D':
                AppendNumber(out, "%d", date.Day);
                out.Append(OrdinalSuffix(date.Day));
                break;
            case Doubled('D'):
                AppendOrdinal(out, date.Day);
                break;
            case 'm':
                AppendNumber(out, "%d", date.Month);
                break;
            case Doubled('m'):
                AppendNumber(out, "%02d", date.Month);
                break;
            case 'M':
                AppendAbbreviation(out, NameAt(kMonthNames, 12, date.Month));
                break;
            case Doubled('M'):
                out.Append(NameAt(kMonthNames, 12, date.Month));
                break;
            case 'y':
                AppendNumber(out, "%02d", date.Year % 100);
                break;
            case Doubled('y'):
                AppendNumber(out, "%04d", date.Year);
                break;
            case 'Y': {
                int32_t rest = date.Year % 100;
                if (rest < 10) out.Append("Oh ");
                AppendCardinal(out, rest);
                break;
            }
            case Doubled('Y'):
                AppendYearWords(out, date.Year);
                break;
            case 'w':
                AppendNumber(out, "%d", date.Weekday);
                break;
            case Doubled('w'):
                AppendNumber(out, "%02d", date.Weekday);
                break;
            case 'W':
                AppendAbbreviation(out, NameAt(kWeekdayNames, 7, date.Weekday));
                break;
            case Doubled('W'):
                out.Append(NameAt(kWeekdayNames, 7, date.Weekday));
                break;
            case 'h':
                AppendNumber(out, "%d", TwelveHour(value.Hour));
                break;
            case Doubled('h'):
                AppendNumber(out, "%02d", TwelveHour(value.Hour));
                break;
            case 'H':
                AppendNumber(out, "%d", value.Hour);
                break;
            case Doubled('H'):
                AppendNumber(out, "%02d", value.Hour);
                break;
            case 'i':
                AppendNumber(out, "%d", value.Minute);
                break;
            case Doubled('i'):
                AppendNumber(out, "%02d", value.Minute);
                break;
            case 's':
                AppendNumber(out, "%d", value.Second);
                break;
            case Doubled('s'):
                AppendNumber(out, "%02d", value.Second);
                break;
            case 'b': {
                int64_t minutes = utcOffsetMinutes;
                out.Append(minutes >= 0 ? '+' : '-');
                if (minutes < 0) minutes = -minutes;
                out.AppendFormatted("%02d%02d", static_cast<int>(minutes / 60),
                                    static_cast<int>(minutes % 60));
                break;
            }
            default:
                out.Append(p, length);
                break;
        }
        p += length;
    }
    return out;
}

CalendarDateTime ParseDateTime(const char* text, int32_t currentYear, int32_t utcOffsetMinutes) {
    CalendarDateTime result;
    result.Hour = result.Minute = result.Second = -1;
    if (!text) return result;

    TextReader r{text};
    int32_t year = 0, month = 0, day = 0;
    if (ReadDate(r, year, month, day)) {
        result.Date = MakeCalendarDate(NearestCentury(year, currentYear), month, day);
        r.Skip(',');
    } else {
        r.at = text;
    }

    int32_t hour = -1, minute = -1, second = -1;
    if (!ReadTime(r, hour, minute, second)) return result;
    result.Hour = hour;
    result.Minute = minute;
    result.Second = second;

    // A zone given as +hhmm or -hhmm: move the time into the local zone. An
    // explicit +0000 is universal time and moves too.
    r.SkipBlanks();
    if (*r.at != '+' && *r.at != '-') return result;
    const char* sign = r.at;
    int32_t given = r.Number();
    if (r.at == sign) return result;  // a sign without digits is no zone
    int64_t givenMinutes = static_cast<int64_t>(given / 100) * 60 + given % 100;
    int64_t total = static_cast<int64_t>(hour) * 60 + minute + utcOffsetMinutes - givenMinutes;
    int64_t days = FloorDiv(total, 1440);
    int64_t ofDay = FloorMod(total, 1440);
    result.Hour = static_cast<int32_t>(ofDay / 60);
    result.Minute = static_cast<int32_t>(ofDay % 60);
    // Only a real date can carry; without one (or with 30 February) the
    // date stays as it was read.
    if (days != 0 && IsValidDate(result.Date)) {
        int64_t serial = result.Date.Serial + days;
        if (serial != 0 && serial >= INT32_MIN && serial <= INT32_MAX)
            result.Date = CalendarDateFromSerial(static_cast<int32_t>(serial));
    }
    return result;
}

String SizeText(int64_t bytes) {
    if (bytes < 1024) {
        String text = IntegerToText(bytes);
        text.Append(" bytes");
        return text;
    }
    static const struct {
        int shift;
        const char* unit;
    } kUnits[] = {{40, " TB"}, {30, " GB"}, {20, " MB"}, {10, " KB"}};
    int i = 0;
    while (bytes < (static_cast<int64_t>(1) << kUnits[i].shift)) ++i;
    // Hundredths of the unit in whole numbers, the remainder rounded half up,
    // so the text is the same on every system and needs no floating point.
    int64_t unit = static_cast<int64_t>(1) << kUnits[i].shift;
    int64_t hundredths = (bytes / unit) * 100 + ((bytes % unit) * 100 + unit / 2) / unit;
    String text = IntegerToText(hundredths / 100);
    text.AppendFormatted(".%02d", static_cast<int>(hundredths % 100));
    text.Append(kUnits[i].unit);
    return text;
}
