// The settings block: the stub's reader against the builder's writer, the
// checks with their codes and boundaries, the defaults and derivations, and
// the byte cursor's rules for a block that ends early.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/codec.h"
#include "archive/corrupt.h"
#include "archive/settings.h"
#include "archive/settings_layout.h"
#include "archive/settings_reader.h"
#include "writer/settings_writer.h"
#include "pe/pe_image.h"
#include "host/support/settings_read_back.h"

// Declared outside the unnamed namespace so that googletest can find it by argument lookup and
// print a failed outcome by name. The enumerator's value indexes the array directly, so the four
// names must stay in enumerator order, and a new enumerator needs its name added here or the index
// runs past the end.
std::ostream& operator<<(std::ostream& out, SettingsOutcome outcome) {
    const char* names[] = {"Ok", "Corrupt", "Requires64Bit", "SilentEnd"};
    return out << names[static_cast<int>(outcome)];
}

namespace {

using veltpack::Settings;

// 1048576 bytes, the installer size the reader is told unless a test passes another. The patch
// offset cases take it as their boundary: an offset of 1048576 is accepted and 1048577 is refused.
constexpr uint32_t kInstallerSize = 1 << 20;

// Built from pointer and length, not from the terminated text alone, so bytes behind an embedded
// zero take part in the comparison too. The bitmap, which starts with a zero byte, depends on
// this.
std::string Std(const String& s) { return std::string(s.CStr(), static_cast<size_t>(s.Length())); }
std::string Std(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The system as the reader sees it, with a record of what it was asked.
struct FakeEnvironment : SettingsEnvironment {
    // The fake starts as a 32-bit system. A test whose settings carry kFlag2SixtyFourBit must set
    // this first, or the read ends with Requires64Bit or SilentEnd.
    bool sixtyFourBit = false;
    bool redirectionOff = true;
    String programFiles = "C:\\Program Files";
    String commonFiles = "C:\\Program Files\\Common Files";
    String userPrograms = "C:\\Users\\u\\AppData\\Local\\Programs";
    String windows = "C:\\WINDOWS";

    // The members from here on record calls. Counters are kept instead of flags so that a test can
    // tell "never called" from "called once" and notice a repeated call.
    int windowShown = 0;
    std::string taskbarAtWindow;
    int bitmapCalls = 0;
    std::string bitmap;
    // A copy of the context's color taken during the callback. Looking at the context after the
    // read would only show that the color arrived at some point, not that it was there before the
    // picture.
    uint32_t bottomColorAtBitmap = 0;
    int redirectionCalls = 0;
    // Not owned. ReadInto points it at the context being filled; a test that calls ReadSettings
    // directly leaves it null, and the bitmap callback then skips the color.
    const InstallContext* context = nullptr;

    void ShowBackgroundWindow(const InstallContext& c) override {
        ++windowShown;
        // Copied at the time of the call, which proves that the taskbar text had already been read
        // when the window was asked for.
        taskbarAtWindow = Std(c.TaskbarText);
    }
    void BackgroundBitmapRead(const String& bytes) override {
        ++bitmapCalls;
        bitmap = Std(bytes);
        if (context) bottomColorAtBitmap = context->BottomColor;
    }
    bool IsSixtyFourBitSystem() override { return sixtyFourBit; }
    bool DisableRedirection(void*& saved) override {
        ++redirectionCalls;
        // The value is only a recognisable mark that a test can look for in SavedRedirection;
        // nothing here dereferences it. When redirection is refused, `saved` is left untouched, so
        // the caller's own initial value remains.
        if (redirectionOff) saved = reinterpret_cast<void*>(0x5A5A);
        return redirectionOff;
    }
    String ProgramFilesFolder() override { return programFiles; }
    String CommonFilesFolder() override { return commonFiles; }
    String UserProgramsFolder() override { return userPrograms; }
    String WindowsDirectory() override { return windows; }
    // Expands a single variable with a fixed value, which keeps the expected paths independent of
    // the machine that runs the tests.
    void ExpandPathVariables(String& text) override { text.ReplaceAll("%Temp%", "C:\\Temp", true); }
};

// Everything one read produces, kept together and created anew for each run so that no state
// carries over. After ReadInto the environment holds a pointer to the context beside it, so a copy
// of a used Loaded would still point at the first one's context.
struct Loaded {
    InstallContext context;
    StringTable strings;
    FakeEnvironment environment;
    SettingsResult result;
};

// Writes the block with the builder and reads it with the stub's reader.
void ReadInto(Loaded& run, const Settings& settings, uint32_t installerSize = kInstallerSize) {
    // `input` only points into this vector, so the block has to stay alive until ReadSettings
    // returns.
    veltpack::SettingsBlockBytes block = veltpack::WriteSettingsBlock(settings);
    SettingsBlock input;
    input.Bytes = block.Stored.data();
    input.Size = static_cast<uint32_t>(block.Stored.size());
    input.Key = block.Key;
    input.InstallerFileSize = installerSize;
    // Must be set before the read, because the bitmap callback looks at the context while
    // ReadSettings is still running. Values a test has already put into the context, such as
    // ProductName or AutomaticMode, stay there and play the part of the command line.
    run.environment.context = &run.context;
    run.result = ReadSettings(input, run.context, run.strings, run.environment);
}

// A valid block in which every field has a value no default would give.
Settings Unusual() {
    Settings s;
    s.Flags = kFlagUninstallSupport | kFlagMasterProduct | kFlagAddToPath | kFlagConfirmDirectory;
    // The top bit is set as well, so a flag word that lost its highest bit on the way would be
    // noticed.
    s.Flags2 = kFlag2SixtyFourBit | kFlag2GrantRights | 0x80000000u;
    // The byte 0xE9 is negative where char is signed, so it shows whether texts travel as plain
    // bytes. The space behind it also ends the hex escape.
    s.TaskbarText = "Taskbar \xE9 text";
    s.ProgressPosition = 0xFFFFFFF7u;
    s.MinimumPhaseTime = 9999;
    s.ShortcutMode = 0xFE;
    // The negative last value shows that the time's parts are signed 32-bit numbers stored as they
    // are, with no check that they form a real time.
    s.UninstallerTime = DateTime{2024, 2, 29, 23, 59, -7};
    s.Publisher = "Pub";
    s.ProductName = "Prod";
    s.SharedDirectory = "D:\\Shared";
    s.ProductStartMenu = "Menu\\Sub";
    s.DefaultDirectory = "E:\\Apps\\Prod";
    s.ProductVersion = "1.2.3b";
    s.ProductRegistry = "Software\\Pub\\Prod";
    s.BitmapSize = 100;
    s.StretchMode = 0x80000003u;
    // Twenty pages are the most the reader accepts; together with the phase time of 9999 and the
    // bitmap size of 100 this puts the valid block right at several limits.
    for (int i = 0; i < 20; ++i) s.LicenseTexts.push_back("License " + std::to_string(i));
    s.ReadmeTexts = {"", "Readme\nlone LF"};
    s.UninstallSubdirectory = "uninst";
    s.VolumeBaseName = " v ";
    s.UninstallerName = "Remove.exe";
    s.UninstallKeyName = "Key";
    s.TitleColor = 0x00ABCDEFu;
    s.TitleShadow = 255;
    s.TitlePosition = 6;
    s.TitleFont = "Font";
    s.TopColor = 0x112233;
    s.BottomColor = 0x332211;
    // Zeros at the start and the end make sure the picture is carried by its length. Treated as a
    // zero-terminated text it would come back empty.
    s.BackgroundBitmap = {0, 1, 0, 0xFF, 40, 0, 0, 0};
    s.MasterProductKey = "Master";
    s.DesktopFolder = "Folder";
    // 300 does not fit into one byte, so the length field is tested beyond its lowest byte: it is
    // stored as 2C 01 00 00. The single non-zero byte at index 7 shows that the contents keep
    // their position.
    s.DesktopFolderIcon.assign(300, 0);
    s.DesktopFolderIcon[7] = 0x7F;
    s.PreInstallBatch = "pre\r\nline";
    s.PostInstallBatch = "post\nline";
    s.ExitBatch = "exit";
    s.UninstallBatch1 = "u1";
    s.UninstallBatch2 = "u2";
    for (int i = 0; i < kDateRecordSize; ++i) s.DateRecord.Bytes[i] = static_cast<uint8_t>(i + 1);
    s.OsExclusionMask = 0xDEADBEEFu;
    s.PayloadFromFile = 1;
    s.AdminRequirement = 2;
    s.FirstVolumeNumber = 0xFFFFFFFFu;
    s.MinimumUpgradeVersion = "0.9";
    s.Password = "pw";
    // The offset has to be non-zero here, because a patch with offset 0 ends after its offset and
    // the five bytes would not be stored behind it.
    s.UninstallerPatch.Offset = 4096;
    s.UninstallerPatch.Bytes = {0, 0, 1, 2, 0};
    s.FileDeletions = {{"%Temp%\\*.tmp", -5, "", 2}, {"C:\\old.txt", 3, "1-1-2000", 0xFFFFFFFFu}};
    s.FileAssociations = {{0x80000001u, ".abc", "!Abc.File", "Abc file", "open", "&Open",
                           "\"%InstallDir%\\abc.exe\" \"%1\"", "Deutsch", "%InstallDir%\\abc.ico"}};
    s.Shortcuts = {{"%InstallDir%\\a.exe", "A", "a.ico", "-x", "%InstallDir%", 1, 0, 255, 1},
                   {"b.exe", "", "", "", "", 0, 1, 0, 0}};
    s.UninstallValues = {{"Comments", 4, "12"}, {"", 255, ""}};
    s.LanguageNames = {"Deutsch", "English"};
    // Each inner list is one string with its texts in the order of LanguageNames, so "e0" is
    // string 0 in English. The empty pair checks that a string without text still takes its place
    // in the table.
    s.Strings = {{"d0", "e0"}, {"", ""}, {"d2 <product>", "e2\nnext"}};
    // 64 bytes make two digests of 32 bytes. The cast wraps the products modulo 256, for example
    // 37 * 7 = 259 becomes 3.
    for (int i = 0; i < 64; ++i) s.VolumeDigests.push_back(static_cast<uint8_t>(i * 7));
    return s;
}

// Writes the unusual block, reads it back and compares field by field through
// ExpectFieldsReadBack. The values that the reader derives or reports elsewhere, such as the
// directories, the string table and the environment calls, are checked separately below.
TEST(Settings, RoundTripsEveryField) {
    // With the flags that add the conditional fields and without them.
    for (bool conditional : {true, false}) {
        SCOPED_TRACE(conditional ? "Flags 0x4 and 0x10000" : "no conditional fields");
        Settings w = Unusual();
        if (!conditional) {
            w.Flags = 0;
            w.Flags2 = 0;
            // The builder's own record behind the digests leaves them as they are.
            const std::string record = "NAME\0value\0";
            w.Trailer.assign(record.begin(), record.end());
        }
        Loaded run;
        // Needed for the first pass, whose Flags2 asks for a 64-bit system; otherwise the outcome
        // would be Requires64Bit and nothing after it could be compared.
        run.environment.sixtyFourBit = true;
        ReadInto(run, w);
        // ASSERT rather than EXPECT: after a refused block the string table may be empty, and the
        // lookups below would then have nothing to point to.
        ASSERT_EQ(run.result.Outcome, SettingsOutcome::Ok) << run.result.Code;
        velt_tests::ExpectFieldsReadBack(w, run.context);
        EXPECT_EQ(Std(run.context.DefaultDirectory), w.DefaultDirectory);
        // Already absolute: only emptied when there is no uninstall support.
        EXPECT_EQ(Std(run.context.SharedDirectory), conditional ? w.SharedDirectory : "");

        // The string table, stored string-major, line ends made CR LF.
        StringTable& t = run.strings;
        ASSERT_EQ(t.LanguageCount(), 2);
        ASSERT_EQ(t.StringCount(), 3);
        EXPECT_EQ(Std(t.LanguageName(0)), "Deutsch");
        // "English" is the second name, so its index 1 becomes the current language instead of the
        // fallback 0.
        EXPECT_EQ(t.CurrentLanguage(), 1);
        EXPECT_EQ(Std(*t.Stored(0, 0)), "d0");
        EXPECT_EQ(Std(*t.Stored(0, 1)), "e0");
        EXPECT_EQ(Std(*t.Stored(1, 1)), "");
        EXPECT_EQ(Std(*t.Stored(2, 0)), "d2 <product>");
        EXPECT_EQ(Std(*t.Stored(2, 1)), "e2\r\nnext");

        EXPECT_EQ(run.environment.windowShown, 1);
        EXPECT_EQ(run.environment.taskbarAtWindow, w.TaskbarText);
        EXPECT_EQ(run.environment.bitmapCalls, 1);
        EXPECT_EQ(run.environment.bitmap, Std(w.BackgroundBitmap));
        // The look values in front of the picture are in place when it arrives.
        EXPECT_EQ(run.environment.bottomColorAtBitmap, w.BottomColor);
        // Redirection is only touched for a 64-bit product. The second pass has cleared Flags2, so
        // there must be no call and no saved value.
        EXPECT_EQ(run.environment.redirectionCalls, conditional ? 1 : 0);
        EXPECT_EQ(run.context.SavedRedirection, conditional ? reinterpret_cast<void*>(0x5A5A) : nullptr);
    }
}

// Little-endian bytes appended by hand, independently of the shared layout.
struct Bytes {
    std::string b;
    // Each method returns the object itself, so a run of fields can be written as one chain. The
    // wider types are built from the narrower ones, low part first: U16(0x270F) appends 0F and
    // then 27.
    Bytes& U8(uint8_t v) { b.push_back(static_cast<char>(v)); return *this; }
    Bytes& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    // Appends the text and its closing zero, so Z("") adds a single zero byte. This is the stored
    // form of the block's texts.
    Bytes& Z(const std::string& text) { b += text; b.push_back('\0'); return *this; }
    Bytes& Raw(const std::vector<uint8_t>& v) { b.append(v.begin(), v.end()); return *this; }
};

// Spells out the expected bytes by hand and compares them with the writer's. A field moved or
// resized in both reader and writer would still pass the round trip, but it fails here, because
// blocks in the old order could no longer be read.
TEST(Settings, WriterLaysTheFieldsOutInStoredOrder) {
    Settings s = Unusual();
    Bytes e;
    e.U32(s.Flags).U32(s.Flags2).Z(s.TaskbarText).U32(s.ProgressPosition).U16(s.MinimumPhaseTime);
    e.U8(s.ShortcutMode);
    // The six parts of the time take four bytes each; -7 becomes 0xFFFFFFF9 through the cast.
    for (int32_t v : {2024, 2, 29, 23, 59, -7}) e.U32(static_cast<uint32_t>(v));
    e.Z("Pub").Z("Prod").Z("D:\\Shared").Z("Menu\\Sub").Z("E:\\Apps\\Prod").Z("1.2.3b");
    // BitmapSize and StretchMode come before the license count of 20. This is why a block with
    // both a bad bitmap size and too many license pages is refused for its bitmap size.
    e.Z("Software\\Pub\\Prod").U32(100).U32(0x80000003u).U32(20);
    for (int i = 0; i < 20; ++i) e.Z("License " + std::to_string(i));
    e.U32(2).Z("").Z("Readme\nlone LF").Z("uninst").Z(" v ").Z("Remove.exe").Z("Key");
    e.U32(0x00ABCDEFu).U8(255).U8(6).Z("Font").U32(0x112233).U32(0x332211);
    e.U32(8).Raw(s.BackgroundBitmap).Z("Master").Z("Folder").U32(300).Raw(s.DesktopFolderIcon);
    e.Z("pre\r\nline").Z("post\nline").Z("exit").Z("u1").Z("u2");
    for (int i = 1; i <= 20; ++i) e.U8(static_cast<uint8_t>(i));
    e.U32(0xDEADBEEFu).U8(1).U8(2).U32(0xFFFFFFFFu).Z("0.9").Z("pw");
    // Offset, length and bytes of the uninstaller patch. They are part of this block because
    // Unusual sets kFlagUninstallSupport.
    e.U32(4096).U32(5).Raw({0, 0, 1, 2, 0});
    // The day value takes one signed byte, so -5 is stored as 0xFB. Unlike the other lists this
    // one has no count in front.
    e.Z("%Temp%\\*.tmp").U8(0xFB).Z("").U32(2).Z("C:\\old.txt").U8(3).Z("1-1-2000").U32(0xFFFFFFFFu);
    // The end of the deletion list is a text in the place where the next path would start. A path
    // with exactly this text would therefore end the list early.
    e.Z("~~THE END~~");
    e.U32(1).U32(0x80000001u).Z(".abc").Z("!Abc.File").Z("Abc file").Z("open").Z("&Open");
    e.Z("\"%InstallDir%\\abc.exe\" \"%1\"").Z("Deutsch").Z("%InstallDir%\\abc.ico");
    e.U32(2).Z("%InstallDir%\\a.exe").Z("A").Z("a.ico").Z("-x").Z("%InstallDir%");
    e.U8(1).U8(0).U8(255).U8(1).Z("b.exe").Z("").Z("").Z("").Z("").U8(0).U8(1).U8(0).U8(0);
    e.U32(2).Z("Comments").U8(4).Z("12").Z("").U8(255).Z("");
    // The number of languages is one byte, the number of strings four. Both stand in front of the
    // language names, so the reader knows the size of the whole table before its first text.
    e.U8(2).U32(3).Z("Deutsch").Z("English");
    e.Z("d0").Z("e0").Z("").Z("").Z("d2 <product>").Z("e2\nnext");
    e.U32(0xD3E82B97u);
    e.U32(0x474944FFu).U32(64).Raw(s.VolumeDigests);  // FF "DIG", the volume digests
    EXPECT_EQ(Std(veltpack::SerializeSettings(s)), e.b);

    // The stored block is the packed bytes scrambled with their checksum.
    veltpack::SettingsBlockBytes block = veltpack::WriteSettingsBlock(s);
    // The key is the checksum of the plain bytes, taken before packing. One number thus serves
    // both to unscramble the block and to verify what came out of it.
    EXPECT_EQ(block.Key, BlockChecksum(e.b.data(), static_cast<int32_t>(e.b.size())));
    String stored(reinterpret_cast<const char*>(block.Stored.data()),
                  static_cast<int32_t>(block.Stored.size()));
    // Scrambling a second time with the same key restores the packed bytes, so no separate reverse
    // function is needed. It has to happen before Unpack, which works on the string in place.
    Scramble(stored, block.Key);
    ASSERT_TRUE(Unpack(stored));
    EXPECT_EQ(Std(stored), e.b);
}

// One row of the boundary table: `change` alters a default Settings, and `code` is 0 where the
// block is accepted.
struct CodeCase {
    const char* name;
    std::function<void(Settings&)> change;
    SettingsOutcome outcome;
    int code;
};

// Replaces only the count that is written; the list behind it keeps its real entries. This allows
// a count such as 0xFFFFFFFF without building that many, and also a count that disagrees with its
// list.
void SetCount(Settings& s, SettingsCount id, uint32_t value) { s.Damage.RawCounts[id] = value; }

// An addition record behind the end marker: `tag`, the length `declared`
// and `present` bytes.
std::vector<uint8_t> Addition(uint32_t tag, uint32_t declared, size_t present) {
    std::vector<uint8_t> bytes;
    for (uint32_t value : {tag, declared}) {
        // Tag and length are written low byte first, like the rest of the block.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    // Only the newly added bytes become 0x5A; the eight in front stay. Addition(tag, 64, 32)
    // therefore gives 40 bytes, of which 32 follow a header that declares 64.
    bytes.resize(bytes.size() + present, 0x5A);
    return bytes;
}

// Each row starts from default settings, which the reader accepts, and changes what it names. The
// limits are tested on both sides where possible, and counts with the top bit set check that a
// value that is negative as a signed number is refused too.
TEST(Settings, ChecksGiveTheirCodesAtTheBoundaries) {
    const SettingsOutcome ok = SettingsOutcome::Ok, bad = SettingsOutcome::Corrupt;
    const CodeCase cases[] = {
        {"phase time 9999", [](Settings& s) { s.MinimumPhaseTime = 9999; }, ok, 0},
        {"phase time 10000", [](Settings& s) { s.MinimumPhaseTime = 10000; }, bad, kCorruptPhaseTime},
        {"phase time 0xFFFF", [](Settings& s) { s.MinimumPhaseTime = 0xFFFF; }, bad, kCorruptPhaseTime},
        {"volume name empty", [](Settings& s) { s.VolumeBaseName = ""; }, bad, kCorruptVolumeName},
        {"volume name blank", [](Settings& s) { s.VolumeBaseName = " \t\r\n"; }, bad, kCorruptVolumeName},
        {"patch offset -1",
         [](Settings& s) {
             // Without this flag the reader ignores the patch offset, and -1 would pass, as the
             // row further down shows.
             s.Flags |= kFlagUninstallSupport;
             s.UninstallerPatch.Offset = -1;
         },
         bad, kCorruptPatchLength},
        {"patch offset at the file size",
         [](Settings& s) {
             s.Flags |= kFlagUninstallSupport;
             // An offset equal to the file size is still inside the allowed range; the next row
             // adds 1 and is refused.
             s.UninstallerPatch = {static_cast<int32_t>(kInstallerSize), {1, 2}};
         },
         ok, 0},
        {"patch offset beyond the file size",
         [](Settings& s) {
             s.Flags |= kFlagUninstallSupport;
             s.UninstallerPatch = {static_cast<int32_t>(kInstallerSize) + 1, {1, 2}};
         },
         bad, kCorruptPatchLength},
        {"patch offset ignored without Flags 0x4",
         [](Settings& s) { s.UninstallerPatch.Offset = -1; }, ok, 0},
        {"20 license pages", [](Settings& s) { s.LicenseTexts.assign(20, "x"); }, ok, 0},
        {"21 license pages", [](Settings& s) { s.LicenseTexts.assign(21, "x"); }, bad, kCorruptLicensePages},
        {"license count 0xFFFFFFFF",
         [](Settings& s) { SetCount(s, SettingsCount::LicenseTexts, 0xFFFFFFFFu); }, bad,
         kCorruptLicensePages},
        {"20 readme pages", [](Settings& s) { s.ReadmeTexts.assign(20, "x"); }, ok, 0},
        {"21 readme pages", [](Settings& s) { s.ReadmeTexts.assign(21, "x"); }, bad, kCorruptReadmePages},
        {"readme count 0xFFFFFFFF",
         [](Settings& s) { SetCount(s, SettingsCount::ReadmeTexts, 0xFFFFFFFFu); }, bad,
         kCorruptReadmePages},
        {"bitmap size 100", [](Settings& s) { s.BitmapSize = 100; }, ok, 0},
        {"bitmap size 101", [](Settings& s) { s.BitmapSize = 101; }, bad, kCorruptBitmapSize},
        {"1001 deletions",
         [](Settings& s) { s.FileDeletions.assign(1001, {"a.txt", 0, "", 0}); }, ok, 0},
        {"1002 deletions",
         [](Settings& s) { s.FileDeletions.assign(1002, {"a.txt", 0, "", 0}); }, bad, kCorruptDeletions},
        {"deletion list without its end",
         [](Settings& s) { s.Damage.DeletionListEnd.reset(); }, bad, kCorruptDeletions},
        {"deletion end in other letter case",
         [](Settings& s) { s.Damage.DeletionListEnd = "~~the end~~"; }, bad, kCorruptDeletions},
        {"10000 associations", [](Settings& s) { s.FileAssociations.resize(10000); }, ok, 0},
        {"association count 10001",
         [](Settings& s) { SetCount(s, SettingsCount::FileAssociations, 10001); }, bad,
         kCorruptAssociations},
        {"association count 0x80000000",
         [](Settings& s) { SetCount(s, SettingsCount::FileAssociations, 0x80000000u); }, bad,
         kCorruptAssociations},
        {"10000 shortcuts", [](Settings& s) { s.Shortcuts.resize(10000); }, ok, 0},
        {"shortcut count 10001",
         [](Settings& s) { SetCount(s, SettingsCount::Shortcuts, 10001); }, bad, kCorruptShortcuts},
        {"shortcut count 0xFFFFFFFF",
         [](Settings& s) { SetCount(s, SettingsCount::Shortcuts, 0xFFFFFFFFu); }, bad,
         kCorruptShortcuts},
        {"10000 uninstall values", [](Settings& s) { s.UninstallValues.resize(10000); }, ok, 0},
        {"uninstall value count 10001",
         [](Settings& s) { SetCount(s, SettingsCount::UninstallValues, 10001); }, bad,
         kCorruptUninstallValues},
        {"uninstall value count 0xFFFFFFFF",
         [](Settings& s) { SetCount(s, SettingsCount::UninstallValues, 0xFFFFFFFFu); }, bad,
         kCorruptUninstallValues},
        {"0 languages", [](Settings& s) { s.LanguageNames.clear(); }, bad, kCorruptLanguageCount},
        {"100 languages", [](Settings& s) { s.LanguageNames.assign(100, "L"); }, ok, 0},
        {"101 languages", [](Settings& s) { s.LanguageNames.assign(101, "L"); }, bad, kCorruptLanguageCount},
        {"0 strings", [](Settings& s) { s.Strings.clear(); }, bad, kCorruptStringCount},
        {"10000 strings", [](Settings& s) { s.Strings.assign(10000, {"t"}); }, ok, 0},
        {"string count 10001",
         [](Settings& s) { SetCount(s, SettingsCount::Strings, 10001); }, bad, kCorruptStringCount},
        {"end marker off by one",
         [](Settings& s) { s.Damage.EndMarker = kSettingsEndMarker + 1; }, bad, kCorruptEndMarker},
        {"bytes behind the end marker",
         [](Settings& s) { s.Damage.ExtraBytes = {1, 2, 3}; }, ok, 0},
        // Behind the marker: the digests' tag, length and bytes, or bytes
        // that are another reader's.
        {"two volume digests", [](Settings& s) { s.VolumeDigests.assign(64, 0xAB); }, ok, 0},
        {"bytes of another kind are left alone",
         [](Settings& s) { s.Damage.ExtraBytes = Addition(0x12345678u, 50, 5); }, ok, 0},
        {"the builder's record, named like the digests' tag",
         [](Settings& s) {
             const std::string record = "DIGEST\0x\0";
             s.Trailer.assign(record.begin(), record.end());
         },
         ok, 0},
        {"digests not whole", [](Settings& s) { s.VolumeDigests.assign(33, 1); }, bad,
         kCorruptSettingsAdditions},
        {"digests cut short",
         [](Settings& s) { s.Damage.ExtraBytes = Addition(kAdditionVolumeDigests, 64, 32); }, bad,
         kCorruptSettingsAdditions},
        {"digests, then the builder's record",
         [](Settings& s) {
             // One digest of 32 bytes, so the digests themselves are in order. The 33 bytes of an
             // earlier row fail because they are not a multiple of 32.
             s.VolumeDigests.assign(32, 1);
             // A record of a name and a value, each closed by a zero. It shares the letters D, I,
             // G with the digests' tag but begins with 'V' instead of FF, so the reader must not
             // take it for a second set of digests.
             s.Trailer = {'V', 'D', 'I', 'G', 0, 'x', 0};
         },
         ok, 0},
        {"one string fewer than the count",
         [](Settings& s) { SetCount(s, SettingsCount::Strings, 2); }, bad, kCorruptEndMarker},
        {"checksum differs from the key", [](Settings& s) { s.Damage.Key = 0x12345678u; }, bad,
         kCorruptSettingsChecksum},
        // The checksum comes before every check of the fields behind field 3.
        {"checksum before phase time",
         [](Settings& s) {
             // Two reasons to refuse the block at once; the expected code shows which check runs
             // first.
             s.Damage.Key = 0x12345678u;
             s.MinimumPhaseTime = 10000;
         },
         bad, kCorruptSettingsChecksum},
        {"checks in field order",
         [](Settings& s) {
             // Set in the opposite order to the stored one, to make clear that the position in the
             // block decides the code, not the order of assignment.
             s.BitmapSize = 101;
             s.LicenseTexts.assign(21, "x");
         },
         bad, kCorruptBitmapSize},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        c.change(s);
        Loaded run;
        ReadInto(run, s);
        EXPECT_EQ(run.result.Outcome, c.outcome);
        // The outcome alone would not do: a block can be refused as Corrupt by a different check
        // than the one the row is about.
        EXPECT_EQ(run.result.Code, c.code);
    }
}

// Takes a good block and spoils the stored bytes or the key, so that unpacking itself fails. This
// is a different failure from a checksum that does not match, which is only found once the block
// has been unpacked.
TEST(Settings, BlockThatDoesNotUnpackGivesCode47) {
    veltpack::SettingsBlockBytes block = veltpack::WriteSettingsBlock(Settings());
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t key;
    } cases[] = {
        {"scrambled with another key", block.Stored, block.Key ^ 1},
        {"last byte missing",
         std::vector<uint8_t>(block.Stored.begin(), block.Stored.end() - 1), block.Key},
        {"shorter than a block header", std::vector<uint8_t>(block.Stored.begin(), block.Stored.begin() + 7),
         block.Key},
        {"empty", {}, block.Key},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded run;
        // Filled by hand, since ReadInto would write a fresh, intact block. The empty row passes
        // size 0, and data() of an empty vector may be null.
        SettingsBlock input{c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), c.key, kInstallerSize};
        SettingsResult r = ReadSettings(input, run.context, run.strings, run.environment);
        EXPECT_EQ(r.Outcome, SettingsOutcome::Corrupt);
        EXPECT_EQ(r.Code, kCorruptSettingsUnpack);
        // The window depends on flags and a text inside the block, so with nothing unpacked it
        // must not appear.
        EXPECT_EQ(run.environment.windowShown, 0);
    }
}

// The first three fields, the two flag words and the taskbar text, are used before the checksum is
// compared. A block with a wrong checksum therefore still brings up the window, unless its own
// flags forbid it.
TEST(Settings, WindowIsShownBeforeTheChecksumFails) {
    for (bool noWindow : {false, true}) {
        Settings s;
        s.TaskbarText = "Setup of Prod";
        s.Flags = noWindow ? kFlagNoBackgroundWindow : 0;
        // The block still unpacks with this key, as the expected code shows; only the comparison
        // with the checksum of its bytes fails.
        s.Damage.Key = 0x01020304u;
        Loaded run;
        ReadInto(run, s);
        EXPECT_EQ(run.result.Code, kCorruptSettingsChecksum);
        EXPECT_EQ(run.environment.windowShown, noWindow ? 0 : 1);
        EXPECT_EQ(run.environment.taskbarAtWindow, noWindow ? "" : "Setup of Prod");
        // Nothing behind field 3 has been taken in.
        EXPECT_TRUE(run.context.VolumeBaseName.IsEmpty());
    }
}

TEST(Settings, AutomaticModeFromFlags) {
    for (uint32_t flags : {0u, kFlagAutomatic}) {
        Settings s;
        s.Flags = flags;
        Loaded run;
        ReadInto(run, s);
        ASSERT_TRUE(run.result.IsOk());
        // The loop uses no flag but kFlagAutomatic, so non-zero flags mean that automatic mode is
        // expected.
        EXPECT_EQ(run.context.AutomaticMode, flags != 0);
    }
    // /a stays on whatever the flags say.
    Loaded run;
    // Set before the read, as the command line would do it. The reader may switch the mode on but
    // must not switch it off for a block without the flag.
    run.context.AutomaticMode = true;
    ReadInto(run, Settings());
    EXPECT_TRUE(run.context.AutomaticMode);
}

// A name already in the context is kept, and the empty fields derived from the product name must
// use it, not the stored one. This fixes an order: the name is settled before the start menu, the
// directories and the two keys are filled in.
TEST(Settings, CommandLineProductNameWinsAndFeedsTheDefaults) {
    Settings s;
    // Both flags are needed for the results below: without uninstall support the shared directory
    // would be emptied.
    s.Flags = kFlagUninstallSupport | kFlagMasterProduct;
    s.ProductName = "Stored";
    Loaded run;
    run.context.ProductName = "Cmd";
    ReadInto(run, s);
    ASSERT_TRUE(run.result.IsOk());
    const InstallContext& c = run.context;
    EXPECT_EQ(Std(c.ProductName), "Cmd");
    EXPECT_EQ(Std(c.ProductStartMenu), "Cmd");
    EXPECT_EQ(Std(c.DefaultDirectory), "C:\\Program Files\\Cmd");
    EXPECT_EQ(Std(c.SharedDirectory), "C:\\Program Files\\Common Files\\Cmd");
    EXPECT_EQ(Std(c.UninstallKeyName), "Cmd");
    EXPECT_EQ(Std(c.MasterProductKey), "Cmd");

    // Without /n the stored name is used the same way.
    Loaded plain;
    ReadInto(plain, s);
    EXPECT_EQ(Std(plain.context.ProductName), "Stored");
    EXPECT_EQ(Std(plain.context.UninstallKeyName), "Stored");
}

TEST(Settings, DefaultsFromPublisherAndProductName) {
    struct {
        const char* publisher;
        const char* startMenu;
        const char* shared;
    } cases[] = {
        {"Acme", "Acme\\App", "C:\\Program Files\\Common Files\\Acme"},
        // The Start Menu default tests the length, the shared one blankness.
        {" ", " \\App", "C:\\Program Files\\Common Files\\App"},
        {"", "App", "C:\\Program Files\\Common Files\\App"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.publisher);
        Settings s;
        // Keeps the shared directory from being emptied, which would hide its default.
        s.Flags = kFlagUninstallSupport;
        s.Publisher = c.publisher;
        s.ProductName = "App";
        // Blank but not empty: a key name of spaces and tabs alone is replaced by the product name
        // as well.
        s.UninstallKeyName = " \t";
        Loaded run;
        ReadInto(run, s);
        ASSERT_TRUE(run.result.IsOk());
        EXPECT_EQ(Std(run.context.ProductStartMenu), c.startMenu);
        EXPECT_EQ(Std(run.context.SharedDirectory), c.shared);
        EXPECT_EQ(Std(run.context.UninstallKeyName), "App");
    }
}

// An absolute, a relative and an empty directory all end up empty. The empty one matters because
// the publisher would otherwise give it a default below Common Files.
TEST(Settings, SharedDirectoryIsEmptiedWithoutUninstallSupport) {
    for (const char* stored : {"D:\\Shared", "Shared", ""}) {
        Settings s;
        s.Publisher = "Acme";
        s.SharedDirectory = stored;
        Loaded run;
        ReadInto(run, s);
        ASSERT_TRUE(run.result.IsOk());
        EXPECT_TRUE(run.context.SharedDirectory.IsEmpty()) << stored;
    }
}

// Covers the path from the stored text to the final directory. A path with a root but no drive
// takes the drive of Program Files, so "\Apps" becomes "C:\Apps"; a drive without a root keeps its
// drive and takes the folder's path, so "D:Apps" becomes "D:\Program Files\Apps". The <MASTER>
// mark passes through unchanged.
TEST(Settings, DefaultDirectoryIsMadeAbsolute) {
    struct {
        const char* stored;
        const char* expected;
    } cases[] = {
        {"Tools\\App", "C:\\Program Files\\Tools\\App"},
        {"D:\\Apps", "D:\\Apps"},
        {"\\Apps", "C:\\Apps"},
        {"D:Apps", "D:\\Program Files\\Apps"},
        {"\\\\server\\share\\App", "\\\\server\\share\\App"},
        {"<MASTER>", "<MASTER>"},
        {"<master>", "<master>"},
        {"  Tools\t", "C:\\Program Files\\Tools"},
        {"<OS>\\Tools", "C:\\WINDOWS\\Tools"},
        {"<os>", "C:\\WINDOWS"},
        {"%Temp%\\App", "C:\\Temp\\App"},
        {"", "C:\\Program Files\\Prod"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Settings s;
        // Used by the last row only, where an empty directory falls back to the product name below
        // Program Files.
        s.ProductName = "Prod";
        s.DefaultDirectory = c.stored;
        Loaded run;
        ReadInto(run, s);
        ASSERT_TRUE(run.result.IsOk());
        EXPECT_EQ(Std(run.context.DefaultDirectory), c.expected);
    }
}

// Calls the function directly, with base folders a normal system would not report. If the base
// offers no drive or root to borrow, the directory stays as it was: "App" against "C:relative"
// remains "App". "1:App" counts as a relative name because a drive must be a letter, and "D:"
// alone takes over the base's path with a closing backslash.
TEST(Settings, MakeDirectoryAbsoluteRules) {
    struct {
        const char* directory;
        const char* folder;
        const char* expected;
    } cases[] = {
        {"App", "C:\\Program Files\\", "C:\\Program Files\\App"},
        {"App", "  C:\\Program Files", "C:\\Program Files\\App"},
        {"App", "\\\\srv\\apps", "\\\\srv\\apps\\App"},
        {"App", "\\apps", "\\apps\\App"},
        {"App", "C:relative", "App"},
        {"App", "", "App"},
        {"\\App", "\\\\srv\\apps", "\\App"},
        {"D:", "C:\\Program Files", "D:\\Program Files\\"},
        {"D:App", "C:\\", "D:\\App"},
        {"D:App", "\\apps", "D:\\apps\\App"},
        {"D:App", "\\\\srv\\apps", "D:App"},
        {" \r\n", "C:\\Program Files", ""},
        {"1:App", "C:\\x", "C:\\x\\1:App"},
    };
    for (const auto& c : cases) {
        String directory(c.directory);
        // The first argument is both input and result, so each row needs its own String.
        MakeDirectoryAbsolute(directory, String(c.folder));
        EXPECT_EQ(Std(directory), c.expected) << c.directory << " against " << c.folder;
    }
}

// Follows a 64-bit product through the system check, the redirection and the folders. On a 32-bit
// system the read ends early, silently in automatic mode; if redirection cannot be turned off, the
// installation goes on as a 32-bit one.
TEST(Settings, SixtyFourBitProduct) {
    struct {
        const char* name;
        bool systemIs64, redirectionOff, automatic;
        SettingsOutcome outcome;
        // Whether kFlag2SixtyFourBit is still set in the context afterwards. Refused redirection
        // clears it, and the folder names then follow the cleared flag.
        bool stillSixtyFour;
    } cases[] = {
        {"32-bit system", false, true, false, SettingsOutcome::Requires64Bit, true},
        {"32-bit system, automatic", false, true, true, SettingsOutcome::SilentEnd, true},
        {"64-bit system", true, true, false, SettingsOutcome::Ok, true},
        {"redirection refused", true, false, false, SettingsOutcome::Ok, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.Flags = kFlagUninstallSupport | (c.automatic ? kFlagAutomatic : 0);
        s.Flags2 = kFlag2SixtyFourBit;
        s.ProductName = "Big";
        s.SharedDirectory = "Shared";
        s.DefaultDirectory = "App";
        Loaded run;
        run.environment.sixtyFourBit = c.systemIs64;
        run.environment.redirectionOff = c.redirectionOff;
        // Both folders carry the suffix, so the rows can show whether it was removed.
        run.environment.programFiles = "C:\\Program Files (x86)";
        run.environment.commonFiles = "C:\\Program Files (x86)\\Common Files";
        ReadInto(run, s);
        EXPECT_EQ(run.result.Outcome, c.outcome);
        EXPECT_EQ((run.context.Flags2 & kFlag2SixtyFourBit) != 0, c.stillSixtyFour);
        if (c.outcome != SettingsOutcome::Ok) {
            // The early end comes before redirection is touched and before the directories are
            // worked out, so there is nothing to restore.
            EXPECT_EQ(run.environment.redirectionCalls, 0);
            EXPECT_TRUE(run.context.SharedDirectory.IsEmpty());
            continue;
        }
        // " (x86)" goes from the folders only while the product stays 64-bit.
        const char* programs = c.stillSixtyFour ? "C:\\Program Files" : "C:\\Program Files (x86)";
        EXPECT_EQ(Std(run.context.DefaultDirectory), std::string(programs) + "\\App");
        EXPECT_EQ(Std(run.context.SharedDirectory), std::string(programs) + "\\Common Files\\Shared");
    }
    EXPECT_EQ(Std(Requires64BitText("Big")), "Sorry, Big requires a 64-bit operating system.");

    // /a given on the command line counts as automatic too.
    Settings s;
    s.Flags2 = kFlag2SixtyFourBit;
    Loaded run;
    run.context.AutomaticMode = true;
    ReadInto(run, s);
    EXPECT_EQ(run.result.Outcome, SettingsOutcome::SilentEnd);
}

TEST(Settings, SixtyFourBitSuffixRules) {
    // The program files folder loses a trailing " (x86)" only; the common
    // files folder its first occurrence anywhere.
    Settings s;
    s.Flags = kFlagUninstallSupport;
    s.Flags2 = kFlag2SixtyFourBit;
    s.SharedDirectory = "S";
    s.DefaultDirectory = "D";
    Loaded run;
    run.environment.sixtyFourBit = true;
    // The suffix is in the middle here, so the program files folder keeps it.
    run.environment.programFiles = "C:\\Apps (x86)\\Programs";
    // Two occurrences, of which only the first goes: the result is "C:\Common\Files (x86)".
    run.environment.commonFiles = "C:\\Common (x86)\\Files (x86)";
    ReadInto(run, s);
    ASSERT_TRUE(run.result.IsOk());
    EXPECT_EQ(Std(run.context.DefaultDirectory), "C:\\Apps (x86)\\Programs\\D");
    EXPECT_EQ(Std(run.context.SharedDirectory), "C:\\Common\\Files (x86)\\S");
}

TEST(Settings, UserScopeFoldersAreTheUsersOwn) {
    // Relative folders go below the user's programs folder (the shared one
    // below its Common), never below Program Files, whatever the bitness;
    // absolute ones stay as given.
    struct {
        const char* name;
        uint32_t flags2;
        const char* defaultDirectory;
        const char* sharedDirectory;
        const char* installTo;
        const char* sharedTo;
    } cases[] = {
        {"relative", kFlag2UserScope, "App", "Shared", "C:\\Users\\u\\AppData\\Local\\Programs\\App",
         "C:\\Users\\u\\AppData\\Local\\Programs\\Common\\Shared"},
        {"default names", kFlag2UserScope, "", "", "C:\\Users\\u\\AppData\\Local\\Programs\\Big",
         "C:\\Users\\u\\AppData\\Local\\Programs\\Common\\Pub"},
        {"64-bit", kFlag2UserScope | kFlag2SixtyFourBit, "App", "S",
         "C:\\Users\\u\\AppData\\Local\\Programs\\App",
         "C:\\Users\\u\\AppData\\Local\\Programs\\Common\\S"},
        {"absolute", kFlag2UserScope, "D:\\Tools\\App", "D:\\Shared", "D:\\Tools\\App", "D:\\Shared"},
        {"machine", 0, "App", "Shared", "C:\\Program Files\\App",
         "C:\\Program Files\\Common Files\\Shared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        // Without uninstall support the shared directories of these rows would come back empty.
        s.Flags = kFlagUninstallSupport;
        s.Flags2 = c.flags2;
        s.ProductName = "Big";
        s.Publisher = "Pub";
        s.DefaultDirectory = c.defaultDirectory;
        s.SharedDirectory = c.sharedDirectory;
        Loaded run;
        // Set for all rows because the 64-bit one would otherwise be refused; the others show that
        // the system's bitness alone does not change their folders.
        run.environment.sixtyFourBit = true;
        ReadInto(run, s);
        ASSERT_TRUE(run.result.IsOk());
        EXPECT_EQ(Std(run.context.DefaultDirectory), c.installTo);
        EXPECT_EQ(Std(run.context.SharedDirectory), c.sharedTo);
    }
}

// The comparison is exact, including letter case and trailing spaces. With several matches the
// last one wins, so {"English", "German", "English"} gives 2, and with none the first language,
// index 0, is used.
TEST(Settings, CurrentLanguageIsTheLastExactEnglish) {
    struct {
        std::vector<std::string> names;
        int32_t current;
    } cases[] = {
        {{"French", "English"}, 1},
        {{"French", "english"}, 0},
        {{"Deutsch"}, 0},
        {{"English", "German", "English"}, 2},
        {{"English ", "ENGLISH"}, 0},
    };
    for (const auto& c : cases) {
        Settings s;
        s.LanguageNames = c.names;
        Loaded run;
        ReadInto(run, s);
        ASSERT_TRUE(run.result.IsOk());
        EXPECT_EQ(run.strings.CurrentLanguage(), c.current) << c.names.back();
    }
}

TEST(Settings, ConditionalFieldsAndNonPositiveLengths) {
    // A bitmap count of -1 is followed by nothing; a patch with offset 0
    // ends after its offset; a blob of length 0 is empty.
    Settings s;
    s.Flags = kFlagUninstallSupport;
    s.UninstallerPatch.Offset = 0;
    s.UninstallerPatch.Bytes = {};
    // Read as a signed number this is -1, so no bytes are taken for the picture. The callback is
    // still made once, with empty contents.
    SetCount(s, SettingsCount::BackgroundBitmap, 0xFFFFFFFFu);
    // Lies behind the bitmap in the block. Reading it back correctly shows that the negative count
    // did not move the cursor.
    s.ExitBatch = "after";
    // The deletion list follows the patch directly. If the reader expected a length after an
    // offset of 0, it would take it from this entry's bytes and lose its place.
    s.FileDeletions = {{"x", 1, "y", 2}};
    Loaded run;
    ReadInto(run, s);
    ASSERT_TRUE(run.result.IsOk()) << run.result.Code;
    EXPECT_TRUE(run.context.BackgroundBitmap.IsEmpty());
    EXPECT_EQ(run.environment.bitmapCalls, 1);
    EXPECT_EQ(Std(run.context.ExitBatch), "after");
    EXPECT_EQ(run.context.FileDeletions.Count(), 1);

    // A negative icon length fails on its own and the next field follows.
    Settings icon;
    // As a signed number -2. The batch text set on the next line is the field directly behind the
    // icon and shows where reading goes on.
    SetCount(icon, SettingsCount::DesktopFolderIcon, 0xFFFFFFFEu);
    icon.PreInstallBatch = "pre";
    Loaded iconRun;
    ReadInto(iconRun, icon);
    ASSERT_TRUE(iconRun.result.IsOk());
    EXPECT_TRUE(iconRun.context.DesktopFolderIcon.IsEmpty());
    EXPECT_EQ(Std(iconRun.context.PreInstallBatch), "pre");
}

TEST(Settings, ShortBlockReadsAsZeros) {
    // The block ends two bytes into ProgressPosition: the rest reads as
    // zeros and empty texts, and the first check that sees them fails.
    Settings s;
    s.Flags = 0x11223344u;
    s.Flags2 = 0;
    s.TaskbarText = "T";
    s.ProgressPosition = 0xAABBCCDDu;
    // Taken while nothing is missing yet, because the number of bytes to cut is worked out from
    // the full length.
    size_t full = veltpack::SerializeSettings(s).size();
    // Keeps 12 bytes: 8 for the two flag words, 2 for "T" and its zero, and 2 of the four bytes of
    // ProgressPosition.
    s.Damage.MissingBytes = full - (8 + 2 + 2);
    Loaded run;
    ReadInto(run, s);
    // A phase time of 0 passes its check, so the first one to fail is the volume name, which reads
    // as empty.
    EXPECT_EQ(run.result.Code, kCorruptVolumeName);
    EXPECT_EQ(run.context.Flags, 0x11223344u);
    EXPECT_EQ(Std(run.context.TaskbarText), "T");
    // The two bytes that remain are DD and CC, the low half of 0xAABBCCDD; the missing upper half
    // reads as zeros.
    EXPECT_EQ(run.context.ProgressPosition, 0xCCDDu);
    EXPECT_EQ(run.context.MinimumPhaseTime, 0);
    EXPECT_EQ(run.context.UninstallerTime.Hour, 0);
    EXPECT_TRUE(run.context.Publisher.IsEmpty());

    // Ending inside the strings, or in the end marker, leaves only the
    // end marker to fail; the strings read so far are in the table.
    for (size_t missing : {size_t(2), size_t(4 + 3)}) {
        Settings t;
        t.LanguageNames = {"English", "Deutsch"};
        t.Strings = {{"one", "eins"}, {"two", "zwei"}};
        // Two missing bytes cut into the four-byte end marker. Seven take the whole marker and
        // three bytes of the last text, so "zwei" ends as "zw" with no zero behind it.
        t.Damage.MissingBytes = missing;
        Loaded r;
        ReadInto(r, t);
        EXPECT_EQ(r.result.Code, kCorruptEndMarker) << missing;
        // "two" stands in front of the cut in both passes, so it must be complete in the table
        // even though the block is refused.
        EXPECT_EQ(Std(*r.strings.Stored(1, 0)), "two");
    }
}

TEST(SettingsReader, ShortReadsFillZerosAndMoveToTheEnd) {
    const char bytes[] = {'\x11', '\x22', '\x33'};
    SettingsReader r(bytes, 3);
    EXPECT_EQ(r.ReadU16(), 0x2211);
    // Filled with 9 so that the test can tell bytes written as zero from bytes left alone.
    uint8_t out[4] = {9, 9, 9, 9};
    // Four bytes are asked for and one is left: it is delivered, the other three are zeroed, and
    // the result is false. A caller that ignores the result still gets defined values.
    EXPECT_FALSE(r.ReadBytes(out, 4));
    EXPECT_EQ(out[0], 0x33);
    EXPECT_EQ(out[1] | out[2] | out[3], 0);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(r.ReadU32(), 0u);
    // Asking for nothing succeeds even at the end; false is kept for bytes that are missing.
    EXPECT_TRUE(r.ReadBytes(out, 0));
}

TEST(SettingsReader, Texts) {
    // The array has no closing zero, so the last text can only end at the given size of 6.
    const char bytes[] = {'a', 'b', '\0', '\0', 'c', 'd'};
    SettingsReader r(bytes, 6);
    String t;
    EXPECT_TRUE(r.ReadText(t));
    EXPECT_EQ(Std(t), "ab");
    String empty;
    EXPECT_TRUE(r.ReadText(empty));  // a zero byte alone is an empty text
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(r.Position(), 4);
    EXPECT_TRUE(r.ReadText(t));      // appended, up to the end without a zero byte
    EXPECT_EQ(Std(t), "abcd");
    EXPECT_TRUE(r.AtEnd());
    // At the end there is not even an empty text to read. False here, against true for a lone zero
    // byte, is how a caller tells the two apart, and the text keeps what it had.
    EXPECT_FALSE(r.ReadText(t));
    EXPECT_EQ(Std(t), "abcd");
}

TEST(SettingsReader, RunsAndBlobs) {
    const char bytes[] = {'x', 'y', 'z'};
    {
        SettingsReader r(bytes, 3);
        String s("keep");
        EXPECT_TRUE(r.AppendRun(s, 0));
        // A negative count is treated like 0: it succeeds, adds nothing and leaves the cursor in
        // place.
        EXPECT_TRUE(r.AppendRun(s, -5));
        EXPECT_EQ(r.Position(), 0);
        EXPECT_TRUE(r.AppendRun(s, 2));
        EXPECT_EQ(Std(s), "keepxy");
        EXPECT_FALSE(r.AppendRun(s, 2));  // one byte left: cut back, at the end
        EXPECT_EQ(Std(s), "keepxy");
        EXPECT_TRUE(r.AtEnd());
        SettingsReader huge(bytes, 3);
        // The count is 64 bits wide so that 0xFFFFFFFF stays 4294967295 and fails as too long.
        // Narrowed to 32 bits it would be -1 and pass as an empty run.
        EXPECT_FALSE(huge.AppendRun(s, int64_t(0xFFFFFFFFu)));
        EXPECT_EQ(Std(s), "keepxy");
    }
    struct {
        // Given with an explicit length, because the zeros inside the length field would otherwise
        // end the string.
        std::string block;
        bool ok;
        std::string value;
        int32_t position;
    } cases[] = {
        {std::string("\0\0\0\0", 4), true, "", 4},
        {std::string("\x02\0\0\0ab", 6), true, "ab", 6},
        {std::string("\xFF\xFF\xFF\xFFzz", 6), false, "old", 4},  // negative: left as it was
        {std::string("\x05\0\0\0ab", 6), false, "", 6},           // bytes missing: emptied
        // The length itself is short and reads as 1; its byte is missing.
        {std::string("\x01\0", 2), false, "", 2},
    };
    for (const auto& c : cases) {
        SettingsReader r(c.block.data(), static_cast<int32_t>(c.block.size()));
        // The old content tells the two failures apart: a negative length leaves "old" standing,
        // while missing bytes empty the blob.
        String blob("old");
        EXPECT_EQ(r.ReadBlob(blob), c.ok);
        EXPECT_EQ(Std(blob), c.value);
        EXPECT_EQ(r.Position(), c.position);
    }
}

// The builder's check has to refuse what the stub would refuse, so that the mistake shows when the
// archive is built and not when it is run. Unusual, which sits on several limits, must pass.
TEST(SettingsWriter, CheckSettingsNamesWhatTheStubRefuses) {
    EXPECT_NO_THROW(veltpack::CheckSettings(Unusual()));
    // Two rows protect the stored form itself: a deletion path equal to the list's end text would
    // cut the list short, and a zero inside a text would end it early and shift the fields behind
    // it. The patch offset of -1 is refused here even without the flag that makes the reader look
    // at it.
    const std::function<void(Settings&)> refused[] = {
        [](Settings& s) { s.MinimumPhaseTime = 10000; },
        [](Settings& s) { s.BitmapSize = 101; },
        [](Settings& s) { s.VolumeBaseName = " "; },
        [](Settings& s) { s.LicenseTexts.assign(21, ""); },
        [](Settings& s) { s.FileDeletions.push_back({"~~THE END~~", 0, "", 0}); },
        [](Settings& s) { s.ProductName = std::string("a\0b", 3); },
        [](Settings& s) { s.LanguageNames.clear(); },
        [](Settings& s) { s.Strings.clear(); },
        [](Settings& s) { s.UninstallerPatch.Offset = -1; },
    };
    for (const auto& change : refused) {
        // Fresh default settings for each row, so that the exception can only come from the one
        // change.
        Settings s;
        change(s);
        EXPECT_THROW(veltpack::CheckSettings(s), veltpack::ArchiveBuildError);
    }
}

}  // namespace
