// The rename file's text: where a new destination=source line goes, and what
// taking lines out again leaves.
#include <gtest/gtest.h>

#include <string>

#include "core/wininit.h"

namespace {

std::string Added(const char* before, const char* destination, const char* source) {
    String text(before);
    EXPECT_TRUE(AddRenameLine(text, destination, source)) << before;
    return std::string(text.CStr(), static_cast<size_t>(text.Length()));
}

TEST(WininitRenameLine, WithoutSectionTheHeaderAndLineAreAppended) {
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        // An empty file gets the line break too.
        {"", "\r\n[rename]\r\nNUL=C:\\OLD.TXT"},
        {"[boot]\r\nx=1", "[boot]\r\nx=1\r\n[rename]\r\nNUL=C:\\OLD.TXT"},
        // A text that already ends in CR or LF gets no second break.
        {"[boot]\r\n", "[boot]\r\n[rename]\r\nNUL=C:\\OLD.TXT"},
        {"[boot]\n", "[boot]\n[rename]\r\nNUL=C:\\OLD.TXT"},
        {"[boot]\r", "[boot]\r[rename]\r\nNUL=C:\\OLD.TXT"},
        // "[renamed]" and "[rename" are other sections.
        {"[renamed]\r\n", "[renamed]\r\n[rename]\r\nNUL=C:\\OLD.TXT"},
        {"[rename\r\n", "[rename\r\n[rename]\r\nNUL=C:\\OLD.TXT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Added(c.before, "NUL", "C:\\OLD.TXT"), c.after) << c.before;
    }
}

TEST(WininitRenameLine, NewLineGoesFirstUnderTheHeaderInAnyLetterCase) {
    struct Case {
        const char* before;
        const char* after;
    } cases[] = {
        {"[Rename]\r\nC:\\A.DLL=C:\\TEMP\\QRT1.TMP",
         "[Rename]\r\nC:\\B.DLL=C:\\TEMP\\QRT2.TMP\r\nC:\\A.DLL=C:\\TEMP\\QRT1.TMP"},
        {"[boot]\r\nx=1\r\n[RENAME]\r\nNUL=C:\\X\r\n[later]\r\ny=2\r\n",
         "[boot]\r\nx=1\r\n[RENAME]\r\nC:\\B.DLL=C:\\TEMP\\QRT2.TMP\r\nNUL=C:\\X\r\n[later]\r\ny="
         "2\r\n"},
        // A header at the very end: the line follows it on a line of its own.
        {"[rename]", "[rename]\r\nC:\\B.DLL=C:\\TEMP\\QRT2.TMP"},
        // Only the first of two headers receives it.
        {"[rename]\r\n[rename]\r\n", "[rename]\r\nC:\\B.DLL=C:\\TEMP\\QRT2.TMP\r\n[rename]\r\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Added(c.before, "C:\\B.DLL", "C:\\TEMP\\QRT2.TMP"), c.after) << c.before;
    }
}

TEST(WininitRenameLine, BlankNamesAreRefusedAndChangeNothing) {
    const char* blanks[] = {"", " ", "\t\r\n"};
    for (const char* blank : blanks) {
        String text("[rename]\r\n");
        EXPECT_FALSE(AddRenameLine(text, blank, "C:\\SRC"));
        EXPECT_FALSE(AddRenameLine(text, "C:\\DST", blank));
        EXPECT_STREQ(text.CStr(), "[rename]\r\n");
    }
}

TEST(WininitRenameLine, SuccessiveEntriesStackNewestFirst) {
    String text;
    ASSERT_TRUE(AddRenameLine(text, "NUL", "C:\\ONE"));
    ASSERT_TRUE(AddRenameLine(text, "NUL", "C:\\TWO"));
    ASSERT_TRUE(AddRenameLine(text, "C:\\DST", "C:\\THREE"));
    EXPECT_STREQ(text.CStr(), "\r\n[rename]\r\nC:\\DST=C:\\THREE\r\nNUL=C:\\TWO\r\nNUL=C:\\ONE");
}

// The run's lines are added to `before`, `others` (destination=source lines
// of another program) come meanwhile, and the run's lines are withdrawn:
// what is left is `before` with the others' lines, or `before` itself.
TEST(WininitRenameLine, WithdrawnLinesLeaveWhatOthersAdded) {
    const String ours[][2] = {{"C:\\APP\\A.DLL", "C:\\APP\\QRT1.TMP"}, {"NUL", "C:\\APP\\OLD.TXT"}};
    struct Case {
        const char* before;
        bool other;  // another program adds NUL=C:\OTHER.TXT after the run's lines
        const char* after;
    } cases[] = {
        // The header the run made goes again with its lines.
        {"", false, ""},
        {"[boot]\r\nx=1", false, "[boot]\r\nx=1"},
        {"[boot]\r\n", false, "[boot]\r\n"},
        // A header that was there stays, and so do the lines under it.
        {"[Rename]\r\nC:\\B=C:\\Q", false, "[Rename]\r\nC:\\B=C:\\Q"},
        {"[boot]\r\n[rename]\r\nNUL=C:\\X\r\n[later]\r\n", false,
         "[boot]\r\n[rename]\r\nNUL=C:\\X\r\n[later]\r\n"},
        // Another program's line keeps the header the run made.
        {"", true, "\r\n[rename]\r\nNUL=C:\\OTHER.TXT"},
        {"[rename]\r\nC:\\B=C:\\Q", true, "[rename]\r\nNUL=C:\\OTHER.TXT\r\nC:\\B=C:\\Q"},
    };
    for (const auto& c : cases) {
        String text(c.before);
        for (const auto& pair : ours) {
            ASSERT_TRUE(AddRenameLine(text, pair[0], pair[1]));
        }
        if (c.other) {
            ASSERT_TRUE(AddRenameLine(text, "NUL", "C:\\OTHER.TXT"));
        }
        Array destinations;
        Array sources;
        for (const auto& pair : ours) {
            destinations.Append(pair[0]);
            sources.Append(pair[1]);
        }
        EXPECT_TRUE(WithdrawRenameLines(text, c.before, destinations, sources)) << c.before;
        EXPECT_STREQ(text.CStr(), c.after) << c.before;
    }
}

// A line is taken out only where it stands whole: a longer source of the
// same destination, or a line that is not there, stays; the others still go.
TEST(WininitRenameLine, OnlyWholeLinesAreWithdrawn) {
    String text("[rename]\r\nNUL=C:\\OLD.TXT2\r\nNUL=C:\\OLD.TXT\r\nC:\\A=C:\\Q");
    Array destinations;
    destinations.Append("NUL");
    destinations.Append("C:\\GONE");
    Array sources;
    sources.Append("C:\\OLD.TXT");
    sources.Append("C:\\Q");
    EXPECT_FALSE(WithdrawRenameLines(text, "", destinations, sources));
    EXPECT_STREQ(text.CStr(), "[rename]\r\nNUL=C:\\OLD.TXT2\r\nC:\\A=C:\\Q");
}

}  // namespace
