// The deletion and file phases on the real file system: destinations of
// every kind, the existence conditions, the version rule against version
// resources written into program images, the date rules against file times
// set through the system, deletion conditions and wildcards, a deletion
// deferred for a file held open by another program, read-only destinations
// and a directory that cannot be made. The system and fonts folders of the
// destination rule point into the scratch directory; nothing restarts:
// deferred operations are read back and removed again.
#include "install/file_placement.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "archive/codec.h"
#include "core/placement_rules.h"
#include "core/settings_flags.h"
#include "files_support.h"
#include "install/install_log.h"
#include "install/later_phases.h"
#include "install/run_state.h"
#include "install/uninstall_list.h"
#include "platform/deferred.h"
#include "platform/file_stream.h"
#include "platform/system_info.h"
#include "run/context.h"
#include "run/string_table.h"
#include "win/file_times.h"
#include "win/mutex_turn.h"
#include "win/pending_renames.h"

namespace {

using files_test::ExecutableDirectory;
using files_test::FileHolder;
using files_test::GetFile;
using files_test::PathExists;
using files_test::PutFile;
using velt_tests::LocalWriteTime;
using velt_tests::TimeText;

// Drives PlaceFile, PlaceFiles and ProcessDeletions and then reads back what they left: files,
// times, the log, the error report, the uninstall list and the shared lists. Those results live in
// process-wide objects, so the fixture saves or clears them in SetUp, points the destination
// folders into the scratch directory and undoes this in TearDown. Single records go straight to
// PlaceFile through Place; StoredRecords serialises records for tests of the whole phase.
// MakeProgram writes version resources into copied images for the version rule, and DeletionTest
// extends the fixture for the deletion phase.
const char kCreateFailed[] = "Cannot create the directory";
const char kWriteFailed[] = "Could not write the file";

// Copies by length rather than up to the first zero, so a stray zero byte inside a log or list
// would show up in a comparison.
std::string Text(const String& text) {
    return std::string(text.CStr(), static_cast<size_t>(text.Length()));
}

// Changes only A to Z, independent of the locale, which is enough for comparing the test's own
// paths.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
}

// An hour of -1, the default, makes a date without a time of day. The date rules treat such a
// value differently from midnight, so At(2020, 6, 15) and At(2020, 6, 15, 0, 0, 0) are not
// interchangeable.
DateTime At(int32_t year, int32_t month, int32_t day, int32_t hour = -1, int32_t minute = 0,
            int32_t second = 0) {
    return DateTime{year, month, day, hour, minute, second};
}

// File times through the system, local time as the installer sees it.
void SetWriteTime(const std::string& path, const DateTime& local) {
    // A failed ASSERT here leaves only this helper; the calling test is marked as failed but goes
    // on.
    ASSERT_TRUE(velt_tests::SetLocalWriteTime(path, local)) << path;
}

// Wine run by root writes read-only files anyway; Windows and Wine as any
// other user refuse.
bool ReadOnlyIsEnforced(const std::string& path) {
    // Asks for write access without writing, and OPEN_EXISTING creates nothing, so the file is
    // unchanged. A failed open of whatever cause counts as a refusal, so the file must exist and
    // must not be locked when this is called.
    HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe == INVALID_HANDLE_VALUE) return true;
    CloseHandle(probe);
    return false;
}

// --- Pending operations of the next start ------------------------------------------------

// Whether the pending operations delete `path` at the next start.
bool DeletionIsPending(const std::string& path) {
    for (const auto& pair : velt_tests::PendingPairs()) {
        if (Lower(pair.first) == Lower("\\??\\" + path) && pair.second.empty()) return true;
    }
    return false;
}

// --- Version resources -------------------------------------------------------------------

void PutWord(std::vector<char>& bytes, uint32_t word) {
    // Low byte first: 0x04E4 is stored as E4 04. Bits above the low sixteen are dropped, so wider
    // values have to be passed in halves.
    bytes.push_back(static_cast<char>(word & 0xFF));
    bytes.push_back(static_cast<char>((word >> 8) & 0xFF));
}

// Widens each character to a 16-bit unit and adds a zero unit, so "2.1" takes 8 bytes. This is
// right for ASCII only, since no code page conversion takes place.
void PutWide(std::vector<char>& bytes, const std::string& ascii) {
    for (char c : ascii) PutWord(bytes, static_cast<unsigned char>(c));
    PutWord(bytes, 0);
}

// Pads to a multiple of four counted from the start of this vector. That matches the offset in the
// finished resource only because Node inserts each child at an aligned position.
void Align(std::vector<char>& bytes) {
    while (bytes.size() % 4) bytes.push_back(0);
}

// One node of a version resource: length, value length, type, key, value,
// children, each part aligned to 32 bits.
std::vector<char> Node(const std::string& key, uint32_t type, const std::vector<char>& value,
                       uint32_t valueLength, const std::vector<std::vector<char>>& children) {
    // Room for the three 16-bit header words. They are filled in at the end, because the total
    // length is known only after the children have been appended.
    std::vector<char> bytes(6, 0);
    PutWide(bytes, key);
    Align(bytes);
    bytes.insert(bytes.end(), value.begin(), value.end());
    for (const std::vector<char>& child : children) {
        // Padding goes in front of a child and not behind the last one, so a node's recorded
        // length does not count padding after its end.
        Align(bytes);
        bytes.insert(bytes.end(), child.begin(), child.end());
    }
    // The length field has 16 bits, so a node together with its children must stay below 65,536
    // bytes.
    bytes[0] = static_cast<char>(bytes.size() & 0xFF);
    bytes[1] = static_cast<char>(bytes.size() >> 8);
    // The caller supplies this length because its unit depends on the type: text values count
    // characters with the terminator, so "2.1" gives 4, while binary values count bytes.
    bytes[2] = static_cast<char>(valueLength & 0xFF);
    bytes[3] = static_cast<char>(valueLength >> 8);
    bytes[4] = static_cast<char>(type);
    return bytes;
}

// One string table of a generated resource. The language and code page form its key, and the file
// version is the one string it holds.
struct VersionTable {
    uint16_t Language;
    uint16_t CodePage;
    std::string FileVersion;
};
// One entry of the translation list. It is kept apart from VersionTable so that a test can list a
// pair that has no table, or a table that no pair names.
struct Translation {
    uint16_t Language;
    uint16_t CodePage;
};

std::vector<char> VersionResource(const std::vector<VersionTable>& tables,
                                  const std::vector<Translation>& translations) {
    std::vector<char> fixed;
    // The fixed block is the same in every generated image, 13 words of 32 bits or 52 bytes.
    // Differences between the version cases therefore come from the text tables alone.
    const uint32_t words[13] = {0xFEEF04BD, 0x00010000, 0x00010000, 0, 0x00010000, 0, 0x3F, 0,
                                0x00040004, 1,          0,          0, 0};
    for (uint32_t w : words) {
        // The low half goes first to keep little-endian order: 0xFEEF04BD becomes BD 04 EF FE.
        PutWord(fixed, w & 0xFFFF);
        PutWord(fixed, w >> 16);
    }
    std::vector<std::vector<char>> stringTables;
    for (const VersionTable& t : tables) {
        std::vector<char> value;
        PutWide(value, t.FileVersion);
        std::vector<char> entry = Node("FileVersion", 1, value,
                                       static_cast<uint32_t>(t.FileVersion.size() + 1), {});
        char key[16];
        // The key is four hexadecimal digits for each number, so 0x0409 and 0x04E4 give
        // "040904E4". A table can be found only under exactly this spelling.
        std::snprintf(key, sizeof key, "%04X%04X", t.Language, t.CodePage);
        stringTables.push_back(Node(key, 1, {}, 0, {entry}));
    }
    std::vector<std::vector<char>> children;
    children.push_back(Node("StringFileInfo", 1, {}, 0, stringTables));
    // Without translations the whole VarFileInfo branch is left out. That is how the tests reach
    // the fallback to table 0409 04E4.
    if (!translations.empty()) {
        std::vector<char> pairs;
        for (const Translation& t : translations) {
            PutWord(pairs, t.Language);
            PutWord(pairs, t.CodePage);
        }
        std::vector<char> var =
            Node("Translation", 0, pairs, static_cast<uint32_t>(pairs.size()), {});
        children.push_back(Node("VarFileInfo", 1, {}, 0, {var}));
    }
    return Node("VS_VERSION_INFO", 0, fixed, static_cast<uint32_t>(fixed.size()), children);
}

// A copy of the helper image at `path` with the given version resource
// (none for no tables).
void MakeProgram(const std::string& path, const std::vector<VersionTable>& tables,
                 const std::vector<Translation>& translations) {
    // Starts from a real program image, because the resource functions can only update a valid
    // one.
    std::string base = ExecutableDirectory() + "\\placement_versioned.exe";
    ASSERT_TRUE(CopyFileA(base.c_str(), path.c_str(), FALSE)) << base << " error " << GetLastError();
    // With nothing to add, the copy stays as the base image is; the tests use it as a program
    // without version text.
    if (tables.empty() && translations.empty()) return;
    std::vector<char> resource = VersionResource(tables, translations);
    HANDLE update = BeginUpdateResourceA(path.c_str(), FALSE);
    ASSERT_NE(update, nullptr) << path << " error " << GetLastError();
    // Type 16 with name 1 is where Windows looks for a file's version resource. The language given
    // here labels the resource itself and is independent of the languages in the string tables.
    ASSERT_TRUE(UpdateResourceA(update, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1),
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), resource.data(),
                                static_cast<DWORD>(resource.size())));
    // The update reaches the file only here; FALSE means write it, where TRUE would discard it.
    ASSERT_TRUE(EndUpdateResourceA(update, FALSE)) << "error " << GetLastError();
}

// --- Payload records ---------------------------------------------------------------------

void PutU32(std::string& bytes, uint32_t value) {
    // Writes the lowest byte first, whatever the byte order in memory.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutText(std::string& bytes, const String& text) {
    bytes.append(text.CStr(), static_cast<size_t>(text.Length()));
    bytes.push_back('\0');
}

// The stored form of a record, as the archive builder lays it out.
std::string StoredRecord(const FileRecord& r, const std::string& data) {
    // The order of these parts is the format itself: a reader finds each field only by having
    // passed the ones before it, so a field added or moved here must match the reader. The data's
    // length is not stored in the record.
    std::string bytes;
    PutText(bytes, r.Name);
    PutU32(bytes, r.Kind);
    PutU32(bytes, r.FileFlags);
    PutU32(bytes, r.Attributes);
    bytes += data;
    // The checksum covers the data alone, not the name, flags or texts around it.
    PutU32(bytes, BlockChecksum(data.data(), static_cast<int32_t>(data.size())));
    // Reads the date as six adjacent 32-bit numbers from Year to the seconds, so it depends on
    // DateTime having just that layout. An hour of -1 is stored as FF FF FF FF.
    const int32_t* time = &r.LastWriteTime.Year;
    for (int i = 0; i < 6; ++i) PutU32(bytes, static_cast<uint32_t>(time[i]));
    PutText(bytes, r.Label);
    // The icon text is present only when a shortcut flag is set. A reader has to decide this from
    // the flags it has already read, since nothing else marks the gap.
    if (r.FileFlags & kShortcutFileFlags) PutText(bytes, r.ShortcutIcon);
    PutText(bytes, r.Arguments);
    PutText(bytes, r.Destination);
    PutText(bytes, r.WorkingDirectory);
    return bytes;
}

// Records laid out as the payload stores them, with the FileSizes table.
struct StoredRecords {
    std::string Bytes;
    // The data length of each record, in the order of Bytes. It has to travel beside the records
    // because they do not contain it.
    Vector<uint32_t> Sizes;

    void Add(const FileRecord& record, const std::string& data) {
        Bytes += StoredRecord(record, data);
        Sizes.Append(static_cast<uint32_t>(data.size()));
    }
    // The cursor points into Bytes without owning it. Take it after the last Add, which may move
    // the buffer, and keep this object alive while the cursor is in use.
    PayloadCursor Cursor() const {
        PayloadCursor cursor;
        cursor.Bytes = reinterpret_cast<const uint8_t*>(Bytes.data());
        cursor.Length = static_cast<int32_t>(Bytes.size());
        return cursor;
    }
};

// --- Fixture -----------------------------------------------------------------------------

class FilePlacementTest : public files_test::ScratchTest {
  protected:
    // The order matters here: the context's directories are set before the placement folders are
    // derived from them, and the uninstall directory exists before the previous list is looked up
    // in it.
    void SetUp() override {
        files_test::ScratchTest::SetUp();
        InstallContext& c = Context();
        // The context is shared by the whole process, so the fields changed below are kept for
        // TearDown.
        savedFlags_ = c.Flags;
        savedFlags2_ = c.Flags2;
        savedInstall_ = c.InstallDirectory;
        savedShared_ = c.SharedDirectory;
        savedUninstall_ = c.UninstallDirectory;
        c.Flags = 0;
        c.Flags2 = 0;
        c.InstallDirectory = In("App").c_str();
        c.SharedDirectory = In("Shared").c_str();
        c.UninstallDirectory = In("App\\Uninst").c_str();
        // Parents come before children, because CreateDirectoryA makes just the last part of a
        // path.
        for (const char* d : {"App", "Shared", "App\\Uninst", "System32", "Fonts"}) {
            ASSERT_TRUE(CreateDirectoryA(In(d).c_str(), nullptr)) << d;
        }
        // The folders are worked out from the context and then two are overridden, so system and
        // font files land in the scratch directory and not in the real ones. This is a separate
        // copy: later changes to the context do not reach it.
        folders_ = RunPlacementFolders();
        folders_.SystemDirectory = In("System32").c_str();
        folders_.FontDirectory = In("Fonts").c_str();

        StringTable& strings = Strings();
        // Only the messages these tests provoke are loaded. Their texts are known here, so the
        // reports can be compared literally in any system language.
        strings.Begin(50);
        strings.AddLanguage("English");
        strings.AddText(13, "Corrupt installer, code %d");
        strings.AddText(25, kCreateFailed);
        strings.AddText(31, kWriteFailed);

        // The log is not emptied between tests. Its present length is remembered instead, and
        // Log() returns what was added since.
        logStart_ = RunLog().Text().Length();
        ErrorReport().Clear();
        RunUninstallList().Reset();
        RunFileLists().Clear();
        LoadPreviousUninstallList();  // none: no earlier installation
        // The pending renames are the session's: tests in other processes
        // that save, change and restore them take turns.
        if (!velt_tests::InDeathTestChild()) renameTurn_.emplace("VeltRenameStateTests", 120000);
        // Must follow the wait for the turn above; read earlier, the saved value could be another
        // process's temporary change, and TearDown would then make it permanent.
        pending_ = files_test::ReadPendingRenames(pendingPresent_);
    }

    // Holds the turn from SetUp to TearDown. It stays empty in a death test's child process, whose
    // parent already holds the same mutex and waits for the child, so that waiting for it there
    // would block both.
    std::optional<velt_tests::MutexTurn> renameTurn_;

    void TearDown() override {
        // The saved renames are written back while the turn is still held. Released first, another
        // process could save or change the value in between and have its work overwritten.
        files_test::WritePendingRenames(pendingPresent_, pending_);
        renameTurn_.reset();
        // Font entries belong to the system rather than to the scratch directory, so removing the
        // files would not remove them.
        for (const std::string& font : fonts_) RemoveFontEntry(font.c_str());
        InstallContext& c = Context();
        c.Flags = savedFlags_;
        c.Flags2 = savedFlags2_;
        c.InstallDirectory = savedInstall_;
        c.SharedDirectory = savedShared_;
        c.UninstallDirectory = savedUninstall_;
        Strings().Begin(0);
        ErrorReport().Clear();
        RunUninstallList().Reset();
        RunFileLists().Clear();
        files_test::ScratchTest::TearDown();
    }

    // An earlier installation's "Uninstall.DAT" that lists `paths`, read as
    // the installation reads it before its file phase.
    void ListedBefore(const std::vector<std::string>& paths) {
        // One path to a line, then a blank line and the section that follows the list. Calling
        // this with no paths writes an empty list, which is how a loop clears what its previous
        // case had listed.
        std::string list;
        for (const std::string& path : paths) list += path + "\r\n";
        PutFile(In("App\\Uninst\\Uninstall.DAT"), list + "\r\n[Strings]\r\n");
        LoadPreviousUninstallList();
    }

    // A record whose data the fixture keeps alive.
    FileRecord Record(uint32_t kind, const char* name, const std::string& data, uint32_t flags = 0) {
        // The record keeps a pointer into this string. A std::list never moves its elements when
        // it grows, so records made earlier stay valid; with a vector, a short string could move
        // and leave them dangling.
        data_.push_back(data);
        FileRecord r;
        r.Name = name;
        r.Kind = kind;
        r.FileFlags = flags;
        // The default asks for no particular attributes; a test that checks attributes sets its
        // own.
        r.Attributes = kKeepFileAttributes;
        r.Data = reinterpret_cast<const uint8_t*>(data_.back().data());
        r.DataLength = static_cast<int32_t>(data_.back().size());
        r.LastWriteTime = kStored;
        return r;
    }

    void Place(const FileRecord& record) { PlaceFile(record, folders_); }

    std::string Log() const {
        // Cuts off what earlier tests, or earlier steps of this one, had logged before logStart_.
        return Text(RunLog().Text()).substr(static_cast<size_t>(logStart_));
    }
    std::string Report() const { return Text(ErrorReport()); }
    std::string Uninstalls() const { return Text(RunUninstallList().Text()); }
    // Starts a new stretch of the log, so that a loop can compare each case's lines exactly rather
    // than search a growing text.
    void ForgetLog() { logStart_ = RunLog().Text().Length(); }

    // Removes a font entry the test made, afterwards.
    void NoteFont(const std::string& name) { fonts_.push_back(name); }

    // The write time of a record unless a test sets another. Existing files are dated around it:
    // 2019 makes the stored file newer, 2021 or 2030 makes it older.
    const DateTime kStored = At(2020, 6, 15, 12, 0, 0);
    PlacementFolders folders_;

  private:
    uint32_t savedFlags_ = 0, savedFlags2_ = 0;
    String savedInstall_, savedShared_, savedUninstall_;
    int32_t logStart_ = 0;
    std::list<std::string> data_;
    std::vector<std::string> fonts_;
    bool pendingPresent_ = false;
    std::string pending_;
};

// --- Kinds and destinations --------------------------------------------------------------

TEST_F(FilePlacementTest, EveryKindLandsInItsPlaceAndFillsTheLists) {
    Context().Flags = kFlagLogEachItem;
    // Noted before anything is placed, so the entry is removed even if an assertion ends the test
    // early.
    NoteFont("Velt Test Font");

    struct Case {
        uint32_t kind;
        uint32_t flags;
        const char* name;
        const char* destination;
        const char* label;
        const char* expected;  // below the scratch directory
    } cases[] = {
        {0, 0x1, "bin\\a.exe", "", "Tool", "App\\bin\\a.exe"},
        {0, 0, "b.txt", "docs\\", "", "App\\docs\\b.txt"},
        {0, 0, "bin\\c.txt", "renamed.txt", "", "App\\renamed.txt"},
        {0, 0x20, "keep.txt", "", "", "App\\keep.txt"},
        {1, 0, "s.dll", "", "", "Shared\\s.dll"},
        {1, 0, "t.dll", "app\\t2.dll", "", "Shared\\app\\t2.dll"},
        {4, 0, "f.ttf", "", "Velt Test Font", "Fonts\\f.ttf"},
        {5, 0, "run.exe", "", "Runner", "App\\run.exe"},
        {6, 0, "sys.dll", "", "", "System32\\sys.dll"},
        {7, 0, "com.dll", "", "", "System32\\com.dll"},
        {8, 0x20, "lib.tlb", "", "", "System32\\lib.tlb"},
        {9, 0, "v.dll", "", "1.0", "App\\v.dll"},
        {6, 0x40, "u.dll", "", "", "App\\Uninst\\u.dll"},
    };
    for (const Case& c : cases) {
        // The content names its file, so two files that changed places would be noticed.
        FileRecord r = Record(c.kind, c.name, std::string("data of ") + c.name, c.flags);
        r.Destination = c.destination;
        r.Label = c.label;
        Place(r);
        EXPECT_EQ(GetFile(In(c.expected)), std::string("data of ") + c.name) << c.expected;
        EXPECT_EQ(LocalWriteTime(In(c.expected)), TimeText(kStored)) << c.expected;
        // The name (after a rename) and the destination, in the log.
        std::string name = c.destination[0] && !strchr(c.destination, '\\') ? c.destination : c.name;
        // A destination without a backslash is a new name, so "bin\c.txt" sent to "renamed.txt" is
        // logged as "renamed.txt". "docs\" is only a directory and leaves "b.txt", and
        // "app\t2.dll" still logs the record's own name, "t.dll".
        EXPECT_NE(Log().find(name + " -> " + In(c.expected) + "\r\n"), std::string::npos) << c.expected;
    }
    EXPECT_EQ(Report(), "");

    const FileLists& lists = RunFileLists();
    std::vector<std::string> shared;
    for (const String& s : lists.SharedFiles) shared.push_back(Text(s));
    // The entries follow the order of placement, and the end of each depends on the kind: nothing
    // for kind 1, a blank for kinds 6 and 8, "^" for kind 7. The kind 6 file sent to the uninstall
    // directory by flag 0x40 is listed like the others of its kind.
    EXPECT_EQ(shared, (std::vector<std::string>{
                          In("Shared\\s.dll"), In("Shared\\app\\t2.dll"), In("System32\\sys.dll") + " ",
                          In("System32\\com.dll") + "^", In("System32\\lib.tlb") + " ",
                          In("App\\Uninst\\u.dll") + " "}));
    // Kinds 7 and 8 enter a second list as well, there without the added character.
    ASSERT_EQ(lists.ComServers.Count(), 1);
    EXPECT_EQ(Text(lists.ComServers[0]), In("System32\\com.dll"));
    ASSERT_EQ(lists.TypeLibraries.Count(), 1);
    EXPECT_EQ(Text(lists.TypeLibraries[0]), In("System32\\lib.tlb"));

    ASSERT_EQ(lists.Shortcuts.Count(), 2);
    EXPECT_EQ(Text(lists.Shortcuts[0].Target), In("App\\bin\\a.exe"));
    EXPECT_EQ(Text(lists.Shortcuts[0].Name), "Tool");
    // Flag 0x1 put "Tool" on the desktop. "Runner" below had no flag at all: kind 5 alone makes
    // its start-up shortcut.
    EXPECT_EQ(lists.Shortcuts[0].OnDesktop, 1);
    EXPECT_EQ(lists.Shortcuts[0].InStartup, 0);
    EXPECT_EQ(Text(lists.Shortcuts[1].Target), In("App\\run.exe"));
    EXPECT_EQ(lists.Shortcuts[1].InStartup, 1);
    EXPECT_FALSE(lists.Shortcuts[1].ExpandTarget);

    // Each font adds its label and file name, both quoted and each followed by a blank, so the
    // text ends in a blank.
    EXPECT_EQ(Text(lists.FontList), "\"Velt Test Font\" \"f.ttf\" ");
    EXPECT_TRUE(lists.FontInstalled);

    // Product kinds and the directories made for them, nothing else: the
    // permanent file, the shared, font and system files stay off the list.
    EXPECT_EQ(Uninstalls(), "~" + In("App\\bin") + "\r\n" + In("App\\bin\\a.exe") + "\r\n" +
                                "~" + In("App\\docs") + "\r\n" + In("App\\docs\\b.txt") + "\r\n" +
                                In("App\\renamed.txt") + "\r\n" + In("App\\run.exe") + "\r\n" +
                                In("App\\v.dll") + "\r\n");
}

TEST_F(FilePlacementTest, QuietStatusAndNoItemLogLeaveTheLogAlone) {
    Context().Flags2 = kFlag2QuietFileStatus;
    Place(Record(0, "a.txt", "a"));
    EXPECT_EQ(GetFile(In("App\\a.txt")), "a");
    // With this flag and no item log, placing a new file adds no line, although the file itself is
    // written as usual.
    EXPECT_EQ(Log(), "");
}

TEST_F(FilePlacementTest, RemoveWholeDirectoryRecordsOnlyTheExceptions) {
    Context().Flags = kFlagRemoveWholeDirectory;
    PutFile(In("App\\old.dll"), "existing");
    // Later than the record's 2020 time, so the kind 9 record below loses the date comparison and
    // the existing file stays.
    SetWriteTime(In("App\\old.dll"), At(2030, 1, 1, 0, 0, 0));
    PutFile(In("App\\conf.ini"), "the user's settings");

    // The older installation placed old.dll; conf.ini is the user's own.
    ListedBefore({In("App\\old.dll")});
    Place(Record(0, "sub\\a.txt", "a"));
    Place(Record(9, "old.dll", "new"));                         // not newer: still recorded
    Place(Record(0, "conf.ini", "defaults", kPlaceIfMissing));  // the user's: not recorded
    EXPECT_EQ(GetFile(In("App\\sub\\a.txt")), "a");
    EXPECT_EQ(GetFile(In("App\\old.dll")), "existing");
    EXPECT_EQ(GetFile(In("App\\conf.ini")), "the user's settings");
    // Neither the new file nor its new directory "sub" gets a line, since removing the whole
    // directory covers both. The one entry is the file that was there before and that the earlier
    // list names.
    EXPECT_EQ(Uninstalls(), In("App\\old.dll") + "\r\n");
}

TEST_F(FilePlacementTest, DestinationWithoutAFullPathIsRefused) {
    // Without uninstall support there is no shared directory: the file
    // would land wherever the current directory is.
    Context().SharedDirectory.Clear();
    // The folders were copied from the context in SetUp, so both have to be cleared for the run to
    // have no shared directory.
    folders_.SharedDirectory.Clear();
    // The process number makes the name unique, so a file that already lies in the current
    // directory cannot be taken for a result.
    std::string name = "velt-nowhere-" + std::to_string(GetCurrentProcessId()) + ".dll";
    Place(Record(1, name.c_str(), "x"));
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    EXPECT_FALSE(PathExists(std::string(current) + "\\" + name));
    EXPECT_NE(Report().find(std::string(kWriteFailed) + " " + name + "\r\n"), std::string::npos)
        << Report();
    // A refused file must not enter the shared list either, since later steps take that list as
    // files in place.
    EXPECT_EQ(RunFileLists().SharedFiles.Count(), 0);

    // A destination that leans on a folder this run does not have.
    Place([&] {
        FileRecord r = Record(0, "a.dll", "x");
        r.Destination = "%SharedDir%\\lib\\";
        return r;
    }());
    // The destination is reported in its unexpanded form, which shows which folder was missing.
    EXPECT_NE(Report().find("%SharedDir%\\lib\\"), std::string::npos) << Report();
    EXPECT_FALSE(PathExists(In("App\\lib")));
}

// --- Existence conditions ----------------------------------------------------------------

TEST_F(FilePlacementTest, ExistenceConditions) {
    // One row of the condition table. Whether the file is written and whether it is recorded for
    // removal are separate results: an existing file left alone is recorded only if an earlier
    // installation had listed it and the record is not permanent.
    struct Case {
        uint32_t flags;
        bool present;   // a file is there before
        bool written;
        bool recorded;
        bool listed = false;  // the earlier installation's list names it
    } cases[] = {
        {kPlaceAlways, false, true, true},
        {kPlaceAlways, true, true, true},
        {kPlaceNever, false, false, false},
        {kPlaceNever, true, false, false},
        {kPlaceIfExists, false, false, false},
        {kPlaceIfExists, true, true, true},
        {kPlaceIfMissing, false, true, true},
        // Not written: the product's own only when it placed it before.
        {kPlaceIfMissing, true, false, false},
        {kPlaceIfMissing, true, false, true, true},
        {kPlaceIfMissing | kFileFlagPermanent, true, false, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case has a file name of its own, so what an earlier case wrote cannot count as an
        // existing file.
        std::string name = "e" + std::to_string(n++) + ".txt";
        std::string path = In("App\\" + name);
        // Loaded anew in each round, with an empty list where the case has none; otherwise an
        // entry from the previous case would remain.
        ListedBefore(c.listed ? std::vector<std::string>{path} : std::vector<std::string>{});
        if (c.present) PutFile(path, "old");
        RunUninstallList().Reset();
        Place(Record(0, name.c_str(), "new", c.flags));
        // GetFile gives "<missing>" for a file that does not exist, which keeps it apart from an
        // empty one.
        std::string expected = c.written ? "new" : (c.present ? "old" : "<missing>");
        EXPECT_EQ(GetFile(path), expected) << "flags " << c.flags << " present " << c.present;
        EXPECT_EQ(Uninstalls(), c.recorded ? path + "\r\n" : "")
            << "flags " << c.flags << " present " << c.present;
    }
    EXPECT_EQ(Report(), "");
}

TEST_F(FilePlacementTest, ALockedDestinationCountsAsExisting) {
    std::string path = In("App\\held.txt");
    PutFile(path, "old");
    FileHolder holder;
    ASSERT_TRUE(holder.Hold(path));
    // Listed as placed before, because an existing file that is not written is recorded only then.
    // The record checked below thus shows that the locked file was seen as present.
    ListedBefore({path});
    Place(Record(0, "held.txt", "new", kPlaceIfMissing));
    EXPECT_EQ(Uninstalls(), path + "\r\n");  // recorded as existing, not written
    EXPECT_EQ(Report(), "");
    // The holder is let go before the content is read, since its lock may keep this process out as
    // well.
    EXPECT_EQ(holder.Release(), 0);
    EXPECT_EQ(GetFile(path), "old");
}

// --- Version rule ------------------------------------------------------------------------

TEST_F(FilePlacementTest, FileVersionTextReadsTheVersionResource) {
    // Tables and translations vary independently, so the cases cover which table is chosen as well
    // as how its text is cleaned.
    struct Case {
        const char* what;
        std::vector<VersionTable> tables;
        std::vector<Translation> translations;
        const char* version;
    } cases[] = {
        {"no version resource", {}, {}, ""},
        {"commas and blanks", {{0x0409, 0x04E4, " 1, 5, 0, 0\t"}}, {{0x0409, 0x04E4}}, "1. 5. 0. 0"},
        {"no translation table: 0409 04E4", {{0x0409, 0x04E4, "2.1"}}, {}, "2.1"},
        {"the first translation wins",
         {{0x0409, 0x04E4, "9.0"}, {0x0407, 0x04B0, "3.0"}},
         {{0x0407, 0x04B0}, {0x0409, 0x04E4}},
         "3.0"},
        {"no table for 0409 04E4", {{0x0407, 0x04B0, "3.0"}}, {}, ""},
        {"translation without its table", {{0x0409, 0x04E4, "4.0"}}, {{0x0407, 0x04B0}}, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string path = In("v" + std::to_string(n++) + ".exe");
        MakeProgram(path, c.tables, c.translations);
        // For " 1, 5, 0, 0\t" the outer blank and tab go and each comma becomes a point, while the
        // inner blanks stay: "1. 5. 0. 0".
        EXPECT_EQ(Text(FileVersionText(path.c_str())), c.version) << c.what;
    }
    // A file that is no program image, and one that does not exist, give an empty text just like
    // an image without a version.
    PutFile(In("plain.dll"), "not a program");
    EXPECT_EQ(Text(FileVersionText(In("plain.dll").c_str())), "");
    EXPECT_EQ(Text(FileVersionText(In("missing.dll").c_str())), "");
}

TEST_F(FilePlacementTest, VersionRuleAgainstTheExistingFilesVersion) {
    std::string master = In("master.dll");
    MakeProgram(master, {{0x0409, 0x04E4, "1, 5, 0, 0"}}, {{0x0409, 0x04E4}});
    std::string original = GetFile(master);

    const char* kOutOfDate = " is out of date and will be replaced.\r\n";
    const char* kVersion = " was not installed because its version is not newer.\r\n";
    const char* kDate = " was not installed because its date is not newer.\r\n";
    struct Case {
        uint32_t kind;
        const char* label;
        DateTime existing;
        bool written;
        const char* log;
    } cases[] = {
        {6, "2.0", At(2019, 1, 1, 0, 0, 0), true, kOutOfDate},
        {6, "1.5.0.1", At(2019, 1, 1, 0, 0, 0), true, kOutOfDate},
        {6, "1.5.0.0", At(2019, 1, 1, 0, 0, 0), false, kVersion},
        {7, "1.5", At(2019, 1, 1, 0, 0, 0), false, kVersion},  // 1.5 is older than 1.5.0.0
        {8, "1.4.9", At(2019, 1, 1, 0, 0, 0), false, kVersion},
        // A newer version over a later file: the date decides, with its own line.
        {6, "2.0", At(2021, 1, 1, 0, 0, 0), false, kDate},
        // No label: the date rule alone.
        {6, "", At(2019, 1, 1, 0, 0, 0), true, kOutOfDate},
        {9, "1.0", At(2019, 1, 1, 0, 0, 0), false, kVersion},
        {9, "3.0", At(2019, 1, 1, 0, 0, 0), true, kOutOfDate},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "lib" + std::to_string(n++) + ".dll";
        std::string path = In((c.kind == 9 ? "App\\" : "System32\\") + name);
        ASSERT_TRUE(CopyFileA(master.c_str(), path.c_str(), FALSE));
        // Set after the copy, because CopyFileA gives the new file the time of its source.
        SetWriteTime(path, c.existing);
        ForgetLog();
        RunUninstallList().Reset();
        // Names the file as placed earlier, which is what lets a kind 9 file be recorded even when
        // it is not written.
        ListedBefore({path});
        FileRecord r = Record(c.kind, name.c_str(), "new library");
        r.Label = c.label;
        Place(r);
        EXPECT_EQ(GetFile(path), c.written ? "new library" : original) << name << " " << c.label;
        EXPECT_EQ(Log(), path + c.log) << name << " " << c.label;
        // Kind 9 placed before is the product's own: recorded whether
        // written or not.
        EXPECT_EQ(Uninstalls(), c.kind == 9 ? path + "\r\n" : "") << name;
    }
    EXPECT_EQ(Report(), "");
}

TEST_F(FilePlacementTest, WithoutVersionResourceTheDateDecides) {
    std::string path = In("System32\\plain.dll");
    MakeProgram(path, {}, {});
    std::string original = GetFile(path);
    SetWriteTime(path, At(2019, 1, 1, 0, 0, 0));
    FileRecord r = Record(6, "plain.dll", "new");
    r.Label = "0.1";  // would be older than any version
    Place(r);
    EXPECT_EQ(GetFile(path), "new");

    // The placement above gave the file the record's 2020 time, so it needs a later one for the
    // second half of the test.
    SetWriteTime(path, At(2030, 1, 1, 0, 0, 0));
    r.Label = "99.0";
    Place(r);
    EXPECT_EQ(GetFile(path), "new");  // unchanged: its date is later
    // Both placements carry the same content, so this line is what shows that the second one was
    // turned down.
    EXPECT_NE(Log().find(" was not installed because its date is not newer."), std::string::npos);
}

// --- Date rules --------------------------------------------------------------------------

TEST_F(FilePlacementTest, DateRules) {
    NoteFont("Velt Date Font");
    const char* kOutOfDate = " is out of date and will be replaced.\r\n";
    const char* kUpToDate = " is up to date.\r\n";
    const char* kDate = " was not installed because its date is not newer.\r\n";
    const DateTime stored = At(2020, 6, 15, 12, 0, 0);
    // The stored time is part of each row because a date without a time of day follows its own
    // rule: kind 1 then counts as newer even against 2030, while kind 6 beats the last seconds of
    // the same day but not midnight of the next.
    struct Case {
        uint32_t kind;
        DateTime stored;
        DateTime existing;
        bool written;
        const char* log;
    } cases[] = {
        {1, stored, At(2020, 6, 15, 11, 59, 58), true, kOutOfDate},
        {1, stored, stored, false, kUpToDate},
        {1, stored, At(2020, 6, 15, 12, 0, 2), false, kUpToDate},
        // Without a time of day the stored file always counts as newer.
        {1, At(2020, 6, 15), At(2030, 1, 1, 0, 0, 0), true, kOutOfDate},
        {4, stored, At(2019, 1, 1, 0, 0, 0), true, kOutOfDate},
        {4, stored, At(2021, 1, 1, 0, 0, 0), false, kUpToDate},
        {9, stored, stored, false, kDate},
        {9, stored, At(2021, 1, 1, 0, 0, 0), false, kDate},
        {9, stored, At(2020, 6, 15, 11, 59, 58), true, kOutOfDate},
        // Without a time of day: newer than the same day, older than the next.
        {6, At(2020, 6, 15), At(2020, 6, 15, 23, 59, 58), true, kOutOfDate},
        {6, At(2020, 6, 15), At(2020, 6, 16, 0, 0, 0), false, kDate},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "d" + std::to_string(n++) + (c.kind == 4 ? ".ttf" : ".dll");
        // Must agree with the destination rule for these kinds; a path in the wrong folder would
        // leave the existing file out of the comparison.
        std::string folder = c.kind == 1 ? "Shared\\" : c.kind == 4 ? "Fonts\\" : c.kind == 9 ? "App\\" : "System32\\";
        std::string path = In(folder + name);
        PutFile(path, "old");
        SetWriteTime(path, c.existing);
        ForgetLog();
        FileRecord r = Record(c.kind, name.c_str(), "new");
        r.LastWriteTime = c.stored;
        // Only the font gets a label, the one noted for removal. The other kinds go without, so no
        // version comparison takes part and the date alone decides.
        r.Label = c.kind == 4 ? "Velt Date Font" : "";
        Place(r);
        EXPECT_EQ(GetFile(path), c.written ? "new" : "old") << name;
        EXPECT_EQ(Log(), path + c.log) << name;
        // A date without a time of day gives no exact time to expect, so only the content is
        // checked for those rows.
        if (c.written && c.stored.HasTime()) {
            EXPECT_EQ(LocalWriteTime(path), TimeText(c.stored)) << name;
        }
    }
    EXPECT_EQ(Report(), "");
}

TEST_F(FilePlacementTest, MissingDestinationsAreWrittenWithoutALogLine) {
    // These kinds compare with an existing file before writing. With none there, the comparison is
    // skipped and so are its "out of date" and "not newer" lines, even for a record that has a
    // version label.
    for (uint32_t kind : {1u, 4u, 6u, 9u}) {
        ForgetLog();
        std::string name = "m" + std::to_string(kind) + ".bin";
        FileRecord r = Record(kind, name.c_str(), "fresh");
        // The font has no label here, so no font entry is expected that would have to be removed
        // later.
        r.Label = kind == 4 ? "" : "1.0";
        Place(r);
        EXPECT_EQ(Log(), "") << kind;
    }
    EXPECT_EQ(GetFile(In("Shared\\m1.bin")), "fresh");
    EXPECT_EQ(GetFile(In("Fonts\\m4.bin")), "fresh");
    EXPECT_EQ(GetFile(In("System32\\m6.bin")), "fresh");
    EXPECT_EQ(GetFile(In("App\\m9.bin")), "fresh");
}

// --- Failures ----------------------------------------------------------------------------

TEST_F(FilePlacementTest, ReadOnlyDestinationIsReportedAndKept) {
    std::string path = In("App\\ro.txt");
    PutFile(path, "the user's file");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // Asked after the attribute is set, because the answer depends on the user as well as on the
    // file. If writing is possible anyway, the failure this test needs cannot happen.
    if (!ReadOnlyIsEnforced(path)) GTEST_SKIP() << "read-only files are writable for this user";

    Context().Flags = kFlagLogEachItem;
    Place(Record(0, "ro.txt", "new"));
    EXPECT_EQ(GetFile(path), "the user's file");
    EXPECT_NE(Report().find(std::string(kWriteFailed) + " " + path + "\r\n"), std::string::npos)
        << Report();
    EXPECT_EQ(Log().find("ro.txt -> "), std::string::npos);  // no success line
    // Still recorded: the uninstall record comes before the write.
    EXPECT_EQ(Uninstalls(), path + "\r\n");

    // With Flags 0x80000 the retry clears the attribute and writes.
    ErrorReport().Clear();
    // Assigned rather than added, so the item log of the first half is off again and only the
    // retry rule is in force.
    Context().Flags = kFlagClearAttributesOnRetry;
    Place(Record(0, "ro.txt", "new"));
    EXPECT_EQ(GetFile(path), "new");
    EXPECT_EQ(Report(), "");
}

// A reinstallation writes over a read-only file that its record makes
// read-only (the product's own, from the first installation) and gives it
// the record's attributes again; a locked one waits for the next start
// with the current file in place.  (Under Wine as root a read-only file is
// writable anyway; the bit's handling is what is seen there.)
TEST_F(FilePlacementTest, OnReinstallationTheProductsReadOnlyFileIsReplaced) {
    struct Reinstalling {
        // Resets the flag on every way out of the test, including a failed ASSERT. TearDown does
        // not restore Reinstall, so it would otherwise stay set for later tests.
        Reinstalling() { Context().Reinstall = true; }
        ~Reinstalling() { Context().Reinstall = false; }
    } reinstalling;
    const uint32_t readOnly = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    std::string path = In("App\\own.txt");
    PutFile(path, "first");
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), readOnly));
    FileRecord record = Record(0, "own.txt", "second");
    // The record is read-only like the file it meets; that agreement is what marks the file as the
    // product's own.
    record.Attributes = readOnly;
    Place(record);
    EXPECT_EQ(Report(), "");
    EXPECT_EQ(GetFile(path), "second");
    // Compared as a whole, so an attribute that was lost or added would be noticed as well as the
    // read-only bit.
    EXPECT_EQ(GetFileAttributesA(path.c_str()), readOnly);

    // In use: scheduled, and the file stays as it is, bit and all.
    Context().Flags = kFlagReplaceOnReboot;
    FileHolder holder;
    // The bit is taken off while the holder opens the file and set again once it is held, so the
    // next placement meets a file that is both locked and read-only.
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(holder.Hold(path));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), readOnly));
    FileRecord third = Record(0, "own.txt", "third");
    third.Attributes = readOnly;
    Place(third);
    EXPECT_EQ(holder.Release(), 0);
    EXPECT_EQ(GetFile(path), "second") << "the current file stays until the restart";
    // Without its read-only bit, so that the move at the next start can take its place.
    EXPECT_EQ(GetFileAttributesA(path.c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
    const std::string log = Log();
    const std::string marker = "Temporary file is \"";
    // Each waiting copy is named in the log between quotes. Moving past the marker before the next
    // search both finds the start of the path and keeps the loop from meeting the same marker
    // again.
    for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at)) {
        at += marker.size();
        DeleteFileA(log.substr(at, log.find('"', at) - at).c_str());
    }
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(FilePlacementTest, ALockedSystemFileIsReplacedAtTheNextStart) {
    // Kinds 6 to 9 tell the writer that the destination existed, so a file
    // in use is scheduled for replacement instead of reported.
    std::string path = In("System32\\busy.dll");
    PutFile(path, "old");
    // Older than the record, so the date rule lets the file through and the placement gets as far
    // as the locked destination.
    SetWriteTime(path, At(2019, 1, 1, 0, 0, 0));
    FileHolder holder;
    ASSERT_TRUE(holder.Hold(path));
    Place(Record(6, "busy.dll", "new"));
    // The new file takes effect only at the next start, so the run has to ask for one.
    EXPECT_NE(Context().Flags & kFlagRestartNeeded, 0u);
    EXPECT_EQ(Report(), "");
    std::string log = Log();
    EXPECT_NE(log.find("has been successfully registered for replacement"), std::string::npos)
        << log;
    EXPECT_EQ(holder.Release(), 0);
    // The new copy waits in a temporary file; it goes with the test.
    const std::string marker = "Temporary file is \"";
    size_t at = log.find(marker);
    ASSERT_NE(at, std::string::npos) << log;
    // Now at the first character after the opening quote; the path runs from here to the next
    // quote.
    at += marker.size();
    std::string temporary = log.substr(at, log.find('"', at) - at);
    EXPECT_EQ(GetFile(temporary), "new");
    // The move that names this file is still pending. It goes when TearDown writes the saved
    // renames back.
    DeleteFileA(temporary.c_str());
    EXPECT_EQ(GetFile(path), "old");
}

TEST_F(FilePlacementTest, DirectoryThatCannotBeMadeSkipsTheFile) {
    // A plain file that has the directory's name makes creating "blocker\sub" fail for any user,
    // whatever the permissions.
    PutFile(In("App\\blocker"), "a file where a directory should be");
    std::string data1 = "inside";
    std::string data2 = "beside";
    StoredRecords stored;
    // The data goes in twice: the record only needs it to be complete, while Add stores the second
    // argument and takes the size from it.
    stored.Add(Record(0, "blocker\\sub\\a.txt", data1), data1);
    stored.Add(Record(0, "b.txt", data2), data2);
    PlaceFiles(stored.Cursor(), stored.Sizes, folders_);

    std::string directory = In("App\\blocker\\sub");
    std::string report = Report();
    std::string lead = std::string(kCreateFailed) + " " + directory + "\r\n";
    std::string tail = "\r\nNot installed: " + directory + "\\a.txt\r\n\r\n";
    // Both cuts below count on this length; a shorter report would make the second subtraction
    // wrap around.
    ASSERT_GE(report.size(), lead.size() + tail.size()) << report;
    EXPECT_EQ(report.substr(0, lead.size()), lead);
    EXPECT_EQ(report.substr(report.size() - tail.size()), tail);
    // Between them the system's text for the error.
    EXPECT_GT(report.size(), lead.size() + tail.size() + 2) << report;
    EXPECT_EQ(GetFile(In("App\\blocker")), "a file where a directory should be");
    // The phase goes on with the next file; the skipped one is not recorded.
    EXPECT_EQ(GetFile(In("App\\b.txt")), "beside");
    EXPECT_EQ(Uninstalls(), In("App\\b.txt") + "\r\n");
}

// --- The whole phase ---------------------------------------------------------------------

TEST_F(FilePlacementTest, PlaceFilesReadsEveryRecordAndStartsWithEmptyLists) {
    // Left-over entries show that the phase clears the lists at its start. PlaceFile does not do
    // this on its own: the test of all kinds collects its lists over many single calls.
    RunFileLists().SharedFiles.Append("left over");
    RunFileLists().FontInstalled = true;
    std::string data[3] = {"one", "", "three"};
    // The middle record has no data. The third is read correctly only if the reader steps past
    // zero bytes and still takes the checksum and the texts that follow.
    FileRecord records[3] = {Record(1, "x1.dll", data[0]), Record(0, "empty.txt", data[1], 0x2),
                             Record(7, "x3.dll", data[2])};
    records[1].Label = "Empty";
    // Stored because the record has shortcut flag 0x2; without such a flag the layout has no place
    // for an icon.
    records[1].ShortcutIcon = "e.ico";
    records[1].Arguments = "-v";
    records[1].WorkingDirectory = "C:\\work";
    StoredRecords stored;
    for (int i = 0; i < 3; ++i) stored.Add(records[i], data[i]);
    PlaceFiles(stored.Cursor(), stored.Sizes, folders_);

    EXPECT_EQ(GetFile(In("Shared\\x1.dll")), "one");
    EXPECT_EQ(GetFile(In("App\\empty.txt")), "");
    EXPECT_EQ(GetFile(In("System32\\x3.dll")), "three");
    const FileLists& lists = RunFileLists();
    ASSERT_EQ(lists.SharedFiles.Count(), 2);
    EXPECT_EQ(Text(lists.SharedFiles[0]), In("Shared\\x1.dll"));
    EXPECT_EQ(Text(lists.SharedFiles[1]), In("System32\\x3.dll") + "^");
    // The records hold no font, so the value set above must have been reset by the phase.
    EXPECT_FALSE(lists.FontInstalled);
    ASSERT_EQ(lists.Shortcuts.Count(), 1);
    EXPECT_EQ(Text(lists.Shortcuts[0].Icon), "e.ico");
    EXPECT_EQ(Text(lists.Shortcuts[0].Arguments), "-v");
    EXPECT_EQ(Text(lists.Shortcuts[0].WorkingDirectory), "C:\\work");
    EXPECT_EQ(lists.Shortcuts[0].InStartMenu, 1);
    EXPECT_EQ(Report(), "");
}

TEST_F(FilePlacementTest, UndefinedKindEndsTheRun) {
    std::string data = "d";
    StoredRecords stored;
    stored.Add(Record(0, "first.txt", data), data);
    stored.Add(Record(2, "second.txt", data), data);
    // EXPECT_EXIT runs its statement in a child process, so the exit does not end the test
    // program. The text is message 13 with 110 in place of "%d".
    EXPECT_EXIT(PlaceFiles(stored.Cursor(), stored.Sizes, folders_), ::testing::ExitedWithCode(1),
                "Corrupt installer, code 110");
    // The same end is reached for a record handed over directly, so the check does not depend on
    // reading the stored form.
    EXPECT_EXIT(PlaceFile(Record(3, "k.txt", data), folders_), ::testing::ExitedWithCode(1),
                "Corrupt installer, code 110");
}

// --- Uninstall list ----------------------------------------------------------------------

TEST_F(FilePlacementTest, UninstallListRecordRules) {
    // A list of its own, apart from the run's, so that only the calls below are in its text.
    UninstallList list;
    list.Record("C:\\", kUninstallFolder);          // a drive root: never
    list.Record("C:\\a", kUninstallFile);           // 4 characters: recorded
    list.Record("C:\\App\\x.exe", kUninstallFile);
    list.Record("C:\\App\\x.exe", kUninstallFile);  // files may repeat
    list.Record("C:\\App\\Data", kUninstallFolder);
    list.Record("c:\\app\\DATA", kUninstallFolder);  // the same folder in other case
    list.Record("Velt.Document", kUninstallRegistryKey);
    list.Record("VELT.document", kUninstallRegistryKey);
    list.Record("C:\\App\\Data", 7);                 // folders and keys share the set
    list.Record("Other.Key", 7);                     // any other nonzero kind is a key
    // Ten calls leave six lines. Missing are the drive root, the folder and the key repeated in
    // other letter case, and the key named like a folder already recorded. Files have no prefix,
    // folders have "~" and keys have "!".
    EXPECT_EQ(Text(list.Text()),
              "C:\\a\r\nC:\\App\\x.exe\r\nC:\\App\\x.exe\r\n~C:\\App\\Data\r\n"
              "!Velt.Document\r\n!Other.Key\r\n");
    list.Reset();
    EXPECT_EQ(Text(list.Text()), "");
    list.Record("C:\\App\\Data", kUninstallFolder);  // the set was emptied too
    EXPECT_EQ(Text(list.Text()), "~C:\\App\\Data\r\n");
}

// --- Deletions ---------------------------------------------------------------------------

FileDeletion Deletion(const char* specification, int8_t condition = 0, const char* value = "",
                      uint32_t flags = 0) {
    // The defaults give a deletion without condition and without deferral; condition 0 takes every
    // file that matches.
    FileDeletion d;
    d.Specification = specification;
    d.Condition = condition;
    d.ConditionValue = value;
    d.Flags = flags;
    return d;
}

// Adds two directories and a way to run one deletion at a time. "App\sub" is for recursive
// patterns, and "Other" lies outside the install directory, where relative specifications must not
// reach.
class DeletionTest : public FilePlacementTest {
  protected:
    void SetUp() override {
        // The base fixture goes first, because it creates "App", the parent of the directory made
        // next.
        FilePlacementTest::SetUp();
        ASSERT_TRUE(CreateDirectoryA(In("App\\sub").c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(In("Other").c_str(), nullptr));
    }
    void Run(const FileDeletion& deletion) {
        Vector<FileDeletion> deletions;
        deletions.Append(deletion);
        // Uses the real system binding, so a deferred deletion does change the session's pending
        // renames; TearDown restores them.
        ProcessDeletions(deletions, DeferredBinding());
    }
};

TEST_F(DeletionTest, SpecificationsAndSizeConditions) {
    struct Case {
        // The second field names what must disappear; each other file in the table below must
        // still be there afterwards.
        FileDeletion deletion;
        std::vector<std::string> deleted;  // of the files below
    } cases[] = {
        {Deletion("*.tmp"), {"App\\a.tmp", "App\\b.tmp"}},
        {Deletion("*.tmp /s"), {"App\\a.tmp", "App\\b.tmp", "App\\sub\\d.tmp"}},
        {Deletion("a.tmp;c.log"), {"App\\a.tmp", "App\\c.log"}},
        {Deletion("sub\\*.*"), {"App\\sub\\d.tmp"}},
        {Deletion("%InstallDir%\\c.log"), {"App\\c.log"}},
        {Deletion("*.tmp", 4, "1000"), {"App\\a.tmp"}},
        {Deletion("*.tmp", 5, "1000"), {"App\\a.tmp"}},
        {Deletion("*.tmp", 6, "999"), {"App\\b.tmp"}},
        {Deletion("*.tmp", 5, "1001"), {}},
        {Deletion("*.tmp", 7, "whatever"), {"App\\a.tmp", "App\\b.tmp"}},
        {Deletion("*.tmp", -3, ""), {"App\\a.tmp", "App\\b.tmp"}},
        // Nothing beyond what is named: blanks, a directory, a folder this
        // run does not have, names that match nothing.
        {Deletion(""), {}},
        {Deletion("  \r\n ; "), {}},
        {Deletion("sub"), {}},
        {Deletion("sub\\"), {}},
        {Deletion("%SharedDir%\\*.*"), {}},
        {Deletion("*.nothing"), {}},
        {Deletion("missing\\*.*"), {}},
    };
    // The order is also that of the expected log lines, so it has to follow the order in which
    // files are deleted. The last two lie outside "App" and are named by no case.
    const char* files[] = {"App\\a.tmp", "App\\b.tmp", "App\\c.log", "App\\sub\\d.tmp",
                           "Other\\x.tmp", "x.tmp"};
    for (const Case& c : cases) {
        // The sizes differ by one byte to test the limits: with 1000, condition 5 takes a.tmp and
        // leaves b.tmp, and with 1001 it takes neither. The files are written again for each case
        // because the one before may have deleted them.
        PutFile(In("App\\a.tmp"), std::string(1000, 'a'));
        PutFile(In("App\\b.tmp"), std::string(999, 'b'));
        PutFile(In("App\\c.log"), "c");
        PutFile(In("App\\sub\\d.tmp"), "d");
        PutFile(In("Other\\x.tmp"), "x");
        PutFile(In("x.tmp"), "x");
        // A shared directory path variable without value in this run.
        Context().SharedDirectory.Clear();
        ForgetLog();
        Run(c.deletion);
        std::string spec = Text(c.deletion.Specification);
        std::string expectedLog;
        for (const char* f : files) {
            bool gone = false;
            for (const std::string& d : c.deleted) gone = gone || d == f;
            EXPECT_EQ(PathExists(In(f)), !gone) << spec << ": " << f;
            // Builds the full log from the files that should go, so a line too many fails the test
            // as well as a missing one.
            if (gone) expectedLog += "Deleted file: " + In(f) + "\r\n";
        }
        // A folder without a value leaves its specification unexpanded, and the log says so. Were
        // it expanded to nothing, "\*.*" would remain and could match files elsewhere.
        if (spec.find("%SharedDir%") != std::string::npos) {
            EXPECT_NE(Log().find("Not deleted: '%SharedDir%\\*.*'"), std::string::npos) << Log();
        } else {
            EXPECT_EQ(Log(), expectedLog) << spec;
        }
    }
    EXPECT_EQ(Report(), "");
}

TEST_F(DeletionTest, DateConditions) {
    std::string laterSameDay = In("App\\later.txt");
    std::string dayBefore = In("App\\before.txt");
    std::string exact = In("App\\exact.txt");
    struct Case {
        int8_t condition;
        const char* value;
        // Which of the three files must be gone. With "6/15/2020" the time is ignored, so 18:30
        // and 12:00 both count as that day; with "6/15/2020 12:00:00" condition 1 takes only the
        // file of exactly that time.
        bool later, before, exactGone;
    } cases[] = {
        // A date without time of day compares dates only.
        {2, "6/15/2020", true, false, true},
        {3, "6/15/2020", true, true, true},
        {1, "6/15/2020", true, false, true},
        // With a time of day, date and time.
        {1, "6/15/2020 12:00:00", false, false, true},
        {2, "6/15/2020 12:00", true, false, true},
        {3, "6/15/2020 12:00", false, true, true},
        {3, "2020-06-15 11:59:59", false, true, false},
    };
    for (const Case& c : cases) {
        PutFile(laterSameDay, "l");
        PutFile(dayBefore, "b");
        PutFile(exact, "e");
        // Set after the writing, which would otherwise leave the current time. The day before ends
        // one second short of midnight, so a comparison that is off by a second would take the
        // wrong file.
        SetWriteTime(laterSameDay, At(2020, 6, 15, 18, 30, 0));
        SetWriteTime(dayBefore, At(2020, 6, 14, 23, 59, 59));
        SetWriteTime(exact, At(2020, 6, 15, 12, 0, 0));
        Run(Deletion("*.txt", c.condition, c.value));
        // The cast makes the message show a number; an int8_t would be printed as a character.
        EXPECT_EQ(!PathExists(laterSameDay), c.later) << int(c.condition) << " " << c.value;
        EXPECT_EQ(!PathExists(dayBefore), c.before) << int(c.condition) << " " << c.value;
        EXPECT_EQ(!PathExists(exact), c.exactGone) << int(c.condition) << " " << c.value;
    }
}

TEST_F(DeletionTest, InvalidConditionDateIsADamagedArchive) {
    PutFile(In("App\\a.txt"), "a");
    // February has no 30th, so the date has the right form but an impossible value; "soon" below
    // is no date at all. The file made above has to exist, or the value would not be read.
    EXPECT_EXIT(Run(Deletion("*.txt", 2, "2/30/2020")), ::testing::ExitedWithCode(1),
                "Corrupt installer, code 65");
    EXPECT_EXIT(Run(Deletion("*.txt", 1, "soon")), ::testing::ExitedWithCode(1),
                "Corrupt installer, code 65");
    // Only a file that matches needs the date.
    Run(Deletion("*.none", 1, "soon"));
    // A size condition never reads a date.
    Run(Deletion("*.txt", 4, "2/30/2020"));
    // The size condition did not match this one-byte file, and the two fatal runs ended before
    // deleting it.
    EXPECT_TRUE(PathExists(In("App\\a.txt")));
}

TEST_F(DeletionTest, ReadOnlyHiddenAndSystemFilesGo) {
    std::string path = In("App\\guarded.dat");
    PutFile(path, "g");
    // Windows refuses to delete a read-only file, so this succeeds only if the attribute is
    // cleared first.
    ASSERT_TRUE(SetFileAttributesA(
        path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    Run(Deletion("guarded.dat"));
    EXPECT_FALSE(PathExists(path));
    EXPECT_EQ(Log(), "Deleted file: " + path + "\r\n");
}

TEST_F(DeletionTest, LockedFileIsLoggedOrDeferred) {
    std::string path = In("App\\busy.dat");
    PutFile(path, "busy");
    FileHolder holder;
    ASSERT_TRUE(holder.Hold(path));
    // Set once the file is held, so the deletion has to deal with the attribute and the lock
    // together.
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));

    // Without flag 0x2 only the log hears of it, and the file keeps its attributes.
    Run(Deletion("busy.dat"));
    // The attribute has to be cleared for the attempt, so finding it here means that it was put
    // back after the failure.
    EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // Fetched through the system, so the comparison holds in any system language.
    std::string error = Text(SystemErrorText(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(Log(), "Failed to delete file '" + path + "': " + error + "\r\n");
    EXPECT_EQ(Context().Flags & kFlagRestartNeeded, 0u);
    EXPECT_FALSE(DeletionIsPending(path));

    // With it, the deletion waits for the next start, which is asked for.
    ForgetLog();
    // The same deletion with flag 0x2: the same sharing error now leads to a scheduled deletion
    // instead of a plain failure.
    Run(Deletion("busy.dat", 0, "", 0x2));
    EXPECT_EQ(Log(), "File '" + path + "' will be deleted after rebooting: " + error + "\r\n");
    EXPECT_NE(Context().Flags & kFlagRestartNeeded, 0u);
    EXPECT_TRUE(DeletionIsPending(path));
    EXPECT_EQ(Report(), "");

    EXPECT_EQ(holder.Release(), 0);
    // Scheduling leaves the content alone; the file would go only at a restart.
    EXPECT_EQ(GetFile(path), "busy");
    // Normal attributes let the scratch directory be cleared afterwards.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(DeletionTest, DeferredDeletionThatCannotBeScheduledIsReported) {
    std::string path = In("App\\busy.dat");
    PutFile(path, "busy");
    FileHolder holder;
    ASSERT_TRUE(holder.Hold(path));
    // Windows NT without MoveFileExA and without the rename file's program.
    DeferredSystem system;
    // Taking the function away leaves no means of scheduling, so the failure comes about without
    // touching the real pending renames. This is why the test calls ProcessDeletions itself and
    // not Run, which uses the real binding.
    system.MoveFileEx = nullptr;
    system.WindowsNt = true;
    Vector<FileDeletion> deletions;
    deletions.Append(Deletion("busy.dat", 0, "", 0x2));
    ProcessDeletions(deletions, system);
    std::string lead = "Failed to register '" + path + "' for deletion: ";
    // Only the beginning is compared, since the reason that follows comes from elsewhere.
    EXPECT_EQ(Report().substr(0, lead.size()), lead) << Report();
    // Nothing was scheduled, so a restart would achieve nothing and must not be asked for.
    EXPECT_EQ(Context().Flags & kFlagRestartNeeded, 0u);
    EXPECT_EQ(holder.Release(), 0);
    EXPECT_EQ(GetFile(path), "busy");
}

}  // namespace
