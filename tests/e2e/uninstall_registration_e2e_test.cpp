// What an installation with uninstall support leaves for its uninstaller:
// the uninstaller (the installer with its archive section cut out), the
// product's key in the system's uninstall list and "Uninstall.DAT"; none of
// them without uninstall support; a reinstallation that replaces them; and
// a stub whose bytes do not match the archive's checksum.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "e2e/debug_output.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stage.h"
#include "e2e/stub_run.h"
#include "writer/payload_writer.h"
#include "win/registry_support.h"

namespace {

using e2e::Exists;
using e2e::Quoted;
using e2e::ReadText;
using e2e::ScratchInstallation;
using velt_tests::RegistryValue;
using veltpack::BuiltInstaller;
using veltpack::PayloadFile;
using veltpack::Settings;

// Builds real installers, runs them unattended and compares what is left on disk and in the
// registry with expectations worked out here. A test takes its base settings from
// RegistrationSettings, alters them, builds and runs through a ScratchInstallation, then checks
// files and values. ExpectedUninstaller derives the uninstaller from the built installer's own
// bytes, while HasText, HasNumber and Lacks read the product's key under HKEY_LOCAL_MACHINE, so
// the run needs the right to write there. The texts in StringRows and StringsSection form a pair:
// the first goes into the installer, the second is what must come out in the data file, so they
// have to change together.
const char kUninstallerName[] = "Remove Me.exe";
// Looked for in Install.LOG only to prove its absence: a run can end well and still have logged
// trouble with the key.
const char kRegistryProblem[] = "Uninstall will not work properly";

// The strings the uninstaller keeps, in the order the data file lists them.
const int kSavedStrings[] = {10, 15, 20, 30, 34, 35, 39, 49, 53, 55,
                             56, 57, 58, 59, 67, 68, 69, 70, 71, 74};

// No terminating zero is added, so the vector's size is exactly the text's length; the patch and
// trailing-byte arithmetic below counts on that.
std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// --- The registry ------------------------------------------------------------------------------

// The value `name` of the product's key in the uninstall list.
RegistryValue ReadValue(const std::string& product, const char* name) {
    return velt_tests::ReadValue(HKEY_LOCAL_MACHINE, velt_tests::UninstallKey(product), name);
}

bool KeyExists(const std::string& product) {
    return velt_tests::KeyExists(HKEY_LOCAL_MACHINE, velt_tests::UninstallKey(product));
}

// ASSERT_TRUE needs a function returning void. When it fails it leaves this helper only, and the
// calling test goes on.
void SeedValue(const std::string& product, const char* name, const std::string& text) {
    ASSERT_TRUE(velt_tests::SetText(HKEY_LOCAL_MACHINE, velt_tests::UninstallKey(product), name, text));
}

// The registry type must match as well as the text, so a REG_EXPAND_SZ with the right text fails
// unless the caller asks for that type. Returning an AssertionResult lets EXPECT_TRUE print the
// value's name with the found and expected contents.
testing::AssertionResult HasText(const std::string& product, const char* name,
                                 const std::string& expected, DWORD type = REG_SZ) {
    RegistryValue value = ReadValue(product, name);
    if (!value.Found) return testing::AssertionFailure() << name << " is missing";
    if (value.Type != type || value.Text != expected) {
        return testing::AssertionFailure()
               << name << " is type " << value.Type << " " << robot::Quote(value.Text)
               << ", expected type " << type << " " << robot::Quote(expected);
    }
    return testing::AssertionSuccess();
}

// A number stored as text fails here, because the type must be REG_DWORD. The text is printed too,
// so that such a mix-up shows in the message.
testing::AssertionResult HasNumber(const std::string& product, const char* name,
                                   uint32_t expected) {
    RegistryValue value = ReadValue(product, name);
    if (!value.Found) return testing::AssertionFailure() << name << " is missing";
    if (value.Type != REG_DWORD || value.Number != expected) {
        return testing::AssertionFailure()
               << name << " is type " << value.Type << " number " << value.Number << " text "
               << robot::Quote(value.Text) << ", expected the DWORD " << expected;
    }
    return testing::AssertionSuccess();
}

// Passes only if the value is not there at all. One that exists with an empty text or a zero still
// fails, which is how the tests tell a removed value from a blanked one.
testing::AssertionResult Lacks(const std::string& product, const char* name) {
    RegistryValue value = ReadValue(product, name);
    if (value.Found) {
        return testing::AssertionFailure()
               << name << " is present: " << robot::Quote(value.Text) << " / " << value.Number;
    }
    return testing::AssertionSuccess();
}

// --- The expected uninstaller ------------------------------------------------------------------

uint32_t Load32(const std::vector<uint8_t>& b, size_t at) {
    // Little-endian, lowest byte first. The top byte is cast before its shift because it would
    // otherwise be a signed int, and a byte of 0x80 or more would reach the sign bit. Nothing
    // checks the range: at + 3 must lie inside the vector.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void Store32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    // The counterpart of Load32: 0x1234 is stored as 34 12 00 00.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The uninstaller the installer `built` must leave: its bytes in front of the
// archive section's data and behind it, one section fewer, the initialized
// data and image sizes less the section's raw size, the section table closed
// up over the archive's entry, then the patch when it fits.
std::vector<uint8_t> ExpectedUninstaller(const veltpack::InstallerImage& built,
                                         const veltpack::UninstallerPatch& patch) {
    const std::vector<uint8_t>& file = built.Bytes;
    // The four bytes at 0x3C of a Windows executable hold the offset of its PE signature; the
    // header offsets below count from there.
    const uint32_t peHeader = Load32(file, 0x3C);
    const uint32_t sections = file[peHeader + 6] | (file[peHeader + 7] << 8);
    const uint32_t optionalSize = file[peHeader + 20] | (file[peHeader + 21] << 8);
    // The section table follows the 4-byte signature, the 20-byte file header and the optional
    // header, whose size varies and is therefore read from the file. With peHeader 0x80 and
    // optionalSize 0xE0 the table starts at 0x178.
    const uint32_t table = peHeader + 24 + optionalSize;
    const uint32_t index = built.Section.SectionIndex;
    // A section header takes 40 bytes and the index counts from zero: index 3 in a table at 0x178
    // gives 0x1F0. Within the entry, the raw size is at 16 and the raw pointer at 20.
    const uint32_t entry = table + index * 40;
    const uint32_t rawSize = Load32(file, entry + 16);
    const uint32_t rawPointer = Load32(file, entry + 20);

    // Cuts out just the section's raw data. In a file of 10000 bytes with rawPointer 6000 and
    // rawSize 3000, the first 6000 bytes and the last 1000 remain, so whatever stood behind the
    // section moves forward by 3000.
    std::vector<uint8_t> image(file.begin(), file.begin() + rawPointer);
    image.insert(image.end(), file.begin() + rawPointer + rawSize, file.end());
    image[peHeader + 6] = static_cast<uint8_t>(sections - 1);
    image[peHeader + 7] = static_cast<uint8_t>((sections - 1) >> 8);
    // Offset 32 is SizeOfInitializedData and offset 80 SizeOfImage, both in the optional header.
    // Both fall by the raw size, not by a size rounded to the section alignment; the comparison is
    // byte for byte, so the same subtraction is needed here.
    Store32(image, peHeader + 32, Load32(image, peHeader + 32) - rawSize);
    Store32(image, peHeader + 80, Load32(image, peHeader + 80) - rawSize);
    // Each entry from the archive's on is overwritten by its successor, read from the untouched
    // `file`. With 5 sections and index 3, entry 3 receives the old entry 4, and slot 4 receives
    // the 40 bytes that follow the table.
    for (uint32_t k = index; k < sections; ++k) {
        std::memcpy(&image[table + k * 40], &file[table + (k + 1) * 40], 40);
        uint32_t pointer = Load32(image, table + k * 40 + 20);
        // The last slot is no longer a section header, so its bytes are left as copied. Of the
        // real entries, only those whose data lay behind the cut moved; a pointer of 0 or one in
        // front of the archive must stay.
        if (k + 1 < sections && pointer > rawPointer) {
            Store32(image, table + k * 40 + 20, pointer - rawSize);
        }
    }
    // Applied last, so the offset refers to the finished image and the patch may overwrite the
    // fields adjusted above. Offset 0 means no patch, and a patch that would pass the end is
    // dropped whole: in an image of 100 bytes, 8 bytes fit at offset 92 but not at 93.
    if (patch.Offset > 0 && patch.Offset + patch.Bytes.size() <= image.size()) {
        std::memcpy(&image[patch.Offset], patch.Bytes.data(), patch.Bytes.size());
    }
    return image;
}

// --- Installers --------------------------------------------------------------------------------

// Strings 0 to 74: the title and the saved strings with texts of their own,
// one of them naming the product, one over two lines.
std::vector<std::vector<std::string>> StringRows() {
    std::vector<std::vector<std::string>> rows(75, std::vector<std::string>{""});
    // Row 0 is not among the saved strings; it reaches the uninstaller as the DisplayTitle value,
    // with <product> replaced by the product's name.
    rows[0] = {"Setup of <product>"};
    for (int number : kSavedStrings) rows[number] = {"Text " + std::to_string(number)};
    rows[20] = {"Remove <product>?"};
    rows[30] = {"First line\r\nSecond line"};
    return rows;
}

// The "[Strings]" section the rows give for `product`.
std::string StringsSection(const std::string& product) {
    std::string text;
    // An entry is "~", the number and a line break, then the text and a line break, for example
    // "~10", "Text 10". Strings 20 and 30 repeat the special texts of StringRows, with the
    // placeholder already replaced.
    for (int number : kSavedStrings) {
        std::string value = "Text " + std::to_string(number);
        if (number == 20) value = "Remove " + product + "?";
        if (number == 30) value = "First line\r\nSecond line";
        text += "~" + std::to_string(number) + "\r\n" + value + "\r\n";
    }
    return text;
}

Settings RegistrationSettings(const ScratchInstallation& installation) {
    Settings s = e2e::TestSettings();
    installation.Describe(s);
    // Added with |= so that flags set by TestSettings or Describe survive.
    s.Flags |= kFlagUninstallSupport;
    s.UninstallerName = kUninstallerName;
    s.Strings = StringRows();
    return s;
}

PayloadFile TextFile(const std::string& name, size_t size) {
    PayloadFile f;
    f.Name = name;
    // The exact size matters, not the content: EstimatedSize is computed from it.
    f.Data.assign(size, 'v');
    return f;
}

// Options with `trailing` behind the archive.
veltpack::InstallerOptions Trailing(const std::vector<uint8_t>& trailing) {
    veltpack::InstallerOptions options;
    options.TrailingBytes = trailing;
    return options;
}

std::string FlagsText(uint32_t flags, uint32_t flags2) {
    // The two flag words form one signed 64-bit decimal with flags2 as the upper half: flags 5 and
    // flags2 1 give 4294967301. The widening cast has to come before the shift, since a 32-bit
    // value cannot be shifted by 32. If the top bit of flags2 is set, the text is negative.
    return std::to_string(static_cast<int64_t>((static_cast<uint64_t>(flags2) << 32) | flags));
}

// A packed 2x1 bitmap of 24 bits, one row padded to 8 bytes.
std::vector<uint8_t> SmallBitmap() {
    // The 40-byte bitmap header and one row: two pixels of 3 bytes make 6, padded to a multiple of
    // 4.
    std::vector<uint8_t> dib(40 + 8, 0);
    dib[0] = 40;
    dib[4] = 2;   // width
    dib[8] = 1;   // height
    dib[12] = 1;  // planes
    dib[14] = 24;
    // Fills the six pixel bytes with 0x58 to 0x5D; the two padding bytes stay zero.
    for (int i = 40; i < 46; ++i) dib[i] = static_cast<uint8_t>(0x30 + i);
    return dib;
}

// Today's local date as YYYYMMDD.
std::string TodayAsInstallDate() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[16];
    // Zero padding keeps the width at eight digits, so 3 March 2024 becomes 20240303.
    std::snprintf(text, sizeof text, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    return text;
}

// --- Tests -------------------------------------------------------------------------------------

TEST(UninstallRegistration, AutomaticInstallWritesUninstallerKeyAndData) {
    ScratchInstallation installation("ureg");
    const std::string product = installation.ProductName();
    // Values an earlier installation left that this one must remove.
    SeedValue(product, "Publisher", "Old Publisher");
    // The seeded values match settings below that call for no value: an empty publisher, two equal
    // colours, shortcut mode 0, a number 0 and an empty text. Lacks then proves that they were
    // deleted, not merely never written.
    SeedValue(product, "BottomColor", "old");
    SeedValue(product, "ShortcutMode", "old");
    SeedValue(product, "Extra Zero", "old");
    SeedValue(product, "Extra Empty", "old");

    Settings s = RegistrationSettings(installation);
    s.Flags2 = kFlag2CheckStub;  // the sound stub passes its check
    s.ProductVersion = "2.5";
    s.Publisher = "";
    s.ProductRegistry = "Velt\\Registry Test";
    s.ProductStartMenu = "Velt Programs";
    s.UninstallBatch1 = "echo one";
    s.TitleColor = 0x00112233;
    s.TopColor = 0x00445566;
    s.BottomColor = 0x00445566;  // one colour
    s.TitleShadow = 3;
    s.TitlePosition = 2;
    s.TitleFont = "Arial Bold";
    s.TaskbarText = "Velt taskbar";
    s.ShortcutMode = 0;
    // Six different numbers, so two swapped fields would show in the file's time.
    s.UninstallerTime = DateTime{2021, 6, 7, 8, 9, 10};
    // Right behind the four bytes at 0x3C that locate the PE header, so the patched uninstaller
    // can still be loaded and run.
    s.UninstallerPatch.Offset = 0x40;
    s.UninstallerPatch.Bytes = Bytes("VELT-PATCH");
    // The middle number selects the registry type the checks below expect: 2 for REG_EXPAND_SZ, 4
    // for REG_DWORD, 0 and 1 for REG_SZ. %InstallDir% is replaced by the installation's directory
    // before the value is stored, even for the expandable type.
    s.UninstallValues = {
        {"Extra Expand", 2, "%InstallDir%\\tools"},
        {"Extra Number", 4, "-5"},
        {"Extra Zero", 4, "0"},
        {"Extra Text", 0, "plain text"},
        {"Extra Empty", 1, ""},
        // The project's own values of the system's list win over the defaults.
        {"DisplayIcon", 1, "%InstallDir%\\readme.txt,0"},
        {"NoRepair", 4, "0"},
    };
    const std::vector<PayloadFile> files = {TextFile("readme.txt", 3000)};
    const std::vector<uint8_t> trailing = Bytes("bytes behind the archive");
    BuiltInstaller built = installation.Build(s, files, {}, Trailing(trailing));

    // The date is taken on both sides of the run because midnight may pass during it; either day
    // is accepted.
    const std::string dayBefore = TodayAsInstallDate();
    ASSERT_TRUE(installation.InstallsSilently());
    const std::string dayAfter = TodayAsInstallDate();
    EXPECT_EQ(ReadText(installation.File("Install.LOG")).find(kRegistryProblem), std::string::npos);

    // The uninstaller.
    const std::string uninstaller = installation.File(kUninstallerName);
    std::vector<uint8_t> expected = ExpectedUninstaller(built.Installer, s.UninstallerPatch);
    // Checks the expectation itself first: the patch really is in it and the trailing bytes really
    // are at its end. Otherwise an image lacking them on both sides would compare as equal.
    ASSERT_EQ(std::string(expected.begin() + 0x40, expected.begin() + 0x4A), "VELT-PATCH");
    ASSERT_EQ(std::string(expected.end() - trailing.size(), expected.end()),
              std::string(trailing.begin(), trailing.end()));
    EXPECT_TRUE(e2e::ReadBytes(uninstaller) == expected)
        << "the uninstaller differs from the expected image of " << expected.size() << " bytes";
    EXPECT_EQ(e2e::LocalWriteTime(uninstaller), e2e::TimeText(s.UninstallerTime));
    // It runs, and finds no archive in itself.
    EXPECT_TRUE(e2e::ExpectFatalBox(uninstaller, Quoted(uninstaller), e2e::kNoArchiveText,
                                    e2e::kExitDamaged));

    // The key, in the table's order of rules.
    const std::string quoted = "\"" + uninstaller + "\"";
    // The uninstaller's name contains a space, so its path must be quoted to stay one argument.
    // The quiet command differs only by /a.
    EXPECT_TRUE(HasText(product, "UninstallString", quoted + " /u:\"" + product + "\""));
    EXPECT_TRUE(HasText(product, "QuietUninstallString", quoted + " /a /u:\"" + product + "\""));
    EXPECT_TRUE(HasText(product, "DisplayName", product));
    EXPECT_TRUE(HasText(product, "InstallSource", installation.Installer().Path()));
    EXPECT_TRUE(HasText(product, "DisplayVersion", "2.5"));
    EXPECT_TRUE(Lacks(product, "Publisher"));
    EXPECT_TRUE(HasNumber(product, "VersionMajor", 2));
    EXPECT_TRUE(HasNumber(product, "VersionMinor", 5));
    EXPECT_TRUE(HasText(product, "ProductRegistry", "Velt\\Registry Test"));
    EXPECT_TRUE(HasText(product, "ProductStartMenu", "Velt Programs"));
    EXPECT_TRUE(Lacks(product, "ProductFonts"));
    EXPECT_TRUE(HasText(product, "ProductFlags", FlagsText(s.Flags, s.Flags2)));
    EXPECT_TRUE(HasText(product, "UninstallBatch1", "echo one"));
    EXPECT_TRUE(Lacks(product, "UninstallBatch2"));
    EXPECT_TRUE(Lacks(product, "UninstallSubdir"));
    EXPECT_TRUE(Lacks(product, "ShortcutMode"));
    EXPECT_TRUE(HasText(product, "DisplayTitle", "Setup of " + product));
    EXPECT_TRUE(HasNumber(product, "TitleColor", 0x00112233));
    EXPECT_TRUE(HasNumber(product, "TopColor", 0x00445566));
    EXPECT_TRUE(Lacks(product, "BottomColor"));
    EXPECT_TRUE(HasNumber(product, "MonoColor", 1));
    EXPECT_TRUE(HasNumber(product, "TitleShadow", 3));
    EXPECT_TRUE(HasNumber(product, "TitlePosition", 2));
    EXPECT_TRUE(HasText(product, "TitleFont", "Arial Bold"));
    EXPECT_TRUE(HasText(product, "TaskbarText", "Velt taskbar"));
    EXPECT_TRUE(Lacks(product, "BitmapSize"));
    EXPECT_TRUE(Lacks(product, "StretchMode"));
    EXPECT_TRUE(
        HasText(product, "Extra Expand", installation.Directory() + "\\tools", REG_EXPAND_SZ));
    // Stored as its two's complement, 4294967291.
    EXPECT_TRUE(HasNumber(product, "Extra Number", static_cast<uint32_t>(-5)));
    EXPECT_TRUE(Lacks(product, "Extra Zero"));
    EXPECT_TRUE(HasText(product, "Extra Text", "plain text"));
    EXPECT_TRUE(Lacks(product, "Extra Empty"));
    EXPECT_TRUE(HasText(product, "InstallLocation", installation.Directory()));
    // YYYYMMDD, the form the system's list of programs reads.
    RegistryValue date = ReadValue(product, "InstallDate");
    EXPECT_TRUE(date.Found && date.Type == REG_SZ &&
                (date.Text == dayBefore || date.Text == dayAfter))
        << robot::Quote(date.Text) << " on " << dayAfter;
    EXPECT_TRUE(HasText(product, "DisplayIcon", installation.File("readme.txt") + ",0"));
    // The 3000 bytes of the file and the uninstaller, in KiB rounded up.
    EXPECT_TRUE(HasNumber(product, "EstimatedSize",
                          static_cast<uint32_t>((3000 + expected.size() + 1023) / 1024)));
    // The project's list does not name NoModify, so this 1 is the installer's default, whereas
    // NoRepair is overridden by the list.
    EXPECT_TRUE(HasNumber(product, "NoModify", 1));
    EXPECT_TRUE(Lacks(product, "NoRepair"));  // the project's 0 removes it

    // The data file: the placed file, the saved strings, no associations.
    EXPECT_EQ(
        ReadText(installation.File("Uninstall.DAT")),
        installation.File("readme.txt") + "\r\n\r\n\r\n[Strings]\r\n" + StringsSection(product));
}

TEST(UninstallRegistration, WithoutUninstallSupportNothingIsWritten) {
    ScratchInstallation installation("unoreg");
    Settings s = RegistrationSettings(installation);
    // Only this bit is cleared. The uninstaller's name and the strings stay set, so the flag alone
    // must decide.
    s.Flags &= ~kFlagUninstallSupport;
    installation.Build(s, {TextFile("readme.txt", 10)});

    ASSERT_TRUE(installation.InstallsSilently());
    // Shows that the installation took place; without it the absences below would prove nothing.
    EXPECT_TRUE(Exists(installation.File("readme.txt")));
    EXPECT_FALSE(Exists(installation.File(kUninstallerName)));
    EXPECT_FALSE(Exists(installation.File("Uninstall.DAT")));
    EXPECT_FALSE(KeyExists(installation.ProductName()));
}

TEST(UninstallRegistration, ReinstallationReplacesRegistrationAndData) {
    ScratchInstallation installation("ureinst");
    const std::string product = installation.ProductName();

    Settings first = RegistrationSettings(installation);
    first.ProductVersion = "1";  // no point: no version numbers
    first.Publisher = "Velt First Publisher";
    first.SharedDirectory = installation.File("Shared");
    // The shortcut mode, the publisher and the separate bottom colour are set here so that the
    // second installation has something to remove.
    first.ShortcutMode = 1;
    first.TopColor = 1;
    first.BottomColor = 2;
    installation.Build(first, {TextFile("first.txt", 10)});
    ASSERT_TRUE(installation.InstallsSilently());
    EXPECT_TRUE(Lacks(product, "VersionMajor"));
    EXPECT_TRUE(Lacks(product, "VersionMinor"));
    EXPECT_TRUE(HasText(product, "Publisher", "Velt First Publisher"));
    EXPECT_TRUE(HasText(product, "SharedPath", installation.File("Shared")));
    EXPECT_TRUE(HasNumber(product, "ShortcutMode", 1));
    EXPECT_TRUE(HasNumber(product, "BottomColor", 2));
    EXPECT_TRUE(HasNumber(product, "MonoColor", 0));

    // The second installer keeps the background for the uninstaller and
    // carries a patch one byte too long for the image: it is left out.
    Settings second = RegistrationSettings(installation);
    second.ProductVersion = "2.10.4";
    second.Publisher = "";
    second.SharedDirectory = installation.File("Shared");
    second.Flags |= kFlagKeepBackground;
    second.BitmapSize = 40;
    second.StretchMode = 1;
    second.BackgroundBitmap = SmallBitmap();
    const std::vector<uint8_t> trailing = Bytes("tail");
    // A trial build without the patch, made only to learn where the archive section's data begins,
    // because the patch's offset depends on it. It must use the same settings, file and trailing
    // bytes as the real build.
    BuiltInstaller probe = veltpack::BuildPayloadInstaller(e2e::ReadBytes(e2e::StubPath()), second,
                                                           {TextFile("second.txt", 5000)},
                                                           veltpack::PayloadBuild(), Trailing(trailing));
    // The archive's data is the last before the trailing bytes, so cutting it out leaves what
    // precedes it plus those bytes. The ASSERT_EQ on the expected size confirms this for the real
    // build.
    const size_t imageLength = probe.Installer.Section.PointerToRawData + trailing.size();
    second.UninstallerPatch.Bytes = Bytes("TOO-LONG");
    // One byte past the last offset that fits: with an image of 1000 bytes and the 8 bytes of the
    // patch, the offset is 993 and the end 1001.
    second.UninstallerPatch.Offset =
        static_cast<int32_t>(imageLength - second.UninstallerPatch.Bytes.size() + 1);
    BuiltInstaller built =
        installation.Build(second, {TextFile("second.txt", 5000)}, {}, Trailing(trailing));

    ASSERT_TRUE(e2e::ExpectSilentEnd(installation.Installer().Path(), installation.AutomaticRun(),
                                     30000));
    const std::string log = ReadText(installation.File("Install.LOG"));
    EXPECT_EQ(log.find(kRegistryProblem), std::string::npos) << robot::Quote(log);

    // The empty patch yields the plain image, which is what must be on disk if the overlong patch
    // was skipped rather than cut short.
    std::vector<uint8_t> expected = ExpectedUninstaller(built.Installer, {});
    ASSERT_EQ(expected.size(), imageLength);
    EXPECT_TRUE(e2e::ReadBytes(installation.File(kUninstallerName)) == expected)
        << "the uninstaller is not the unpatched image";

    EXPECT_TRUE(HasText(product, "DisplayVersion", "2.10.4"));
    EXPECT_TRUE(HasNumber(product, "VersionMajor", 2));
    // The part between the points is read as a whole number, 10 and not 1; the third part appears
    // only in DisplayVersion.
    EXPECT_TRUE(HasNumber(product, "VersionMinor", 10));
    EXPECT_TRUE(Lacks(product, "Publisher"));
    // The second settings start afresh and do not set a shortcut mode, so the 1 from the first run
    // has to disappear.
    EXPECT_TRUE(Lacks(product, "ShortcutMode"));
    // One colour now: the first installation's bottom colour goes.
    EXPECT_TRUE(Lacks(product, "BottomColor"));
    EXPECT_TRUE(HasNumber(product, "MonoColor", 1));
    EXPECT_TRUE(HasNumber(product, "BitmapSize", 40));
    EXPECT_TRUE(HasNumber(product, "StretchMode", 1));
    EXPECT_TRUE(HasText(product, "ProductFlags", FlagsText(second.Flags, second.Flags2)));
    // What the second installation placed, the background copy among it,
    // and behind it the first one's file that is still there: the
    // uninstallation removes both, and the size counts both.
    const std::string background = installation.File("Installer Background.BMP");
    EXPECT_TRUE(Exists(background));
    EXPECT_EQ(ReadText(installation.File("Uninstall.DAT")),
              installation.File("second.txt") + "\r\n" + background + "\r\n" +
                  installation.File("first.txt") + "\r\n\r\n\r\n[Strings]\r\n" +
                  StringsSection(product));
    // The background's size is read from disk because the installer writes that file itself.
    // Uninstall.DAT and Install.LOG are not counted. Rounding up means 1024 bytes give 1 and 1025
    // give 2.
    const size_t bytes = 5000 + 10 + e2e::ReadBytes(background).size() + expected.size();
    EXPECT_TRUE(HasNumber(product, "EstimatedSize", static_cast<uint32_t>((bytes + 1023) / 1024)));
}

TEST(UninstallRegistration, DataFileThatCannotBeWrittenIsReported) {
    ScratchInstallation installation("udat");
    Settings s = RegistrationSettings(installation);
    // String 31 is the message for this failure; the log is expected to show it followed by the
    // file's path.
    s.Strings[31] = {"Could not write"};
    installation.Build(s, {TextFile("readme.txt", 10)});
    const std::string data = installation.File("Uninstall.DAT");
    // The directory and the data file must exist before the run so that the file can be held open
    // while the installer tries to write it.
    ASSERT_TRUE(CreateDirectoryA(installation.Directory().c_str(), nullptr));
    ASSERT_TRUE(e2e::WriteBytes(data, Bytes("held")));
    e2e::HeldOpen held(data);
    ASSERT_TRUE(held.Held());

    // An uninstaller without its data file could remove nothing: the run
    // did not complete and is undone, the registration with it.
    const bool ended = e2e::ExpectSilentEnd(installation.Installer().Path(),
                                            installation.AutomaticRun(), 30000, e2e::kExitFatal);
    // The outcome is stored in `ended` and asserted only after the release, so a failed run does
    // not leave the test early with the file still held, and ReadText can open it afterwards.
    held.Release();
    ASSERT_TRUE(ended);
    // The earlier content must survive both the failed write and the undoing.
    EXPECT_EQ(ReadText(data), "held");
    const std::string log = ReadText(installation.File("Install.LOG"));
    // The line breaks on both sides require the message to be a line of its own.
    EXPECT_NE(log.find("\r\nCould not write " + data + "\r\n"), std::string::npos)
        << robot::Quote(log);
    EXPECT_NE(log.find(e2e::kUndoneText), std::string::npos) << robot::Quote(log);
    EXPECT_FALSE(KeyExists(installation.ProductName()));
    EXPECT_FALSE(Exists(installation.File("readme.txt")));
}

TEST(UninstallRegistration, StubChecksumMismatchIsCorruption) {
    ScratchInstallation installation("ustub");
    Settings s = RegistrationSettings(installation);
    s.Flags2 = kFlag2CheckStub;
    // Built once intact to obtain the true checksum. The second build differs only in the
    // override, where ^ 1 flips the lowest bit and so is certain to give a different value.
    veltpack::InstallerImage sound = e2e::BuildInstaller(installation.Installer(), s);
    veltpack::InstallerOptions options;
    options.Overrides.StubChecksum = sound.Header.StubChecksum ^ 1;
    e2e::BuildInstaller(installation.Installer(), s, options);

    EXPECT_TRUE(e2e::ExpectFatalWithoutBox(installation.Installer().Path(),
                                           installation.AutomaticRun(), e2e::CorruptText(40),
                                           e2e::kExitDamaged));
    // The run must leave neither directory nor key behind, so damage to the stub costs the user
    // nothing that was there before.
    EXPECT_FALSE(Exists(installation.Directory()));
    EXPECT_FALSE(KeyExists(installation.ProductName()));
}

}  // namespace
