// The uninstaller end to end: a registration written here (the product's
// uninstall key, "Uninstall.DAT" and a copy of the stub as the uninstaller)
// is removed by the stub started with /u, automatically and through the
// robot, down to the uninstaller itself, which the script it leaves behind
// deletes after the process has ended. Refusals (unknown product, blank
// location, declined confirmation) change nothing; a file held open by
// another process keeps the registration for a second run.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/settings_flags.h"
#include "core/uninstall_data.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stub_run.h"
#include "e2e/system_snapshot.h"
#include "writer/payload_writer.h"

namespace {

using e2e::Exists;
using e2e::Quoted;
using e2e::ReadText;
using e2e::RemoveTree;
using e2e::ScreenTurn;
using e2e::StartWithTemp;
using e2e::TempDirectory;
using e2e::WriteTextAt;

// The texts "Uninstall.DAT" gives the uninstaller.
const std::vector<std::pair<int, std::string>> kStrings = {
    {10, "Some items were not removed:\r\n%s"},  // empty lines do not survive the file
    {15, "Uninstalled"},
    {20, "Uninstall problems"},
    {34, "<product> was removed."},
    {49, "Cancel"},
    {53, "Remove <product> and all of its components?"},
    {55, "Uninstall <product>"},
    {58, "Not removed:"},
    {67, "Removing fonts"},
    {68, "Cleaning up"},
    {69, "Removing registry keys"},
    {70, "Restoring associations"},
    {71, "Removing the product from this computer"},
    {74, "Restart the computer now?"},
};

const char kBackgroundClass[] = "VLT Window Class";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The string of `number` as the uninstaller shows it for `product`.
std::string Text(int number, const std::string& product) {
    for (const auto& s : kStrings) {
        if (s.first == number) return Replace(s.second, "<product>", product);
    }
    return std::string();
}

// A product installed in a directory of its own, with the registration an
// installation would leave: the files below "My App", the uninstaller in its
// "Uninst" subdirectory, "Uninstall.DAT" beside it and the uninstall key.
// The scratch root holds a temporary directory (with a blank in its name)
// that the stub is given as its own, so the script it leaves can be watched.
// Everything is removed at the end.
class Product {
  public:
    explicit Product(const std::string& tag) {
        const std::string unique = tag + "-" + std::to_string(GetCurrentProcessId());
        name_ = "Velt Uninstall " + unique;
        root_ = TempDirectory() + "velt-unin-" + unique;
        Clean();
        CreateDirectoryA(root_.c_str(), nullptr);
        CreateDirectoryA(Scripts().c_str(), nullptr);
    }
    ~Product() { Clean(); }
    Product(const Product&) = delete;
    Product& operator=(const Product&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Root() const { return root_; }
    std::string Directory() const { return root_ + "\\My App"; }
    std::string UninstallDirectory() const { return Directory() + "\\Uninst"; }
    std::string Uninstaller() const { return UninstallDirectory() + "\\unins.exe"; }
    std::string DataFile() const { return UninstallDirectory() + "\\Uninstall.DAT"; }
    std::string Path(const std::string& relative) const { return Directory() + "\\" + relative; }
    std::string Scripts() const { return root_ + "\\tmp dir"; }
    std::string KeyPath() const {
        return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name_;
    }
    std::string ClassesKey() const {
        return "VeltUninstallTest." + std::to_string(GetCurrentProcessId());
    }

    // The places a run may change: the scratch root, the uninstall key and
    // the class key the list names; the keys alone.
    e2e::SnapshotPlaces Places() const { return Keys().Directory(root_); }
    e2e::SnapshotPlaces Keys() const {
        e2e::SnapshotPlaces places;
        places.Registry(HKEY_LOCAL_MACHINE, KeyPath()).Registry(HKEY_CLASSES_ROOT, ClassesKey());
        return places;
    }

    // Files in nested folders, a class key with a subkey, the install log,
    // and the list that names them all but the log.
    void InstallFiles() {
        const char* files[] = {"readme.txt", "bin\\tool.dll", "bin\\plugins\\p1.dat",
                               "data\\deep\\er\\x.bin", "Uninst\\extra.txt"};
        for (const char* f : files) {
            ASSERT_TRUE(WriteTextAt(Path(f), std::string("content of ") + f));
            list_ += Path(f) + "\r\n";
        }
        ASSERT_TRUE(WriteTextAt(Path("Uninst\\Install.LOG"), "log"));
        // "bin" empties only once "bin\plugins" has gone; "data" and
        // "data\deep" are not listed and go as empty parents.
        list_ += "~" + Path("bin") + "\r\n~" + Path("data\\deep\\er") + "\r\n~" +
                 Path("bin\\plugins") + "\r\n";
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (ClassesKey() + "\\shell\\open").c_str(), 0,
                                  nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        list_ += "!" + ClassesKey() + "\r\n";
    }

    // The uninstaller, the data file and the key; `flags` is "ProductFlags",
    // `location` "InstallLocation".
    void Register(const std::string& flags, const std::string& location) {
        CreateDirectoryA(Directory().c_str(), nullptr);
        CreateDirectoryA(UninstallDirectory().c_str(), nullptr);
        ASSERT_TRUE(CopyFileA(e2e::StubPath().c_str(), Uninstaller().c_str(), FALSE));
        std::string strings;
        for (const auto& s : kStrings)
            strings += "~" + std::to_string(s.first) + "\r\n" + s.second + "\r\n";
        String data = BuildUninstallData(list_.c_str(), strings.c_str(), associations_.c_str());
        ASSERT_TRUE(
            WriteTextAt(DataFile(), std::string(data.CStr(), static_cast<size_t>(data.Length()))));
        SetString("DisplayName", name_);
        SetString("InstallLocation", location);
        SetString("ProductFlags", flags);
        SetString("UninstallSubdir", "Uninst");
        SetString("UninstallString", Quoted(Uninstaller()) + " /u:\"" + name_ + "\"");
        SetString("TaskbarText", name_ + " uninstall");
    }
    void Register(const std::string& flags = "0") { Register(flags, Directory()); }
    // The associations section of the data file Register writes.
    void SetAssociations(const std::string& text) { associations_ = text; }

    void SetString(const std::string& name, const std::string& text) const {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyPath().c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
    void SetNumber(const std::string& name, DWORD value) const {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, KeyPath().c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                       sizeof value);
        RegCloseKey(key);
    }
    bool KeyExists() const {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath().c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS) {
            return false;
        }
        RegCloseKey(key);
        return true;
    }

    // The uninstaller's command line.
    std::string CommandLine(bool automatic) const {
        return Quoted(Uninstaller()) + (automatic ? " /a" : "") + " /u:\"" + name_ + "\"";
    }

    // Starts the uninstaller with the scratch temporary directory as its own.
    testing::AssertionResult Start(robot::Child& child, bool automatic) const;

  private:
    void Clean() const {
        RemoveTree(root_);
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, KeyPath().c_str());
        RegDeleteKeyA(HKEY_CLASSES_ROOT, (ClassesKey() + "\\shell\\open").c_str());
        RegDeleteKeyA(HKEY_CLASSES_ROOT, (ClassesKey() + "\\shell").c_str());
        RegDeleteKeyA(HKEY_CLASSES_ROOT, ClassesKey().c_str());
    }

    std::string name_;
    std::string root_;
    std::string list_;
    std::string associations_;
};

// Waits until the script the uninstaller left has deleted `uninstaller`,
// its directory, `installDirectory` (unless `directoryRemains`: it holds
// something else) and itself, the only file in `scripts`. The child must
// still be held: it ends the script's process when it goes.
testing::AssertionResult SelfRemoved(const std::string& uninstaller,
                                     const std::string& installDirectory,
                                     const std::string& scripts, bool directoryRemains = false,
                                     DWORD timeoutMs = 20000) {
    const std::string uninstallDirectory = uninstaller.substr(0, uninstaller.rfind('\\'));
    const DWORD deadline = GetTickCount() + timeoutMs;
    for (;;) {
        if (!Exists(uninstaller) && !Exists(uninstallDirectory) &&
            Exists(installDirectory) == directoryRemains &&
            e2e::DirectoryListing(scripts).empty()) {
            return testing::AssertionSuccess();
        }
        if (static_cast<LONG>(GetTickCount() - deadline) > 0) {
            testing::AssertionResult failure = testing::AssertionFailure();
            failure << "after " << timeoutMs << " ms:";
            for (const std::string& line : e2e::DirectoryListing(installDirectory)) {
                failure << "\n  " << line;
            }
            for (const std::string& line : e2e::DirectoryListing(scripts)) {
                failure << "\n  scripts: " << line;
            }
            return failure;
        }
        Sleep(50);
    }
}

testing::AssertionResult SelfRemoved(const Product& product, bool directoryRemains = false) {
    return SelfRemoved(product.Uninstaller(), product.Directory(), product.Scripts(),
                       directoryRemains);
}

testing::AssertionResult Product::Start(robot::Child& child, bool automatic) const {
    return StartWithTemp(child, Uninstaller(), CommandLine(automatic), Scripts());
}

testing::AssertionResult EndsWith(robot::Child& child, DWORD expected) {
    DWORD exitCode = 0;
    testing::AssertionResult step = child.WaitForExit(&exitCode);
    if (!step) return step;
    if (exitCode != expected) return testing::AssertionFailure() << "exit code " << exitCode;
    return testing::AssertionSuccess();
}

// Waits for a message box of the child with this caption and text and
// presses `button`.
testing::AssertionResult Answer(robot::Child& child, const std::string& caption,
                                const std::string& text, int button) {
    HWND box = nullptr;
    testing::AssertionResult step = child.WaitForDialog(caption, &box);
    if (step) step = child.ExpectText(box, robot::kMessageBoxTextId, text);
    if (step) step = child.Click(box, button);
    return step;
}

TEST(Uninstall, AutomaticRemovesFilesFoldersKeysAndItself) {
    Product product("auto");
    const e2e::Snapshot before = product.Places().Take();
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    ASSERT_NO_FATAL_FAILURE(product.Register());

    robot::Child child;
    ASSERT_TRUE(product.Start(child, true));
    ASSERT_TRUE(EndsWith(child, 1));
    // The key goes before the process ends; the rest once it has.
    EXPECT_FALSE(product.KeyExists());
    EXPECT_FALSE(Exists(product.Path("bin")));
    EXPECT_FALSE(Exists(product.Path("data")));
    EXPECT_FALSE(Exists(product.Path("readme.txt")));
    EXPECT_FALSE(Exists(product.DataFile()));
    EXPECT_FALSE(Exists(product.Path("Uninst\\Install.LOG")));
    ASSERT_TRUE(SelfRemoved(product));
    EXPECT_TRUE(e2e::SameSnapshot(before, product.Places().Take()));
}

// Files whose attributes forbid or hide a delete go all the same.
TEST(Uninstall, ReadOnlyHiddenAndSystemFilesAreRemoved) {
    Product product("attributes");
    const e2e::Snapshot before = product.Places().Take();
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    ASSERT_NO_FATAL_FAILURE(product.Register());
    const struct {
        const char* File;
        DWORD Attributes;
    } files[] = {
        {"readme.txt", FILE_ATTRIBUTE_READONLY},
        {"bin\\tool.dll", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
        {"bin\\plugins\\p1.dat", FILE_ATTRIBUTE_HIDDEN},
    };
    for (const auto& f : files) {
        ASSERT_TRUE(SetFileAttributesA(product.Path(f.File).c_str(), f.Attributes)) << f.File;
        ASSERT_EQ(GetFileAttributesA(product.Path(f.File).c_str()) & FILE_ATTRIBUTE_READONLY,
                  f.Attributes & FILE_ATTRIBUTE_READONLY) << f.File;
    }

    robot::Child child;
    ASSERT_TRUE(product.Start(child, true));
    ASSERT_TRUE(EndsWith(child, 1));
    for (const auto& f : files) EXPECT_FALSE(Exists(product.Path(f.File))) << f.File;
    EXPECT_FALSE(product.KeyExists());
    ASSERT_TRUE(SelfRemoved(product));
    EXPECT_TRUE(e2e::SameSnapshot(before, product.Places().Take()));
}

TEST(Uninstall, InteractiveAsksShowsProgressAndReports) {
    Product product("robot");
    const e2e::Snapshot before = product.Places().Take();
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    ASSERT_NO_FATAL_FAILURE(product.Register());
    const std::string name = product.Name();

    robot::Child child;
    ASSERT_TRUE(product.Start(child, false));
    ASSERT_TRUE(Answer(child, Text(55, name), Text(53, name), IDYES));

    // The progress dialog in uninstall mode: its caption and text, Cancel
    // disabled.
    HWND progress = nullptr;
    const DWORD deadline = GetTickCount() + robot::kDefaultTimeoutMs;
    while (!progress && static_cast<LONG>(GetTickCount() - deadline) < 0) {
        for (const robot::WindowInfo& w : robot::VisibleWindows(child.ProcessId())) {
            for (const robot::ControlInfo& c : w.Controls) {
                if (c.Id == 1009 && c.Text == Text(71, name)) progress = w.Handle;
            }
        }
        if (!progress) Sleep(10);
    }
    ASSERT_TRUE(progress) << child.Describe();
    EXPECT_TRUE(child.ExpectCaption(progress, Text(55, name)));
    EXPECT_TRUE(child.ExpectText(progress, 1003, "Cancel"));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(progress, 1003)));

    ASSERT_TRUE(Answer(child, Text(15, name), Text(34, name), IDOK));
    ASSERT_TRUE(EndsWith(child, 1));
    ASSERT_TRUE(SelfRemoved(product));
    EXPECT_TRUE(e2e::SameSnapshot(before, product.Places().Take()));
}

TEST(Uninstall, UnknownProductIsReportedAndChangesNothing) {
    const std::string name = "Velt Not Installed " + std::to_string(GetCurrentProcessId());
    const std::string uninstall =
        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
    e2e::SnapshotPlaces places;
    places.Registry(HKEY_LOCAL_MACHINE, uninstall);
    const e2e::Snapshot before = places.Take();
    {
        robot::Child child;
        ASSERT_TRUE(child.Start(e2e::StubPath(), Quoted(e2e::StubPath()) + " /u:\"" + name + "\""));
        ASSERT_TRUE(Answer(child, "Error", "No product named '" + name + "' is installed.", IDOK));
        ASSERT_TRUE(EndsWith(child, 1));
    }
    {
        robot::Child child;
        ASSERT_TRUE(
            child.Start(e2e::StubPath(), Quoted(e2e::StubPath()) + " /a /u:\"" + name + "\""));
        ASSERT_TRUE(EndsWith(child, 1));  // no box: it would hold the child past the deadline
    }
    EXPECT_TRUE(e2e::SameSnapshot(before, places.Take()));
}

TEST(Uninstall, BlankLocationIsCorruptAndChangesNothing) {
    Product product("blank");
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    ASSERT_NO_FATAL_FAILURE(product.Register("0", "  "));
    const e2e::Snapshot before = product.Places().Take();

    robot::Child child;
    ASSERT_TRUE(product.Start(child, false));
    ASSERT_TRUE(Answer(child, "Error",
                       "The uninstall information for " + product.Name() +
                           " is corrupt.\r\n\r\nThe uninstallation cannot be performed.",
                       IDOK));
    ASSERT_TRUE(EndsWith(child, 1));
    EXPECT_TRUE(e2e::SameSnapshot(before, product.Places().Take()));
}

TEST(Uninstall, DeclinedConfirmationChangesNothing) {
    Product product("declined");
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    ASSERT_NO_FATAL_FAILURE(product.Register(std::to_string(kFlagNoBackgroundWindow)));
    const e2e::Snapshot before = product.Places().Take();

    robot::Child child;
    ASSERT_TRUE(product.Start(child, false));
    ASSERT_TRUE(Answer(child, Text(55, product.Name()), Text(53, product.Name()), IDNO));
    ASSERT_TRUE(EndsWith(child, 1));
    EXPECT_TRUE(e2e::SameSnapshot(before, product.Places().Take()));
}

TEST(Uninstall, HeldFileKeepsTheRegistrationForASecondRun) {
    Product product("held");
    const e2e::Snapshot empty = product.Keys().Take();
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    ASSERT_NO_FATAL_FAILURE(product.Register());
    const std::string held = product.Path("bin\\tool.dll");
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);

    {
        robot::Child child;
        ASSERT_TRUE(product.Start(child, false));
        const std::string name = product.Name();
        ASSERT_TRUE(Answer(child, Text(55, name), Text(53, name), IDYES));
        const std::string report = Text(58, name) + " " + held + "\r\n";
        ASSERT_TRUE(Answer(child, Text(20, name), Replace(Text(10, name), "%s", report), IDOK));
        ASSERT_TRUE(EndsWith(child, 1));
        Sleep(500);  // a script started now would already have begun deleting
    }
    EXPECT_TRUE(product.KeyExists());
    EXPECT_TRUE(Exists(product.Uninstaller()));
    EXPECT_TRUE(Exists(held));
    EXPECT_FALSE(Exists(product.Path("readme.txt")));
    EXPECT_FALSE(Exists(product.Path("bin\\plugins")));
    EXPECT_FALSE(Exists(product.Path("data")));
    EXPECT_FALSE(Exists(product.Path("Uninst\\Install.LOG")));
    // The data file lists the file and the folder that stayed with it, and
    // keeps its strings.
    const std::string text = ReadText(product.DataFile());
    const UninstallDataContents contents =
        ParseUninstallData(String(text.data(), static_cast<int32_t>(text.size())));
    const std::string list = held + "\r\n~" + product.Path("bin") + "\r\n\r\n\r\n[Strings]\r\n";
    EXPECT_EQ(text.substr(0, list.size()), list);
    ASSERT_FALSE(contents.Strings.IsEmpty());
    bool confirmKept = false;
    for (const auto& entry : contents.Strings) {
        if (entry.Number == 53)
            confirmKept = entry.Text.EqualsText(Text(53, product.Name()).c_str());
    }
    EXPECT_TRUE(confirmKept) << text;
    CloseHandle(holder);

    // The second run, automatic through the flag 0x200 this time, removes
    // the file, its folder and the registration, and the self-removal the
    // installation directory.
    product.SetString("ProductFlags", std::to_string(kFlagAutomaticUninstall));
    robot::Child child;
    ASSERT_TRUE(product.Start(child, false));
    ASSERT_TRUE(EndsWith(child, 1));
    ASSERT_TRUE(SelfRemoved(product));
    EXPECT_FALSE(product.KeyExists());
    EXPECT_EQ(e2e::DirectoryListing(product.Root()), (std::vector<std::string>{"dir tmp dir\\"}));
    EXPECT_TRUE(e2e::SameSnapshot(empty, product.Keys().Take()));
}

TEST(Uninstall, MissingDataFileRemovesNoFilesButTheRegistration) {
    Product product("nodata");
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    ASSERT_NO_FATAL_FAILURE(product.Register());
    ASSERT_TRUE(DeleteFileA(product.DataFile().c_str()));
    const std::vector<std::string> files = e2e::DirectoryListing(product.Directory());
    robot::Child child;
    ASSERT_TRUE(product.Start(child, true));
    ASSERT_TRUE(EndsWith(child, 1));
    EXPECT_FALSE(product.KeyExists());
    // The uninstaller and the script go; what nothing listed stays, the
    // install log apart.
    const DWORD deadline = GetTickCount() + 20000;
    while ((Exists(product.Uninstaller()) || !e2e::DirectoryListing(product.Scripts()).empty()) &&
           static_cast<LONG>(GetTickCount() - deadline) < 0) {
        Sleep(50);
    }
    std::vector<std::string> left;
    for (const std::string& line : files) {
        if (line.find("Install.LOG") == std::string::npos &&
            line.find("unins.exe") == std::string::npos) {
            left.push_back(line);
        }
    }
    EXPECT_EQ(e2e::DirectoryListing(product.Directory()), left);
    EXPECT_TRUE(e2e::DirectoryListing(product.Scripts()).empty());
}

TEST(Uninstall, BatchesRunOnceEachInTheirPlaces) {
    Product product("batch");
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    ASSERT_NO_FATAL_FAILURE(product.Register());
    const std::string first = product.Root() + "\\batch1.txt";
    const std::string second = product.Root() + "\\batch2.txt";
    product.SetString("UninstallBatch1", "cd>>\"" + first + "\"");
    product.SetString("UninstallBatch2", "cd>>\"" + second + "\"");
    const std::string held = product.Path("readme.txt");
    HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    {
        // Incomplete: the first batch runs in the installation directory and
        // is gone from the key; the second waits for a complete run.
        robot::Child child;
        ASSERT_TRUE(product.Start(child, true));
        ASSERT_TRUE(EndsWith(child, 1));
    }
    CloseHandle(holder);
    EXPECT_EQ(ReadText(first), product.Directory() + "\r\n");
    EXPECT_FALSE(Exists(second));
    const std::vector<std::string> values =
        e2e::RegistryDump(HKEY_LOCAL_MACHINE, product.KeyPath());
    auto has = [&values](const std::string& name) {
        for (const std::string& line : values) {
            if (line.find("\\[" + name + "] ") != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_FALSE(has("UninstallBatch1"));
    EXPECT_TRUE(has("UninstallBatch2"));

    robot::Child child;
    ASSERT_TRUE(product.Start(child, true));
    ASSERT_TRUE(EndsWith(child, 1));
    ASSERT_TRUE(SelfRemoved(product));
    EXPECT_EQ(ReadText(first), product.Directory() + "\r\n");
    // The second batch runs in the root of the installation's drive.
    EXPECT_EQ(ReadText(second), product.Directory().substr(0, 3) + "\r\n");
    EXPECT_FALSE(product.KeyExists());
}

TEST(Uninstall, RestartIsOfferedAtTheEnd) {
    Product product("restart");
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    // Flags2 0x2000: the high half of the number.
    ASSERT_NO_FATAL_FAILURE(
        product.Register(std::to_string(static_cast<int64_t>(kFlag2UninstallerRestart) << 32)));
    const std::string name = product.Name();
    robot::Child child;
    ASSERT_TRUE(product.Start(child, false));
    ASSERT_TRUE(Answer(child, Text(55, name), Text(53, name), IDYES));
    ASSERT_TRUE(Answer(child, Text(15, name), Text(34, name), IDOK));
    ASSERT_TRUE(Answer(child, Text(20, name), Text(74, name), IDNO));
    ASSERT_TRUE(EndsWith(child, 1));
    ASSERT_TRUE(SelfRemoved(product));
}

// The product's key below Software under both roots, the Start Menu folder
// and the shared files' counts, removed again at the end.
class ProductTraces {
  public:
    explicit ProductTraces(const std::string& unique)
        : vendor_("Velt Vendor " + unique),
          extension_(".veltu" + unique),
          fileType_("VeltU" + unique + ".File") {
        char programs[MAX_PATH] = {};
        SHGetSpecialFolderPathA(nullptr, programs, CSIDL_PROGRAMS, FALSE);
        programs_ = programs;
        Clean();
    }
    ~ProductTraces() { Clean(); }
    ProductTraces(const ProductTraces&) = delete;
    ProductTraces& operator=(const ProductTraces&) = delete;

    std::string Vendor() const { return vendor_; }
    std::string StartMenuFolder() const { return programs_ + "\\" + vendor_ + "\\Product"; }
    const std::string& Extension() const { return extension_; }
    const std::string& FileType() const { return fileType_; }
    void AddSharedFile(const std::string& path) { shared_.push_back(path); }

    static void SetValue(HKEY root, const std::string& path, const std::string& name,
                         const std::string& text) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }

  private:
    void Clean() const {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            RegDeleteKeyA(root, ("Software\\" + vendor_ + "\\Product\\Settings").c_str());
            RegDeleteKeyA(root, ("Software\\" + vendor_ + "\\Product").c_str());
            RegDeleteKeyA(root, ("Software\\" + vendor_).c_str());
        }
        RemoveTree(programs_ + "\\" + vendor_);
        for (const char* sub : {"\\shell\\open\\command", "\\shell\\open", "\\shell", ""}) {
            RegDeleteKeyA(HKEY_CLASSES_ROOT, (fileType_ + sub).c_str());
        }
        RegDeleteKeyA(HKEY_CLASSES_ROOT, extension_.c_str());
        HKEY counts = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                          "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0,
                          KEY_ALL_ACCESS, &counts) == ERROR_SUCCESS) {
            for (const std::string& path : shared_) RegDeleteValueA(counts, path.c_str());
            RegCloseKey(counts);
        }
    }

    std::string vendor_;
    std::string extension_;
    std::string fileType_;
    std::string programs_;
    std::vector<std::string> shared_;
};

bool ReadCount(const std::string& path, DWORD* count) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                      "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, KEY_READ,
                      &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD size = sizeof *count;
    bool found = RegQueryValueExA(key, path.c_str(), nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(count), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

// The string value `name` (empty: the default value) of root\path.
std::string ValueOf(HKEY root, const std::string& path, const std::string& name = "") {
    char text[512] = {};
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "(no key)";
    DWORD length = sizeof text - 1;
    LONG result = RegQueryValueExA(key, name.empty() ? nullptr : name.c_str(), nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(text), &length);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(text) : "(no value)";
}

TEST(Uninstall, RegistrationValuesAreUndone) {
    const std::string unique = std::to_string(GetCurrentProcessId());
    Product product("values");
    ProductTraces traces(unique);
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());

    // An association over an earlier file type, whose backup the
    // installation kept under the product's name.
    product.SetAssociations(traces.Extension() + "~!~" + traces.FileType() + "~!~open\r\n");
    ASSERT_NO_FATAL_FAILURE(
        ProductTraces::SetValue(HKEY_CLASSES_ROOT, traces.Extension(), "", traces.FileType()));
    ASSERT_NO_FATAL_FAILURE(ProductTraces::SetValue(HKEY_CLASSES_ROOT, traces.Extension(),
                                                    product.Name() + " Backup", "txtfile"));
    ASSERT_NO_FATAL_FAILURE(ProductTraces::SetValue(
        HKEY_CLASSES_ROOT, traces.FileType() + "\\shell\\open\\command", "", "viewer.exe %1"));
    ASSERT_NO_FATAL_FAILURE(product.Register());

    // The product's own keys and Start Menu folder.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        ASSERT_NO_FATAL_FAILURE(ProductTraces::SetValue(
            root, "Software\\" + traces.Vendor() + "\\Product\\Settings", "Option", "1"));
    }
    product.SetString("ProductRegistry", traces.Vendor() + "\\Product");
    ASSERT_TRUE(WriteTextAt(traces.StartMenuFolder() + "\\x", ""));
    ASSERT_TRUE(DeleteFileA((traces.StartMenuFolder() + "\\x").c_str()));
    product.SetString("ProductStartMenu", traces.Vendor() + "\\Product");

    // Two shared files: one still used by another product, one no longer.
    const std::string shared = product.Root() + "\\Common";
    const std::string kept = shared + "\\kept.dll";
    const std::string released = shared + "\\released.dll";
    traces.AddSharedFile(kept);
    traces.AddSharedFile(released);
    ASSERT_TRUE(WriteTextAt(kept, "k"));
    ASSERT_TRUE(WriteTextAt(released, "r"));
    HKEY counts = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &counts, nullptr),
              ERROR_SUCCESS);
    const DWORD two = 2;
    const DWORD one = 1;
    RegSetValueExA(counts, kept.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&two),
                   sizeof two);
    RegSetValueExA(counts, released.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                   sizeof one);
    RegCloseKey(counts);
    product.SetString("SharedFiles", "\"" + kept + "\";\"" + released + "\"");
    product.SetString("SharedPath", shared);

    robot::Child child;
    ASSERT_TRUE(product.Start(child, true));
    ASSERT_TRUE(EndsWith(child, 1));
    ASSERT_TRUE(SelfRemoved(product));

    EXPECT_EQ(ValueOf(HKEY_CLASSES_ROOT, traces.Extension()), "txtfile");
    EXPECT_EQ(ValueOf(HKEY_CLASSES_ROOT, traces.Extension(), product.Name() + " Backup"),
              "(no value)");
    EXPECT_EQ(ValueOf(HKEY_CLASSES_ROOT, traces.FileType()), "(no key)");
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        EXPECT_EQ(e2e::RegistryDump(root, "Software\\" + traces.Vendor()),
                  std::vector<std::string>{"missing Software\\" + traces.Vendor()});
    }
    EXPECT_FALSE(Exists(traces.StartMenuFolder()));
    EXPECT_FALSE(Exists(traces.StartMenuFolder().substr(0, traces.StartMenuFolder().rfind('\\'))));
    DWORD count = 0;
    EXPECT_TRUE(ReadCount(kept, &count));
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(Exists(kept));
    EXPECT_FALSE(ReadCount(released, &count));
    EXPECT_FALSE(Exists(released));
}

// --- A whole installation and its removal --------------------------------------------------

// An installer of a few hundred files in nested directories with uninstall
// support, for an installation into a scratch root. Everything a run may
// leave is removed at the end.
class RoundTrip {
  public:
    explicit RoundTrip(const std::string& tag) {
        const std::string unique = tag + "-" + std::to_string(GetCurrentProcessId());
        product_ = "Velt Round Trip " + unique;
        root_ = TempDirectory() + "velt-unin-trip-" + unique;
        installer_ = TempDirectory() + "velt-unin-trip-" + unique + ".exe";
        char common[MAX_PATH] = {};
        DWORD n = ExpandEnvironmentStringsA("%CommonProgramFiles%", common, MAX_PATH);
        if (n > 1 && n <= MAX_PATH && common[0] != '%')
            shared_ = std::string(common) + "\\" + product_;
        Clean();
        CreateDirectoryA(root_.c_str(), nullptr);
        CreateDirectoryA(Scripts().c_str(), nullptr);

        veltpack::Settings settings = e2e::TestSettings();
        settings.ProductName = product_;
        settings.Flags = kFlagUninstallSupport;
        settings.Flags2 = kFlag2NoWelcome;
        settings.UninstallSubdirectory = "Uninst";
        settings.UninstallerName = "unins.exe";
        settings.Strings.clear();
        for (int i = 0; i < 80; ++i) settings.Strings.push_back({Text(i, "<product>")});
        settings.Strings[0] = {product_};
        for (int i = 0; i < 300; ++i) {
            veltpack::PayloadFile f;
            f.Name = "d" + std::to_string(i % 6) + "\\s" + std::to_string(i % 4) +
                     (i % 5 == 0 ? "\\deep\\er" : "") + "\\f" + std::to_string(i) + ".txt";
            const std::string text =
                "file " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), '.');
            f.Data.assign(text.begin(), text.end());
            files_.push_back(f);
        }
        veltpack::BuiltInstaller built = veltpack::BuildPayloadInstaller(
            e2e::ReadBytes(e2e::StubPath()), settings, files_, veltpack::PayloadBuild());
        veltpack::WriteInstallerAndVolumes(installer_, built);
    }
    ~RoundTrip() { Clean(); }
    RoundTrip(const RoundTrip&) = delete;
    RoundTrip& operator=(const RoundTrip&) = delete;

    const std::string& Name() const { return product_; }
    std::string Directory() const { return root_ + "\\My Program"; }
    std::string Uninstaller() const { return Directory() + "\\Uninst\\unins.exe"; }
    std::string Scripts() const { return root_ + "\\tmp dir"; }
    std::string KeyPath() const {
        return "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product_;
    }
    e2e::SnapshotPlaces Places() const {
        e2e::SnapshotPlaces places;
        places.Directory(root_).Registry(HKEY_LOCAL_MACHINE, KeyPath());
        if (!shared_.empty()) places.Directory(shared_);
        return places;
    }

    // Installs automatically and checks that the files, the uninstaller and
    // its key are there.
    testing::AssertionResult Install() const {
        testing::AssertionResult step = e2e::ExpectSilentEnd(
            installer_, Quoted(installer_) + " /a /d:\"" + Directory() + "\"", 30000);
        if (!step) return step;
        for (const veltpack::PayloadFile& f : files_) {
            if (!Exists(Directory() + "\\" + f.Name)) {
                return testing::AssertionFailure() << "not installed: " << f.Name;
            }
        }
        if (!Exists(Uninstaller())) return testing::AssertionFailure() << "no " << Uninstaller();
        if (!Exists(Directory() + "\\Uninst\\Uninstall.DAT")) {
            return testing::AssertionFailure() << "no Uninstall.DAT";
        }
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, KeyPath().c_str(), 0, KEY_READ, &key) !=
            ERROR_SUCCESS) {
            return testing::AssertionFailure() << "no key " << KeyPath();
        }
        RegCloseKey(key);
        return testing::AssertionSuccess();
    }

    testing::AssertionResult StartUninstaller(robot::Child& child, bool automatic) const {
        return StartWithTemp(
            child, Uninstaller(),
            Quoted(Uninstaller()) + (automatic ? " /a" : "") + " /u:\"" + product_ + "\"",
            Scripts());
    }

  private:
    void Clean() const {
        RemoveTree(root_);
        if (!shared_.empty()) RemoveTree(shared_);
        DeleteFileA(installer_.c_str());
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, KeyPath().c_str());
    }

    std::string product_;
    std::string root_;
    std::string installer_;
    std::string shared_;
    std::vector<veltpack::PayloadFile> files_;
};

TEST(Uninstall, InstallationRemovedAutomaticallyLeavesNothing) {
    RoundTrip trip("auto");
    const e2e::Snapshot before = trip.Places().Take();
    ASSERT_TRUE(trip.Install());
    robot::Child child;
    ASSERT_TRUE(trip.StartUninstaller(child, true));
    ASSERT_TRUE(EndsWith(child, 1));
    ASSERT_TRUE(SelfRemoved(trip.Uninstaller(), trip.Directory(), trip.Scripts()));
    EXPECT_TRUE(e2e::SameSnapshot(before, trip.Places().Take()));
}

TEST(Uninstall, InstallationRemovedThroughTheDialogsLeavesNothing) {
    RoundTrip trip("robot");
    const e2e::Snapshot before = trip.Places().Take();
    ASSERT_TRUE(trip.Install());
    robot::Child child;
    ASSERT_TRUE(trip.StartUninstaller(child, false));
    ASSERT_TRUE(Answer(child, Text(55, trip.Name()), Text(53, trip.Name()), IDYES));
    ASSERT_TRUE(Answer(child, Text(15, trip.Name()), Text(34, trip.Name()), IDOK));
    ASSERT_TRUE(EndsWith(child, 1));
    ASSERT_TRUE(SelfRemoved(trip.Uninstaller(), trip.Directory(), trip.Scripts()));
    EXPECT_TRUE(e2e::SameSnapshot(before, trip.Places().Take()));
}

// --- The background ------------------------------------------------------------------------

// A BMP file of one colour, 4 x 4 pixels of 24 bits.
std::string SolidBitmapFile(COLORREF color) {
    const int side = 4;
    const int row = side * 3;  // already a multiple of 4
    std::string pixels;
    for (int i = 0; i < side * side; ++i) {
        pixels += static_cast<char>(GetBValue(color));
        pixels += static_cast<char>(GetGValue(color));
        pixels += static_cast<char>(GetRValue(color));
    }
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = side;
    info.biHeight = side;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biSizeImage = static_cast<DWORD>(row * side);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
    return bytes + pixels;
}

COLORREF ScreenPixel(int x, int y) {
    HDC dc = GetDC(nullptr);
    COLORREF seen = GetPixel(dc, x, y);
    ReleaseDC(nullptr, dc);
    return seen;
}

// Named for the serial screen tests: it reads the background off the screen.
TEST(BackgroundWindow, UninstallerShowsTheLookOfItsRegistration) {
    ScreenTurn turn;
    Product product("look");
    ASSERT_NO_FATAL_FAILURE(product.Register(std::to_string(kFlagKeepBackground)));
    const COLORREF top = RGB(0x10, 0x60, 0xC0);
    const COLORREF picture = RGB(0xE0, 0x20, 0x20);
    product.SetNumber("TopColor", top);
    product.SetNumber("BottomColor", RGB(0, 0, 0));
    product.SetNumber("MonoColor", 1);
    product.SetNumber("BitmapSize", 50);
    product.SetNumber("StretchMode", 0);
    product.SetNumber("TitlePosition", 0);
    ASSERT_TRUE(WriteTextAt(product.UninstallDirectory() + "\\Installer Background.BMP",
                            SolidBitmapFile(picture)));
    const e2e::Snapshot before = product.Places().Take();

    robot::Child child;
    ASSERT_TRUE(product.Start(child, false));
    HWND box = nullptr;
    ASSERT_TRUE(child.WaitForDialog(Text(55, product.Name()), &box));
    HWND background = nullptr;
    for (const robot::WindowInfo& w : robot::VisibleWindows(child.ProcessId())) {
        if (w.Class == kBackgroundClass) background = w.Handle;
    }
    ASSERT_TRUE(background) << child.Describe();
    EXPECT_EQ(robot::WindowText(background), product.Name() + " uninstall");
    // The solid colour at the corner; the picture fills the middle half
    // (Bitmap size 50, stretch mode 0), outside the centred box.
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    COLORREF corner = CLR_INVALID;
    COLORREF inside = CLR_INVALID;
    const DWORD deadline = GetTickCount() + 5000;
    do {
        Sleep(50);
        corner = ScreenPixel(5, 5);
        inside = ScreenPixel(sw / 4 + 10, sh / 4 + 10);
    } while ((corner != top || inside != picture) &&
             static_cast<LONG>(GetTickCount() - deadline) < 0);
    EXPECT_EQ(corner, top);
    EXPECT_EQ(inside, picture);
    // Outside the picture, right of it, the colour again.
    EXPECT_EQ(ScreenPixel(sw * 3 / 4 + 10, sh / 4 + 10), top);

    ASSERT_TRUE(child.Click(box, IDNO));
    ASSERT_TRUE(EndsWith(child, 1));
    EXPECT_TRUE(e2e::SameSnapshot(before, product.Places().Take()));
}

}  // namespace
