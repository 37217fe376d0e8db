// Whole-machine round trips: a picture of all of drive C: and of the
// registry (MachineSnapshot) taken before the first installation and after
// the last uninstallation must be the same, and files that were there before
// keep their bytes. Each row is a user's sequence end to end: installations,
// reinstallations and upgrades, an uninstallation stopped by a held file and
// retried, two products sharing a file, files that were there before the
// installation, a Path entry the user had, read-only files reinstalled, and
// an upgrade killed while it replaces a big file. These tests run alone: any
// other test's files would show in the picture.
#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <objbase.h>
#include <oleauto.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "core/file_record.h"
#include "core/placement_rules.h"
#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stage.h"
#include "e2e/stub_run.h"
#include "e2e/system_snapshot.h"
#include "project/build.h"
#include "project/project.h"
#include "win/registry_support.h"
#include "win/replacement_copies.h"
#include "win/system_paths.h"
#include "writer/payload_writer.h"

namespace {

using e2e::Exists;
using e2e::ReadText;
using e2e::WriteTextAt;
using veltpack::PayloadFile;
using veltpack::Settings;

const char kEnvironment[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

PayloadFile File(const std::string& name, uint32_t kind, const std::string& content,
                 uint32_t flags = 0, const std::string& destination = "") {
    PayloadFile f;
    f.Name = name;
    f.Kind = kind;
    f.Data = Bytes(content);
    f.FileFlags = flags;
    f.Destination = destination;
    f.LastWriteTime = DateTime{2021, 3, 4, 5, 6, 7};
    return f;
}

// The picture, timed: the figure shows what one costs on this machine.
// Every Windows system has the key of the shared files' counts; a fresh
// Wine prefix gets it from the first installation that counts one, so it is
// made here first, as the machine a user has would hold it.
e2e::Snapshot Take(const char* when) {
    velt_tests::CreateKey(HKEY_LOCAL_MACHINE, velt_tests::kSharedDlls);
    const DWORD start = GetTickCount();
    e2e::Snapshot snapshot = e2e::MachineSnapshot();
    std::printf("machine snapshot %s: %u lines in %lu ms\n", when,
                static_cast<unsigned>(snapshot.Lines.size()),
                static_cast<unsigned long>(GetTickCount() - start));
    return snapshot;
}

// The bytes of an empty type library of version 1.0 with `guid`, made
// through the system in a scratch file.
std::vector<uint8_t> TypeLibraryBytes(const GUID& guid) {
    e2e::ScratchFile file("mrt-typelib", ".tlb");
    WCHAR wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, file.Path().c_str(), -1, wide, MAX_PATH);
    ICreateTypeLib2* library = nullptr;
    if (FAILED(CreateTypeLib2(SYS_WIN32, wide, &library))) return {};
    WCHAR name[] = L"VeltMrtLibrary";
    bool made = SUCCEEDED(library->SetGuid(guid)) && SUCCEEDED(library->SetVersion(1, 0)) &&
                SUCCEEDED(library->SetLcid(0)) && SUCCEEDED(library->SetName(name)) &&
                SUCCEEDED(library->SaveAllChanges());
    library->Release();
    return made ? e2e::ReadBytes(file.Path()) : std::vector<uint8_t>();
}

// The settings of a product that records everything one by one.
Settings Product(const e2e::Stage& stage) {
    Settings s = stage.ProductSettings();
    s.Flags |= kFlagNoBackgroundWindow;
    return s;
}

std::vector<uint8_t> TestFile(const char* name) {
    return e2e::ReadBytes(e2e::ExecutableDirectory() + "\\" + name);
}

std::string FontsFolder() {
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    return std::string(windows) + "\\Fonts";
}

// The system environment's Path value with its own type.
bool SetPath(const std::string& text) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnvironment, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    const LONG status =
        RegSetValueExA(key, "Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
    return status == ERROR_SUCCESS;
}

// The path of a file in the shared directory of `stage`'s product.
std::string SharedOf(const e2e::Stage& stage, const std::string& name) {
    return velt_tests::FolderOf("%CommonProgramFiles%") + "\\" + stage.Product() + "\\" + name;
}

// A text file written with a fixed time, so that a rule that compares
// times sees it as `year`'s.
void WriteDated(const std::string& path, const std::string& text, WORD year) {
    ASSERT_TRUE(WriteTextAt(path, text)) << path;
    SYSTEMTIME st = {};
    st.wYear = year;
    st.wMonth = 6;
    st.wDay = 1;
    FILETIME ft;
    SystemTimeToFileTime(&st, &ft);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    SetFileTime(h, &ft, nullptr, &ft);
    CloseHandle(h);
}

// Two pictures with nothing in between are the same: the allowances hold
// everything Wine changes by itself.
TEST(MachineRoundTrip, NothingChangesThePictureByItself) {
    const e2e::Snapshot before = Take("first");
    const e2e::Snapshot after = Take("second");
    EXPECT_TRUE(e2e::SameSnapshot(before, after));
    EXPECT_GT(before.Lines.size(), 1000u);
}

// The picture sees what a run may change: a file's bytes with its size and
// times kept, its attributes, a value's data.
TEST(MachineRoundTrip, PictureSeesContentAttributesAndValues) {
    e2e::Stage stage("mrt-sees");
    const std::string file = stage.File("a.txt");
    ASSERT_TRUE(WriteTextAt(file, "abc"));
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME created, written;
    GetFileTime(h, &created, nullptr, &written);
    CloseHandle(h);
    const e2e::Snapshot before = Take("before");

    ASSERT_TRUE(WriteTextAt(file, "abd"));
    h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetFileTime(h, &created, nullptr, &written);
    CloseHandle(h);
    EXPECT_FALSE(e2e::SameSnapshot(before, Take("content")));

    ASSERT_TRUE(WriteTextAt(file, "abc"));
    h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetFileTime(h, &created, nullptr, &written);
    CloseHandle(h);
    EXPECT_TRUE(e2e::SameSnapshot(before, Take("restored")));

    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(e2e::SameSnapshot(before, Take("attributes")));
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_ARCHIVE);

    ASSERT_TRUE(velt_tests::SetText(HKEY_CURRENT_USER, "Software\\" + stage.Product(), "v", "1"));
    EXPECT_FALSE(e2e::SameSnapshot(before, Take("value")));
}

// A fresh installation of files in nested folders, then its uninstallation.
TEST(MachineRoundTrip, FreshInstallThenUninstall) {
    e2e::Stage stage("mrt-fresh");
    stage.Build(Product(stage),
                {File("a.txt", kKindInstalled, "a"), File("b.dll", kKindVersioned, "b", 0, "bin\\"),
                 File("c.txt", kKindInstalled, "c", 0, "d\\e\\")});
    const e2e::Snapshot before = Take("before");
    ASSERT_TRUE(stage.Install());
    ASSERT_TRUE(Exists(stage.Installed("d\\e\\c.txt")));
    ASSERT_TRUE(stage.Uninstall());
    EXPECT_TRUE(e2e::SameSnapshot(before, Take("after")));
}

// Installed twice over itself (the same version), then uninstalled: the
// second run writes nothing it finds up to date, the font among them.
TEST(MachineRoundTrip, InstallTwiceThenUninstall) {
    e2e::Stage stage("mrt-twice");
    const std::string font = "velt-mrt-twice-" + std::to_string(GetCurrentProcessId()) + ".ttf";
    PayloadFile fontFile = File(font, kKindFont, "");
    fontFile.Data = TestFile("velt_test_font.ttf");
    fontFile.Label = "Velt MRT Twice (TrueType)";
    Settings s = Product(stage);
    // A folder of its own inside one the installation makes for it.
    s.SharedDirectory = stage.Product() + "\\Nested";
    stage.Build(s,
                {File("a.txt", kKindInstalled, "a"), File("v.dll", kKindVersioned, "v", 0, "bin\\"),
                 File("s.dll", kKindShared, "s"), fontFile});
    const e2e::Snapshot before = Take("before");
    ASSERT_TRUE(stage.Install());
    ASSERT_TRUE(Exists(FontsFolder() + "\\" + font));
    // The size counts every installed file, also those the second run finds
    // up to date and leaves as they are.
    const long long size = velt_tests::Dword(stage.UninstallKey().c_str(), "EstimatedSize");
    EXPECT_GT(size, 1);
    ASSERT_TRUE(stage.Install());
    EXPECT_EQ(velt_tests::Dword(stage.UninstallKey().c_str(), "EstimatedSize"), size);
    ASSERT_TRUE(stage.Uninstall());
    EXPECT_FALSE(Exists(FontsFolder() + "\\" + font));
    EXPECT_TRUE(e2e::SameSnapshot(before, Take("after")));
}

// Version 1, then version 2 with a file and a shortcut dropped and one of
// each added: the uninstallation removes what either placed.
TEST(MachineRoundTrip, UpgradeDroppingAFileAndAShortcut) {
    e2e::Stage stage("mrt-upgrade");
    Settings s = Product(stage);
    s.ProductStartMenu = stage.Product();
    PayloadFile kept = File("kept.txt", kKindInstalled, "k1");
    PayloadFile dropped = File("old.exe", kKindInstalled, "o", kFileFlagStartMenuShortcut);
    dropped.Label = "Old Tool";
    // Version 2 first, beside the stage's installer, so that both are there
    // before the first picture.
    PayloadFile added = File("new.exe", kKindInstalled, "n", kFileFlagStartMenuShortcut);
    added.Label = "New Tool";
    PayloadFile changed = kept;
    changed.Data = Bytes("k2");
    s.ProductVersion = "2.0";
    const std::string second = stage.File("setup2.exe");
    e2e::WriteInstaller(second, s,
                        {changed, added, File("new.txt", kKindInstalled, "y", 0, "new\\")});
    s.ProductVersion = "1.0";
    stage.Build(s, {kept, dropped, File("old.txt", kKindInstalled, "x", 0, "old\\")});
    const e2e::Snapshot before = Take("before");
    ASSERT_TRUE(stage.Install());
    ASSERT_TRUE(Exists(stage.Installed("old\\old.txt")));

    ASSERT_TRUE(e2e::ExpectSilentEnd(
        second, e2e::Quoted(second) + " /a /d:\"" + stage.Directory() + "\"", 30000));
    ASSERT_TRUE(Exists(stage.Installed("old\\old.txt")));
    ASSERT_EQ(ReadText(stage.Installed("kept.txt")), "k2");
    ASSERT_TRUE(stage.Uninstall());
    EXPECT_TRUE(e2e::SameSnapshot(before, Take("after")));
}

// An uninstallation stopped by a file held open, then run again once it is
// free: the other product's count of the shared file is released once only.
TEST(MachineRoundTrip, UninstallStoppedByAHeldFileThenRetried) {
    e2e::Stage stage("mrt-retry");
    Settings s = Product(stage);
    stage.Build(s, {File("held.txt", kKindInstalled, "h"), File("lib.dll", kKindShared, "s")});
    const std::string shared = SharedOf(stage, "lib.dll");
    const e2e::Snapshot before = Take("before");
    ASSERT_TRUE(stage.Install());
    // Another product counts the shared file too.
    ASSERT_TRUE(velt_tests::SetNumber(HKEY_LOCAL_MACHINE, velt_tests::kSharedDlls, shared, 2));

    {
        HANDLE held = CreateFileA(stage.Installed("held.txt").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        robot::Child child;
        ASSERT_TRUE(stage.StartUninstaller(child, true));
        EXPECT_TRUE(child.ExpectExit(e2e::kExitFatal, 30000));
        CloseHandle(held);
        // The stopped run's script leaves the directory to the next run.
        EXPECT_TRUE(stage.Registered());
    }
    EXPECT_EQ(velt_tests::Dword(velt_tests::kSharedDlls, shared), 1);
    ASSERT_TRUE(stage.Uninstall());
    EXPECT_EQ(velt_tests::Dword(velt_tests::kSharedDlls, shared), 1);
    EXPECT_TRUE(Exists(shared));
    // What the other product's own uninstallation does.
    velt_tests::DeleteValue(HKEY_LOCAL_MACHINE, velt_tests::kSharedDlls, shared);
    DeleteFileA(shared.c_str());
    RemoveDirectoryA(shared.substr(0, shared.rfind('\\')).c_str());
    EXPECT_TRUE(e2e::SameSnapshot(before, Take("after")));
}

// Files there before the installation, for every placement rule, and a user
// file inside the installation directory: each keeps its bytes, and the
// machine ends as it began.
TEST(MachineRoundTrip, FilesThereBeforeAreKept) {
    e2e::Stage stage("mrt-before");
    const struct {
        const char* Name;
        uint32_t Kind;
        uint32_t Flags;
        WORD ExistingYear;  // the existing file's time; the stored one is 2021
    } rows[] = {
        {"ifmissing.txt", kKindInstalled, kPlaceIfMissing, 2030},
        {"newer.dll", kKindVersioned, 0, 2030},  // the existing file is newer: kept
        {"older.dll", kKindVersioned, 0, 2001},  // older: replaced, and removed at the end
        {"same.dll", kKindVersioned, 0, 2021},   // the same time: kept
    };
    std::vector<PayloadFile> files;
    for (const auto& r : rows) files.push_back(File(r.Name, r.Kind, "new", r.Flags));
    stage.Build(Product(stage), files);
    CreateDirectoryA(stage.Directory().c_str(), nullptr);
    for (const auto& r : rows) {
        ASSERT_NO_FATAL_FAILURE(WriteDated(stage.Installed(r.Name), "user's", r.ExistingYear));
    }
    ASSERT_TRUE(WriteTextAt(stage.Installed("notes\\mine.txt"), "my notes"));
    const e2e::Snapshot before = Take("before");
    ASSERT_TRUE(stage.Install());
    ASSERT_TRUE(stage.Uninstall(true));
    for (const auto& r : rows) {
        if (r.ExistingYear < 2021) continue;
        EXPECT_EQ(ReadText(stage.Installed(r.Name)), "user's") << r.Name;
    }
    EXPECT_EQ(ReadText(stage.Installed("notes\\mine.txt")), "my notes");
    // The older file was the installation's to replace: it is gone.
    e2e::Snapshot after = Take("after");
    const std::string older = "[C:] file " + stage.Installed("older.dll");
    e2e::Snapshot expected = before;
    std::vector<std::string> lines;
    for (const std::string& line : expected.Lines) {
        if (line.compare(0, older.size(), older) != 0) lines.push_back(line);
    }
    expected.Lines = lines;
    EXPECT_TRUE(e2e::SameSnapshot(expected, after));
}

// A Path entry the user had stays; one the installation added goes.
TEST(MachineRoundTrip, PathEntryThereBeforeStays) {
    for (const bool there : {true, false}) {
        SCOPED_TRACE(there ? "entry there before" : "entry added");
        e2e::Stage stage(there ? "mrt-path1" : "mrt-path0");
        Settings s = Product(stage);
        s.Flags |= kFlagAddToPath;
        stage.Build(s, {File("a.txt", kKindInstalled, "a")});
        const std::string original =
            velt_tests::StringValue(HKEY_LOCAL_MACHINE, kEnvironment, "Path");
        if (there) {
            ASSERT_TRUE(SetPath(original + ";" + stage.Directory()));
        }
        const e2e::Snapshot before = Take("before");
        ASSERT_TRUE(stage.Install());
        ASSERT_TRUE(stage.Uninstall());
        EXPECT_TRUE(e2e::SameSnapshot(before, Take("after")));
        ASSERT_TRUE(SetPath(original));
    }
}

// Two products share a DLL and a font; uninstalled in either order, the one
// that stays keeps its files and its count, and after both nothing is left.
TEST(MachineRoundTrip, TwoProductsShareADllAndAFont) {
    for (const bool firstGoesFirst : {true, false}) {
        SCOPED_TRACE(firstGoesFirst ? "first product uninstalled first"
                                    : "second product uninstalled first");
        e2e::Stage one(firstGoesFirst ? "mrt-share-a1" : "mrt-share-b1");
        e2e::Stage two(firstGoesFirst ? "mrt-share-a2" : "mrt-share-b2");
        const std::string tag =
            std::to_string(GetCurrentProcessId()) + (firstGoesFirst ? "a" : "b");
        const std::string sharedName = "Velt MRT Shared " + tag;
        const std::string font = "velt-mrt-share-" + tag + ".ttf";
        PayloadFile fontFile = File(font, kKindFont, "");
        fontFile.Data = TestFile("velt_test_font.ttf");
        fontFile.Label = "Velt MRT Share " + tag + " (TrueType)";
        for (e2e::Stage* stage : {&one, &two}) {
            Settings s = Product(*stage);
            s.SharedDirectory = sharedName;
            stage->Build(s, {File("own.txt", kKindInstalled, "own"),
                             File("common.dll", kKindShared, "shared code"), fontFile});
        }
        const std::string dll =
            velt_tests::FolderOf("%CommonProgramFiles%") + "\\" + sharedName + "\\common.dll";
        const std::string fontPath = FontsFolder() + "\\" + font;
        const e2e::Snapshot before = Take("before");
        ASSERT_TRUE(one.Install());
        ASSERT_TRUE(two.Install());
        EXPECT_EQ(velt_tests::Dword(velt_tests::kSharedDlls, dll), 2);

        e2e::Stage& gone = firstGoesFirst ? one : two;
        e2e::Stage& stays = firstGoesFirst ? two : one;
        ASSERT_TRUE(gone.Uninstall());
        EXPECT_EQ(velt_tests::Dword(velt_tests::kSharedDlls, dll), 1);
        EXPECT_EQ(ReadText(dll), "shared code");
        EXPECT_TRUE(Exists(fontPath)) << "the font the other product needs went";
        EXPECT_EQ(velt_tests::StringValue(HKEY_LOCAL_MACHINE,
                                          "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts",
                                          fontFile.Label),
                  font);
        EXPECT_EQ(ReadText(stays.Installed("own.txt")), "own");

        ASSERT_TRUE(stays.Uninstall());
        EXPECT_FALSE(Exists(fontPath));
        EXPECT_FALSE(Exists(dll));
        EXPECT_TRUE(e2e::SameSnapshot(before, Take("after")));
    }
}

// The machine as pictured, without the log in the temporary folder that an
// undone installation writes.
e2e::Snapshot WithoutTemporaryLog(e2e::Snapshot snapshot) {
    char temporary[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temporary);
    const std::string log = std::string(temporary) + "Install.LOG ";
    std::vector<std::string> kept;
    for (const std::string& line : snapshot.Lines) {
        if (line.find(log) == std::string::npos) kept.push_back(line);
    }
    snapshot.Lines = kept;
    return snapshot;
}

// A file whose folder cannot be made (its name is too long) fails the
// installation, which is undone at once: the file placed before it and
// the folders made on the way go, and only the log of the undone run, in
// the temporary folder, is new.
TEST(MachineRoundTrip, AFailedFileUndoesTheInstallation) {
    e2e::Stage stage("mrt-long");
    const std::string longName(250, 'n');
    stage.Build(Product(stage),
                {File("a.txt", kKindInstalled, "a"),
                 File("b.txt", kKindInstalled, "b", 0, "made\\on the way\\" + longName + "\\")});
    const e2e::Snapshot before = Take("before");
    ASSERT_TRUE(
        e2e::ExpectSilentEnd(stage.Installer(), stage.CommandLine(), 30000, e2e::kExitFatal));
    EXPECT_FALSE(Exists(stage.Installed("a.txt")));
    EXPECT_FALSE(stage.Registered());
    const std::string block = e2e::UndoneLogBlock(stage.Directory(), stage.Directory());
    EXPECT_NE(block.find(e2e::kUndoneText), std::string::npos) << block;
    EXPECT_TRUE(e2e::SameSnapshot(WithoutTemporaryLog(before), WithoutTemporaryLog(Take("after"))));
}

// Read-only files from the first installation, then a reinstallation that
// brings new content: the product's own read-only files are replaced, keep
// the bit their records give them, and go with the uninstallation.
TEST(MachineRoundTrip, ReadOnlyFilesThenReinstall) {
    e2e::Stage stage("mrt-readonly");
    Settings s = Product(stage);
    const uint32_t readOnly = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    const auto files = [&](const std::string& content) {
        std::vector<PayloadFile> list = {File("ro.txt", kKindInstalled, content),
                                         File("ro.dll", kKindVersioned, content, 0, "bin\\")};
        for (PayloadFile& f : list) f.Attributes = readOnly;
        return list;
    };
    s.ProductVersion = "2.0";
    const std::string second = stage.File("setup2.exe");
    std::vector<PayloadFile> newer = files("two");
    for (PayloadFile& f : newer) f.LastWriteTime = DateTime{2022, 3, 4, 5, 6, 7};
    e2e::WriteInstaller(second, s, newer);
    s.ProductVersion = "1.0";
    stage.Build(s, files("one"));
    const e2e::Snapshot before = Take("before");
    ASSERT_TRUE(stage.Install());
    for (const char* name : {"ro.txt", "bin\\ro.dll"}) {
        ASSERT_TRUE(GetFileAttributesA(stage.Installed(name).c_str()) & FILE_ATTRIBUTE_READONLY)
            << name;
    }

    ASSERT_TRUE(e2e::ExpectSilentEnd(
        second, e2e::Quoted(second) + " /a /d:\"" + stage.Directory() + "\"", 30000));
    for (const char* name : {"ro.txt", "bin\\ro.dll"}) {
        EXPECT_EQ(ReadText(stage.Installed(name)), "two") << name;
        EXPECT_TRUE(GetFileAttributesA(stage.Installed(name).c_str()) & FILE_ATTRIBUTE_READONLY)
            << name;
    }
    ASSERT_TRUE(stage.Uninstall());
    EXPECT_TRUE(e2e::SameSnapshot(before, Take("after")));
}

using velt_tests::ReplacementCopiesIn;

std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> bytes(n);
    uint32_t state = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

// An upgrade killed while it writes the copy that is to replace a big file,
// so that the copy stays half written beside it; then the uninstallation,
// straight away or after the upgrade or the first version is installed
// again (which finds the big file up to date and leaves it as it is).
// Nothing of the copy is left, and the folder goes.
TEST(MachineRoundTrip, KilledWhileReplacingABigFile) {
    enum class Then { Uninstall, UpgradeAgain, FirstAgain };
    for (const Then then : {Then::Uninstall, Then::UpgradeAgain, Then::FirstAgain}) {
        const char* tag = then == Then::Uninstall      ? "mrt-killed0"
                          : then == Then::UpgradeAgain ? "mrt-killed1"
                                                       : "mrt-killed2";
        SCOPED_TRACE(tag);
        e2e::Stage stage(tag);
        Settings s = Product(stage);
        PayloadFile big = File("big.dat", kKindVersioned, "", 0, "data\\");
        big.Data = Noise(1000, 1);
        const std::vector<PayloadFile> first = {File("a.txt", kKindInstalled, "a"), big};
        // Always written by version 2, so that an attempt that ran to its
        // end before it could be killed can be made again.
        big.Kind = kKindInstalled;
        big.Data = Noise(24 << 20, 2);
        big.LastWriteTime = DateTime{2022, 3, 4, 5, 6, 7};
        s.ProductVersion = "2.0";
        const std::string second = stage.File("setup2.exe");
        const std::string secondLine = e2e::Quoted(second) + " /a /d:\"" + stage.Directory() + "\"";
        e2e::WriteInstaller(second, s, {File("a.txt", kKindInstalled, "a2"), big});
        s.ProductVersion = "1.0";
        stage.Build(s, first);
        const e2e::Snapshot before = Take("before");
        ASSERT_TRUE(stage.Install());

        // Watched on the disk: killed as soon as the copy is there.
        const std::string data = stage.Installed("data");
        std::vector<std::string> left;
        for (int attempt = 0; attempt < 3 && left.empty(); ++attempt) {
            robot::Child child;
            ASSERT_TRUE(child.Start(second, secondLine));
            for (DWORD start = GetTickCount(); child.Running() && GetTickCount() - start < 30000;) {
                if (!ReplacementCopiesIn(data).empty()) {
                    child.Kill();
                    break;
                }
            }
            child.Kill();
            left = ReplacementCopiesIn(data);
        }
        ASSERT_EQ(left.size(), 1u) << "the run was not killed during the write";
        std::printf("left by the killed run: %s\n", left[0].c_str());
        const std::vector<uint8_t> placed = e2e::ReadBytes(stage.Installed("data\\big.dat"));
        EXPECT_TRUE(placed == first[1].Data || placed == big.Data)
            << "big.dat is neither version whole: " << placed.size() << " bytes";

        if (then == Then::UpgradeAgain) {
            ASSERT_TRUE(e2e::ExpectSilentEnd(second, secondLine, 60000));
            EXPECT_EQ(e2e::ReadBytes(stage.Installed("data\\big.dat")), big.Data);
        } else if (then == Then::FirstAgain) {
            ASSERT_TRUE(stage.Install());
        }
        if (then != Then::Uninstall) {
            EXPECT_TRUE(ReplacementCopiesIn(data).empty()) << "left after a complete installation";
        }
        EXPECT_TRUE(stage.Uninstall());
        EXPECT_TRUE(e2e::SameSnapshot(before, Take("after")));
    }
}

// One project that uses every feature that leaves something behind it:
// files of each kind that goes again (installed, startup, versioned, shared,
// font, COM server, type library), a deletion record, shortcuts of files and
// of the settings, an association, the product's key, the batches, the Path
// and the directory rights; installed, then uninstalled.
TEST(MachineRoundTrip, EveryFeatureThenUninstall) {
    e2e::Stage stage("mrt-every");
    const std::string tag = std::to_string(GetCurrentProcessId());
    const std::string extension = ".vmrt" + tag;
    const std::string type = "VeltMrt" + tag + ".Document";
    const std::string productKey = "Velt MRT " + tag + "\\Every";
    const std::string server = "velt-mrt-" + tag + ".dll";
    const std::string library = "velt-mrt-" + tag + ".tlb";
    const std::string font = "velt-mrt-every-" + tag + ".ttf";
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string serverPath = std::string(system) + "\\" + server;

    Settings s = Product(stage);
    s.Flags |= kFlagAddToPath;
    s.Flags2 |= kFlag2GrantRights;
    s.ProductRegistry = productKey;
    s.ProductStartMenu = stage.Product();
    s.PostInstallBatch = "rem after the installation";
    s.UninstallBatch1 = "rem before the removal";
    s.UninstallBatch2 = "rem after the removal";
    s.FileDeletions = {{"%InstallDir%\\stale*.tmp", 0, "", 0}};
    veltpack::FileAssociation association;
    association.Extension = extension;
    association.FileType = type;
    association.Label = "Velt MRT document";
    association.Verb = "open";
    association.VerbLabel = "&Open";
    association.Command = "\"%InstallDir%\\tool.exe\" \"%1\"";
    s.FileAssociations = {association};
    veltpack::ShortcutEntry link;
    link.Target = "%InstallDir%\\readme.txt";
    link.Name = "Read me";
    link.OnDesktop = 1;
    link.InStartMenu = 1;
    s.Shortcuts = {link};

    PayloadFile tool = File("tool.exe", kKindInstalled, "tool", kShortcutFileFlags);
    tool.Label = "Velt MRT Tool";
    PayloadFile fontFile = File(font, kKindFont, "");
    fontFile.Data = TestFile("velt_test_font.ttf");
    fontFile.Label = "Velt MRT Every " + tag + " (TrueType)";
    PayloadFile com = File(server, kKindComServer, "");
    com.Data = TestFile("velt_com_marks.dll");
    GUID guid;
    ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    std::vector<uint8_t> typeLibrary = TypeLibraryBytes(guid);
    PayloadFile tlb = File(library, kKindTypeLibrary, "");
    tlb.Data = typeLibrary;
    std::vector<PayloadFile> files = {tool,
                                      File("readme.txt", kKindInstalled, "read me"),
                                      File("run.exe", kKindStartup, "run"),
                                      File("v.dll", kKindVersioned, "v", 0, "lib\\"),
                                      File("shared.dll", kKindShared, "shared"),
                                      fontFile,
                                      com};
    ASSERT_FALSE(typeLibrary.empty());
    files.push_back(tlb);
    stage.Build(s, files);

    const std::string original = velt_tests::StringValue(HKEY_LOCAL_MACHINE, kEnvironment, "Path");
    const std::string marks = "Software\\Velt Tests\\Component Marks";
    // Other tests' stand-in servers may have left marks already.
    const bool marksThere = velt_tests::KeyExists(HKEY_CURRENT_USER, marks);
    const bool parentThere = velt_tests::KeyExists(HKEY_CURRENT_USER, "Software\\Velt Tests");
    const e2e::Snapshot before = Take("before");
    ASSERT_TRUE(stage.Install());
    ASSERT_TRUE(Exists(serverPath));
    ASSERT_TRUE(velt_tests::KeyExists(HKEY_CLASSES_ROOT, extension));
    ASSERT_TRUE(stage.Uninstall());

    // The stand-in server's own trace of its calls, which is not the
    // installer's: it says it was unregistered, and then it goes.
    EXPECT_EQ(velt_tests::StringValue(HKEY_CURRENT_USER, marks, serverPath), "unregistered");
    velt_tests::DeleteValue(HKEY_CURRENT_USER, marks.c_str(), serverPath);
    if (!marksThere) RegDeleteKeyA(HKEY_CURRENT_USER, marks.c_str());
    if (!parentThere) RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Velt Tests");
    EXPECT_EQ(velt_tests::StringValue(HKEY_LOCAL_MACHINE, kEnvironment, "Path"), original);
    EXPECT_TRUE(e2e::SameSnapshot(before, Take("after")));
}

// The access list of `directory` as text, or "unreadable" with the code.
std::string AccessListText(const std::string& directory) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD code =
        GetNamedSecurityInfoA(directory.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &descriptor);
    if (code != ERROR_SUCCESS) return "unreadable " + std::to_string(code);
    char* text = nullptr;
    std::string result = "unconvertible";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

// Waits until the status line of the progress dialog begins with `status`.
testing::AssertionResult WaitForStatus(robot::Child& child, HWND progress,
                                       const std::string& status) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < robot::kDefaultTimeoutMs;
         Sleep(5)) {
        std::string text;
        testing::AssertionResult read = child.ReadText(progress, 1011, &text);
        if (!read) return read;
        if (text.compare(0, status.size(), status) == 0) return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "no status " << robot::Quote(status);
}

// A product whose run, by the time its last phase begins, has registered a
// type library, granted rights on the installation folder that was there
// before it and given the uninstall folder that was there too a list of its
// own, made its desktop folder with "Desktop.ini" and added its PATH line
// to the boot file that was there. The boot file and the folders are made
// here when missing and go again at the end.
class RegisteredEverything {
  public:
    explicit RegisteredEverything(const std::string& tag) : stage_("mrt-" + tag) {}
    ~RegisteredEverything() {
        if (bootFileThere_) {
            EXPECT_EQ(ReadText(kBootFile), bootText_);
        } else {
            DeleteFileA(kBootFile);
        }
        TakeAwayLog();
        RemoveDirectoryA(Uninstall().c_str());
        RemoveDirectoryA(stage_.Directory().c_str());
    }

    // The boot drive of Wine's prefix is C:.
    static constexpr const char* kBootFile = "C:\\autoexec.bat";

    void Build() {
        const std::string tag = std::to_string(GetCurrentProcessId());
        Settings s = Product(stage_);
        s.Flags |= kFlagAddToPath;
        s.Flags2 |= kFlag2GrantRights;
        s.MinimumPhaseTime = 700;
        s.Strings = e2e::NumberedStrings();
        s.Strings[13] = {""};
        e2e::SetVolumeStrings(s.Strings);
        s.Strings[54] = {"Installing"};
        s.Strings[63] = {""};
        s.Strings[64] = {""};
        s.DesktopFolder = stage_.Product() + " " + tag;
        s.DesktopFolderIcon = {0, 0, 1, 0, 1, 0, 'i', 'c', 'o', 0};
        veltpack::ShortcutEntry link;
        link.Target = "%InstallDir%\\readme.txt";
        link.Name = "Read me";
        link.OnDesktop = 1;
        s.Shortcuts = {link};
        ASSERT_EQ(CoCreateGuid(&guid_), S_OK);
        PayloadFile tlb = File(stage_.Product() + "-" + tag + ".tlb", kKindTypeLibrary, "");
        tlb.Data = TypeLibraryBytes(guid_);
        ASSERT_FALSE(tlb.Data.empty());
        stage_.Build(s, {File("readme.txt", kKindInstalled, "read me"), tlb});
        desktopFolder_ = velt_tests::ShellFolder(CSIDL_DESKTOPDIRECTORY) + "\\" + s.DesktopFolder;

        bootFileThere_ = Exists(kBootFile);
        bootText_ = bootFileThere_ ? ReadText(kBootFile) : std::string();
        if (!bootFileThere_) {
            ASSERT_TRUE(WriteTextAt(kBootFile, "@ECHO OFF\r\n"));
        }
        ASSERT_TRUE(CreateDirectoryA(stage_.Directory().c_str(), nullptr));
        ASSERT_TRUE(CreateDirectoryA(Uninstall().c_str(), nullptr));
        rightsBefore_ = AccessListText(stage_.Directory());
        uninstallRightsBefore_ = AccessListText(Uninstall());
    }

    std::string Uninstall() const { return stage_.Directory() + "\\Uninst"; }

    // The log of an undone run, in the uninstall folder that is still
    // there, taken away; true when it was there.
    bool TakeAwayLog() const { return DeleteFileA((Uninstall() + "\\Install.LOG").c_str()) != 0; }

    // Starts an interactive run and waits for its last phase, when all of
    // it is made.
    void RunToTheLastPhase(robot::Child& child, HWND* progress) {
        ASSERT_TRUE(child.Start(stage_.Installer(), stage_.CommandLine(stage_.Directory(), false)));
        ASSERT_TRUE(child.WaitForDialog("Installing", progress));
        ASSERT_TRUE(WaitForStatus(child, *progress, "S36"));
        const std::string rights = AccessListText(stage_.Directory());
        std::printf("access list before: %s\nwith the rights granted: %s\n", rightsBefore_.c_str(),
                    rights.c_str());
        std::printf("uninstall folder's before: %s\nits own: %s\n", uninstallRightsBefore_.c_str(),
                    AccessListText(Uninstall()).c_str());
        EXPECT_NE(ReadText(kBootFile).find("PATH=%PATH%;"), std::string::npos)
            << ReadText(kBootFile);
        EXPECT_TRUE(Exists(desktopFolder_ + "\\Desktop.ini"));
        EXPECT_TRUE(
            velt_tests::KeyExists(HKEY_CLASSES_ROOT, "TypeLib\\" + velt_tests::GuidText(guid_)));
    }

    // Wine keeps an access list only as Unix mode bits, so the lists read
    // the same while the rights are granted: the log shows that each was
    // put back and that the system accepted it.
    void ExpectRightsAsBefore() const {
        EXPECT_EQ(AccessListText(stage_.Directory()), rightsBefore_);
        EXPECT_EQ(AccessListText(Uninstall()), uninstallRightsBefore_);
        const std::string log = ReadText(Uninstall() + "\\Install.LOG");
        for (const std::string& folder : {stage_.Directory(), Uninstall()}) {
            EXPECT_NE(log.find("Restored the rights of folder: " + folder + "\r\n"),
                      std::string::npos)
                << log;
        }
    }

    const e2e::Stage& Stage() const { return stage_; }

  private:
    e2e::Stage stage_;
    GUID guid_ = {};
    std::string desktopFolder_;
    bool bootFileThere_ = false;
    std::string bootText_;
    std::string rightsBefore_;
    std::string uninstallRightsBefore_;
};

// Cancel in the progress dialog, Yes to the question, OK to the account of
// the undo: the run ends as cancelled.
void CancelWithYes(robot::Child& child, HWND progress) {
    ASSERT_TRUE(child.Click(progress, 1003));
    ASSERT_TRUE(child.Answer(e2e::kQuestionCaption, e2e::kCancelQuestion, IDYES));
    ASSERT_TRUE(child.Walk({{"S0", std::nullopt, IDOK}}));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitCancelled));
}

// Cancelled when its last phase begins, Yes to the question takes all of
// it back: the machine is as it was (the boot file with its times), the
// folder's access list too; only the log of the undone run, in the
// temporary folder, is new.
TEST(MachineRoundTrip, CancelledInTheLastPhaseTakesBackEveryRegistration) {
    RegisteredEverything product("cancel");
    ASSERT_NO_FATAL_FAILURE(product.Build());
    const e2e::Snapshot before = Take("before");

    robot::Child child;
    HWND progress = nullptr;
    ASSERT_NO_FATAL_FAILURE(product.RunToTheLastPhase(child, &progress));
    ASSERT_NO_FATAL_FAILURE(CancelWithYes(child, progress));

    product.ExpectRightsAsBefore();
    EXPECT_TRUE(product.TakeAwayLog());
    EXPECT_TRUE(e2e::SameSnapshot(before, Take("after")));
}

// A boot file that another program changed while the run went on keeps
// that change when the run is cancelled: only the run's line goes.
TEST(MachineRoundTrip, CancelledRunKeepsAnotherProgramsBootFileChange) {
    RegisteredEverything product("bootfile");
    ASSERT_NO_FATAL_FAILURE(product.Build());
    const std::string text = ReadText(RegisteredEverything::kBootFile);
    robot::Child child;
    HWND progress = nullptr;
    ASSERT_NO_FATAL_FAILURE(product.RunToTheLastPhase(child, &progress));
    const std::string added = ReadText(RegisteredEverything::kBootFile);
    ASSERT_TRUE(WriteTextAt(RegisteredEverything::kBootFile, added + "SET OTHER=1\r\n"));
    ASSERT_NO_FATAL_FAILURE(CancelWithYes(child, progress));
    EXPECT_EQ(ReadText(RegisteredEverything::kBootFile), text + "SET OTHER=1\r\n");
    // The file kept aside for the undo is gone.
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA("C:\\VKA*.tmp", &found);
    EXPECT_EQ(find, INVALID_HANDLE_VALUE) << found.cFileName;
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
    ASSERT_TRUE(WriteTextAt(RegisteredEverything::kBootFile, text));
}

// Killed there instead, the run leaves its journal: the next run of the
// installer takes all of it back before it starts, from what the journal's
// file holds, and is then cancelled before it changes anything itself.
TEST(MachineRoundTrip, KilledInTheLastPhaseIsTakenBackByTheNextRun) {
    RegisteredEverything product("killed");
    ASSERT_NO_FATAL_FAILURE(product.Build());
    const e2e::Snapshot before = Take("before");
    {
        robot::Child child;
        HWND progress = nullptr;
        ASSERT_NO_FATAL_FAILURE(product.RunToTheLastPhase(child, &progress));
        child.Kill();
    }
    robot::Child next;
    ASSERT_TRUE(next.Start(product.Stage().Installer(),
                           product.Stage().CommandLine(product.Stage().Directory(), false)));
    HWND progress = nullptr;
    ASSERT_TRUE(next.WaitForDialog("Installing", &progress));
    ASSERT_TRUE(WaitForStatus(next, progress, "S8"));
    // It has granted its rights by then, which it takes back and says so.
    ASSERT_NO_FATAL_FAILURE(CancelWithYes(next, progress));
    const std::string log = ReadText(product.Uninstall() + "\\Install.LOG");
    EXPECT_NE(log.find("An earlier run of this product that did not end was undone:"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Unregistered type library: "), std::string::npos) << log;

    product.ExpectRightsAsBefore();
    EXPECT_TRUE(product.TakeAwayLog());
    EXPECT_TRUE(e2e::SameSnapshot(before, Take("after")));
}

// A reinstallation over a product with a COM server that registers itself,
// cancelled in its last phase, after the server registered again: the
// server is registered as the first installation left it, and that
// installation's uninstaller still takes all of it away. The second run
// either finds the server's file up to date or replaces it with a newer one
// (which is then unregistered, and the earlier file, put back, registered).
TEST(MachineRoundTrip, CancelledReinstallationKeepsTheServerRegistered) {
    struct Case {
        const char* name;
        WORD secondYear;  // of the server's file in the second installer
        const char* account;
    };
    for (const Case& c : {Case{"same", 2021, "Kept the registration of COM server: "},
                          Case{"newer", 2023, "Registered COM server again: "}}) {
        SCOPED_TRACE(c.name);
        e2e::Stage stage(std::string("mrt-re") + c.name);
        const std::string tag = std::to_string(GetCurrentProcessId());
        Settings s = Product(stage);
        s.MinimumPhaseTime = 700;
        s.Strings = e2e::NumberedStrings();
        s.Strings[13] = {""};
        e2e::SetVolumeStrings(s.Strings);
        s.Strings[54] = {"Installing"};
        s.Strings[63] = {""};
        s.Strings[64] = {""};
        char system[MAX_PATH] = {};
        GetSystemDirectoryA(system, MAX_PATH);
        const std::string server = "velt-mrt-re" + std::string(c.name) + "-" + tag + ".dll";
        const std::string serverPath = std::string(system) + "\\" + server;
        PayloadFile com = File(server, kKindComServer, "");
        com.Data = TestFile("velt_com_marks.dll");
        ASSERT_FALSE(com.Data.empty());
        const PayloadFile readme = File("readme.txt", kKindInstalled, "read me");
        // The second installer is made first, under a name of its own, so
        // that every picture holds both.
        PayloadFile second = com;
        second.LastWriteTime.Year = c.secondYear;
        stage.Build(s, {readme, second});
        const std::string secondInstaller = stage.Installer() + ".second.exe";
        ASSERT_TRUE(CopyFileA(stage.Installer().c_str(), secondInstaller.c_str(), FALSE));
        stage.Build(s, {readme, com});

        const std::string marks = "Software\\Velt Tests\\Component Marks";
        const bool marksThere = velt_tests::KeyExists(HKEY_CURRENT_USER, marks);
        const bool parentThere = velt_tests::KeyExists(HKEY_CURRENT_USER, "Software\\Velt Tests");
        const e2e::Snapshot before = Take("before");
        ASSERT_TRUE(stage.Install());
        ASSERT_EQ(velt_tests::StringValue(HKEY_CURRENT_USER, marks, serverPath), "registered");
        const e2e::Snapshot installed = Take("installed");

        {
            robot::Child child;
            HWND progress = nullptr;
            ASSERT_TRUE(child.Start(secondInstaller, stage.CommandLine(stage.Directory(), false)));
            // Yes to installing over the installation that is there.
            ASSERT_TRUE(
                child.Answer("S2", "S3\r\n" + stage.Directory() + "\r\n\r\nS7", IDYES));
            ASSERT_TRUE(child.WaitForDialog("Installing", &progress));
            ASSERT_TRUE(WaitForStatus(child, progress, "S36"));
            ASSERT_NO_FATAL_FAILURE(CancelWithYes(child, progress));
        }
        // The log of the undone run is the one thing it leaves.
        const std::string logPath = stage.Directory() + "\\Uninst\\Install.LOG";
        const std::string log = ReadText(logPath);
        EXPECT_NE(log.find(c.account + serverPath + "\r\n"), std::string::npos) << log;
        EXPECT_TRUE(DeleteFileA(logPath.c_str()));
        EXPECT_EQ(velt_tests::StringValue(HKEY_CURRENT_USER, marks, serverPath), "registered");
        EXPECT_TRUE(e2e::SameSnapshot(installed, Take("cancelled")));

        ASSERT_TRUE(stage.Uninstall());
        EXPECT_FALSE(Exists(serverPath));
        EXPECT_EQ(velt_tests::StringValue(HKEY_CURRENT_USER, marks, serverPath), "unregistered");
        velt_tests::DeleteValue(HKEY_CURRENT_USER, marks.c_str(), serverPath);
        if (!marksThere) RegDeleteKeyA(HKEY_CURRENT_USER, marks.c_str());
        if (!parentThere) RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Velt Tests");
        EXPECT_TRUE(e2e::SameSnapshot(before, Take("after")));
        DeleteFileA(secondInstaller.c_str());
    }
}

// The source tree's folder of example projects, through the drive Wine maps
// to the host's root.
std::string ExamplesFolder() {
    std::string path = std::string("Z:") + VELT_SOURCE_DIR + "/examples";
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// Each example project, built here from its project file, installed and
// uninstalled through its key's quiet uninstall command.
TEST(MachineRoundTrip, EachExampleProject) {
    for (const char* example : {"minimal", "guide", "full"}) {
        SCOPED_TRACE(example);
        e2e::Stage stage(std::string("mrt-example-") + example);
        const std::string project = ExamplesFolder() + "\\" + example + "\\project.toml";
        ASSERT_TRUE(Exists(project)) << project;
        veltpack::LoadOptions options;
        options.Output = stage.Installer();
        const veltpack::Project loaded = veltpack::LoadProject(project, options);
        veltpack::WriteBuild(stage.Installer(),
                             veltpack::BuildProject(loaded, e2e::ReadBytes(e2e::StubPath())));
        const std::string key = velt_tests::UninstallKey(loaded.Settings.UninstallKeyName.empty()
                                                             ? loaded.Settings.ProductName
                                                             : loaded.Settings.UninstallKeyName);
        ASSERT_FALSE(velt_tests::KeyExists(HKEY_LOCAL_MACHINE, key)) << "installed already";

        const e2e::Snapshot before = Take("before");
        ASSERT_TRUE(stage.Install());
        const std::string command =
            velt_tests::StringValue(HKEY_LOCAL_MACHINE, key, "QuietUninstallString");
        const size_t switches = command.find(" /a ");
        ASSERT_NE(switches, std::string::npos) << command;
        std::string uninstaller = command.substr(0, switches);
        if (uninstaller.size() > 1 && uninstaller.front() == '"') {
            uninstaller = uninstaller.substr(1, uninstaller.size() - 2);
        }
        {
            robot::Child child;
            ASSERT_TRUE(e2e::StartWithTemp(child, uninstaller, command, stage.Scripts()));
            ASSERT_TRUE(child.ExpectExit(e2e::kExitSuccess, 30000));
            // The script it leaves removes the uninstaller and the folders.
            ASSERT_TRUE(e2e::UninstallerRemoved(uninstaller, stage.Directory(), stage.Scripts()));
        }
        EXPECT_FALSE(velt_tests::KeyExists(HKEY_LOCAL_MACHINE, key));
        EXPECT_TRUE(e2e::SameSnapshot(before, Take("after")));
        velt_tests::DeleteTree(HKEY_LOCAL_MACHINE, key);
    }
}

}  // namespace
