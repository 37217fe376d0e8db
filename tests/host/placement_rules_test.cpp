/*
 * Checks the rules that decide where an installed file goes, whether it is written at all, what
 * gets listed or recorded for it, and when a file meets a deletion condition. The rules are called
 * as plain functions: existence, file times and version texts are passed in as arguments, so the
 * tests touch no disk. Most tests walk a table of cases and print the inputs of a failing row. The
 * destination tests have an order to keep: ApplyDestinationRename may change both the name and the
 * field, and ChooseDestination then works on the changed pair.
 */
#include "core/placement_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/path.h"
#include "core/settings_flags.h"

namespace {

// Copies by length, not up to the first zero byte, so a stray zero inside a result would show up
// as a difference. It also gives gtest a type it can compare and print.
std::string Str(const String& text) { return std::string(text.CStr(), static_cast<size_t>(text.Length())); }

// Leaving out the hour yields -1, which stands for "no time of day" and is not the same as
// midnight. At(2020, 6, 15) is a date alone, while midnight has to be written as At(2020, 6, 15,
// 0, 0, 0); the date rules treat the two differently.
DateTime At(int32_t year, int32_t month, int32_t day, int32_t hour = -1, int32_t minute = 0,
            int32_t second = 0) {
    return DateTime{year, month, day, hour, minute, second};
}

// Marks the time as one that was obtained, even when the time itself carries no date.
// Known(kNoDate) and kUnknown are therefore two separate inputs, and the date rules are tested
// with both.
ExistingTime Known(const DateTime& t) {
    ExistingTime e;
    e.Known = true;
    e.Time = t;
    return e;
}

const ExistingTime kUnknown{};
const DateTime kNoDate{};

// The folders all differ, so an expected path shows which one was chosen. The installation
// directory sits on D: and the shared, system and font directories on C:, which also exposes a
// field resolved against the wrong base.
PlacementFolders Folders() {
    PlacementFolders f;
    f.InstallDirectory = "D:\\App";
    f.SharedDirectory = "C:\\Common\\Shared";
    f.UninstallDirectory = "D:\\App\\Uninst";
    f.SystemDirectory = "C:\\Windows\\System32";
    f.FontDirectory = "C:\\Windows\\Fonts";
    return f;
}

// --- Destination -------------------------------------------------------------------------

TEST(PlacementDestination, RenameOnlyForAFieldWithoutBackslash) {
    // A rename replaces the whole name, folder part included: "bin\a.exe" with the field "b.exe"
    // becomes "b.exe", not "bin\b.exe". The field is emptied at the same time, so that the next
    // step sees no place named and uses the default one. A backslash anywhere in the field, even
    // at its start, leaves both strings untouched.
    struct Case {
        const char* name;
        const char* field;
        bool renamed;
        const char* nameAfter;
        const char* fieldAfter;
    } cases[] = {
        {"bin\\a.exe", "b.exe", true, "b.exe", ""},
        {"a.exe", "", false, "a.exe", ""},
        {"a.exe", "tools\\", false, "a.exe", "tools\\"},
        {"a.exe", "x\\b.exe", false, "a.exe", "x\\b.exe"},
        {"a.exe", "\\b.exe", false, "a.exe", "\\b.exe"},
    };
    for (const Case& c : cases) {
        // Both strings are changed in place, so they are built anew for each row.
        String name(c.name), field(c.field);
        EXPECT_EQ(ApplyDestinationRename(name, field), c.renamed) << c.name << " / " << c.field;
        EXPECT_EQ(Str(name), c.nameAfter) << c.name << " / " << c.field;
        EXPECT_EQ(Str(field), c.fieldAfter) << c.name << " / " << c.field;
    }
}

TEST(PlacementDestination, KindFlagsAndFieldChooseThePlace) {
    // MakeDirectory follows the place, not just the kind. It is true when a field names a folder,
    // whatever the kind, and otherwise for kinds 0, 5 and 9 without flag 0x40. A bare rename does
    // not count as naming a place: kind 6 with "b.dll" stays in the system directory with no
    // directory creation. A field such as "\Tools\" has no drive and takes that of the
    // installation directory, giving "D:\Tools\a.exe".
    struct Case {
        uint32_t kind;
        uint32_t flags;
        const char* name;
        const char* field;  // before the rename, as expanded
        const char* path;
        bool create;
    } cases[] = {
        // Default places of the kinds; directory creation for 0, 5 and 9 only.
        {0, 0, "bin\\a.exe", "", "D:\\App\\bin\\a.exe", true},
        {1, 0, "a.dll", "", "C:\\Common\\Shared\\a.dll", false},
        {4, 0, "x.ttf", "", "C:\\Windows\\Fonts\\x.ttf", false},
        {5, 0, "run.exe", "", "D:\\App\\run.exe", true},
        {6, 0, "s.dll", "", "C:\\Windows\\System32\\s.dll", false},
        {7, 0, "c.dll", "", "C:\\Windows\\System32\\c.dll", false},
        {8, 0, "t.tlb", "", "C:\\Windows\\System32\\t.tlb", false},
        {9, 0, "v.dll", "", "D:\\App\\v.dll", true},
        // A field ending in a backslash takes the name's last part.
        {0, 0, "bin\\a.exe", "tools\\", "D:\\App\\tools\\a.exe", true},
        // A field without backslash renames the file in its default place.
        {0, 0, "a.exe", "b.exe", "D:\\App\\b.exe", true},
        {6, 0, "a.dll", "b.dll", "C:\\Windows\\System32\\b.dll", false},
        // Kind 1 fields are taken against the shared directory, all others
        // against the installation directory.
        {1, 0, "a.dll", "app\\b.exe", "C:\\Common\\Shared\\app\\b.exe", true},
        {7, 0, "a.dll", "app\\b.exe", "D:\\App\\app\\b.exe", true},
        {0, 0, "a.exe", "\\Tools\\", "D:\\Tools\\a.exe", true},
        {8, 0, "t.tlb", "E:\\Other\\", "E:\\Other\\t.tlb", true},
        // Flag 0x40: the uninstall directory, whatever the kind, unless a
        // field names the place.
        {6, 0x40, "s.dll", "", "D:\\App\\Uninst\\s.dll", false},
        {0, 0x40, "sub\\a.exe", "", "D:\\App\\Uninst\\sub\\a.exe", false},
        {0, 0x40, "a.exe", "x\\", "D:\\App\\x\\a.exe", true},
        {0, 0x40, "a.exe", "b.exe", "D:\\App\\Uninst\\b.exe", false},
    };
    PlacementFolders folders = Folders();
    for (const Case& c : cases) {
        String name(c.name), field(c.field);
        // The expected paths hold for the rename followed by the choice. The rename's return value
        // is not needed here, because its effect is already in name and field.
        ApplyDestinationRename(name, field);
        FileDestination out;
        // A fresh result per row keeps a path or flag from an earlier row from satisfying a later
        // one.
        ASSERT_TRUE(ChooseDestination(c.kind, c.flags, name, field, folders, out))
            << "kind " << c.kind << " " << c.name;
        EXPECT_EQ(Str(out.Path), c.path) << "kind " << c.kind << " " << c.name << " / " << c.field;
        EXPECT_EQ(out.MakeDirectory, c.create) << "kind " << c.kind << " " << c.name;
    }
}

// Kinds 2 and 3 are gaps inside the range, 10 lies just past its end, and the two large values
// would expose a signed comparison or an unchecked table index. Neither a field that names a
// folder nor flag 0x40 rescues an unknown kind, although both would otherwise settle the place
// without the kind's default.
TEST(PlacementDestination, KindsOutsideTheTableHaveNone) {
    PlacementFolders folders = Folders();
    for (uint32_t kind : {2u, 3u, 10u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        FileDestination out;
        EXPECT_FALSE(ChooseDestination(kind, 0, "a.exe", "", folders, out)) << kind;
        EXPECT_FALSE(ChooseDestination(kind, 0, "a.exe", "x\\", folders, out)) << kind;
        EXPECT_FALSE(ChooseDestination(kind, 0x40, "a.exe", "", folders, out)) << kind;
    }
}

TEST(PlacementDestination, WithoutABaseTheFieldStaysRelative) {
    // No shared directory (no uninstall support): nothing to make it
    // absolute against; the caller refuses such a destination.
    PlacementFolders folders = Folders();
    folders.SharedDirectory.Clear();
    FileDestination out;
    // The call still succeeds here, so a true result does not promise an absolute path. A caller
    // has to test the path itself before using it.
    ASSERT_TRUE(ChooseDestination(1, 0, "a.dll", "", folders, out));
    EXPECT_FALSE(IsAbsolutePath(out.Path));
}

// An empty result means there is nothing to create beyond the installation directory. That
// directory is recognised regardless of letter case and of a trailing backslash: "D:\APP\a.exe"
// against "d:\app\" gives "". For a file in a drive's root the backslash stays, since "C:" without
// it would mean the current directory of that drive.
TEST(PlacementDestination, DirectoryToCreateLeavesOutTheInstallationDirectory) {
    struct Case {
        const char* destination;
        const char* install;
        const char* directory;
    } cases[] = {
        {"D:\\App\\a.exe", "D:\\App", ""},
        {"D:\\APP\\a.exe", "d:\\app\\", ""},
        {"D:\\App\\sub\\a.exe", "D:\\App", "D:\\App\\sub"},
        {"E:\\Other\\t.tlb", "D:\\App", "E:\\Other"},
        {"C:\\a.exe", "D:\\App", "C:\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str(DirectoryToCreate(c.destination, c.install)), c.directory) << c.destination;
    }
}

// --- Lists -------------------------------------------------------------------------------

TEST(PlacementLists, SharedFileMarkers) {
    // The entry is the path followed by a marker that depends on the kind: nothing for 1, a blank
    // for 6, a caret for 7 and the byte 0xA9 for 8. Flag 0x20 replaces the marker with a blank for
    // all four. Kinds 0, 4, 5 and 9 are not shared and yield false, with or without that flag for
    // kind 9.
    struct Case {
        uint32_t kind;
        uint32_t flags;
        bool shared;
        const char* entry;
    } cases[] = {
        {0, 0, false, ""},       {4, 0, false, ""},        {5, 0, false, ""},
        {9, 0, false, ""},       {9, 0x20, false, ""},
        {1, 0, true, "P"},       {1, 0x20, true, "P "},
        {6, 0, true, "P "},      {6, 0x20, true, "P "},
        {7, 0, true, "P^"},      {7, 0x20, true, "P "},
        {8, 0, true, "P\xA9"},   {8, 0x20, true, "P "},
        {8, 0x23, true, "P "},   // other flag bits do not matter
    };
    for (const Case& c : cases) {
        String entry;
        EXPECT_EQ(SharedFileEntry(c.kind, c.flags, "P", entry), c.shared) << c.kind << "/" << c.flags;
        // For a file that is not shared the test sets no rule for the contents of entry; the
        // return value alone decides.
        if (c.shared) {
            EXPECT_EQ(Str(entry), c.entry) << c.kind << "/" << c.flags;
        }
    }
}

TEST(PlacementLists, ShortcutOfAPlacedFile) {
    // Kind 5 gets a shortcut without any flag, kind 0 needs bit 0x1 or 0x2, and the same bits do
    // nothing for kinds 1, 6 and 9.
    struct Case {
        uint32_t kind;
        uint32_t flags;
        bool gets;
    } cases[] = {
        {0, 0, false}, {0, 0x1, true}, {0, 0x2, true}, {0, 0x3, true}, {0, 0x20, false},
        {5, 0, true},  {5, 0x20, true}, {9, 0x3, false}, {1, 0x1, false}, {6, 0x2, false},
    };
    for (const Case& c : cases) EXPECT_EQ(GetsShortcut(c.kind, c.flags), c.gets) << c.kind << "/" << c.flags;

    FileRecord record;
    record.Kind = 5;
    // Bit 0x1 turns into OnDesktop and 0x20 into Kept, while InStartup comes from kind 5 and not
    // from a flag. InStartMenu stays 0 because bit 0x2 is missing.
    record.FileFlags = 0x1 | 0x20;
    record.Label = "My Tool";
    record.ShortcutIcon = "tool.ico";
    record.Arguments = "/quiet %InstallDir%";
    record.WorkingDirectory = "%InstallDir%\\work";
    // The target folder really contains a percent sign. It is a finished path, so ExpandTarget
    // must be false, or "%App" could be taken for the start of a variable. The arguments and the
    // working directory keep their %InstallDir% unexpanded in the entry.
    ShortcutEntry s = FileShortcut(record, "D:\\%App\\run.exe");
    EXPECT_EQ(Str(s.Target), "D:\\%App\\run.exe");
    EXPECT_EQ(Str(s.Name), "My Tool");
    EXPECT_EQ(Str(s.Icon), "tool.ico");
    EXPECT_EQ(Str(s.Arguments), "/quiet %InstallDir%");
    EXPECT_EQ(Str(s.WorkingDirectory), "%InstallDir%\\work");
    EXPECT_EQ(s.OnDesktop, 1);
    EXPECT_EQ(s.InStartMenu, 0);
    EXPECT_EQ(s.InStartup, 1);
    EXPECT_EQ(s.Kept, 1);
    EXPECT_FALSE(s.ExpandTarget);

    // The same record is used again with just kind and flags changed, so the four placement values
    // that differ now can come from nothing else. With kind 0 and bit 0x2 the start menu is left
    // as the single place.
    record.Kind = 0;
    record.FileFlags = 0x2;
    ShortcutEntry t = FileShortcut(record, "D:\\App\\a.exe");
    EXPECT_EQ(t.OnDesktop, 0);
    EXPECT_EQ(t.InStartMenu, 1);
    EXPECT_EQ(t.InStartup, 0);
    EXPECT_EQ(t.Kept, 0);
}

TEST(PlacementLists, FontListAndPlacedFileTexts) {
    // Entries are appended to what the list already holds. Both parts are quoted because font
    // names may contain blanks, and each entry ends in a blank, including the last, so the next
    // one can follow without a separator check.
    String fonts;
    AppendFontListEntry(fonts, "Velt Sans (TrueType)", "veltsans.ttf");
    AppendFontListEntry(fonts, "Mono", "m.fon");
    EXPECT_EQ(Str(fonts), "\"Velt Sans (TrueType)\" \"veltsans.ttf\" \"Mono\" \"m.fon\" ");
    // Percent signs are text, not conversions.
    EXPECT_EQ(Str(PlacedFileText("bin\\100%s.exe", "D:\\App\\bin\\100%s.exe")),
              "bin\\100%s.exe -> D:\\App\\bin\\100%s.exe");
    // The first argument is a plain message, not a format: its "%s" survives and the directory is
    // put after it. The empty line before "Not installed" arises because the system's text brings
    // its own line end and another is added.
    EXPECT_EQ(Str(DirectoryFailureText("Could not create %s", "D:\\App\\x", "Access denied.\r\n",
                                       "D:\\App\\x\\a.exe")),
              "Could not create %s D:\\App\\x\r\nAccess denied.\r\n\r\nNot installed: D:\\App\\x\\a.exe\r\n\r\n");
}

TEST(PlacementLists, ProgressPositions) {
    // The position is 45 + index * 40 / count with the fraction dropped: index 1 of 3 gives 45 +
    // 13 = 58, index 2 gives 45 + 26 = 71. As index stays below count, the last file of 40 reaches
    // 84 and not 85. A count of 0 must give 45 without dividing. In the last row the product is
    // 2400000000, above the 32-bit limit of 2147483647.
    struct Case {
        int32_t index, count;
        int position;
    } cases[] = {
        {0, 1, 45},   {0, 3, 45},          {1, 3, 58},
        {2, 3, 71},   {39, 40, 84},        {0, 0, 45},
        // 64-bit arithmetic: index * 40 does not fit in 32 bits here.
        {60000000, 100000000, 69},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileProgressPosition(c.index, c.count), c.position) << c.index << "/" << c.count;
    }
}

// --- Existence condition -----------------------------------------------------------------

TEST(PlacementChecks, ExistenceCondition) {
    using V = ExistenceVerdict;
    // Bits 0x4 and 0x8 are read together. With neither, the file is placed regardless; 0x4 alone
    // skips it regardless; 0x8 alone places it just over an existing file; both place it just
    // where none exists. RecordAndSkip arises in that last mode when the file is already there,
    // and for kinds 0, 5 and 9 without 0x20; otherwise the same situation is a plain Skip.
    struct Case {
        uint32_t kind;
        uint32_t flags;
        bool exists;
        V verdict;
    } cases[] = {
        {0, 0x0, false, V::Place},         {0, 0x0, true, V::Place},
        {0, 0x4, false, V::Skip},          {0, 0x4, true, V::Skip},
        {0, 0x8, false, V::Skip},          {0, 0x8, true, V::Place},
        {0, 0xC, false, V::Place},         {0, 0xC, true, V::RecordAndSkip},
        {5, 0xC, true, V::RecordAndSkip},  {9, 0xC, true, V::RecordAndSkip},
        // Only product kinds that are not permanent are recorded.
        {0, 0x2C, true, V::Skip},          {1, 0xC, true, V::Skip},
        {4, 0xC, true, V::Skip},           {6, 0xC, true, V::Skip},
        {7, 0x8, true, V::Place},          {8, 0x4, false, V::Skip},
        // The shortcut bits beside them change nothing.
        {0, 0xF, true, V::RecordAndSkip},  {0, 0xB, false, V::Skip},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckExistenceCondition(c.kind, c.flags, c.exists), c.verdict)
            << "kind " << c.kind << " flags " << c.flags << " exists " << c.exists;
    }
}

// --- Date rules --------------------------------------------------------------------------

TEST(PlacementChecks, DateRuleOfSharedFilesAndFonts) {
    // The comparison is strict, so an equal time does not count as newer and the existing file
    // stays. Whenever one side cannot be compared, the answer is true: an unknown existing time, a
    // missing date on either side, or a stored time without a time of day, which wins here even
    // against a file from 2030.
    const DateTime stored = At(2020, 6, 15, 12, 30, 0);
    struct Case {
        const char* what;
        DateTime stored;
        ExistingTime existing;
        bool newer;
    } cases[] = {
        {"existing earlier", stored, Known(At(2020, 6, 15, 12, 29, 59)), true},
        {"same time", stored, Known(stored), false},
        {"existing later", stored, Known(At(2020, 6, 15, 12, 30, 1)), false},
        {"existing a year later", stored, Known(At(2021, 1, 1, 0, 0, 0)), false},
        {"existing unknown", stored, kUnknown, true},
        {"existing time without a date", stored, Known(kNoDate), true},
        {"stored without a date", kNoDate, Known(At(1990, 1, 1, 0, 0, 0)), true},
        {"stored without a time of day", At(2020, 6, 15), Known(At(2030, 1, 1, 0, 0, 0)), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StoredTimeIsNewer(c.stored, c.existing), c.newer) << c.what;
    }
}

TEST(PlacementChecks, DateRuleOfSystemAndVersionedFiles) {
    // This rule asks the opposite question, and true keeps the file out. Missing dates again
    // favour the stored file, but a stored date without a time of day is really compared here,
    // unlike in StoredTimeIsNewer. Stored 2020-06-15 beats an existing 23:59:59 of that day, yet
    // loses to midnight of the 16th.
    const DateTime stored = At(2020, 6, 15, 12, 30, 0);
    struct Case {
        const char* what;
        DateTime stored;
        ExistingTime existing;
        bool notOlder;  // the file stays out
    } cases[] = {
        {"existing earlier", stored, Known(At(2020, 6, 15, 12, 29, 59)), false},
        {"same time", stored, Known(stored), true},
        {"existing later", stored, Known(At(2020, 6, 15, 12, 30, 1)), true},
        {"existing unknown", stored, kUnknown, false},
        {"existing time without a date", stored, Known(kNoDate), false},
        // A stored time without a date is newer than any.
        {"stored without a date", kNoDate, Known(At(2099, 1, 1, 0, 0, 0)), false},
        // Without a time of day: newer than any time on the same day, older
        // than the next day.
        {"stored date only, same day", At(2020, 6, 15), Known(At(2020, 6, 15, 23, 59, 59)), false},
        {"stored date only, next day", At(2020, 6, 15), Known(At(2020, 6, 16, 0, 0, 0)), true},
        {"stored date only, day before", At(2020, 6, 15), Known(At(2020, 6, 14, 23, 0, 0)), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExistingTimeIsNotOlder(c.stored, c.existing), c.notOlder) << c.what;
    }
}

// --- Version rule and the kind's rules ---------------------------------------------------

TEST(PlacementChecks, VersionRule) {
    // Missing trailing parts count as zero, so "1.5" is not newer than "1.5.0", while "1.5.1" is
    // newer than "1.5" and a letter suffix makes "2.0a" newer than "2.0". If either text is blank
    // there is nothing to compare and the result is false, which leaves the decision to the date.
    struct Case {
        const char* label;
        const char* existing;
        bool notNewer;
    } cases[] = {
        {"2.0", "1.5", false}, {"1.5", "1.5", true},   {"1.0", "1.5", true},
        {"1.5", "1.5.0", true}, {"1.5.1", "1.5", false}, {"2.0a", "2.0", false},
        {"", "1.5", false},    {" \t", "1.5", false},  {"1.0", "", false},
        {"1.0", " \r\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VersionIsNotNewer(c.label, c.existing), c.notNewer) << c.label << " / " << c.existing;
    }
    // The existing file's version is wanted when three things come together: a kind that has the
    // version rule, a label that is not blank, and a file that exists. If one is missing, the
    // version text could not change the verdict.
    EXPECT_TRUE(NeedsExistingVersion(6, "1.0", true));
    EXPECT_TRUE(NeedsExistingVersion(9, "1.0", true));
    EXPECT_FALSE(NeedsExistingVersion(9, "1.0", false));
    EXPECT_FALSE(NeedsExistingVersion(9, "  ", true));
    EXPECT_FALSE(NeedsExistingVersion(1, "1.0", true));
    EXPECT_FALSE(NeedsExistingVersion(0, "1.0", true));
}

TEST(PlacementChecks, KindRulesAndTheirLogLines) {
    using V = RuleVerdict;
    const DateTime stored = At(2020, 6, 15, 12, 0, 0);
    const ExistingTime earlier = Known(At(2019, 1, 1, 0, 0, 0));
    const ExistingTime later = Known(At(2021, 1, 1, 0, 0, 0));
    const ExistingTime same = Known(stored);
    // Kinds 0 and 5 are written over anything, and a missing file is written without looking at
    // dates. For kinds 6 to 9 the version is checked before the date and both must pass: version
    // 1.5 over 1.5 gives VersionNotNewer although the date would allow it, and 2.0 over 1.5 with a
    // later existing date gives DateNotNewer. Kinds 1 and 4 look at the date alone and report the
    // same outcome as UpToDate.
    struct Case {
        const char* what;
        uint32_t kind;
        const char* label;
        bool exists;
        ExistingTime existing;
        const char* version;
        V verdict;
    } cases[] = {
        {"kind 0 over anything", 0, "", true, later, "", V::Write},
        {"kind 5 over anything", 5, "9.9", true, later, "1.0", V::Write},
        {"kind 1 missing", 1, "", false, kUnknown, "", V::Write},
        {"kind 1 older copy", 1, "", true, earlier, "", V::OutOfDate},
        {"kind 1 same time", 1, "", true, same, "", V::UpToDate},
        {"kind 4 newer copy", 4, "Font", true, later, "", V::UpToDate},
        {"kind 1 ignores versions", 1, "9.0", true, later, "1.0", V::UpToDate},
        {"kind 6 missing", 6, "1.0", false, kUnknown, "", V::Write},
        // The version passes, the date does not: the date line, not the version line.
        {"kind 6 newer version, later date", 6, "2.0", true, later, "1.5", V::DateNotNewer},
        {"kind 7 same version", 7, "1.5", true, earlier, "1.5", V::VersionNotNewer},
        {"kind 8 older version", 8, "1.0", true, earlier, "1.5", V::VersionNotNewer},
        {"kind 9 newer version, older date", 9, "2.0", true, earlier, "1.5", V::OutOfDate},
        {"kind 9 blank label: date only", 9, "", true, earlier, "9.0", V::OutOfDate},
        {"kind 9 no version text: date only", 9, "1.0", true, same, "", V::DateNotNewer},
        {"kind 6 unknown existing time", 6, "1.0", true, kUnknown, "", V::OutOfDate},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ApplyKindRules(c.kind, c.label, stored, c.exists, c.existing, c.version), c.verdict)
            << c.what;
    }

    // The log texts begin with a blank because they continue a line that already names the file.
    // Write has no text at all, and RuleLogText returns null for it, so a caller must test the
    // pointer before adding it to the log.
    struct Text {
        V verdict;
        bool writes;
        const char* log;
    } texts[] = {
        {V::Write, true, nullptr},
        {V::OutOfDate, true, " is out of date and will be replaced.\r\n"},
        {V::UpToDate, false, " is up to date.\r\n"},
        {V::VersionNotNewer, false, " was not installed because its version is not newer.\r\n"},
        {V::DateNotNewer, false, " was not installed because its date is not newer.\r\n"},
    };
    for (const Text& t : texts) {
        EXPECT_EQ(RuleAllowsWrite(t.verdict), t.writes);
        const char* log = RuleLogText(t.verdict);
        if (t.log) {
            ASSERT_NE(log, nullptr);
            EXPECT_STREQ(log, t.log);
        } else {
            EXPECT_EQ(log, nullptr);
        }
    }
}

TEST(PlacementChecks, UninstallRecords) {
    using V = RuleVerdict;
    // A kind 9 file kept out as not newer is recorded unless permanent.
    EXPECT_TRUE(RecordsSkippedFile(9, 0, V::VersionNotNewer));
    EXPECT_TRUE(RecordsSkippedFile(9, 0, V::DateNotNewer));
    // Flag 0x20 makes the file permanent, and a permanent file must not enter the uninstall
    // records.
    EXPECT_FALSE(RecordsSkippedFile(9, 0x20, V::DateNotNewer));
    EXPECT_FALSE(RecordsSkippedFile(6, 0, V::VersionNotNewer));
    EXPECT_FALSE(RecordsSkippedFile(1, 0, V::UpToDate));
    // OutOfDate means the file is going to be written, so it is no skipped file and this function
    // has nothing to record.
    EXPECT_FALSE(RecordsSkippedFile(9, 0, V::OutOfDate));

    // Recording needs a kind of 0, 5 or 9, no 0x20 among the file flags, and
    // kFlagRemoveWholeDirectory not set among the general flags. The last row sets all the other
    // general bits to show that none of them has a say, and file flags 0x3 to show the same for
    // the shortcut bits.
    struct Case {
        uint32_t kind, fileFlags, flags;
        bool records;
    } cases[] = {
        {0, 0, 0, true},    {5, 0, 0, true},      {9, 0, 0, true},
        {1, 0, 0, false},   {4, 0, 0, false},     {6, 0, 0, false},
        {7, 0, 0, false},   {8, 0, 0, false},
        {0, 0x20, 0, false}, {9, 0x20, 0, false},
        {0, 0, kFlagRemoveWholeDirectory, false}, {9, 0, kFlagRemoveWholeDirectory, false},
        {0, 0x3, ~kFlagRemoveWholeDirectory, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecordsForUninstall(c.kind, c.fileFlags, c.flags), c.records)
            << c.kind << "/" << c.fileFlags << "/" << c.flags;
    }

    // Kinds 0 and 5 are written as new files, the others as what they found.
    for (uint32_t kind : {0u, 5u}) EXPECT_FALSE(ExistedForWriting(kind, true)) << kind;
    // Both values of the argument are tried, since a function that answered true for these kinds
    // without looking would pass the first check alone.
    for (uint32_t kind : {1u, 4u, 6u, 7u, 8u, 9u}) {
        EXPECT_TRUE(ExistedForWriting(kind, true)) << kind;
        EXPECT_FALSE(ExistedForWriting(kind, false)) << kind;
    }
}

TEST(PlacementChecks, VersionResourceText) {
    // The path joins language and code page as four hexadecimal digits each, in upper case and
    // padded with zeros: 0x0409 and 0x04E4 give "040904E4", and a code page of 0 gives "0000". The
    // block names in a version resource have this fixed width of eight digits.
    EXPECT_EQ(Str(FileVersionValuePath(0x0409, 0x04E4)), "\\StringFileInfo\\040904E4\\FileVersion");
    EXPECT_EQ(Str(FileVersionValuePath(0x0407, 0x04b0)), "\\StringFileInfo\\040704B0\\FileVersion");
    EXPECT_EQ(Str(FileVersionValuePath(0xFFFF, 0)), "\\StringFileInfo\\FFFF0000\\FileVersion");

    struct Case {
        const char* raw;
        const char* normalized;
    } cases[] = {
        {"1.2.3.4", "1.2.3.4"},
        {" \t1, 2, 0, 7\r\n", "1. 2. 0. 7"},
        {"5,1,2600,0", "5.1.2600.0"},
        {"\r\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        String text(c.raw);
        NormalizeVersionText(text);
        EXPECT_EQ(Str(text), c.normalized) << c.raw;
    }
}

// --- Deletion conditions -----------------------------------------------------------------

CalendarDateTime Given(const char* text) { return ParseDateTime(text, 2024, 0); }

TEST(DeletionConditions, KindsOfCondition) {
    // Values next to the valid range 1 to 6 and at the ends of a signed byte must belong to
    // neither group, so that an unknown condition is not mistaken for a date or a size test.
    for (int c : {-128, -1, 0, 7, 8, 127}) {
        EXPECT_FALSE(IsDateCondition(c)) << c;
        EXPECT_FALSE(IsSizeCondition(c)) << c;
    }
    // The two groups must not overlap, which is why each value is checked against both functions.
    for (int c : {1, 2, 3}) EXPECT_TRUE(IsDateCondition(c) && !IsSizeCondition(c)) << c;
    for (int c : {4, 5, 6}) EXPECT_TRUE(IsSizeCondition(c) && !IsDateCondition(c)) << c;
}

TEST(DeletionConditions, ConditionDateMustExist) {
    EXPECT_TRUE(IsValidConditionDate(Given("3/5/2008")));
    EXPECT_TRUE(IsValidConditionDate(Given("2008-03-05 14:30")));
    // The text is well formed, but February has no 30th day; the date must exist in the calendar,
    // not merely parse.
    EXPECT_FALSE(IsValidConditionDate(Given("2/30/2008")));
    EXPECT_FALSE(IsValidConditionDate(Given("")));
    EXPECT_FALSE(IsValidConditionDate(Given("14:30")));  // a time without a date
    EXPECT_FALSE(IsValidConditionDate(Given("yesterday")));
}

TEST(DeletionConditions, DateConditions) {
    // Conditions 2 and 3 both include equality, so a row where 1 holds has all three true. With a
    // date alone, 23:59:59 on the 14th is earlier and midnight of the 16th is later, whatever the
    // hours say. When a time of day is given, one second is enough to break equality.
    struct Case {
        const char* given;
        DateTime file;
        bool equal, sameOrLater, sameOrEarlier;  // conditions 1, 2, 3
    } cases[] = {
        // A date alone compares dates: any time of that day is "equal".
        {"6/15/2020", At(2020, 6, 15, 18, 0, 0), true, true, true},
        {"6/15/2020", At(2020, 6, 15, 0, 0, 0), true, true, true},
        {"6/15/2020", At(2020, 6, 16, 0, 0, 0), false, true, false},
        {"6/15/2020", At(2020, 6, 14, 23, 59, 59), false, false, true},
        {"6/15/2020", At(2019, 12, 31, 12, 0, 0), false, false, true},
        // With a valid time of day, date and time are compared.
        {"6/15/2020 12:30", At(2020, 6, 15, 12, 30, 0), true, true, true},
        {"6/15/2020 12:30", At(2020, 6, 15, 12, 30, 1), false, true, false},
        {"6/15/2020 12:30", At(2020, 6, 15, 12, 29, 59), false, false, true},
        {"6/15/2020 12:30:15", At(2020, 6, 15, 12, 30, 15), true, true, true},
        {"6/15/2020 12:30", At(2020, 6, 14, 23, 0, 0), false, false, true},
        // A time that is not valid leaves the dates alone.
        {"6/15/2020 25:00", At(2020, 6, 15, 3, 0, 0), true, true, true},
        // A file time without a date meets no condition.
        {"6/15/2020", kNoDate, false, false, false},
    };
    for (const Case& c : cases) {
        CalendarDateTime given = Given(c.given);
        // The row with "25:00" passes this check too: validity concerns the date, and a bad time
        // of day merely drops the comparison back to dates.
        ASSERT_TRUE(IsValidConditionDate(given)) << c.given;
        EXPECT_EQ(DateConditionHolds(1, c.file, given), c.equal) << c.given << " / 1";
        EXPECT_EQ(DateConditionHolds(2, c.file, given), c.sameOrLater) << c.given << " / 2";
        EXPECT_EQ(DateConditionHolds(3, c.file, given), c.sameOrEarlier) << c.given << " / 3";
        // Condition 4 belongs to the sizes, so the date function must answer false for it whatever
        // the dates are.
        EXPECT_FALSE(DateConditionHolds(4, c.file, given)) << c.given;
    }
    // An impossible given date meets no condition. It stands outside the table because the loop
    // insists on a valid date first.
    EXPECT_FALSE(DateConditionHolds(2, At(2020, 6, 15, 0, 0, 0), Given("2/30/2020")));
}

TEST(DeletionConditions, SizeConditions) {
    // The value is read as leading digits with an optional minus sign into a signed 32-bit number,
    // and the comparison is made in 64 bits. A size of 0x100000000 would shrink to 0 in 32 bits
    // and wrongly pass as at most 2147483647. A value of "4294967295" wraps to -1, so a size of 1
    // is at least that and not at most.
    struct Case {
        uint64_t size;
        const char* value;
        bool equal, atLeast, atMost;  // conditions 4, 5, 6
    } cases[] = {
        {1000, "1000", true, true, true},
        {999, "1000", false, false, true},
        {1001, "1000", false, true, false},
        {0, "0", true, true, true},
        {0, "", true, true, true},            // no digits reads as 0
        {5, " 5", false, true, false},        // no leading blanks: 0
        {5, "5 bytes", true, true, true},
        {0, "-1", false, true, false},        // signed comparison
        // A 64-bit size against a 32-bit value.
        {0x100000000ull, "2147483647", false, true, false},
        // Digits beyond 32 bits wrap as they are read: 4294967296 is 0.
        {0, "4294967296", true, true, true},
        {1, "4294967295", false, true, false},  // reads as -1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SizeConditionHolds(4, c.size, c.value), c.equal) << c.size << " / " << c.value;
        EXPECT_EQ(SizeConditionHolds(5, c.size, c.value), c.atLeast) << c.size << " / " << c.value;
        EXPECT_EQ(SizeConditionHolds(6, c.size, c.value), c.atMost) << c.size << " / " << c.value;
        // Condition 1 is a date condition, which the size function must refuse even when size and
        // value are equal.
        EXPECT_FALSE(SizeConditionHolds(1, c.size, c.value));
    }
}

}  // namespace
