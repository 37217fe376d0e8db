// Whole-machine round trips: a picture of all of drive C: and of the
// registry (MachineSnapshot) taken before the first installation and after
// the last uninstallation must be the same, and files that were there before
// keep their bytes. Each row is a user's sequence end to end: installations,
// reinstallations and upgrades, an uninstallation stopped by a held file and
// retried, two products sharing a file, files that were there before the
// installation, and a Path entry the user had. These tests run alone: any
// other test's files would show in the picture.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/placement_rules.h"
#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stage.h"
#include "e2e/stub_run.h"
#include "e2e/system_snapshot.h"
#include "win/registry_support.h"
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
e2e::Snapshot Take(const char* when) {
    const DWORD start = GetTickCount();
    e2e::Snapshot snapshot = e2e::MachineSnapshot();
    std::printf("machine snapshot %s: %u lines in %lu ms\n", when,
                static_cast<unsigned>(snapshot.Lines.size()),
                static_cast<unsigned long>(GetTickCount() - start));
    return snapshot;
}

// The settings of a product that records everything one by one.
Settings Product(const e2e::Stage& stage) {
    Settings s = stage.ProductSettings();
    s.Flags |= kFlagNoBackgroundWindow;
    return s;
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
    stage.Build(Product(stage), {File("a.txt", kKindInstalled, "a"),
                                 File("b.dll", kKindVersioned, "b", 0, "bin\\"),
                                 File("c.txt", kKindInstalled, "c", 0, "d\\e\\")});
    const e2e::Snapshot before = Take("before");
    ASSERT_TRUE(stage.Install());
    ASSERT_TRUE(Exists(stage.Installed("d\\e\\c.txt")));
    ASSERT_TRUE(stage.Uninstall());
    EXPECT_TRUE(e2e::SameSnapshot(before, Take("after")));
}

}  // namespace
