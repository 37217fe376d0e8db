#include "e2e/installer_factory.h"

#include <utility>

#include "core/checksum.h"
#include "e2e/robot/robot.h"

namespace e2e {

const char kTestProductName[] = "Velt Test Product";

veltpack::Settings TestSettings() {
    veltpack::Settings settings;
    settings.ProductName = kTestProductName;
    return settings;
}

uint32_t UnpackedChecksum(const veltpack::Settings& settings) {
    std::vector<uint8_t> unpacked = veltpack::SerializeSettings(settings);
    return BlockChecksum(unpacked.data(), static_cast<int32_t>(unpacked.size()));
}

veltpack::ArchiveContents ContentsWith(const veltpack::Settings& settings,
                                       std::vector<uint8_t> payload,
                                       std::vector<uint32_t> fileSizes) {
    veltpack::SettingsBlockBytes block = veltpack::WriteSettingsBlock(settings);
    veltpack::ArchiveContents contents;
    contents.Settings = std::move(block.Stored);
    contents.SettingsKey = block.Key;
    contents.Payload = std::move(payload);
    contents.FileSizes = std::move(fileSizes);
    return contents;
}

veltpack::InstallerImage BuildInstaller(const ScratchFile& file,
                                        const veltpack::ArchiveContents& contents,
                                        const veltpack::InstallerOptions& options) {
    return veltpack::BuildInstallerFile(StubPath(), contents, options, file.Path());
}

veltpack::InstallerImage BuildInstaller(const ScratchFile& file, const veltpack::Settings& settings,
                                        const veltpack::InstallerOptions& options) {
    return BuildInstaller(file, ContentsWith(settings), options);
}

testing::AssertionResult ExpectSilentEnd(const std::string& application,
                                         const std::string& commandLine, DWORD timeoutMs) {
    robot::Child child;
    testing::AssertionResult step = child.Start(application, commandLine);
    if (!step) return step;
    DWORD exitCode = 0;
    if (!(step = child.WaitForExit(&exitCode, timeoutMs))) return step;
    if (exitCode != 1) {
        return testing::AssertionFailure()
               << "exit code " << exitCode << ", expected 1, for " << robot::Quote(commandLine);
    }
    return testing::AssertionSuccess();
}

}  // namespace e2e
