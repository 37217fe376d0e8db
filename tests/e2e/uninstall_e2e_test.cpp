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
#include "e2e/debug_output.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stage.h"
#include "e2e/stub_run.h"
#include "e2e/system_snapshot.h"
#include "writer/payload_writer.h"
#include "win/registry_support.h"
#include "win/system_paths.h"

namespace {

using e2e::Exists;
using e2e::ReadText;
using e2e::RemoveTree;
using e2e::ScreenTurn;
using e2e::WriteTextAt;
using velt_tests::kSharedDlls;
using velt_tests::SetText;
using velt_tests::StringValue;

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

// A product on a stage of its own with the registration an installation
// would leave, written by hand: files in the installation directory, the
// uninstaller in its "Uninst" subdirectory, "Uninstall.DAT" beside it and
// the uninstall key; and a class key that the list names. Everything is
// removed at the end.
class InstalledProduct : public e2e::Stage {
  public:
    explicit InstalledProduct(const std::string& tag) : Stage("unin-" + tag) { CleanClasses(); }
    ~InstalledProduct() { CleanClasses(); }

    const std::string& Name() const { return Product(); }
    std::string DataFile() const { return Installed("Uninst\\Uninstall.DAT"); }
    std::string ClassesKey() const {
        return "VeltUninstallTest." + std::to_string(GetCurrentProcessId());
    }

    // The places a run may change, the class key included; the keys alone.
    e2e::SnapshotPlaces Places() const {
        return Stage::Places().Registry(HKEY_CLASSES_ROOT, ClassesKey());
    }
    e2e::SnapshotPlaces Keys() const {
        e2e::SnapshotPlaces places;
        places.Registry(HKEY_LOCAL_MACHINE, UninstallKey())
            .Registry(HKEY_CLASSES_ROOT, ClassesKey());
        return places;
    }

    // Files in nested folders, a class key with a subkey, the install log,
    // and the list that names them all but the log.
    void InstallFiles() {
        const char* files[] = {"readme.txt", "bin\\tool.dll", "bin\\plugins\\p1.dat",
                               "data\\deep\\er\\x.bin", "Uninst\\extra.txt"};
        for (const char* f : files) {
            ASSERT_TRUE(WriteTextAt(Installed(f), std::string("content of ") + f));
            list_ += Installed(f) + "\r\n";
        }
        ASSERT_TRUE(WriteTextAt(Installed("Uninst\\Install.LOG"), "log"));
        // "bin" empties only once "bin\plugins" has gone; "data" and
        // "data\deep" are not listed and go as empty parents.
        list_ += "~" + Installed("bin") + "\r\n~" + Installed("data\\deep\\er") + "\r\n~" +
                 Installed("bin\\plugins") + "\r\n";
        ASSERT_TRUE(velt_tests::CreateKey(HKEY_CLASSES_ROOT, ClassesKey() + "\\shell\\open"));
        list_ += "!" + ClassesKey() + "\r\n";
    }

    // The uninstaller, the data file and the key; `flags` is "ProductFlags",
    // `location` "InstallLocation".
    void Register(const std::string& flags, const std::string& location) {
        std::string strings;
        for (const auto& s : kStrings)
            strings += "~" + std::to_string(s.first) + "\r\n" + s.second + "\r\n";
        String data = BuildUninstallData(list_.c_str(), strings.c_str(), associations_.c_str());
        ASSERT_TRUE(Stage::Register(std::string(data.CStr(), static_cast<size_t>(data.Length())),
                                    location, flags));
        SetString("TaskbarText", Name() + " uninstall");
    }
    void Register(const std::string& flags = "0") { Register(flags, Directory()); }
    // The associations section of the data file Register writes.
    void SetAssociations(const std::string& text) { associations_ = text; }

    void SetString(const std::string& name, const std::string& text) const {
        ASSERT_TRUE(velt_tests::SetText(HKEY_LOCAL_MACHINE, UninstallKey(), name, text)) << name;
    }
    void SetNumber(const std::string& name, DWORD value) const {
        ASSERT_TRUE(velt_tests::SetNumber(HKEY_LOCAL_MACHINE, UninstallKey(), name, value)) << name;
    }

  private:
    void CleanClasses() const { velt_tests::DeleteTree(HKEY_CLASSES_ROOT, ClassesKey()); }

    std::string list_;
    std::string associations_;
};

TEST(Uninstall, AutomaticRemovesFilesFoldersKeysAndItself) {
    InstalledProduct product("auto");
    const e2e::Snapshot before = product.Places().Take();
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    ASSERT_NO_FATAL_FAILURE(product.Register());

    robot::Child child;
    ASSERT_TRUE(product.StartUninstaller(child, true));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitSuccess));
    // The key goes before the process ends; the rest once it has.
    EXPECT_FALSE(product.Registered());
    EXPECT_FALSE(Exists(product.Installed("bin")));
    EXPECT_FALSE(Exists(product.Installed("data")));
    EXPECT_FALSE(Exists(product.Installed("readme.txt")));
    EXPECT_FALSE(Exists(product.DataFile()));
    EXPECT_FALSE(Exists(product.Installed("Uninst\\Install.LOG")));
    ASSERT_TRUE(product.UninstallerRemoved());
    EXPECT_TRUE(e2e::SameSnapshot(before, product.Places().Take()));
}

// Files whose attributes forbid or hide a delete go all the same.
TEST(Uninstall, ReadOnlyHiddenAndSystemFilesAreRemoved) {
    InstalledProduct product("attributes");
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
        ASSERT_TRUE(SetFileAttributesA(product.Installed(f.File).c_str(), f.Attributes)) << f.File;
        ASSERT_EQ(GetFileAttributesA(product.Installed(f.File).c_str()) & FILE_ATTRIBUTE_READONLY,
                  f.Attributes & FILE_ATTRIBUTE_READONLY)
            << f.File;
    }

    robot::Child child;
    ASSERT_TRUE(product.StartUninstaller(child, true));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitSuccess));
    for (const auto& f : files) EXPECT_FALSE(Exists(product.Installed(f.File))) << f.File;
    EXPECT_FALSE(product.Registered());
    ASSERT_TRUE(product.UninstallerRemoved());
    EXPECT_TRUE(e2e::SameSnapshot(before, product.Places().Take()));
}

TEST(Uninstall, InteractiveAsksShowsProgressAndReports) {
    InstalledProduct product("robot");
    const e2e::Snapshot before = product.Places().Take();
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    ASSERT_NO_FATAL_FAILURE(product.Register());
    const std::string name = product.Name();

    robot::Child child;
    ASSERT_TRUE(product.StartUninstaller(child, false));
    ASSERT_TRUE(child.Answer(Text(55, name), Text(53, name), IDYES));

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

    ASSERT_TRUE(child.Answer(Text(15, name), Text(34, name), IDOK));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitSuccess));
    ASSERT_TRUE(product.UninstallerRemoved());
    EXPECT_TRUE(e2e::SameSnapshot(before, product.Places().Take()));
}

TEST(Uninstall, UnknownProductIsReportedAndChangesNothing) {
    const std::string name = "Velt Not Installed " + std::to_string(GetCurrentProcessId());
    e2e::SnapshotPlaces places;
    places.Registry(HKEY_LOCAL_MACHINE, velt_tests::UninstallKey(name));
    const e2e::Snapshot before = places.Take();
    {
        robot::Child child;
        ASSERT_TRUE(
            child.Start(e2e::StubPath(), e2e::UninstallCommandLine(e2e::StubPath(), name, false)));
        ASSERT_TRUE(child.Answer("Error", "No product named '" + name + "' is installed.", IDOK));
        ASSERT_TRUE(child.ExpectExit(e2e::kExitUnknownProduct));
    }
    {
        // No box in automatic mode: the message goes to the debugger output.
        std::string output;
        ASSERT_TRUE(e2e::ExpectEndWithDebugOutput(e2e::StubPath(),
                                                  e2e::UninstallCommandLine(e2e::StubPath(), name),
                                                  e2e::kExitUnknownProduct, &output));
        EXPECT_NE(output.find(e2e::UnshownEntry("Error", "No product named '" + name +
                                                             "' is installed.")),
                  std::string::npos)
            << robot::Quote(output);
    }
    EXPECT_TRUE(e2e::SameSnapshot(before, places.Take()));
}

TEST(Uninstall, BlankLocationIsCorruptAndChangesNothing) {
    InstalledProduct product("blank");
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    ASSERT_NO_FATAL_FAILURE(product.Register("0", "  "));
    const e2e::Snapshot before = product.Places().Take();

    robot::Child child;
    ASSERT_TRUE(product.StartUninstaller(child, false));
    ASSERT_TRUE(child.Answer("Error",
                             "The uninstall information for " + product.Name() +
                                 " is corrupt.\r\n\r\nThe uninstallation cannot be performed.",
                             IDOK));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitFatal));
    EXPECT_TRUE(e2e::SameSnapshot(before, product.Places().Take()));
}

TEST(Uninstall, DeclinedConfirmationChangesNothing) {
    InstalledProduct product("declined");
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    ASSERT_NO_FATAL_FAILURE(product.Register(std::to_string(kFlagNoBackgroundWindow)));
    const e2e::Snapshot before = product.Places().Take();

    robot::Child child;
    ASSERT_TRUE(product.StartUninstaller(child, false));
    ASSERT_TRUE(child.Answer(Text(55, product.Name()), Text(53, product.Name()), IDNO));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitCancelled));
    EXPECT_TRUE(e2e::SameSnapshot(before, product.Places().Take()));
}

TEST(Uninstall, HeldFileKeepsTheRegistrationForASecondRun) {
    InstalledProduct product("held");
    const e2e::Snapshot empty = product.Keys().Take();
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    ASSERT_NO_FATAL_FAILURE(product.Register());
    const std::string held = product.Installed("bin\\tool.dll");
    e2e::HeldOpen holder(held);
    ASSERT_TRUE(holder.Held());

    {
        robot::Child child;
        ASSERT_TRUE(product.StartUninstaller(child, false));
        const std::string name = product.Name();
        ASSERT_TRUE(child.Answer(Text(55, name), Text(53, name), IDYES));
        const std::string report = Text(58, name) + " " + held + "\r\n";
        ASSERT_TRUE(child.Answer(Text(20, name), Replace(Text(10, name), "%s", report), IDOK));
        ASSERT_TRUE(child.ExpectExit(e2e::kExitFatal));
        Sleep(500);  // a script started now would already have begun deleting
    }
    EXPECT_TRUE(product.Registered());
    EXPECT_TRUE(Exists(product.Uninstaller()));
    EXPECT_TRUE(Exists(held));
    EXPECT_FALSE(Exists(product.Installed("readme.txt")));
    EXPECT_FALSE(Exists(product.Installed("bin\\plugins")));
    EXPECT_FALSE(Exists(product.Installed("data")));
    EXPECT_FALSE(Exists(product.Installed("Uninst\\Install.LOG")));
    // The data file lists the file and the folder that stayed with it, and
    // keeps its strings.
    const std::string text = ReadText(product.DataFile());
    const UninstallDataContents contents =
        ParseUninstallData(String(text.data(), static_cast<int32_t>(text.size())));
    const std::string list =
        held + "\r\n~" + product.Installed("bin") + "\r\n\r\n\r\n[Strings]\r\n";
    EXPECT_EQ(text.substr(0, list.size()), list);
    ASSERT_FALSE(contents.Strings.IsEmpty());
    bool confirmKept = false;
    for (const auto& entry : contents.Strings) {
        if (entry.Number == 53)
            confirmKept = entry.Text.EqualsText(Text(53, product.Name()).c_str());
    }
    EXPECT_TRUE(confirmKept) << text;
    holder.Release();

    // The second run, automatic through the flag 0x200 this time, removes
    // the file, its folder and the registration, and the self-removal the
    // installation directory.
    product.SetString("ProductFlags", std::to_string(kFlagAutomaticUninstall));
    robot::Child child;
    ASSERT_TRUE(product.StartUninstaller(child, false));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitSuccess));
    ASSERT_TRUE(product.UninstallerRemoved());
    EXPECT_FALSE(product.Registered());
    EXPECT_EQ(e2e::DirectoryListing(product.Root()), (std::vector<std::string>{"dir tmp dir\\"}));
    EXPECT_TRUE(e2e::SameSnapshot(empty, product.Keys().Take()));
}

TEST(Uninstall, MissingDataFileRemovesNoFilesButTheRegistration) {
    InstalledProduct product("nodata");
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    ASSERT_NO_FATAL_FAILURE(product.Register());
    ASSERT_TRUE(DeleteFileA(product.DataFile().c_str()));
    const std::vector<std::string> files = e2e::DirectoryListing(product.Directory());
    robot::Child child;
    ASSERT_TRUE(product.StartUninstaller(child, true));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitSuccess));
    EXPECT_FALSE(product.Registered());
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
    InstalledProduct product("batch");
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    ASSERT_NO_FATAL_FAILURE(product.Register());
    const std::string first = product.Root() + "\\batch1.txt";
    const std::string second = product.Root() + "\\batch2.txt";
    product.SetString("UninstallBatch1", "cd>>\"" + first + "\"");
    product.SetString("UninstallBatch2", "cd>>\"" + second + "\"");
    e2e::HeldOpen holder(product.Installed("readme.txt"));
    ASSERT_TRUE(holder.Held());
    {
        // Incomplete: the first batch runs in the installation directory and
        // is gone from the key; the second waits for a complete run.
        robot::Child child;
        ASSERT_TRUE(product.StartUninstaller(child, true));
        ASSERT_TRUE(child.ExpectExit(e2e::kExitFatal));
    }
    holder.Release();
    EXPECT_EQ(ReadText(first), product.Directory() + "\r\n");
    EXPECT_FALSE(Exists(second));
    auto has = [&product](const char* name) {
        return velt_tests::ReadValue(HKEY_LOCAL_MACHINE, product.UninstallKey(), name).Found;
    };
    EXPECT_FALSE(has("UninstallBatch1"));
    EXPECT_TRUE(has("UninstallBatch2"));

    robot::Child child;
    ASSERT_TRUE(product.StartUninstaller(child, true));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitSuccess));
    ASSERT_TRUE(product.UninstallerRemoved());
    EXPECT_EQ(ReadText(first), product.Directory() + "\r\n");
    // The second batch runs in the root of the installation's drive.
    EXPECT_EQ(ReadText(second), product.Directory().substr(0, 3) + "\r\n");
    EXPECT_FALSE(product.Registered());
}

TEST(Uninstall, RestartIsOfferedAtTheEnd) {
    InstalledProduct product("restart");
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());
    // Flags2 0x2000: the high half of the number.
    ASSERT_NO_FATAL_FAILURE(
        product.Register(std::to_string(static_cast<int64_t>(kFlag2UninstallerRestart) << 32)));
    const std::string name = product.Name();
    robot::Child child;
    ASSERT_TRUE(product.StartUninstaller(child, false));
    ASSERT_TRUE(child.Answer(Text(55, name), Text(53, name), IDYES));
    ASSERT_TRUE(child.Answer(Text(15, name), Text(34, name), IDOK));
    ASSERT_TRUE(child.Answer(Text(20, name), Text(74, name), IDNO));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitRestartNeeded));
    ASSERT_TRUE(product.UninstallerRemoved());
}

// The product's key below Software under both roots, the Start Menu folder,
// an association and the shared files' counts, removed again at the end.
class ProductTraces {
  public:
    explicit ProductTraces(const std::string& unique)
        : vendor_("Velt Vendor " + unique),
          extension_(".veltu" + unique),
          fileType_("VeltU" + unique + ".File"),
          programs_(velt_tests::ShellFolder(CSIDL_PROGRAMS)) {
        Clean();
    }
    ~ProductTraces() { Clean(); }
    ProductTraces(const ProductTraces&) = delete;
    ProductTraces& operator=(const ProductTraces&) = delete;

    std::string Vendor() const { return vendor_; }
    std::string StartMenuFolder() const { return programs_ + "\\" + vendor_ + "\\Product"; }
    const std::string& Extension() const { return extension_; }
    const std::string& FileType() const { return fileType_; }
    // A shared file with its reference count.
    void AddSharedFile(const std::string& path, DWORD count) {
        shared_.push_back(path);
        ASSERT_TRUE(velt_tests::SetNumber(HKEY_LOCAL_MACHINE, kSharedDlls, path, count));
    }

  private:
    void Clean() const {
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            velt_tests::DeleteTree(root, "Software\\" + vendor_);
        }
        RemoveTree(programs_ + "\\" + vendor_);
        velt_tests::DeleteTree(HKEY_CLASSES_ROOT, fileType_);
        velt_tests::DeleteTree(HKEY_CLASSES_ROOT, extension_);
        for (const std::string& path : shared_) {
            velt_tests::DeleteValue(HKEY_LOCAL_MACHINE, kSharedDlls, path);
        }
    }

    std::string vendor_;
    std::string extension_;
    std::string fileType_;
    std::string programs_;
    std::vector<std::string> shared_;
};

TEST(Uninstall, RegistrationValuesAreUndone) {
    const std::string unique = std::to_string(GetCurrentProcessId());
    InstalledProduct product("values");
    ProductTraces traces(unique);
    ASSERT_NO_FATAL_FAILURE(product.InstallFiles());

    // An association over an earlier file type, whose backup the
    // installation kept under the product's name.
    product.SetAssociations(traces.Extension() + "~!~" + traces.FileType() + "~!~open\r\n");
    ASSERT_TRUE(SetText(HKEY_CLASSES_ROOT, traces.Extension(), "", traces.FileType()));
    ASSERT_TRUE(
        SetText(HKEY_CLASSES_ROOT, traces.Extension(), product.Name() + " Backup", "txtfile"));
    ASSERT_TRUE(SetText(HKEY_CLASSES_ROOT, traces.FileType() + "\\shell\\open\\command", "",
                        "viewer.exe %1"));
    ASSERT_NO_FATAL_FAILURE(product.Register());

    // The product's own keys and Start Menu folder.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        ASSERT_TRUE(
            SetText(root, "Software\\" + traces.Vendor() + "\\Product\\Settings", "Option", "1"));
    }
    product.SetString("ProductRegistry", traces.Vendor() + "\\Product");
    ASSERT_TRUE(WriteTextAt(traces.StartMenuFolder() + "\\x", ""));
    ASSERT_TRUE(DeleteFileA((traces.StartMenuFolder() + "\\x").c_str()));
    product.SetString("ProductStartMenu", traces.Vendor() + "\\Product");

    // Two shared files: one still used by another product, one no longer.
    const std::string shared = product.Root() + "\\Common";
    const std::string kept = shared + "\\kept.dll";
    const std::string released = shared + "\\released.dll";
    ASSERT_NO_FATAL_FAILURE(traces.AddSharedFile(kept, 2));
    ASSERT_NO_FATAL_FAILURE(traces.AddSharedFile(released, 1));
    ASSERT_TRUE(WriteTextAt(kept, "k"));
    ASSERT_TRUE(WriteTextAt(released, "r"));
    product.SetString("SharedFiles", "\"" + kept + "\";\"" + released + "\"");
    product.SetString("SharedPath", shared);

    ASSERT_TRUE(product.Uninstall());

    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, traces.Extension()), "txtfile");
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, traces.Extension(), product.Name() + " Backup"),
              velt_tests::kMissing);
    EXPECT_FALSE(velt_tests::KeyExists(HKEY_CLASSES_ROOT, traces.FileType()));
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        EXPECT_EQ(e2e::RegistryDump(root, "Software\\" + traces.Vendor()),
                  std::vector<std::string>{"missing Software\\" + traces.Vendor()});
    }
    EXPECT_FALSE(Exists(traces.StartMenuFolder()));
    EXPECT_FALSE(Exists(traces.StartMenuFolder().substr(0, traces.StartMenuFolder().rfind('\\'))));
    EXPECT_EQ(velt_tests::Dword(kSharedDlls, kept), 1);
    EXPECT_TRUE(Exists(kept));
    EXPECT_FALSE(velt_tests::ReadValue(HKEY_LOCAL_MACHINE, kSharedDlls, released).Found);
    EXPECT_FALSE(Exists(released));
}

// --- A whole installation and its removal --------------------------------------------------

// An installer of a few hundred files in nested directories with uninstall
// support, on a stage of its own.
class RoundTrip : public e2e::Stage {
  public:
    explicit RoundTrip(const std::string& tag) : Stage("unin-trip-" + tag) {
        veltpack::Settings settings = ProductSettings();
        settings.Strings.clear();
        for (int i = 0; i < 80; ++i) settings.Strings.push_back({Text(i, "<product>")});
        settings.Strings[0] = {Product()};
        for (int i = 0; i < 300; ++i) {
            veltpack::PayloadFile f;
            f.Name = "d" + std::to_string(i % 6) + "\\s" + std::to_string(i % 4) +
                     (i % 5 == 0 ? "\\deep\\er" : "") + "\\f" + std::to_string(i) + ".txt";
            const std::string text =
                "file " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), '.');
            f.Data.assign(text.begin(), text.end());
            files_.push_back(f);
        }
        Build(settings, files_);
    }

    const std::string& Name() const { return Product(); }

    // Installs automatically and checks that the files, the uninstaller and
    // its key are there.
    testing::AssertionResult InstallsEverything() const {
        testing::AssertionResult step = Install();
        if (!step) return step;
        for (const veltpack::PayloadFile& f : files_) {
            if (!Exists(Installed(f.Name))) {
                return testing::AssertionFailure() << "not installed: " << f.Name;
            }
        }
        if (!Exists(Uninstaller())) return testing::AssertionFailure() << "no " << Uninstaller();
        if (!Exists(Installed("Uninst\\Uninstall.DAT"))) {
            return testing::AssertionFailure() << "no Uninstall.DAT";
        }
        if (!Registered()) return testing::AssertionFailure() << "no key " << UninstallKey();
        return testing::AssertionSuccess();
    }

  private:
    std::vector<veltpack::PayloadFile> files_;
};

TEST(Uninstall, InstallationRemovedAutomaticallyLeavesNothing) {
    RoundTrip trip("auto");
    const e2e::Snapshot before = trip.Places().Take();
    ASSERT_TRUE(trip.InstallsEverything());
    ASSERT_TRUE(trip.Uninstall());
    EXPECT_TRUE(e2e::SameSnapshot(before, trip.Places().Take()));
}

TEST(Uninstall, InstallationRemovedThroughTheDialogsLeavesNothing) {
    RoundTrip trip("robot");
    const e2e::Snapshot before = trip.Places().Take();
    ASSERT_TRUE(trip.InstallsEverything());
    robot::Child child;
    ASSERT_TRUE(trip.StartUninstaller(child, false));
    ASSERT_TRUE(child.Answer(Text(55, trip.Name()), Text(53, trip.Name()), IDYES));
    ASSERT_TRUE(child.Answer(Text(15, trip.Name()), Text(34, trip.Name()), IDOK));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitSuccess));
    ASSERT_TRUE(trip.UninstallerRemoved());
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

// Named for the serial screen tests: it reads the background off the screen.
TEST(BackgroundWindow, UninstallerShowsTheLookOfItsRegistration) {
    ScreenTurn turn;
    InstalledProduct product("look");
    ASSERT_NO_FATAL_FAILURE(product.Register(std::to_string(kFlagKeepBackground)));
    const COLORREF top = RGB(0x10, 0x60, 0xC0);
    const COLORREF picture = RGB(0xE0, 0x20, 0x20);
    product.SetNumber("TopColor", top);
    product.SetNumber("BottomColor", RGB(0, 0, 0));
    product.SetNumber("MonoColor", 1);
    product.SetNumber("BitmapSize", 50);
    product.SetNumber("StretchMode", 0);
    product.SetNumber("TitlePosition", 0);
    ASSERT_TRUE(WriteTextAt(product.Installed("Uninst\\Installer Background.BMP"),
                            SolidBitmapFile(picture)));
    const e2e::Snapshot before = product.Places().Take();

    robot::Child child;
    ASSERT_TRUE(product.StartUninstaller(child, false));
    HWND box = nullptr;
    ASSERT_TRUE(child.WaitForDialog(Text(55, product.Name()), &box));
    const HWND background = robot::WindowOfClass(child.ProcessId(), kBackgroundClass);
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
        corner = robot::ScreenPixel(5, 5);
        inside = robot::ScreenPixel(sw / 4 + 10, sh / 4 + 10);
    } while ((corner != top || inside != picture) &&
             static_cast<LONG>(GetTickCount() - deadline) < 0);
    EXPECT_EQ(corner, top);
    EXPECT_EQ(inside, picture);
    // Outside the picture, right of it, the colour again.
    EXPECT_EQ(robot::ScreenPixel(sw * 3 / 4 + 10, sh / 4 + 10), top);

    ASSERT_TRUE(child.Click(box, IDNO));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitCancelled));
    EXPECT_TRUE(e2e::SameSnapshot(before, product.Places().Take()));
}

}  // namespace
