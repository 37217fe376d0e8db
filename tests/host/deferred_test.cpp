// The rename file's text: where a new destination=source line goes.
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

}  // namespace
