// The install log's block and the one-argument format of its notice.
#include <gtest/gtest.h>

#include "core/date_time.h"
#include "core/install_log_text.h"

namespace {

// UninstallSupport, Reinstall and ProductVersion are left unset. The header test sets them for
// each case, and the block tests take their expected header from the same facts, so the defaults
// cannot matter there.
InstallLogFacts Facts() {
    InstallLogFacts facts;
    facts.ProductName = "Acme Editor";
    facts.InstallDate = "5-Mar-2008 3:07:09p";
    facts.InstallDirectory = "C:\\Program Files\\Acme";
    return facts;
}

// Reinstall counts only together with uninstall support: the second case sets it alone and gets no
// type line.
TEST(InstallLogHeader, OptionalLinesFollowUninstallSupportAndVersion) {
    const char* lead =
        "\r\nInstallation log for: Acme Editor\r\n"
        "Install date: 5-Mar-2008 3:07:09p\r\n";
    // The type line goes between lead and tail, the version line behind the tail. An empty string
    // in a case means that the line is missing altogether, not left blank.
    const char* tail =
        "Install location: C:\\Program Files\\Acme\r\n"
        "Installer version: 17.0\r\n";
    struct Case {
        bool uninstallSupport;
        bool reinstall;
        const char* version;
        const char* typeLine;
        const char* versionLine;
    } cases[] = {
        {false, false, "", "", ""},
        {false, true, " \t", "", ""},  // a blank version gives no line either
        {true, false, "2.1", "Install type: New\r\n", "Product version: 2.1\r\n"},
        {true, true, "", "Install type: Reinstall\r\n", ""},
    };
    for (const auto& c : cases) {
        InstallLogFacts facts = Facts();
        facts.UninstallSupport = c.uninstallSupport;
        facts.Reinstall = c.reinstall;
        facts.ProductVersion = c.version;
        String expected(lead);
        expected.Append(c.typeLine);
        expected.Append(tail);
        expected.Append(c.versionLine);
        expected.Append("\r\n");
        EXPECT_STREQ(InstallLogHeader(facts).CStr(), expected.CStr())
            << c.uninstallSupport << c.reinstall << c.version;
    }
}

// The header comes from InstallLogHeader itself, so only the part behind it is tested. A log text
// that is kept gets one line break before the report, whether or not it already ends its own line.
TEST(InstallLogBlock, LogTextStandsBetweenHeaderAndReportUnlessBlank) {
    InstallLogFacts facts = Facts();
    String header = InstallLogHeader(facts);
    struct Case {
        const char* log;
        const char* report;
        const char* body;
    } cases[] = {
        {"a -> C:\\a\r\n", "Setup complete\r\n\r\n", "a -> C:\\a\r\n\r\nSetup complete\r\n\r\n"},
        // Only spaces and line breaks: left out together with its break.
        {" \r\n\t\r\n", "Setup complete\r\n\r\n", "Setup complete\r\n\r\n"},
        {"", "Could not write C:\\x\r\n", "Could not write C:\\x\r\n"},
        // A fragment without its line end stays as it was appended.
        {"Registering COM File \"x\"...", "p\r\n", "Registering COM File \"x\"...\r\np\r\n"},
    };
    for (const auto& c : cases) {
        String expected = header;
        expected.Append(c.body);
        EXPECT_STREQ(InstallLogBlock(facts, c.log, c.report).CStr(), expected.CStr()) << c.log;
    }
}

TEST(InstallLogBlock, TwoBlocksInOneFileAreSeparatedByTheLeadingBreak) {
    InstallLogFacts facts = Facts();
    String file = InstallLogBlock(facts, "", "Setup complete\r\n\r\n");
    file.Append(InstallLogBlock(facts, "", "Setup complete\r\n\r\n"));
    // The first block ends in two line breaks and the second starts with one, which makes the
    // three searched for. FindText gives -1 when the text is absent.
    EXPECT_NE(file.FindText("Setup complete\r\n\r\n\r\nInstallation log for: "), -1);
}

// The first %s uses the argument up, so a second one is copied as it stands. %% becomes one
// percent sign without using the argument.
TEST(InstallLogNotice, OnlyTheFirstTextConversionTakesTheArgument) {
    struct Case {
        const char* format;
        const char* result;
    } cases[] = {
        {"See %s?", "See C:\\A\\Install.LOG?"},
        {"No placeholder", "No placeholder"},
        {"%s and %s", "C:\\A\\Install.LOG and %s"},
        {"100%% done: %s", "100% done: C:\\A\\Install.LOG"},
        // Conversions that would read missing arguments stay as text.
        {"%d %n %x %s", "%d %n %x C:\\A\\Install.LOG"},
        {"trailing %", "trailing %"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(FormatWithOneText(c.format, "C:\\A\\Install.LOG").CStr(), c.result)
            << c.format;
    }
}

// Hour 0 becomes 12 with an a, 12 stays 12 with a p, and 15 becomes 3 with a p. Day and hour carry
// no leading zero; minute and second have two digits.
TEST(InstallLogDate, DayShortMonthFullYearAndTwelveHourClock) {
    struct Case {
        int32_t year, month, day, hour, minute, second;
        const char* text;
    } cases[] = {
        {2008, 3, 5, 15, 7, 9, "5-Mar-2008 3:07:09p"},
        {1999, 12, 31, 0, 0, 0, "31-Dec-1999 12:00:00a"},
        {2010, 1, 9, 12, 30, 59, "9-Jan-2010 12:30:59p"},
    };
    for (const auto& c : cases) {
        CalendarDateTime value;
        value.Date = MakeCalendarDate(c.year, c.month, c.day);
        value.Hour = c.hour;
        value.Minute = c.minute;
        value.Second = c.second;
        EXPECT_STREQ(FormatDateTime(value, kInstallDatePattern).CStr(), c.text);
    }
}

}  // namespace
