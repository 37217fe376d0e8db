// Installers for the end-to-end tests: copies of the stub beside the test
// program that carry an archive with a real settings block, the silent end of
// a run, and automatic installations into a scratch directory with the check
// that they ran to the end there.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/stub_run.h"
#include "writer/archive_writer.h"
#include "writer/settings_writer.h"

namespace e2e {

// The product name of TestSettings.
extern const char kTestProductName[];

// Settings the stub accepts: the writer's defaults (one language "English"
// with one empty string, a volume base name) and kTestProductName.
veltpack::Settings TestSettings();

// The checksum of the block's unpacked bytes, which a sound block carries as
// its key; damage included.
uint32_t UnpackedChecksum(const veltpack::Settings& settings);

// Archive contents with `settings` as the scrambled, packed settings block and
// `payload` as the stored payload of files with the sizes `fileSizes`.
veltpack::ArchiveContents ContentsWith(const veltpack::Settings& settings,
                                       std::vector<uint8_t> payload = {},
                                       std::vector<uint32_t> fileSizes = {});

// Builds an installer from the stub beside the test program into `file`.
veltpack::InstallerImage BuildInstaller(const ScratchFile& file,
                                        const veltpack::ArchiveContents& contents,
                                        const veltpack::InstallerOptions& options = {});
veltpack::InstallerImage BuildInstaller(const ScratchFile& file, const veltpack::Settings& settings,
                                        const veltpack::InstallerOptions& options = {});

// Starts `application` with `commandLine` and expects it to end by itself
// with exit code 1 and nothing on screen: any box or dialog would keep the
// child running past the deadline, and the failure then shows what it was.
// It says nothing about what the run did: a refusal that automatic mode
// silences ends the same way as a whole installation.
testing::AssertionResult ExpectSilentEnd(const std::string& application,
                                         const std::string& commandLine,
                                         DWORD timeoutMs = 10000);

// One automatic installation of its own: a product name and a directory in
// the temporary directory, both unique to this process and `tag`. The
// directory does not exist at first; it is removed with everything in it at
// the end, and so are the product's key in the system's uninstall list and
// its shared directory under the common files folder, which a run with
// uninstall support may leave.
class ScratchInstallation {
public:
    explicit ScratchInstallation(const std::string& tag);
    ~ScratchInstallation();
    ScratchInstallation(const ScratchInstallation&) = delete;
    ScratchInstallation& operator=(const ScratchInstallation&) = delete;

    const std::string& ProductName() const { return product_; }
    const std::string& Directory() const { return directory_; }
    // `name` (a relative path) inside the directory.
    std::string File(const std::string& name) const { return directory_ + "\\" + name; }
    // The /d switch that sends the installation into the directory.
    std::string DirectorySwitch() const { return "/d:\"" + directory_ + "\""; }
    // Names the product and asks for the install log (Flags 0x40), the
    // account that the run reached its end; the settings' other fields stay.
    void Describe(veltpack::Settings& settings) const;

private:
    std::string product_;
    std::string directory_;
};

// ExpectSilentEnd, and then the evidence that the installation ran to its
// end in `installation`'s directory: the install log written there by the
// last phase, one block for its product with that directory as the
// location. The settings must have come through Describe, and the run must
// not have a log of its own elsewhere (no UninstallSubdirectory).
testing::AssertionResult ExpectInstallsSilently(const std::string& application,
                                                const std::string& commandLine,
                                                const ScratchInstallation& installation,
                                                DWORD timeoutMs = 10000);

}  // namespace e2e
