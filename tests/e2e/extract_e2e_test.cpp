// `veltpack extract` as the Windows build of the builder runs it: a crafted
// installer whose records carry every unsafe name, extracted into a scratch
// folder, writes its sound file there and nothing anywhere else (drive
// roots, the folder above, devices).
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "commands/examine.h"
#include "commands/extract.h"
#include "e2e/installer_factory.h"
#include "e2e/scratch.h"
#include "host/support/unsafe_names.h"
#include "writer/payload_writer.h"

namespace {

namespace fs = std::filesystem;

// Every file below `directory`, as paths relative to it.
std::vector<std::string> FilesBelow(const std::string& directory) {
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(directory)) {
        if (e.is_regular_file()) files.push_back(e.path().lexically_relative(directory).string());
    }
    return files;
}

TEST(ExtractOnWindows, WritesOnlyBelowTheTargetForEveryUnsafeName) {
    e2e::ScratchDirectory scratch("extract-unsafe");
    ASSERT_TRUE(scratch.Create());
    std::vector<veltpack::PayloadFile> files(2);
    files[0].Name = "sub\\sound.txt";
    files[0].Data = {'o', 'k'};
    // A sound name sent to a device by its destination field.
    files[1].Name = "sound2.txt";
    files[1].Destination = "docs\\CON\\";
    files[1].Data = {'d'};
    for (const testsupport::UnsafeName& u : testsupport::kUnsafeNames) {
        veltpack::PayloadFile f;
        f.Name = u.Name;
        f.Data = {'x'};
        files.push_back(f);
    }
    const std::string installer = scratch.File("crafted.exe");
    e2e::WriteInstaller(installer, e2e::TestSettings(), files);

    const std::vector<std::string> outside = {"C:\\escape.txt", "\\escape.txt",
                                              e2e::TempDirectory() + "escape.txt",
                                              scratch.File("escape.txt")};
    for (const std::string& path : outside) DeleteFileA(path.c_str());

    const veltpack::ExaminedInstaller e = veltpack::ExamineInstaller(fs::u8path(installer), true);
    ASSERT_TRUE(e.HasPayload);
    EXPECT_EQ(e.Result, veltpack::Examined::Damaged);
    const std::string target = scratch.File("out");
    std::ostringstream log;
    const veltpack::ExtractResult result = veltpack::ExtractFiles(e, fs::u8path(target), log);

    EXPECT_EQ(result.Written, 1u) << log.str();
    EXPECT_EQ(result.Problems.size(), std::size(testsupport::kUnsafeNames) + 1);
    EXPECT_EQ(e2e::ReadText(target + "\\sub\\sound.txt"), "ok");
    EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"sub\\sound.txt"});
    for (const std::string& path : outside) {
        EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
        DeleteFileA(path.c_str());
    }
    EXPECT_EQ(FilesBelow(scratch.Path()),
              (std::vector<std::string>{"crafted.exe", "out\\sub\\sound.txt"}));
}

}  // namespace
