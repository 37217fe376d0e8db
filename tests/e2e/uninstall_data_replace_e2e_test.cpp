// "Uninstall.DAT" is never rewritten in place: a reinstallation and the
// uninstaller's rewrite after a partial removal each put a complete new file
// in the old one's place (a new file index), with the expected content and
// no copy left beside it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stage.h"
#include "e2e/stub_run.h"
#include "e2e/system_snapshot.h"
#include "writer/payload_writer.h"

namespace {

using e2e::ReadText;

// The system's index of the file; 0 when it cannot be read.
unsigned long long FileIndex(const std::string& path) {
    HANDLE file =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info = {};
    BOOL read = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    return read ? static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow
                : 0;
}

// The directory holds no temporary file, as a copy left behind would be.
testing::AssertionResult NoCopyBeside(const std::string& directory) {
    for (const std::string& line : e2e::DirectoryListing(directory)) {
        if (line.find(".tmp") != std::string::npos) {
            return testing::AssertionFailure() << line << " in " << directory;
        }
    }
    return testing::AssertionSuccess();
}

TEST(UninstallDataFile, ReinstallationAndTheUninstallersRewriteReplaceItWhole) {
    e2e::Stage stage("data-replace");
    const std::string uninstallDirectory = stage.Installed("Uninst");
    const std::string dataFile = stage.Installed("Uninst\\Uninstall.DAT");
    std::vector<veltpack::PayloadFile> files;
    for (const char* name : {"a.txt", "sub\\b.txt", "sub\\c.txt"}) {
        veltpack::PayloadFile f;
        f.Name = name;
        f.Data.assign(f.Name.begin(), f.Name.end());
        files.push_back(f);
    }
    stage.Build(stage.ProductSettings(), files);
    ASSERT_TRUE(stage.Install());
    const std::string first = ReadText(dataFile);
    const unsigned long long firstIndex = FileIndex(dataFile);
    ASSERT_NE(firstIndex, 0u);
    const std::string listed = stage.Installed("sub\\b.txt") + "\r\n";
    ASSERT_NE(first.find(listed), std::string::npos) << first;

    ASSERT_TRUE(stage.Install());
    EXPECT_EQ(ReadText(dataFile), first);
    EXPECT_NE(FileIndex(dataFile), firstIndex);
    EXPECT_TRUE(NoCopyBeside(uninstallDirectory));

    // A file held open stays, and the uninstaller writes the list anew with it alone.
    const std::string held = stage.Installed("sub\\b.txt");
    e2e::HeldOpen holder(held);
    ASSERT_TRUE(holder.Held());
    const unsigned long long secondIndex = FileIndex(dataFile);
    {
        robot::Child child;
        ASSERT_TRUE(child.Start(stage.Uninstaller(), stage.UninstallCommand(true)));
        // What stayed: the run did not finish its work.
        ASSERT_TRUE(child.ExpectExit(e2e::kExitFatal, 30000));
    }
    holder.Release();
    const std::string rewritten = ReadText(dataFile);
    EXPECT_EQ(rewritten.substr(0, held.size() + 2), held + "\r\n") << rewritten;
    EXPECT_EQ(rewritten.find(stage.Installed("a.txt")), std::string::npos) << rewritten;
    EXPECT_NE(FileIndex(dataFile), secondIndex);
    EXPECT_TRUE(NoCopyBeside(uninstallDirectory));
}

}  // namespace
