/*
 * Checks the text form of the uninstall data: BuildUninstallData joins a list, a strings part and
 * an associations part into one text, and ParseUninstallData takes such a text apart again. The
 * first two tests fix the built bytes and the round trip; the rest feed hand-written text to the
 * parser alone, to pin down what it drops, trims or limits. The list stands first and has no
 * marker, [Strings] follows it, and [Associations] is looked for only behind that. The tests share
 * no state.
 */
#include "core/uninstall_data.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The copies are joined with nothing between them, so `line` has to bring its own line ends. A
// count of zero gives an empty text.
String Repeat(const char* line, int count) {
    String text;
    for (int i = 0; i < count; ++i) text.Append(line);
    return text;
}

// The parts bring their own closing line ends. The builder puts two more line ends and the marker
// in front of a section, even when the list is empty.
TEST(UninstallData, BuildsTheFileText) {
    EXPECT_STREQ(BuildUninstallData("C:\\App\\a.exe\r\n~C:\\App\r\n", "~10\r\nTen\r\n",
                                    ".abc~!~AbcFile~!~open\r\n")
                     .CStr(),
                 "C:\\App\\a.exe\r\n~C:\\App\r\n\r\n\r\n[Strings]\r\n~10\r\nTen\r\n"
                 "\r\n\r\n[Associations]\r\n.abc~!~AbcFile~!~open\r\n");
    // No associations: no section at all.
    EXPECT_STREQ(BuildUninstallData("", "~10\r\nTen\r\n", "").CStr(),
                 "\r\n\r\n[Strings]\r\n~10\r\nTen\r\n");
}

TEST(UninstallData, RoundTrip) {
    const String list("C:\\App\\a.exe\r\n~C:\\App\\Sub\r\n!Software\\Classes\\x\r\n");
    const String strings("~10\r\nTen\r\n~15\r\nLine one\r\nLine two\r\n~20\r\n\r\n");
    const String associations(".abc~!~AbcFile~!~open\r\n.def~!~DefFile~!~print\r\n");
    const String text = BuildUninstallData(list, strings, associations);
    UninstallDataContents read = ParseUninstallData(text);

    // ListText is everything in front of the marker, so it still carries the two line ends the
    // builder put there. Handing it back to BuildUninstallData unchanged would add two more, which
    // is why the rebuild below starts from `list`.
    EXPECT_STREQ(read.ListText.CStr(), (std::string(list.CStr()) + "\r\n\r\n").c_str());
    // Entry 20 is empty: it opens and closes with no text.
    ASSERT_EQ(read.Strings.Count(), 3);
    EXPECT_EQ(read.Strings[0].Number, 10);
    EXPECT_STREQ(read.Strings[0].Text.CStr(), "Ten");
    EXPECT_EQ(read.Strings[1].Number, 15);
    EXPECT_STREQ(read.Strings[1].Text.CStr(), "Line one\r\nLine two");
    EXPECT_EQ(read.Strings[2].Number, 20);
    EXPECT_STREQ(read.Strings[2].Text.CStr(), "");
    ASSERT_EQ(read.Associations.Count(), 2);
    EXPECT_STREQ(read.Associations[1].Extension.CStr(), ".def");
    EXPECT_STREQ(read.Associations[1].FileType.CStr(), "DefFile");
    EXPECT_STREQ(read.Associations[1].Verb.CStr(), "print");

    // What the uninstaller writes back keeps the associations section as built.
    EXPECT_STREQ(BuildUninstallData(list, strings, read.AssociationText).CStr(), text.CStr());
}

TEST(UninstallData, WithoutStringsMarkerTheWholeTextIsTheList) {
    // With no marker, "~10" is just another line of the list and opens no entry.
    UninstallDataContents read = ParseUninstallData("C:\\App\\a.exe\r\n~10\r\nTen\r\n");
    EXPECT_STREQ(read.ListText.CStr(), "C:\\App\\a.exe\r\n~10\r\nTen\r\n");
    EXPECT_EQ(read.Strings.Count(), 0);
    EXPECT_EQ(read.Associations.Count(), 0);
    EXPECT_TRUE(read.AssociationText.IsEmpty());
}

TEST(UninstallData, MarkersInAnyCaseAndAnyLineEnds) {
    // LF, CR, LF CR and CR LF line ends; empty lines between entry lines vanish.
    UninstallDataContents read = ParseUninstallData(
        "a.exe\n[sTrInGs]\n~10\rOne\n\r\n\rTwo\r\n~15\n\rFifteen"
        "\r\n[ASSOCIATIONS]\r.x~!~XFile~!~open\n\r.y~!~YFile~!~edit");
    // The list is handed over byte for byte, with its bare LF, while the lines of an entry are
    // joined again with CR LF whatever separated them.
    EXPECT_STREQ(read.ListText.CStr(), "a.exe\n");
    ASSERT_EQ(read.Strings.Count(), 2);
    EXPECT_STREQ(read.Strings[0].Text.CStr(), "One\r\nTwo");
    EXPECT_STREQ(read.Strings[1].Text.CStr(), "Fifteen");
    ASSERT_EQ(read.Associations.Count(), 2);
    EXPECT_STREQ(read.Associations[0].Extension.CStr(), ".x");
    EXPECT_STREQ(read.Associations[1].Verb.CStr(), "edit");
}

TEST(UninstallData, EntryNumbers) {
    struct Case {
        const char* line;
        int32_t number;  // 0: the entry is not kept
    } cases[] = {
        {"~1", 1},       {"~1000", 1000}, {"~1001", 0},           {"~0", 0}, {"~", 0}, {"~abc", 0},
        {"~ab12x3", 12}, {"~007", 7},     {"~99999999999999", 0},
    };
    // Numbers from 1 to 1000 are kept. Characters in front of the first digit are skipped and
    // reading ends behind the digits, so "~ab12x3" gives 12.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        String text("[Strings]\r\n");
        text.Append(c.line);
        text.Append("\r\nText\r\n");
        UninstallDataContents read = ParseUninstallData(text);
        if (c.number == 0) {
            EXPECT_EQ(read.Strings.Count(), 0);
        } else {
            ASSERT_EQ(read.Strings.Count(), 1);
            EXPECT_EQ(read.Strings[0].Number, c.number);
            EXPECT_STREQ(read.Strings[0].Text.CStr(), "Text");
        }
    }
}

TEST(UninstallData, EntryTextRules) {
    UninstallDataContents read = ParseUninstallData(
        "[Strings]\r\nbefore any entry\r\n~5\r\n  indented \t\r\nlast  \t \r\n"
        "~2000\r\nlost\r\n~6\r\nkept\r\n~6\r\nagain\r\n");
    // The line before "~5" belongs to no entry and is dropped. "~2000" is out of range, and its
    // line "lost" must not end up in entry 5 either.
    ASSERT_EQ(read.Strings.Count(), 3);
    // Lines keep their inner and leading blanks; only the end is trimmed.
    EXPECT_EQ(read.Strings[0].Number, 5);
    EXPECT_STREQ(read.Strings[0].Text.CStr(), "  indented \t\r\nlast");
    // An unusable number swallows its lines; a repeated number repeats.
    EXPECT_STREQ(read.Strings[1].Text.CStr(), "kept");
    EXPECT_EQ(read.Strings[2].Number, 6);
    EXPECT_STREQ(read.Strings[2].Text.CStr(), "again");
}

TEST(UninstallData, AssociationLines) {
    UninstallDataContents read = ParseUninstallData(
        "[Strings]\r\n[Associations]\r\n"
        ".a~!~AFile~!~open\r\n"  // kept
        ".b~!~BFile\r\n"         // no verb
        "~!~CFile~!~open\r\n"    // no extension
        ".d~!~ ~!~open\r\n"      // blank type
        ".e~!~EFile~!~ \t\r\n"   // blank verb
        "no separator\r\n"
        ".f~!~FFile~!~open~!~more\r\n");  // the verb is the rest
    // Two of the seven lines survive. A line needs all three fields, none of them blank, and only
    // the first two separators split it.
    ASSERT_EQ(read.Associations.Count(), 2);
    EXPECT_STREQ(read.Associations[0].Extension.CStr(), ".a");
    EXPECT_STREQ(read.Associations[0].FileType.CStr(), "AFile");
    EXPECT_STREQ(read.Associations[0].Verb.CStr(), "open");
    EXPECT_STREQ(read.Associations[1].Extension.CStr(), ".f");
    EXPECT_STREQ(read.Associations[1].Verb.CStr(), "open~!~more");
}

TEST(UninstallData, EachSectionReadsAtMost500Lines) {
    // 499 filler lines and two entries: the second entry's line is the 501st.
    String strings("[Strings]\r\n~1\r\n");
    strings.Append(Repeat("x\r\n\r\n", 498));
    strings.Append("~2\r\ntoo late\r\n");
    UninstallDataContents read = ParseUninstallData(strings);
    ASSERT_EQ(read.Strings.Count(), 2);
    EXPECT_EQ(read.Strings[1].Number, 2);
    EXPECT_STREQ(read.Strings[1].Text.CStr(), "");

    String associations("[Strings]\r\n[Associations]\r\n");
    // The 500 ".a" lines use up the limit, again without their empty lines, and ".b" would be the
    // 501st.
    associations.Append(Repeat("\r\n.a~!~A~!~open\r\n", 500));
    associations.Append(".b~!~B~!~open\r\n");
    read = ParseUninstallData(associations);
    ASSERT_EQ(read.Associations.Count(), 500);
    EXPECT_STREQ(read.Associations[499].Extension.CStr(), ".a");
}

TEST(UninstallData, AssociationsMarkerCountsOnlyBehindStrings) {
    UninstallDataContents read =
        ParseUninstallData("[Associations]\r\n[Strings]\r\n~3\r\nThree\r\n");
    // A marker in front of [Strings] is plain list text and opens no section.
    EXPECT_STREQ(read.ListText.CStr(), "[Associations]\r\n");
    ASSERT_EQ(read.Strings.Count(), 1);
    EXPECT_EQ(read.Associations.Count(), 0);
}

}  // namespace
