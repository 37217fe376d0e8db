/*
 * Checks calendar dates, times of day, date formatting and the ordering of date-time records.
 * Dates are tested in both directions, from year, month and day to a serial day number and back,
 * first at chosen points and then day by day over 9999 years. Later tests cover what is left
 * outside that range of good dates: the empty date, surplus days, impossible months and weekdays.
 * At and Record build the inputs for the formatting and comparison tables.
 */
#include <gtest/gtest.h>

#include "core/date_time.h"

namespace {

// Derives the serial and weekday through MakeCalendarDate, while the time fields are stored as
// given, without a range check.
CalendarDateTime At(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                    int32_t second) {
    return CalendarDateTime{MakeCalendarDate(year, month, day), hour, minute, second};
}

TEST(CalendarDate, SerialDayNumbersAndWeekdays) {
    // The serial is one less than the Julian Day number that begins at noon of the date: 1 January
    // 2000 is 2451545 there and 2451544 here. Weekdays run from 1 for Sunday to 7 for Saturday.
    struct Case {
        int32_t year, month, day;
        int32_t serial, weekday;
    } cases[] = {
        {2000, 1, 1, 2451544, 7},  // a Saturday
        {1970, 1, 1, 2440587, 5},
        {2008, 3, 5, 2454530, 4},
        {1900, 3, 1, 2415079, 5},
        {1600, 3, 1, 2305507, 4},
        {2100, 3, 1, 2488128, 2},
        {9999, 12, 31, 5373483, 6},
        // The Gregorian calendar starts on 15 October 1582; the Julian day
        // before it is 4 October.
        {1582, 10, 15, 2299160, 6},
        {1582, 10, 4, 2299159, 5},
        {1, 1, 1, 1721423, 7},  // Julian calendar
        {-4712, 1, 1, -1, 2},   // Julian Day 0, a Monday
    };
    for (const Case& c : cases) {
        CalendarDate date = MakeCalendarDate(c.year, c.month, c.day);
        EXPECT_EQ(date.Serial, c.serial) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(date.Weekday, c.weekday) << c.year << "-" << c.month << "-" << c.day;
        // The last row has serial -1 and must still be valid, so validity cannot mean a serial
        // above zero.
        EXPECT_TRUE(IsValidDate(date));

        CalendarDate back = CalendarDateFromSerial(c.serial);
        EXPECT_EQ(back.Year, c.year) << c.serial;
        EXPECT_EQ(back.Month, c.month) << c.serial;
        EXPECT_EQ(back.Day, c.day) << c.serial;
        EXPECT_EQ(back.Weekday, c.weekday) << c.serial;
        EXPECT_EQ(back.Serial, c.serial);
    }
}

TEST(CalendarDate, EverySerialIsTheDayAfterThePrevious) {
    // From 1 January 1 to 31 December 9999: each serial's date is the day
    // after the previous one's by the month lengths (with the ten days of
    // October 1582 left out), and converts back to its serial.
    CalendarDate previous = CalendarDateFromSerial(1721423);
    // Builds the expected date by counting on from the previous one, so the serial arithmetic is
    // checked against nothing but month lengths and the 1582 gap.
    for (int32_t serial = 1721424; serial <= 5373483; ++serial) {
        CalendarDate date = CalendarDateFromSerial(serial);
        int32_t y = previous.Year, m = previous.Month, d = previous.Day + 1;
        // The day after 4 October 1582 is the 15th. DaysInMonth must still give 31 for that month,
        // or the rollover below would come too early.
        if (y == 1582 && m == 10 && d == 5) d = 15;
        if (d > DaysInMonth(y, m)) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
            }
        }
        // These checks stop the test at the first mismatch, because each step builds on the date
        // before it and the loop has about 3.65 million steps.
        ASSERT_EQ(date.Year, y) << serial;
        ASSERT_EQ(date.Month, m) << serial;
        ASSERT_EQ(date.Day, d) << serial;
        // 7 % 7 + 1 = 1 takes Saturday to Sunday. The weekdays run on unbroken across the ten
        // dropped days.
        ASSERT_EQ(date.Weekday, previous.Weekday % 7 + 1) << serial;
        ASSERT_EQ(MakeCalendarDate(y, m, d).Serial, serial);
        previous = date;
    }
}

TEST(CalendarDate, NoDateAndDaysBeyondTheMonth) {
    // Serial 0 is reserved for no date, so it yields zero fields instead of a calendar day.
    CalendarDate none = CalendarDateFromSerial(0);
    EXPECT_EQ(none.Serial, 0);
    EXPECT_EQ(none.Month, 0);
    EXPECT_EQ(none.Weekday, 0);
    EXPECT_FALSE(IsValidDate(none));
    EXPECT_FALSE(IsValidDate(CalendarDate()));

    // 30 February keeps its fields and counts on to 1 March, but is not valid.
    CalendarDate february30 = MakeCalendarDate(2008, 2, 30);
    EXPECT_EQ(february30.Month, 2);
    EXPECT_EQ(february30.Day, 30);
    // February 2008 has 29 days, so day 30 counts one past its end. The fields stay as given, and
    // validity must therefore look at the day and not at the serial alone.
    EXPECT_EQ(february30.Serial, MakeCalendarDate(2008, 3, 1).Serial);
    EXPECT_FALSE(IsValidDate(february30));

    // A surplus month is not carried into the next year as a surplus day is carried into the next
    // month; it gives the empty serial.
    CalendarDate month13 = MakeCalendarDate(2008, 13, 1);
    EXPECT_EQ(month13.Serial, 0);
    EXPECT_EQ(month13.Weekday, 0);
    EXPECT_FALSE(IsValidDate(month13));
}

TEST(CalendarDate, Validity) {
    // 1900 is no leap year, being a century not divisible by 400, while 2000 is. Before the 1582
    // change every fourth year counts, so 1500 has a 29 February, but 1582 is not divisible by 4.
    struct Case {
        int32_t year, month, day;
        bool valid;
    } cases[] = {
        {2008, 2, 29, true},  {2008, 2, 30, false}, {1900, 2, 29, false}, {2000, 2, 29, true},
        {1500, 2, 29, true},  // a Julian leap year
        {1582, 2, 29, false}, {2008, 4, 30, true},  {2008, 4, 31, false}, {2008, 12, 31, true},
        {2008, 1, 0, false},  {2008, 1, -1, false}, {2008, 0, 1, false},  {2008, 13, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidDate(MakeCalendarDate(c.year, c.month, c.day)), c.valid)
            << c.year << "-" << c.month << "-" << c.day;
    }
    // Validity covers the stored weekday too: a good date is refused once Weekday leaves the range
    // 1 to 7.
    CalendarDate badWeekday = MakeCalendarDate(2008, 3, 5);
    for (int32_t weekday : {0, 8, -1}) {
        badWeekday.Weekday = weekday;
        EXPECT_FALSE(IsValidDate(badWeekday)) << weekday;
    }
    EXPECT_EQ(DaysInMonth(2008, 0), 0);
    EXPECT_EQ(DaysInMonth(2008, 13), 0);
}

// Hours run from 0 to 23, minutes and seconds from 0 to 59, so a leap second written as 60 is
// refused.
TEST(TimeOfDay, Validity) {
    EXPECT_TRUE(IsValidTime(0, 0, 0));
    EXPECT_TRUE(IsValidTime(23, 59, 59));
    EXPECT_FALSE(IsValidTime(24, 0, 0));
    EXPECT_FALSE(IsValidTime(-1, 0, 0));
    EXPECT_FALSE(IsValidTime(12, 60, 0));
    EXPECT_FALSE(IsValidTime(12, 0, 60));
    EXPECT_FALSE(IsValidTime(12, -1, 0));
}

TEST(FormatDateTime, MonthDayYearAndPaddedTime) {
    // Month and day are written without padding and yy gives the whole year, as 2008 or 812, while
    // HH, ii and ss are padded to two digits. Minutes use ii because m is taken by the month.
    // Other characters are copied, and a null pattern gives empty text.
    struct Case {
        CalendarDateTime value;
        const char* pattern;
        const char* text;
    } cases[] = {
        {At(2008, 3, 5, 15, 7, 9), "m/d/yy", "3/5/2008"},
        {At(2008, 3, 5, 15, 7, 9), "HH:ii:ss", "15:07:09"},
        {At(2008, 3, 5, 15, 7, 9), "m/d/yy HH:ii:ss", "3/5/2008 15:07:09"},
        {At(2008, 11, 25, 0, 0, 0), "m/d/yy HH:ii:ss", "11/25/2008 00:00:00"},
        {At(812, 1, 2, 1, 2, 3), "yy-m-dTHH", "0812-1-2T01"},  // T is no code
        {At(2008, 3, 5, 15, 7, 9), "[d] <m>", "[5] <3>"},
        {At(2008, 3, 5, 15, 7, 9), "", ""},
        {At(2008, 3, 5, 15, 7, 9), nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(FormatDateTime(c.value, c.pattern).CStr(), c.text)
            << (c.pattern ? c.pattern : "(null)");
    }
}

// A negative hour marks a record without a time, whatever its size: the table expects -1 and -7 to
// compare equal.
DateTime Record(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute = 0,
                int32_t second = 0) {
    return DateTime{year, month, day, hour, minute, second};
}

TEST(DateCompare, OrderOfRecords) {
    // A default record ranks last of all, even behind timeOnly, because having a time sorts before
    // having none.
    const DateTime none;                            // no date, no time
    const DateTime timeOnly = Record(0, 0, 0, 10);  // no date, 10:00
    // Callers must go by the sign of the result, since it is not limited to -1, 0 and 1: with all
    // else equal, 10 seconds against 3 give 7.
    struct Case {
        DateTime a, b;
        int expected;
    } cases[] = {
        {none, none, 0},
        // A record without a date sorts after every dated one.
        {Record(2008, 3, 5, 10), none, -1},
        {none, Record(2008, 3, 5, 10), 1},
        {Record(9999, 12, 31, -1), timeOnly, -1},
        // Without dates the times decide.
        {timeOnly, Record(0, 0, 0, 11), -1},
        {timeOnly, none, -1},
        // Year, month, day: the first difference decides, whatever the times.
        {Record(2007, 12, 31, 23), Record(2008, 1, 1, 0), -1},
        {Record(2008, 4, 1, 0), Record(2008, 3, 31, 23), 1},
        {Record(2008, 3, 4, 23, 59, 59), Record(2008, 3, 5, 0), -1},
        // Equal dates: a record without a time sorts after one with a time.
        {Record(2008, 3, 5, -1), Record(2008, 3, 5, 23, 59, 59), 1},
        {Record(2008, 3, 5, 0), Record(2008, 3, 5, -1), -1},
        {Record(2008, 3, 5, -1), Record(2008, 3, 5, -7), 0},
        // Hour and minute give -1 or 1; the seconds give their difference.
        {Record(2008, 3, 5, 9, 59, 59), Record(2008, 3, 5, 10, 0, 0), -1},
        {Record(2008, 3, 5, 10, 1, 0), Record(2008, 3, 5, 10, 0, 59), 1},
        {Record(2008, 3, 5, 10, 0, 10), Record(2008, 3, 5, 10, 0, 3), 7},
        {Record(2008, 3, 5, 10, 0, 3), Record(2008, 3, 5, 10, 0, 10), -7},
        {Record(2008, 3, 5, 10, 0, 3), Record(2008, 3, 5, 10, 0, 3), 0},
    };
    for (const Case& c : cases) {
        const DateTime& a = c.a;
        const DateTime& b = c.b;
        EXPECT_EQ(CompareDateTime(a, b), c.expected)
            << a.Year << "-" << a.Month << "-" << a.Day << " " << a.Hour << ":" << a.Minute << ":"
            << a.Second << " vs " << b.Year << "-" << b.Month << "-" << b.Day << " " << b.Hour
            << ":" << b.Minute << ":" << b.Second;
    }
}

}  // namespace
