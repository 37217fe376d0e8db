/*
 * Builds installers for end-to-end tests, runs them without interaction and checks the outcome.
 * Settings and payload files are turned into an installer on disk, either through a hand-assembled
 * contents structure or through the payload builder, both starting from the stub executable. A
 * scratch installation ties one run together: its product name and directory feed the settings,
 * the command line, the log checks and the cleanup. Settings should pass through its describing
 * method before the build, since the log check compares against that product name. Run checks
 * return assertion results and stop at the first failing step.
 */
#include "e2e/installer_factory.h"

#include <utility>

#include "core/checksum.h"
#include "core/settings_flags.h"
#include "e2e/robot/robot.h"
#include "win/registry_support.h"
#include "win/system_paths.h"

namespace e2e {

const char kTestProductName[] = "Velt Test Product";

veltpack::Settings TestSettings() {
    veltpack::Settings settings;
    settings.ProductName = kTestProductName;
    return settings;
}

// Each row holds a single string, numbered from zero: stem "A" with count 3 gives {"A0"}, {"A1"},
// {"A2"}. A count of zero or less gives no rows.
std::vector<std::vector<std::string>> NumberedStrings(const std::string& stem, int count) {
    std::vector<std::vector<std::string>> rows;
    for (int n = 0; n < count; ++n) rows.push_back({stem + std::to_string(n)});
    return rows;
}

const char kQuestionCaption[] = "Question";
const char kCancelQuestion[] = "Cancel the installation?";
const char kPromptCaption[] = "Disk needed";
const char kRepeatLeadIn[] = "That is not the right disk.";

// Overwrites rows by fixed index and does not grow the table, so the caller must pass at least 31
// rows. Rows not assigned here keep their content.
void SetVolumeStrings(std::vector<std::vector<std::string>>& strings) {
    strings[20] = {kQuestionCaption};
    strings[26] = {"Insert disk %d into drive %c:"};
    strings[27] = {kPromptCaption};
    strings[28] = {kCancelQuestion};
    strings[30] = {kRepeatLeadIn};
}

// Spells out what row 26 of SetVolumeStrings yields for disk 2, so the two wordings must change
// together. A repeated prompt puts the lead-in and a blank line first; drive 'A' otherwise gives
// "Insert disk 2 into drive A:".
std::string VolumePrompt(bool repeated, char drive) {
    return std::string(repeated ? std::string(kRepeatLeadIn) + "\r\n\r\n" : "") +
           "Insert disk 2 into drive " + drive + ":";
}

// Computed over the serialized settings, not over the stored form that WriteSettingsBlock returns.
uint32_t UnpackedChecksum(const veltpack::Settings& settings) {
    std::vector<uint8_t> unpacked = veltpack::SerializeSettings(settings);
    return BlockChecksum(unpacked.data(), static_cast<int32_t>(unpacked.size()));
}

veltpack::ArchiveContents ContentsWith(const veltpack::Settings& settings,
                                       std::vector<uint8_t> payload,
                                       std::vector<uint32_t> fileSizes) {
    // The stored bytes and the key come from the same call and must stay paired in the contents.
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

veltpack::BuiltInstaller WriteInstaller(const std::string& path, const veltpack::Settings& settings,
                                        const std::vector<veltpack::PayloadFile>& files,
                                        const veltpack::PayloadBuild& build,
                                        const veltpack::InstallerOptions& options) {
    // The build happens in memory first; the result is then written out, volumes included, and
    // returned so that the caller can inspect the same data.
    veltpack::BuiltInstaller built =
        veltpack::BuildPayloadInstaller(ReadBytes(StubPath()), settings, files, build, options);
    veltpack::WriteInstallerAndVolumes(path, built);
    return built;
}

// Sets both the part of the payload kept in the installer and the volume size limit, so build and
// options must then be used together with the same files. keptShare is a divisor and must not be
// zero; volumes must be at least 1.
void SpreadOverVolumes(const std::vector<veltpack::PayloadFile>& files, int volumes,
                       uint64_t keptShare, veltpack::PayloadBuild& build,
                       veltpack::InstallerOptions& options) {
    // Encodes the files just to learn their stored size, so build.Encoding must already have its
    // final value.
    const uint64_t stored = veltpack::EncodePayload(files, build.Encoding).Stored.size();
    const uint64_t kept = stored / keptShare;
    options.PayloadInInstaller = static_cast<uint32_t>(kept);
    // Each volume starts with its 4-byte number.
    build.Volumes.MaxVolumeSize = 4 + (stored - kept + volumes - 1) / volumes;
}

testing::AssertionResult ExpectSilentEnd(const std::string& application,
                                         const std::string& commandLine, DWORD timeoutMs,
                                         DWORD expectedExit) {
    robot::Child child;
    testing::AssertionResult step = child.Start(application, commandLine);
    if (!step) return step;
    DWORD exitCode = 0;
    // The exit code is compared only after a successful wait; a failed start or wait is returned
    // with its own message.
    if (!(step = child.WaitForExit(&exitCode, timeoutMs))) return step;
    if (exitCode != expectedExit) {
        return testing::AssertionFailure() << "exit code " << exitCode << ", expected "
                                           << expectedExit << ", for " << robot::Quote(commandLine);
    }
    return testing::AssertionSuccess();
}

namespace {

// Removes what a run may have left: the directory, the uninstall key, and
// the shared directory that uninstall support defaults to the product name
// under the common files folder.
void Clean(const std::string& directory, const std::string& product) {
    RemoveTree(directory);
    // The result is ignored because the key is normally absent before a first run.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, velt_tests::UninstallKey(product).c_str());
    const std::string common = velt_tests::FolderOf("%CommonProgramFiles%");
    // Without the check for an empty folder, the path would become "\" plus the product name, at
    // the root of the current drive. The product must not be empty either, or the common files
    // folder itself would be the target.
    if (!common.empty()) RemoveTree(common + "\\" + product);
}

}  // namespace

// The process id keeps parallel test processes apart: tag "disk" in process 4120 gives the product
// "Velt E2E disk-4120". Two objects with the same tag in one process would share product and
// directory, and each would clean up the other's.
ScratchInstallation::ScratchInstallation(const std::string& tag) : installer_(tag) {
    const std::string unique = tag + "-" + std::to_string(GetCurrentProcessId());
    product_ = "Velt E2E " + unique;
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    // GetTempPathA returns a path that ends in a backslash, so no separator is added.
    directory_ = std::string(temp) + "velt-e2e-install-" + unique;
    // A run of an earlier process with the same id may have left them.
    Clean(directory_, product_);
}

ScratchInstallation::~ScratchInstallation() { Clean(directory_, product_); }

// ExpectInstallsSilently reads the install log and looks for this product name in it, hence both
// the name and the log flag. The flag is added with OR, so flags set earlier survive.
void ScratchInstallation::Describe(veltpack::Settings& settings) const {
    settings.ProductName = product_;
    settings.Flags |= kFlagAlwaysWriteLog;
}

veltpack::BuiltInstaller ScratchInstallation::Build(
    const veltpack::Settings& settings, const std::vector<veltpack::PayloadFile>& files,
    const veltpack::PayloadBuild& build, const veltpack::InstallerOptions& options) const {
    return WriteInstaller(installer_.Path(), settings, files, build, options);
}

// Extra arguments go after the directory switch, separated by a space that is left out when there
// are none.
std::string ScratchInstallation::AutomaticRun(const std::string& arguments) const {
    return Quoted(installer_.Path()) + " /a " + DirectorySwitch() +
           (arguments.empty() ? "" : " " + arguments);
}

testing::AssertionResult ScratchInstallation::InstallsSilently(const std::string& arguments,
                                                               DWORD timeoutMs,
                                                               DWORD exitCode) const {
    return ExpectInstallsSilently(installer_.Path(), AutomaticRun(arguments), *this, timeoutMs,
                                  exitCode);
}

testing::AssertionResult ExpectInstallsSilently(const std::string& application,
                                                const std::string& commandLine,
                                                const ScratchInstallation& installation,
                                                DWORD timeoutMs, DWORD exitCode) {
    // The log is examined even when the expected exit code is not zero, so such a run must still
    // write one.
    testing::AssertionResult step = ExpectSilentEnd(application, commandLine, timeoutMs, exitCode);
    if (!step) return step;
    const std::string path = installation.File("Install.LOG");
    const std::vector<uint8_t> bytes = ReadBytes(path);
    const std::string log(bytes.begin(), bytes.end());
    const std::string head =
        "\r\nInstallation log for: " + installation.ProductName() + "\r\nInstall date: ";
    // A log shorter than the heading, including an empty one, also compares unequal and fails
    // here.
    if (log.compare(0, head.size(), head) != 0) {
        return testing::AssertionFailure() << "the install log " << path << " reads "
                                           << robot::Quote(log.substr(0, 200)) << ", expected "
                                           << robot::Quote(head) << " at its start";
    }
    // The line breaks on both sides force a whole-line match, so a longer directory that merely
    // begins with the expected one is not accepted.
    const std::string location = "\r\nInstall location: " + installation.Directory() + "\r\n";
    if (log.find(location) == std::string::npos) {
        return testing::AssertionFailure() << "the install log " << robot::Quote(log)
                                           << " has no line " << robot::Quote(location);
    }
    // Searching from the end of the heading skips the log's own first title, so a hit means a
    // second block was appended.
    if (log.find("Installation log for: ", head.size()) != std::string::npos) {
        return testing::AssertionFailure()
               << "the install log holds more than one block: " << robot::Quote(log);
    }
    return testing::AssertionSuccess();
}

// The product is quoted because names such as those of ScratchInstallation contain spaces; it must
// not contain a quote itself.
std::string UninstallCommandLine(const std::string& uninstaller, const std::string& product,
                                 bool automatic) {
    return Quoted(uninstaller) + (automatic ? " /a" : "") + " /u:\"" + product + "\"";
}

// Covers just the start, the time limit and the exit code; whether files and registry entries are
// gone has to be checked by the caller.
testing::AssertionResult ExpectUninstallsSilently(const std::string& uninstaller,
                                                  const std::string& product, DWORD timeoutMs,
                                                  DWORD exitCode) {
    return ExpectSilentEnd(uninstaller, UninstallCommandLine(uninstaller, product), timeoutMs,
                           exitCode);
}

}  // namespace e2e
