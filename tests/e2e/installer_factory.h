// Installers for the end-to-end tests: copies of the stub beside the test
// program that carry an archive with a real settings block, or a whole
// project (settings and payload files) built and written in one call; the
// silent end of a run, and automatic installations into a scratch directory
// with the check that they ran to the end there; the automatic
// uninstallation.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/stub_run.h"
#include "writer/archive_writer.h"
#include "writer/payload_writer.h"
#include "writer/settings_writer.h"

namespace e2e {

// The product name of TestSettings.
extern const char kTestProductName[];

// Settings the stub accepts: the writer's defaults (one language "English"
// with one empty string, a volume base name) and kTestProductName.
veltpack::Settings TestSettings();

// `count` strings of one language that read "<stem>0", "<stem>1", ...: a
// table in which every text the run shows names its number.
std::vector<std::vector<std::string>> NumberedStrings(const std::string& stem = "S",
                                                      int count = 80);

// The texts the tests give the volume prompt (strings 26 and 27), its
// lead-in when the disk is not the right one (30), the cancel question (28)
// and the caption of questions (20); SetVolumeStrings puts them into a
// string table of one language that has at least 31 rows.
extern const char kQuestionCaption[];
extern const char kCancelQuestion[];
extern const char kPromptCaption[];
extern const char kRepeatLeadIn[];
void SetVolumeStrings(std::vector<std::vector<std::string>>& strings);
// The prompt for disk 2 on `drive`, `repeated` with the lead-in.
std::string VolumePrompt(bool repeated, char drive);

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

// A project built in one call: the installer of `settings` and `files` from
// the stub beside the test program, written to `path` with its volumes
// beside it.
veltpack::BuiltInstaller WriteInstaller(const std::string& path, const veltpack::Settings& settings,
                                        const std::vector<veltpack::PayloadFile>& files = {},
                                        const veltpack::PayloadBuild& build = {},
                                        const veltpack::InstallerOptions& options = {});

// Sets `build` and `options` so that the installer keeps 1/`keptShare` of
// the stored payload of `files` and the rest is spread evenly over
// `volumes` volume files.
void SpreadOverVolumes(const std::vector<veltpack::PayloadFile>& files, int volumes,
                       uint64_t keptShare, veltpack::PayloadBuild& build,
                       veltpack::InstallerOptions& options);

// Starts `application` with `commandLine` and expects it to end by itself
// with exit code `exitCode` and nothing on screen: any box or dialog would
// keep the child running past the deadline, and the failure then shows what
// it was. Success by default; a refusal that automatic mode silences passes
// the code it ends with.
testing::AssertionResult ExpectSilentEnd(const std::string& application,
                                         const std::string& commandLine,
                                         DWORD timeoutMs = 10000, DWORD exitCode = kExitSuccess);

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
    // The installer file of the installation, which the tests build.
    const ScratchFile& Installer() const { return installer_; }
    // `name` (a relative path) inside the directory.
    std::string File(const std::string& name) const { return directory_ + "\\" + name; }
    // The /d switch that sends the installation into the directory.
    std::string DirectorySwitch() const { return "/d:\"" + directory_ + "\""; }
    // Names the product and asks for the install log (Flags 0x40), the
    // account that the run reached its end; the settings' other fields stay.
    void Describe(veltpack::Settings& settings) const;

    // WriteInstaller into the installation's installer file.
    veltpack::BuiltInstaller Build(const veltpack::Settings& settings,
                                   const std::vector<veltpack::PayloadFile>& files = {},
                                   const veltpack::PayloadBuild& build = {},
                                   const veltpack::InstallerOptions& options = {}) const;
    // The installer's command line for an automatic run into the directory,
    // `arguments` behind it.
    std::string AutomaticRun(const std::string& arguments = "") const;
    // ExpectInstallsSilently of that run: the settings came through Describe.
    testing::AssertionResult InstallsSilently(const std::string& arguments = "",
                                              DWORD timeoutMs = 30000,
                                              DWORD exitCode = kExitSuccess) const;

private:
    std::string product_;
    std::string directory_;
    ScratchFile installer_;
};

// ExpectSilentEnd, and then the evidence that the installation ran to its
// end in `installation`'s directory: the install log written there by the
// last phase, one block for its product with that directory as the
// location. The settings must have come through Describe, and the run must
// not have a log of its own elsewhere (no UninstallSubdirectory). A run
// that reports a problem ends with kExitFatal.
testing::AssertionResult ExpectInstallsSilently(const std::string& application,
                                                const std::string& commandLine,
                                                const ScratchInstallation& installation,
                                                DWORD timeoutMs = 10000,
                                                DWORD exitCode = kExitSuccess);

// The command line of `uninstaller` for `product`: automatic with /a.
std::string UninstallCommandLine(const std::string& uninstaller, const std::string& product,
                                 bool automatic = true);
// ExpectSilentEnd of the automatic uninstallation of `product`.
testing::AssertionResult ExpectUninstallsSilently(const std::string& uninstaller,
                                                  const std::string& product,
                                                  DWORD timeoutMs = 30000,
                                                  DWORD exitCode = kExitSuccess);

}  // namespace e2e
