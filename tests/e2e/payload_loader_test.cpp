// LoadPayload on Windows, against installers and volume files built from the
// real stub by the builder library. The stub does not load its payload yet,
// so a child process does what it will: this test program, started again
// with PayloadChild's disabled test selected, maps the installer as the
// loader does, reads its header and settings, runs LoadPayload and reads every
// record; it writes the payload it got to a result file and exits with 0.
// Its prompts and fatal boxes are real message boxes that the robot answers.
#include "install/payload_loader.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/archive_header.h"
#include "archive/payload.h"
#include "archive/pe_section.h"
#include "archive/settings.h"
#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stub_run.h"
#include "writer/payload_writer.h"
#include "platform/file_stream.h"
#include "run/context.h"
#include "run/exit_path.h"
#include "run/string_table.h"

namespace {

using e2e::kCancelQuestion;
using e2e::kPromptCaption;
using e2e::kQuestionCaption;
using e2e::CorruptText;
using e2e::Quoted;
using veltpack::BuiltInstaller;
using veltpack::PayloadBuild;
using veltpack::PayloadFile;
using veltpack::PayloadPlacement;

constexpr char kChildTest[] = "PayloadChild.DISABLED_LoadsThePayload";
constexpr char kInstallerVariable[] = "VELT_PAYLOAD_INSTALLER";
constexpr char kResultVariable[] = "VELT_PAYLOAD_RESULT";
// Exit codes of a child whose set-up failed (the stub's own paths end with 1).
constexpr DWORD kChildSetupFailed = 20;


std::string Variable(const char* name) {
    char value[MAX_PATH] = {};
    DWORD n = GetEnvironmentVariableA(name, value, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(value, n) : std::string();
}

// --- The child -----------------------------------------------------------------------------

// The system as the settings reader asks for it; no background window is shown.
class ChildEnvironment : public SettingsEnvironment {
  public:
    void ShowBackgroundWindow(const InstallContext&) override {}
    void BackgroundBitmapRead(const String&) override {}
    bool IsSixtyFourBitSystem() override { return false; }
    bool DisableRedirection(void*&) override { return false; }
    String ProgramFilesFolder() override { return "C:\\Program Files"; }
    String CommonFilesFolder() override { return "C:\\Program Files\\Common Files"; }
    String UserProgramsFolder() override { return "C:\\Users\\u\\AppData\\Local\\Programs"; }
    String WindowsDirectory() override { return "C:\\windows"; }
    void ExpandPathVariables(String&) override {}
};

[[noreturn]] void SetupFailed(const char* what) {
    std::fprintf(stderr, "payload child: %s\n", what);
    ExitProcess(kChildSetupFailed);
}

// Everything the driver will do around LoadPayload, then the file phase's
// reading of the records.
[[noreturn]] void RunChild(const std::string& installerPath, const std::string& resultPath) {
    FileStream installer;
    if (installer.Open(installerPath.c_str(), kOpenForReading) != FileOk) SetupFailed("open");
    SectionFacts facts;
    if (FindArchiveSection(installer, static_cast<uint32_t>(installer.Size()), facts).Outcome !=
        SectionSearch::Found) {
        SetupFailed("no archive section");
    }
    // The section as the system loader maps it.
    HMODULE image = LoadLibraryExA(installerPath.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!image) SetupFailed("LoadLibraryExA");
    const uint8_t* section = reinterpret_cast<const uint8_t*>(image) + facts.VirtualAddress;
    const uint32_t mapped = facts.VirtualSize ? facts.VirtualSize : facts.SizeOfRawData;

    ArchiveHeader header;
    if (ReadArchiveHeader(section, mapped, header).Outcome != HeaderCheck::Ok)
        SetupFailed("header");
    SettingsBlock block;
    block.Bytes = section + header.SettingsOffset;
    block.Size = header.SettingsSize;
    block.Key = header.SettingsKey;
    block.InstallerFileSize = static_cast<uint32_t>(installer.Size());
    ChildEnvironment environment;
    if (!ReadSettings(block, Context(), Strings(), environment).IsOk()) SetupFailed("settings");

    PayloadOrigin origin;
    origin.Section = section;
    origin.SectionBytes = mapped;
    origin.Installer = &installer;
    origin.SectionFileOffset = facts.PointerToRawData;
    origin.InstallerDirectory = installerPath.substr(0, installerPath.find_last_of('\\')).c_str();
    LoadedPayload payload;
    LoadPayload(header, origin, payload);

    PayloadCursor cursor = payload.Cursor();
    for (int32_t i = 0; i < header.FileCount; ++i) {
        FileRecord record;
        int code = ReadFileRecord(cursor, header.FileSizes, i, record);
        if (code) ArchiveCorrupt(code);
    }
    // The result: where the block lay, then its bytes.
    std::vector<uint8_t> result;
    const std::string where = payload.InPlace() ? "mapped\n" : "owned\n";
    result.insert(result.end(), where.begin(), where.end());
    result.insert(result.end(), payload.Bytes(), payload.Bytes() + payload.Length());
    if (payload.InPlace() && payload.Bytes() != section + header.PayloadOffset) {
        SetupFailed("in place, but not at the payload offset of the mapped section");
    }
    if (!e2e::WriteBytes(resultPath, result)) SetupFailed("result file");
    ExitProcess(0);
}

// Runs only when started as the child: the test program's own main then
// never gets to report, the child ends here.
TEST(PayloadChild, DISABLED_LoadsThePayload) {
    const std::string installer = Variable(kInstallerVariable);
    if (installer.empty()) GTEST_SKIP() << "runs only as the child of the payload tests";
    RunChild(installer, Variable(kResultVariable));
}

// --- The tests -------------------------------------------------------------------------------

// A scratch directory of the temporary directory, made at once and removed
// at the end.
class ScratchDirectory : public e2e::ScratchDirectory {
  public:
    explicit ScratchDirectory(const std::string& tag) : e2e::ScratchDirectory("payload-" + tag) {
        Create();
    }
};

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 29 + (i >> 9));
    return b;
}

std::vector<PayloadFile> Files() {
    std::vector<PayloadFile> files(5);
    files[0].Name = "readme.txt";
    files[0].Data = Pattern(3000, 1);
    files[0].LastWriteTime = DateTime{2023, 5, 6, 7, 8, 9};
    files[1].Name = "bin\\tool.exe";
    files[1].FileFlags = kShortcutFileFlags;
    files[1].Label = "Tool";
    files[1].ShortcutIcon = "tool.ico";
    files[2].Name = "data\\big.bin";
    files[2].Kind = 9;
    // Compressible, and large enough for several section pages and volumes.
    for (size_t i = 0; i < 150000; ++i) {
        files[2].Data.push_back(static_cast<uint8_t>("payload"[i % 7] + (i / 5000)));
    }
    files[3].Name = "empty";
    files[3].Kind = 1;
    // Bytes that do not pack, so that a packed payload still spans volumes.
    files[4].Name = "noise.bin";
    uint32_t state = 12345;
    for (int i = 0; i < 20000; ++i) {
        state = state * 1103515245u + 12345u;
        files[4].Data.push_back(static_cast<uint8_t>(state >> 24));
    }
    return files;
}

veltpack::Settings Settings() {
    veltpack::Settings s;
    s.Flags = kFlagNoBackgroundWindow;
    s.Strings.assign(70, {""});
    e2e::SetVolumeStrings(s.Strings);
    s.Strings[29] = {"Unpacking"};
    s.Strings[62] = {"Loaded"};
    return s;
}

PayloadBuild Build(PayloadPlacement placement, bool packed = false, bool lzma = false) {
    PayloadBuild b;
    b.Placement = placement;
    b.Encoding.Packed = packed;
    b.Encoding.Lzma = lzma;
    b.Volumes.BaseName = "Disk";
    b.Volumes.FirstVolumeNumber = 7;
    return b;
}

// An installer "setup.exe" in `dir` with its volumes; `share` payload bytes
// stay in the installer and the rest is split into `volumes` volume files.
BuiltInstaller Make(const ScratchDirectory& dir, PayloadBuild build, int volumes = 0,
                    const std::vector<PayloadFile>& files = Files()) {
    veltpack::InstallerOptions options;
    if (volumes > 0) e2e::SpreadOverVolumes(files, volumes, 3, build, options);
    return e2e::WriteInstaller(dir.File("setup.exe"), Settings(), files, build, options);
}

// The child's command line: this program with only the child's test selected.
std::string ChildCommandLine() {
    return Quoted(e2e::TestProgram()) + " --gtest_also_run_disabled_tests --gtest_filter=" + kChildTest;
}

// Names `dir`'s installer and result file to the children started meanwhile.
class ChildVariables {
  public:
    explicit ChildVariables(const ScratchDirectory& dir) {
        SetEnvironmentVariableA(kInstallerVariable, dir.File("setup.exe").c_str());
        SetEnvironmentVariableA(kResultVariable, dir.File("result.bin").c_str());
    }
    ~ChildVariables() {
        SetEnvironmentVariableA(kInstallerVariable, nullptr);
        SetEnvironmentVariableA(kResultVariable, nullptr);
    }
    ChildVariables(const ChildVariables&) = delete;
    ChildVariables& operator=(const ChildVariables&) = delete;
};

testing::AssertionResult StartChild(robot::Child& child, const ScratchDirectory& dir) {
    ChildVariables variables(dir);
    return child.Start(e2e::TestProgram(), ChildCommandLine());
}

// The child on `dir`'s installer ends in the corruption box with `code`.
testing::AssertionResult ExpectCorruptBox(const ScratchDirectory& dir, int code) {
    ChildVariables variables(dir);
    return e2e::ExpectFatalBox(e2e::TestProgram(), ChildCommandLine(), CorruptText(code),
                               e2e::kExitDamaged);
}

// The child ended with 0 and wrote the unpacked payload; `where` is "mapped" or "owned".
testing::AssertionResult ExpectLoaded(robot::Child& child, const ScratchDirectory& dir,
                                      const BuiltInstaller& built, const std::string& where) {
    DWORD exitCode = 0;
    testing::AssertionResult ended = child.WaitForExit(&exitCode);
    if (!ended) return ended;
    if (exitCode != 0) return testing::AssertionFailure() << "the child ended with " << exitCode;
    std::vector<uint8_t> expected(where.begin(), where.end());
    expected.push_back('\n');
    expected.insert(expected.end(), built.Payload.Unpacked.begin(), built.Payload.Unpacked.end());
    std::vector<uint8_t> result = e2e::ReadBytes(dir.File("result.bin"));
    if (result != expected) {
        return testing::AssertionFailure()
               << "the result holds " << result.size() << " bytes beginning "
               << robot::Quote(std::string(result.begin(),
                                           result.begin() + std::min<size_t>(8, result.size())))
               << ", expected " << expected.size() << " beginning " << robot::Quote(where);
    }
    return testing::AssertionSuccess();
}

// Puts the missing second volume in place while its prompt is open.
std::function<testing::AssertionResult()> Supply(const ScratchDirectory& dir,
                                                 const BuiltInstaller& built) {
    return [&dir, &built] {
        return testing::AssertionResult(e2e::WriteBytes(dir.File("Disk2.VLT"), built.Volumes[0].Bytes));
    };
}

std::string Prompt(bool repeated) {
    // The scratch directory lies on drive C.
    return e2e::VolumePrompt(repeated, 'C');
}

struct LoadCase {
    const char* Name;
    PayloadPlacement Placement;
    bool Packed;
    int Volumes;
    const char* Where;
    bool Lzma = false;
};

void PrintTo(const LoadCase& c, std::ostream* out) {
    *out << c.Name;
}

class PayloadLoads : public testing::TestWithParam<LoadCase> {};

// Without a prompt: the payload whole in the section (used in place), whole
// in the file, and split over three volumes that all lie beside the installer.
TEST_P(PayloadLoads, WithoutPrompt) {
    const LoadCase& c = GetParam();
    ScratchDirectory dir(c.Name);
    BuiltInstaller built = Make(dir, Build(c.Placement, c.Packed, c.Lzma), c.Volumes);
    ASSERT_EQ(built.Volumes.size(), static_cast<size_t>(c.Volumes));
    ASSERT_EQ(built.Payload.Lzma, c.Lzma);
    robot::Child child;
    ASSERT_TRUE(StartChild(child, dir));
    EXPECT_TRUE(ExpectLoaded(child, dir, built, c.Where));
}

INSTANTIATE_TEST_SUITE_P(
    Placements, PayloadLoads,
    testing::Values(LoadCase{"InSection", PayloadPlacement::InSection, false, 0, "mapped"},
                    LoadCase{"InFile", PayloadPlacement::InFile, false, 0, "owned"},
                    LoadCase{"InSectionPacked", PayloadPlacement::InSection, true, 0, "owned"},
                    LoadCase{"ThreeVolumes", PayloadPlacement::InSection, false, 3, "owned"},
                    LoadCase{"ThreeVolumesInFilePacked", PayloadPlacement::InFile, true, 3,
                             "owned"},
                    LoadCase{"InSectionLzma", PayloadPlacement::InSection, true, 0, "owned", true},
                    LoadCase{"ThreeVolumesLzma", PayloadPlacement::InSection, true, 3, "owned",
                             true}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.Name); });

// A missing second volume: the first prompt without the lead-in, the second
// with it; the volume is supplied before the second OK and loading completes.
TEST(PayloadPrompts, MissingVolumeIsAskedForUntilSupplied) {
    ScratchDirectory dir("missing");
    BuiltInstaller built = Make(dir, Build(PayloadPlacement::InSection), 2);
    DeleteFileA(dir.File("Disk2.VLT").c_str());
    robot::Child child;
    ASSERT_TRUE(StartChild(child, dir));
    ASSERT_TRUE(child.Walk({{kPromptCaption, Prompt(false), IDOK},
                            {kPromptCaption, Prompt(true), IDOK, Supply(dir, built)}}));
    EXPECT_TRUE(ExpectLoaded(child, dir, built, "owned"));
}

// A volume carrying another number draws the lead-in at once.
TEST(PayloadPrompts, WrongVolumeNumberIsAskedForWithTheLeadIn) {
    ScratchDirectory dir("wrong");
    BuiltInstaller built = Make(dir, Build(PayloadPlacement::InFile), 2);
    std::vector<uint8_t> wrong = built.Volumes[0].Bytes;
    wrong[0] ^= 1;
    ASSERT_TRUE(e2e::WriteBytes(dir.File("Disk2.VLT"), wrong));
    robot::Child child;
    ASSERT_TRUE(StartChild(child, dir));
    ASSERT_TRUE(child.Walk({{kPromptCaption, Prompt(true), IDOK, Supply(dir, built)}}));
    EXPECT_TRUE(ExpectLoaded(child, dir, built, "owned"));
}

// Cancel asks whether to cancel: No prompts again, Yes ends the run.
TEST(PayloadPrompts, CancelAsksThenNoRetriesAndYesEnds) {
    ScratchDirectory dir("cancel");
    Make(dir, Build(PayloadPlacement::InSection), 2);
    DeleteFileA(dir.File("Disk2.VLT").c_str());
    robot::Child child;
    ASSERT_TRUE(StartChild(child, dir));
    ASSERT_TRUE(child.Walk({{kPromptCaption, std::nullopt, IDCANCEL},
                            {kQuestionCaption, std::string(kCancelQuestion), IDNO},
                            {kPromptCaption, Prompt(true), IDCANCEL},
                            {kQuestionCaption, std::nullopt, IDYES}}));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitCancelled));
    EXPECT_TRUE(e2e::ReadBytes(dir.File("result.bin")).empty());
}

struct DamageCase {
    const char* Name;
    // Changes the installer or its volumes after they were written.
    std::function<void(const ScratchDirectory&, const BuiltInstaller&)> Damage;
    int Code;
    PayloadPlacement Placement = PayloadPlacement::InSection;
    bool Packed = false;
    bool Lzma = false;
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.Name;
}

class DamagedPayload : public testing::TestWithParam<DamageCase> {};

TEST_P(DamagedPayload, ShowsItsCode) {
    const DamageCase& c = GetParam();
    ScratchDirectory dir(c.Name);
    BuiltInstaller built = Make(dir, Build(c.Placement, c.Packed, c.Lzma), 2);
    c.Damage(dir, built);
    EXPECT_TRUE(ExpectCorruptBox(dir, c.Code));
}

// Rewrites the file `name` with one byte changed.
void FlipFileByte(const ScratchDirectory& dir, const std::string& name, size_t at) {
    std::vector<uint8_t> bytes = e2e::ReadBytes(dir.File(name));
    ASSERT_GT(bytes.size(), at);
    bytes[at] ^= 0x20;
    ASSERT_TRUE(e2e::WriteBytes(dir.File(name), bytes));
}

// Rebuilds the installer with the stored payload changed by `change` and
// its checksum made to match, so that only unpacking or a record can fail.
void RebuildWithPayload(const ScratchDirectory& dir, const BuiltInstaller& built,
                        const std::function<void(std::vector<uint8_t>&)>& change) {
    veltpack::ArchiveContents contents;
    contents.Settings = built.SettingsBlock.Stored;
    contents.SettingsKey = built.SettingsBlock.Key;
    contents.FileSizes = built.Payload.FileSizes;
    contents.Payload = built.Payload.Stored;
    contents.Version = built.Installer.Header.Version;
    change(contents.Payload);
    veltpack::BuildInstallerFile(e2e::StubPath(), contents, {}, dir.File("setup.exe"));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, DamagedPayload,
    testing::Values(DamageCase{"FlippedByteInVolume",
                               [](const ScratchDirectory& dir, const BuiltInstaller&) {
                                   FlipFileByte(dir, "Disk3.VLT", 1000);
                               },
                               56},  // the volume's digest, before any checksum
                    DamageCase{"FlippedByteInFile",
                               [](const ScratchDirectory& dir, const BuiltInstaller& built) {
                                   // A payload byte behind the section, read from the file.
                                   FlipFileByte(dir, "setup.exe", built.Installer.Bytes.size() - 1);
                               },
                               55, PayloadPlacement::InFile},
                    DamageCase{"PackedBlockCut",
                               [](const ScratchDirectory& dir, const BuiltInstaller& built) {
                                   RebuildWithPayload(dir, built, [](std::vector<uint8_t>& p) {
                                       p.resize(p.size() / 2);
                                   });
                               },
                               60, PayloadPlacement::InSection, true},
                    DamageCase{"LzmaStreamCut",
                               [](const ScratchDirectory& dir, const BuiltInstaller& built) {
                                   // One stream, its last byte gone and its packed
                                   // length (at 21) one less: the tables agree, the
                                   // stream ends before its end marker.
                                   RebuildWithPayload(dir, built, [](std::vector<uint8_t>& p) {
                                       ASSERT_EQ(p.at(13), 1);
                                       p.pop_back();
                                       p.at(21) -= 1;
                                   });
                               },
                               60, PayloadPlacement::InSection, true, true},
                    DamageCase{"RecordChecksum",
                               [](const ScratchDirectory& dir, const BuiltInstaller& built) {
                                   // The first data byte of the first record ("readme.txt", 3 words
                                   // on).
                                   const size_t data = std::string("readme.txt").size() + 1 + 12;
                                   RebuildWithPayload(dir, built, [data](std::vector<uint8_t>& p) {
                                       p[data] ^= 1;
                                   });
                               },
                               100}),
    [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.Name); });

// A volume that opens and carries the right number but whose data cannot be
// read: this process holds a lock on everything behind the number.
TEST(PayloadVolumes, UnreadableDataShowsCode50) {
    ScratchDirectory dir("locked");
    BuiltInstaller built = Make(dir, Build(PayloadPlacement::InSection), 2);
    const std::string volume = dir.File("Disk2.VLT");
    HANDLE holder = CreateFileA(volume.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const DWORD size = GetFileSize(holder, nullptr);
    ASSERT_EQ(size, built.Volumes[0].Bytes.size());
    ASSERT_TRUE(LockFile(holder, 4, 0, size - 4, 0));
    // Windows refuses reads of a locked range through every other handle;
    // where the platform lets them through, the child's read cannot fail.
    HANDLE probe = CreateFileA(volume.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(probe, INVALID_HANDLE_VALUE);
    uint8_t byte = 0;
    DWORD read = 0;
    SetFilePointer(probe, 4, nullptr, FILE_BEGIN);
    const bool enforced = !ReadFile(probe, &byte, 1, &read, nullptr);
    CloseHandle(probe);
    if (!enforced) {
        UnlockFile(holder, 4, 0, size - 4, 0);
        CloseHandle(holder);
        GTEST_SKIP() << "byte-range locks do not stop reads through other handles here";
    }
    EXPECT_TRUE(ExpectCorruptBox(dir, 50));
    UnlockFile(holder, 4, 0, size - 4, 0);
    CloseHandle(holder);
}

}  // namespace
