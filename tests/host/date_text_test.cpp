// Date texts: the pattern language of FormatDateTime and the forms that
// ParseDateTime reads.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "core/date_time.h"

namespace {

// Hour -1 means that there is no time, and it is the default, so a test that needs only a date can
// leave the time out.
CalendarDateTime At(int32_t year, int32_t month, int32_t day, int32_t hour = -1, int32_t minute = 0,
                    int32_t second = 0) {
    return CalendarDateTime{MakeCalendarDate(year, month, day), hour, minute, second};
}

// The result is copied into a std::string before the temporary it comes from is destroyed. It also
// makes EXPECT_EQ compare contents and not pointers.
std::string Format(const CalendarDateTime& value, const char* pattern, int32_t offset = 0) {
    return FormatDateTime(value, pattern, offset).CStr();
}

// ---- Formatting ----------------------------------------------------------------

TEST(DateFormat, EveryCode) {
    // Wednesday, 5 March 2008, 15:07:09.
    const CalendarDateTime value = At(2008, 3, 5, 15, 7, 9);
    // The value has one digit in nearly every field, so padded and unpadded codes differ: "d"
    // gives 5 and "dd" 05. Letters are matched in pairs from the left, so "yyy" is "yy" and then
    // "y", giving 2008 and 08. In "app" the code "ap" gives p, and the p left over is copied. The
    // weekday number 4 for a Wednesday means that Sunday is 1.
    struct Case {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"d", "5"},
        {"dd", "05"},
        {"D", "5th"},
        {"DD", "Fifth"},
        {"m", "3"},
        {"mm", "03"},
        {"M", "Mar"},
        {"MM", "March"},
        {"y", "08"},
        {"yy", "2008"},
        {"Y", "Oh Eight"},
        {"YY", "Two Thousand Eight"},
        {"w", "4"},
        {"ww", "04"},
        {"W", "Wed"},
        {"WW", "Wednesday"},
        {"h", "3"},
        {"hh", "03"},
        {"H", "15"},
        {"HH", "15"},
        {"i", "7"},
        {"ii", "07"},
        {"s", "9"},
        {"ss", "09"},
        {"ap", "p"},
        {"AP", "p.m."},
        {"b", "+0000"},
        // The two patterns the installer itself uses.
        {"d-M-yy h:ii:ssap", "5-Mar-2008 3:07:09p"},
        {kDefaultDateTimePattern, "3/5/08 3:07:09p"},
        {kDefaultDatePattern, "3/5/08"},
        // A doubled letter is one code, so a third one starts the next code.
        {"hhh", "033"},
        {"ddd", "055"},
        {"yyy", "200808"},
        {"apap", "pp"},
        {"app", "pp"},
        // Letters that are no code, and a lone "a" or "A", are copied as they are.
        {"a", "a"},
        {"A", "A"},
        {"aa", "aa"},
        {"Ap", "Ap"},
        {"aP", "aP"},
        {"AA", "AA"},
        {"bb", "bb"},
        {"T x Z", "T x Z"},
        {"[d] <m> 100%", "[5] <3> 100%"},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(value, c.pattern), c.text) << (c.pattern ? c.pattern : "(null)");
    }
}

// On the 12-hour clock both 0 and 12 are written as 12, so only the marker separates midnight from
// noon. "H" keeps the hour from 0 to 23 and does not pad it.
TEST(DateFormat, ClockHoursAndMarkers) {
    struct Case {
        int32_t hour;
        const char* text;  // "h hh H ap AP"
    } cases[] = {
        {0, "12 12 0 a a.m."},                                                     // midnight
        {1, "1 01 1 a a.m."},   {11, "11 11 11 a a.m."}, {12, "12 12 12 p p.m."},  // noon
        {13, "1 01 13 p p.m."}, {23, "11 11 23 p p.m."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(At(2008, 3, 5, c.hour, 0, 0), "h hh H ap AP"), c.text) << c.hour;
    }
}

// The offset is split into hours and minutes: 765 is 12 * 60 + 45 and gives +1245. The sign is
// written on its own, so that -30 keeps it although its hours are 0. For INT32_MIN the absolute
// value does not fit into int32_t; 2147483648 minutes are 35791394 hours and 8 minutes.
TEST(DateFormat, LocalOffset) {
    struct Case {
        int32_t minutes;
        const char* text;
    } cases[] = {
        {0, "+0000"},
        {60, "+0100"},
        {90, "+0130"},
        {-30, "-0030"},
        {-330, "-0530"},
        {765, "+1245"},
        {-720, "-1200"},
        // Far outside any zone: still the sign and the absolute value.
        {INT32_MIN, "-3579139408"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Format(At(2008, 3, 5, 1), "b", c.minutes), c.text) << c.minutes;
    }
}

// The suffix follows the last digit except for 11, 12 and 13, which take "th", while 21, 22 and 23
// follow the digit again. In words only the last one takes the ordinal form, as in "Twenty First".
TEST(DateFormat, DayOrdinals) {
    struct Case {
        int32_t day;
        const char* suffixed;  // D
        const char* words;     // DD
    } cases[] = {
        {1, "1st", "First"},           {2, "2nd", "Second"},         {3, "3rd", "Third"},
        {4, "4th", "Fourth"},          {9, "9th", "Ninth"},          {10, "10th", "Tenth"},
        {11, "11th", "Eleventh"},      {12, "12th", "Twelfth"},      {13, "13th", "Thirteenth"},
        {19, "19th", "Nineteenth"},    {20, "20th", "Twentieth"},    {21, "21st", "Twenty First"},
        {22, "22nd", "Twenty Second"}, {23, "23rd", "Twenty Third"}, {24, "24th", "Twenty Fourth"},
        {30, "30th", "Thirtieth"},     {31, "31st", "Thirty First"},
    };
    for (const Case& c : cases) {
        CalendarDateTime value = At(2008, 1, c.day);
        EXPECT_EQ(Format(value, "D"), c.suffixed) << c.day;
        EXPECT_EQ(Format(value, "DD"), c.words) << c.day;
    }
    // Ordinal words beyond the days of a month.
    struct Words {
        // These values reach beyond any calendar day to exercise the number words themselves.
        // There is no word above million, so the 2147 millions of INT32_MAX are spelled out as
        // "Two Thousand One Hundred Forty Seven Million". Negative numbers get the sign as a word,
        // and INT32_MIN must work although it has no positive counterpart in 32 bits.
        int32_t n;
        const char* words;
    } more[] = {
        {45, "Forty Fifth"},    {90, "Ninetieth"},          {99, "Ninety Ninth"},    {0, "Zeroth"},
        {100, "One Hundredth"}, {101, "One Hundred First"}, {-2, "Negative Second"},
        {1200, "One Thousand Two Hundredth"}, {1000000, "One Millionth"},
        {-1000112, "Negative One Million One Hundred Twelfth"},
        {INT32_MAX,
         "Two Thousand One Hundred Forty Seven Million Four Hundred Eighty Three Thousand Six "
         "Hundred Forty Seventh"},
        {INT32_MIN,
         "Negative Two Thousand One Hundred Forty Seven Million Four Hundred Eighty Three "
         "Thousand Six Hundred Forty Eighth"},
    };
    for (const Words& c : more) {
        // The day is set directly in a default value, so the words come from this field alone and
        // no valid date is needed.
        CalendarDateTime value;
        value.Date.Day = c.n;
        EXPECT_EQ(Format(value, "DD"), c.words) << c.n;
    }
}

// Years from 100 to 9999 are read in two halves: 1905 is 19 and 05, "Nineteen Oh Five", and 1900
// is "Nineteen Hundred". If the first half is a multiple of ten and the second is below ten, the
// year is read as a plain number, so 2008 is "Two Thousand Eight" but 2010 "Twenty Ten". Years
// outside that span are plain numbers too. The short form words the last two digits, with "Oh"
// before a single one.
TEST(DateFormat, YearsInWords) {
    struct Case {
        int32_t year;
        const char* full;    // YY
        const char* short_;  // Y
    } cases[] = {
        {1999, "Nineteen Ninety Nine", "Ninety Nine"},
        {1905, "Nineteen Oh Five", "Oh Five"},
        {2010, "Twenty Ten", "Ten"},
        {2008, "Two Thousand Eight", "Oh Eight"},
        {2000, "Two Thousand", "Oh Zero"},
        {1000, "One Thousand", "Oh Zero"},
        {1009, "One Thousand Nine", "Oh Nine"},
        {1010, "Ten Ten", "Ten"},
        {1900, "Nineteen Hundred", "Oh Zero"},
        {1066, "Ten Sixty Six", "Sixty Six"},
        {101, "One Oh One", "Oh One"},
        {100, "One Hundred", "Oh Zero"},
        {99, "Ninety Nine", "Ninety Nine"},
        {0, "Zero", "Oh Zero"},
        {9999, "Ninety Nine Ninety Nine", "Ninety Nine"},
        {10000, "Ten Thousand", "Oh Zero"},
        {12345, "Twelve Thousand Three Hundred Forty Five", "Forty Five"},
        {1234567, "One Million Two Hundred Thirty Four Thousand Five Hundred Sixty Seven",
         "Sixty Seven"},
        {-44, "Negative Forty Four", "Oh Negative Forty Four"},
        {INT32_MIN,
         "Negative Two Thousand One Hundred Forty Seven Million Four Hundred Eighty Three "
         "Thousand Six Hundred Forty Eight",
         "Oh Negative Forty Eight"},
    };
    for (const Case& c : cases) {
        CalendarDateTime value;
        value.Date.Year = c.year;
        EXPECT_EQ(Format(value, "YY"), c.full) << c.year;
        EXPECT_EQ(Format(value, "Y"), c.short_) << c.year;
    }
}

// Month and weekday index the name tables from 1, so 0, 13 and 8 have no entry. They must give an
// empty name and not read outside the table. The brackets make the empty results visible.
TEST(DateFormat, NamesOutsideTheirTablesAreEmpty) {
    CalendarDateTime none;  // month 0, weekday 0, no time
    EXPECT_EQ(Format(none, "[M][MM][W][WW]"), "[][][][]");
    // The numeric codes do not check their fields: a month or day of 0 is printed as it is, and
    // "yy" fills the year up to four digits.
    EXPECT_EQ(Format(none, "m/d/yy"), "0/0/0000");
    CalendarDateTime value = At(2008, 3, 5);
    // The fields are changed after the date was made, because a weekday of 8 cannot come from a
    // real date.
    value.Date.Month = 13;
    value.Date.Weekday = 8;
    EXPECT_EQ(Format(value, "[M][MM][W][WW]"), "[][][][]");
    // May is the one month whose short and full names are the same.
    EXPECT_EQ(Format(At(2008, 5, 1), "M MM"), "May May");
}

// ---- Parsing -------------------------------------------------------------------

struct Parsed {
    // Only the fields a text can state are listed. Serial and weekday are derived from them, so
    // the rows need not repeat them.
    int32_t year, month, day;
    int32_t hour, minute, second;
};
// What was not read is 0 in a date and -1 in a time, since 0 is a valid hour, minute and second.
constexpr Parsed kNothing = {0, 0, 0, -1, -1, -1};

// The current year defaults to 2008 so that two-digit years in the tables have a fixed century
// whatever the date of the test run, and the offset of 0 keeps the local zone of the machine out
// of the results.
void ExpectParsed(const char* text, const Parsed& expected, int32_t currentYear = 2008,
                  int32_t offset = 0) {
    CalendarDateTime value = ParseDateTime(text, currentYear, offset);
    EXPECT_EQ(value.Date.Year, expected.year) << text;
    EXPECT_EQ(value.Date.Month, expected.month) << text;
    EXPECT_EQ(value.Date.Day, expected.day) << text;
    EXPECT_EQ(value.Hour, expected.hour) << text;
    EXPECT_EQ(value.Minute, expected.minute) << text;
    EXPECT_EQ(value.Second, expected.second) << text;
    // Month 0 in the expected row marks a text without a date. The serial and the weekday must
    // then be 0 too, so that no part of a failed attempt remains.
    if (expected.month == 0) {
        EXPECT_EQ(value.Date.Serial, 0) << text;
        EXPECT_EQ(value.Date.Weekday, 0) << text;
    } else {
        // Serial and weekday follow from the date read.
        CalendarDate made = MakeCalendarDate(expected.year, expected.month, expected.day);
        EXPECT_EQ(value.Date.Serial, made.Serial) << text;
        EXPECT_EQ(value.Date.Weekday, made.Weekday) << text;
    }
}

// A large first number is taken as the year, otherwise the month comes first. With two numbers the
// second is the year and the day becomes 1, so "3/5" is March 2005. Separators may be mixed, and
// blanks may precede one. A weekday name is skipped: "Sat" before 5 March 2008 still gives the
// weekday computed from the date, a Wednesday.
TEST(DateParse, DateForms) {
    struct Case {
        const char* text;
        Parsed expected;
    } cases[] = {
        {"3/5/2008 14:30", {2008, 3, 5, 14, 30, 0}},
        {"3/5/2008", {2008, 3, 5, -1, -1, -1}},
        {"3.5.2008", {2008, 3, 5, -1, -1, -1}},
        {"3-5-2008", {2008, 3, 5, -1, -1, -1}},
        {"3 /5-2008", {2008, 3, 5, -1, -1, -1}},
        {"2008-03-05", {2008, 3, 5, -1, -1, -1}},  // year, month, day
        {"2008/3/5 7:00", {2008, 3, 5, 7, 0, 0}},
        {"1999.12.31", {1999, 12, 31, -1, -1, -1}},
        {"3/2008", {2008, 3, 1, -1, -1, -1}},  // month and year
        {"3/5", {2005, 3, 1, -1, -1, -1}},     // so the second number is a year
        {"5-Mar-08", {2008, 3, 5, -1, -1, -1}},
        {"5-Mar-2008 3:07:09p", {2008, 3, 5, 15, 7, 9}},
        {"5 March 2008", {2008, 3, 5, -1, -1, -1}},
        {"5.mar.2008", {2008, 3, 5, -1, -1, -1}},
        {"5/SEPTEMBER/2008", {2008, 9, 5, -1, -1, -1}},
        {"March 5th, 2008", {2008, 3, 5, -1, -1, -1}},
        {"March 2nd, 2008", {2008, 3, 2, -1, -1, -1}},
        {"Mar 23rd 2008", {2008, 3, 23, -1, -1, -1}},
        {"march 1st,2008", {2008, 3, 1, -1, -1, -1}},
        {"Wednesday, March 5th, 2008", {2008, 3, 5, -1, -1, -1}},
        {"WED March 5, 2008", {2008, 3, 5, -1, -1, -1}},
        {"Sat, 5 Mar 2008 10:00", {2008, 3, 5, 10, 0, 0}},  // the weekday is not checked
        {"Thu 3/5/2008", {2008, 3, 5, -1, -1, -1}},
        {"March 2008", {2008, 3, 1, -1, -1, -1}},
        // The number after the day is an hour: the day was the year.
        {"March 2008 14:30", {2008, 3, 1, 14, 30, 0}},
        {"  \t\r\n3/5/2008", {2008, 3, 5, -1, -1, -1}},
        {"3/5/2008, 14:30", {2008, 3, 5, 14, 30, 0}},
        // Dates that were read but do not exist keep their fields.
        {"2/30/2008", {2008, 2, 30, -1, -1, -1}},
        {"2/29/2008", {2008, 2, 29, -1, -1, -1}},
        {"2/29/2007", {2007, 2, 29, -1, -1, -1}},
    };
    for (const Case& c : cases) ExpectParsed(c.text, c.expected);

    // The parser reports what it read without judging it, so a caller that needs a real day has to
    // ask IsValidDate. 2007 has no February 29, 2008 has one.
    EXPECT_FALSE(IsValidDate(ParseDateTime("2/30/2008", 2008, 0).Date));
    EXPECT_FALSE(IsValidDate(ParseDateTime("2/29/2007", 2008, 0).Date));
    EXPECT_TRUE(IsValidDate(ParseDateTime("2/29/2008", 2008, 0).Date));
    EXPECT_FALSE(IsValidDate(ParseDateTime("13/5/2008", 2008, 0).Date));
    // The month stays 13. The parser does not swap the numbers to make a day-first date out of
    // them.
    EXPECT_EQ(ParseDateTime("13/5/2008", 2008, 0).Date.Month, 13);
}

// Blanks alone do not separate numbers, so "3 5 2008" is no date, although "5 March 2008" is one.
// A suffix such as "th" is accepted after a month name but not before it. A month or day of 0
// rejects the whole date, and in these texts no time may be found either.
TEST(DateParse, TextsWithoutDate) {
    const char* texts[] = {
        "",           "   ",       "hello",    "Foo 5, 2008",
        "5 Foo 2008", "3 5 2008",  "0/5/2008", "March 0, 2008",
        "March",      "Wednesday", "/5/2008",  "5th March 2008",
        "3/0/2008",   "-",
    };
    for (const char* text : texts) ExpectParsed(text, kNothing);
    // A null pointer gives the same empty result as a text without a date.
    CalendarDateTime value = ParseDateTime(nullptr, 2008, 0);
    EXPECT_EQ(value.Date.Month, 0);
    EXPECT_EQ(value.Hour, -1);
}

// The marker p adds 12 to hours below 12, so 1:05:09 becomes 13:05:09 and 12 stays 12. The marker
// a turns 12 into 0. Hours from 13 on are left alone by both. If one part is out of range, all
// three parts become -1 while the date is kept; an hour without a colon is no time.
TEST(DateParse, Times) {
    struct Case {
        const char* text;
        Parsed expected;
    } cases[] = {
        {"3/5/2008 12:15 am", {2008, 3, 5, 0, 15, 0}},
        {"3/5/2008 1:05:09 p.m.", {2008, 3, 5, 13, 5, 9}},
        {"3/5/2008 1:05:09pm", {2008, 3, 5, 13, 5, 9}},
        {"3/5/2008 1:05:09 P", {2008, 3, 5, 13, 5, 9}},
        {"3/5/2008 11:59 p", {2008, 3, 5, 23, 59, 0}},
        {"3/5/2008 12:00:00 PM", {2008, 3, 5, 12, 0, 0}},
        {"3/5/2008 12:00:00 AM", {2008, 3, 5, 0, 0, 0}},
        {"3/5/2008 12:30 a.m.", {2008, 3, 5, 0, 30, 0}},
        {"3/5/2008 9:30 am", {2008, 3, 5, 9, 30, 0}},
        {"3/5/2008 13:00 pm", {2008, 3, 5, 13, 0, 0}},    // past noon already
        {"3/5/2008 8:15:30 x", {2008, 3, 5, 8, 15, 30}},  // another letter ends the time
        {"3/5/2008 0:00", {2008, 3, 5, 0, 0, 0}},
        {"3/5/2008 23:59:59", {2008, 3, 5, 23, 59, 59}},
        // Out of range, or not a time at all.
        {"3/5/2008 24:00", {2008, 3, 5, -1, -1, -1}},
        {"3/5/2008 10:60", {2008, 3, 5, -1, -1, -1}},
        {"3/5/2008 10:00:60", {2008, 3, 5, -1, -1, -1}},
        {"3/5/2008 10:-5", {2008, 3, 5, -1, -1, -1}},
        {"3/5/2008 10", {2008, 3, 5, -1, -1, -1}},
        {"3/5/2008 noon", {2008, 3, 5, -1, -1, -1}},
        {"3/5/2008 13:00 am", {2008, 3, 5, 13, 0, 0}},
        // Without a date the time is read from the start.
        {"14:30", {0, 0, 0, 14, 30, 0}},
        {"  2:30:15 pm", {0, 0, 0, 14, 30, 15}},
    };
    for (const Case& c : cases) ExpectParsed(c.text, c.expected);
    // Blanks may stand between the minute and the second's colon, not
    // between the hour and its colon.
    ExpectParsed("3/5/2008 8 : 15", {2008, 3, 5, -1, -1, -1});
    // The blank before the second colon does not end the time, so the 30 is still read as seconds.
    ExpectParsed("3/5/2008 8:15 :30", {2008, 3, 5, 8, 15, 30});
}

// A year up to 100 is moved to the century that puts it closest to the current year. In 2008, 59
// becomes 1959, 49 years away, and not 2059, 51 years away; 58 is 50 away on both sides, and the
// later year wins. 100 is still treated as short and gives 2000, while 101 stays as written. Years
// below 0 move as well: -5 gives 1995, 13 years away.
TEST(DateParse, CenturyOfShortYears) {
    struct Case {
        const char* text;
        int32_t currentYear;
        int32_t year;
    } cases[] = {
        {"3/5/08", 2008, 2008},
        {"3/5/60", 2008, 1960},
        {"3/5/58", 2008, 2058},  // tie: later
        {"3/5/57", 2008, 2057},
        {"3/5/59", 2008, 1959},
        {"3/5/0", 2008, 2000},
        {"3/5/100", 2008, 2000},
        {"3/5/101", 2008, 101},
        {"3/5/99", 2008, 1999},
        {"3/5/-5", 2008, 1995},
        {"1/1/50", 1999, 1950},
        {"1/1/49", 1999, 2049},
        {"1/1/00", 1999, 2000},
        {"1/1/99", 2050, 2099},
        {"1/1/99", 2048, 1999},
        {"1/1/5", 1, 5},
        {"5 March", 2008, 2000},  // a missing year is 0
        {"March 5th, 08", 2008, 2008},
    };
    // The current year is a parameter, not the clock's, which lets the rows test the same short
    // year from both sides: 99 is 2099 seen from 2050 and 1999 seen from 2048.
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDateTime(c.text, c.currentYear, 0).Date.Year, c.year)
            << c.text << " in " << c.currentYear;
    }
}

// The written zone is subtracted and the local one added. 23:30 -0130 is 25:00 in universal time
// and 26:00 in a zone of +60 minutes, so the result is 2:00 on the next day, here in the next
// year. Without a valid zone the time counts as local and the local offset changes nothing. If
// there is no real date to move, only the clock wraps around.
TEST(DateParse, ZoneMovesIntoTheLocalOne) {
    struct Case {
        const char* text;
        int32_t localOffset;
        Parsed expected;
    } cases[] = {
        {"3/5/2008 14:30 +0100", 0, {2008, 3, 5, 13, 30, 0}},
        {"3/5/2008 14:30 +0100", 60, {2008, 3, 5, 14, 30, 0}},
        {"3/5/2008 14:30 -0130", 0, {2008, 3, 5, 16, 0, 0}},
        {"3/5/2008 14:30:15 pm +0000", 120, {2008, 3, 5, 16, 30, 15}},  // universal time
        {"3/5/2008 14:30 -0000", -300, {2008, 3, 5, 9, 30, 0}},
        {"3/5/2008 00:30 +0100", 0, {2008, 3, 4, 23, 30, 0}},   // back a day
        {"3/1/2008 00:30 +0100", 0, {2008, 2, 29, 23, 30, 0}},  // into a leap day
        {"12/31/2008 23:30 -0130", 60, {2009, 1, 1, 2, 0, 0}},  // into a new year
        {"1/1/2008 1:00 +2400", 0, {2007, 12, 31, 1, 0, 0}},
        {"23:30 -0100", 0, {0, 0, 0, 0, 30, 0}},                // no date to carry into
        {"2/30/2008 23:30 -0100", 0, {2008, 2, 30, 0, 30, 0}},  // nor a real one
        {"3/5/2008 14:30 +", 60, {2008, 3, 5, 14, 30, 0}},      // no digits, no zone
        {"3/5/2008 14:30 0100", 60, {2008, 3, 5, 14, 30, 0}},   // no sign, no zone
        {"3/5/2008 14:30 x +0100", 60, {2008, 3, 5, 14, 30, 0}},
    };
    // Only the local offset varies here. The year 2008 is passed explicitly because it comes
    // before the offset in the parameter list.
    for (const Case& c : cases) ExpectParsed(c.text, c.expected, 2008, c.localOffset);
}

// A pattern with a two-digit year reads back correctly only within about fifty years of the
// current one. All values keep to that: 1960 is 48 years before 2008 and 2030 is 22 after it. The
// hours 0 and 12 are included because both are written as 12 on the 12-hour clock.
TEST(DateParse, FormattedTextsReadBack) {
    // What the installer writes with its own patterns reads back as written.
    const CalendarDateTime values[] = {
        At(2008, 3, 5, 15, 7, 9),
        At(1999, 12, 31, 0, 0, 0),
        At(2030, 1, 1, 12, 59, 59),
        At(1960, 7, 14, 11, 0, 1),
    };
    // Between them the patterns cover a month name, numbers with slashes, a weekday with an
    // ordinal day, the year first, and a zone at the end.
    const char* patterns[] = {"d-M-yy h:ii:ssap", kDefaultDateTimePattern, "WW, MM D, yy HH:ii:ss",
                              "yy-mm-dd hh:ii:ss AP", "d MM yy H:ii:ss b"};
    for (const CalendarDateTime& value : values) {
        for (const char* pattern : patterns) {
            // Both directions use offset 0, so the "+0000" that "b" writes moves nothing when the
            // text is read.
            std::string text = Format(value, pattern, 0);
            CalendarDateTime back = ParseDateTime(text.c_str(), 2008, 0);
            // The serial number stands for year, month and day together, so one comparison covers
            // the whole date.
            EXPECT_EQ(back.Date.Serial, value.Date.Serial) << text;
            EXPECT_EQ(back.Hour, value.Hour) << text;
            EXPECT_EQ(back.Minute, value.Minute) << text;
            EXPECT_EQ(back.Second, value.Second) << text;
        }
    }
}

}  // namespace
