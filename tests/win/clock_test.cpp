// The current local time, the local offset from universal time, date texts
// that depend on them, and file ages.
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "files_support.h"

namespace {

using files_test::PutFile;

// Joins the two halves into one count of 100-nanosecond steps since 1601. The high half is widened
// before the shift, because shifting a 32-bit value by 32 is undefined.
int64_t FileTimeValue(const FILETIME& time) {
    return static_cast<int64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// Whole seconds since 1601, with the milliseconds dropped. The conversion applies no time zone, so
// local fields give local seconds and universal fields give universal ones.
int64_t SecondsOf(const SYSTEMTIME& time) {
    FILETIME file;
    SystemTimeToFileTime(&time, &file);
    return FileTimeValue(file) / 10000000;
}

// Seconds counted from day zero of the serial, not from 1601, so a result compares directly only
// with others from this overload. The cast keeps the product in 64 bits: from serial 24856 on, the
// days times 86400 no longer fit in 32.
int64_t SecondsOf(const CalendarDateTime& value) {
    return static_cast<int64_t>(value.Date.Serial) * 86400 + value.Hour * 3600 + value.Minute * 60 +
           value.Second;
}

// Minutes east of universal time, from the two clocks themselves.
int32_t MeasuredOffsetMinutes() {
    SYSTEMTIME universal, local;
    GetSystemTime(&universal);
    GetLocalTime(&local);
    int64_t seconds = SecondsOf(local) - SecondsOf(universal);
    // Division truncates toward zero, so half a minute is added in the direction of the sign. This
    // absorbs a second ticking over between the two clock readings: 7201 gives 120, and -17999
    // gives -300.
    return static_cast<int32_t>((seconds + (seconds >= 0 ? 30 : -30)) / 60);
}

TEST(Clock, NowIsTheLocalTime) {
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    CalendarDateTime now = Now();
    GetLocalTime(&after);

    ASSERT_TRUE(IsValidDate(now.Date));
    ASSERT_TRUE(HasValidTime(now));
    // Serial days of the record against the system's own seconds.
    const int64_t kSerialOf1601 = MakeCalendarDate(1601, 1, 1).Serial;
    // Moves the record's seconds to the 1601 origin of the system readings, so that the two
    // readings can bracket them.
    int64_t seconds = SecondsOf(now) - kSerialOf1601 * 86400;
    EXPECT_GE(seconds, SecondsOf(before));
    EXPECT_LE(seconds, SecondsOf(after));
    // If midnight passes between the readings, `now` may belong to either day, so the calendar
    // fields are compared only when both fall on the same one.
    if (before.wDay == after.wDay) {
        // The weekday agrees with the system's (0 is Sunday there).
        EXPECT_EQ(now.Date.Weekday, before.wDayOfWeek + 1);
        EXPECT_EQ(now.Date.Year, before.wYear);
    }
}

TEST(Clock, OffsetFromUniversalTime) {
    int32_t offset = LocalUtcOffsetMinutes();
    EXPECT_EQ(offset, MeasuredOffsetMinutes());

    char expected[16];
    // The sign is printed separately, so hours and minutes come from the magnitude: -210 gives
    // "-0330".
    int32_t magnitude = offset < 0 ? -offset : offset;
    std::snprintf(expected, sizeof expected, "%c%02d%02d", offset >= 0 ? '+' : '-',
                  static_cast<int>(magnitude / 60), static_cast<int>(magnitude % 60));
    EXPECT_STREQ(FormatNow("b").CStr(), expected);

    // A universal time in a text comes out as local time.
    CalendarDateTime parsed = ParseDateText("3/5/2008 12:00 +0000");
    // Counting the days as well keeps the difference right when the local time falls on another
    // date: at +780 the text reads 01:00 on 6 March, and 1440 + 60 - 720 is 780. The expected
    // value is today's offset, not the one in force in March 2008.
    int64_t minutes =
        (static_cast<int64_t>(parsed.Date.Serial) * 1440 + parsed.Hour * 60 + parsed.Minute) -
        (static_cast<int64_t>(MakeCalendarDate(2008, 3, 5).Serial) * 1440 + 12 * 60);
    EXPECT_EQ(minutes, offset);
}

TEST(Clock, FormatWithDefaults) {
    CalendarDateTime value;
    value.Date = MakeCalendarDate(2008, 3, 5);
    value.Hour = 15;
    value.Minute = 7;
    value.Second = 9;
    EXPECT_STREQ(FormatDateText(value, nullptr).CStr(), "3/5/08 3:07:09p");
    EXPECT_STREQ(FormatDateText(value, "").CStr(), "3/5/08 3:07:09p");
    // The third argument stands in for a null or empty pattern; when it is blank too, the text is
    // empty.
    EXPECT_STREQ(FormatDateText(value, "", kDefaultDatePattern).CStr(), "3/5/08");
    EXPECT_STREQ(FormatDateText(value, "", "").CStr(), "");
    EXPECT_STREQ(FormatDateText(value, nullptr, nullptr).CStr(), "");
    EXPECT_STREQ(FormatDateText(value, "d-M-yy h:ii:ssap").CStr(), "5-Mar-2008 3:07:09p");

    // The current time by the default pattern reads back as itself.
    CalendarDateTime before = Now();
    String text = FormatNow(nullptr);
    CalendarDateTime back = ParseDateText(text.CStr());
    CalendarDateTime after = Now();
    EXPECT_GE(SecondsOf(back), SecondsOf(before)) << text.CStr();
    EXPECT_LE(SecondsOf(back), SecondsOf(after)) << text.CStr();
}

TEST(Clock, TwoDigitYearsNearThisYear) {
    int32_t year = Now().Date.Year;
    char text[32];
    std::snprintf(text, sizeof text, "1/2/%02d", static_cast<int>(year % 100));
    EXPECT_EQ(ParseDateText(text).Date.Year, year);
    // The century is chosen by nearness: in 2024, "64" is read as 2064, but "84" as 1984.
    std::snprintf(text, sizeof text, "1/2/%02d", static_cast<int>((year + 40) % 100));
    EXPECT_EQ(ParseDateText(text).Date.Year, year + 40);
    std::snprintf(text, sizeof text, "1/2/%02d", static_cast<int>((year + 60) % 100));
    EXPECT_EQ(ParseDateText(text).Date.Year, year - 40);
}

class ClockFileAgeTest : public files_test::ScratchTest {};

DateTime Local(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
               int32_t second) {
    return DateTime{year, month, day, hour, minute, second};
}

TEST_F(ClockFileAgeTest, LastWriteTimeAgainstAGivenTime) {
    std::string path = In("dated.txt");
    PutFile(path, "x");
    // Last write 14 July 2006, 10:20:30 local time, set through the system.
    SYSTEMTIME broken = {};
    broken.wYear = 2006;
    broken.wMonth = 7;
    broken.wDay = 14;
    broken.wHour = 10;
    broken.wMinute = 20;
    broken.wSecond = 30;
    FILETIME local, universal;
    ASSERT_TRUE(SystemTimeToFileTime(&broken, &local));
    // SetFileTime takes universal time. This call applies the offset in force now, not that of
    // July 2006, so 10:20:30 comes back only through the same current offset.
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &universal));
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &universal));
    // The handle was opened without sharing, so it must be closed before the file can be opened
    // again.
    CloseHandle(file);

    struct Case {
        DateTime time;
        bool older;
    } cases[] = {
        {Local(2006, 7, 14, 10, 20, 31), true},
        {Local(2006, 7, 14, 10, 20, 30), false},  // the same time is not older
        {Local(2006, 7, 14, 10, 20, 29), false},
        {Local(2006, 7, 15, 0, 0, 0), true},
        {Local(2006, 7, 13, 23, 59, 59), false},
        {Local(2007, 1, 1, 0, 0, 0), true},
        {Local(2005, 12, 31, 23, 59, 59), false},
        // Without a time of day, or without a date: older whatever the file.
        {Local(2006, 7, 14, -1, 0, 0), true},
        {Local(1990, 1, 1, -1, 0, 0), true},
        {Local(2030, 0, 0, 10, 0, 0), true},
        {DateTime(), true},
    };
    for (const Case& c : cases) {
        const DateTime& t = c.time;
        EXPECT_EQ(IsFileOlder(path.c_str(), t), c.older)
            << t.Year << "-" << t.Month << "-" << t.Day << " " << t.Hour << ":" << t.Minute << ":"
            << t.Second;
    }
}

TEST_F(ClockFileAgeTest, UnreadableFileCountsAsOlder) {
    const DateTime past = Local(1990, 1, 1, 0, 0, 0);
    EXPECT_TRUE(IsFileOlder(In("missing.txt").c_str(), past));
    EXPECT_TRUE(IsFileOlder(In("missing\\deeper.txt").c_str(), past));
    EXPECT_TRUE(IsFileOlder(nullptr, past));
    // A file that exists and was just written is not older than 1990, so the results above come
    // from the unreadable paths and not from the date.
    PutFile(In("new.txt"), "x");
    EXPECT_FALSE(IsFileOlder(In("new.txt").c_str(), past));
}

}  // namespace
