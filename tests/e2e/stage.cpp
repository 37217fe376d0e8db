/*
 * Gives a test its own named places on the machine and takes one product through them: build the
 * installer, run it, run the uninstaller, wait until the traces are gone. A Stage derives its
 * paths and registry keys from the product name and root directory fixed in the constructor, and
 * clears those places at construction and at destruction. Build() comes before Install(), since it
 * writes the installer that Install() runs, and it also decides which uninstaller path the later
 * steps use. The free functions do the work that needs no Stage: writing a registration by hand,
 * polling for the uninstaller's removal and finding the log of an undone installation.
 */
#include "e2e/stage.h"

#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/scratch.h"
#include "e2e/stub_run.h"
#include "win/registry_support.h"
#include "win/system_paths.h"

namespace e2e {

// The order matters: Installed() builds on root_, and Clean() needs the product name, the root and
// the shared directory. Tag "a" in process 42 gives the product "Velt a 42" and a root ending in
// "velt-a-42".
Stage::Stage(const std::string& tag) {
    const std::string unique = tag + "-" + std::to_string(GetCurrentProcessId());
    product_ = "Velt " + tag + " " + std::to_string(GetCurrentProcessId());
    root_ = TempDirectory() + "velt-" + unique;
    const std::string common = velt_tests::FolderOf("%CommonProgramFiles%");
    if (!common.empty()) shared_ = common + "\\" + product_;
    uninstaller_ = Installed("Uninst\\unins.exe");
    // A run of an earlier process with the same id may have left them.
    Clean();
    // The root comes first because CreateDirectoryA makes one level at a time and Scripts() lies
    // inside it.
    CreateDirectoryA(root_.c_str(), nullptr);
    CreateDirectoryA(Scripts().c_str(), nullptr);
}

Stage::~Stage() {
    Clean();
}

void Stage::Clean() const {
    RemoveTree(root_);
    // The check for an empty path is essential: RemoveTree("") would search "\*", the root of the
    // current drive, and delete what it finds there.
    if (!shared_.empty()) RemoveTree(shared_);
    velt_tests::DeleteTree(HKEY_LOCAL_MACHINE, UninstallKey());
    velt_tests::DeleteTree(HKEY_LOCAL_MACHINE, "Software\\" + product_);
    velt_tests::DeleteTree(HKEY_CURRENT_USER, "Software\\" + product_);
}

std::string Stage::UninstallKey() const {
    return velt_tests::UninstallKey(product_);
}

bool Stage::Registered() const {
    return velt_tests::KeyExists(HKEY_LOCAL_MACHINE, UninstallKey());
}

veltpack::Settings Stage::ProductSettings() const {
    veltpack::Settings settings = TestSettings();
    settings.ProductName = product_;
    // Both flag fields are assigned, not or-ed, so whatever TestSettings() put there is replaced.
    settings.Flags = kFlagUninstallSupport;
    settings.Flags2 = kFlag2NoWelcome;
    settings.UninstallSubdirectory = "Uninst";
    settings.UninstallerName = "unins.exe";
    return settings;
}

const veltpack::BuiltInstaller& Stage::Build(const veltpack::Settings& settings,
                                             const std::vector<veltpack::PayloadFile>& files,
                                             const veltpack::PayloadBuild& build,
                                             const veltpack::InstallerOptions& options) {
    // The result is kept in the stage and returned by reference, so a second Build() changes what
    // a reference from the first one shows.
    built_ = WriteInstaller(Installer(), settings, files, build, options);
    const std::string& subdirectory = settings.UninstallSubdirectory;
    uninstaller_ =
        Installed((subdirectory.empty() ? "" : subdirectory + "\\") + settings.UninstallerName);
    return built_;
}

std::string Stage::CommandLine(const std::string& directory, bool automatic) const {
    return Quoted(Installer()) + (automatic ? " /a" : "") + " /d:\"" + directory + "\"";
}

testing::AssertionResult Stage::Install(DWORD timeoutMs) const {
    return ExpectSilentEnd(Installer(), CommandLine(), timeoutMs);
}

std::string Stage::UninstallCommand(bool automatic) const {
    return UninstallCommandLine(uninstaller_, product_, automatic);
}

testing::AssertionResult Stage::StartUninstaller(robot::Child& child, bool automatic) const {
    return StartWithTemp(child, uninstaller_, UninstallCommand(automatic), Scripts());
}

testing::AssertionResult Stage::UninstallerRemoved(bool directoryRemains, DWORD timeoutMs) const {
    return e2e::UninstallerRemoved(uninstaller_, Directory(), Scripts(), directoryRemains,
                                   timeoutMs);
}

testing::AssertionResult Stage::Uninstall(bool directoryRemains, DWORD timeoutMs) const {
    // The child lives until the function returns, so it is still held while UninstallerRemoved()
    // waits. A failed step skips the later ones and is itself the result. `timeoutMs` limits the
    // wait for the exit; the wait for the removal has its own default of 20000 ms.
    robot::Child child;
    testing::AssertionResult step = StartUninstaller(child, true);
    if (step) step = child.ExpectExit(kExitSuccess, timeoutMs);
    if (step) step = UninstallerRemoved(directoryRemains);
    return step;
}

SnapshotPlaces Stage::Places() const {
    SnapshotPlaces places;
    // These are the same places that Clean() clears; a place added to one belongs in the other
    // too.
    places.Directory(root_)
        .Registry(HKEY_LOCAL_MACHINE, UninstallKey())
        .Registry(HKEY_LOCAL_MACHINE, "Software\\" + product_)
        .Registry(HKEY_CURRENT_USER, "Software\\" + product_);
    if (!shared_.empty()) places.Directory(shared_);
    return places;
}

testing::AssertionResult Stage::Register(const std::string& data, const std::string& location,
                                         const std::string& flags) const {
    return WriteRegistration(product_, uninstaller_, data, location, flags);
}

testing::AssertionResult WriteRegistration(const std::string& product,
                                           const std::string& uninstaller, const std::string& data,
                                           const std::string& location, const std::string& flags) {
    const std::string directory = uninstaller.substr(0, uninstaller.rfind('\\'));
    if (!WriteTextAt(directory + "\\Uninstall.DAT", data)) {
        return testing::AssertionFailure() << "no Uninstall.DAT in " << directory;
    }
    // CopyFileA makes no directories, so the uninstaller's directory has to exist by now. FALSE
    // lets the copy replace an uninstaller that is already there.
    if (!CopyFileA(StubPath().c_str(), uninstaller.c_str(), FALSE)) {
        return testing::AssertionFailure() << "no uninstaller " << uninstaller;
    }
    const std::string key = velt_tests::UninstallKey(product);
    const std::pair<const char*, std::string> values[] = {
        {"DisplayName", product},
        {"InstallLocation", location},
        {"ProductFlags", flags},
        {"UninstallSubdir", directory.substr(directory.rfind('\\') + 1)},
        {"UninstallString", UninstallCommandLine(uninstaller, product, false)},
    };
    for (const auto& v : values) {
        if (!velt_tests::SetText(HKEY_LOCAL_MACHINE, key, v.first, v.second)) {
            return testing::AssertionFailure() << "cannot set " << v.first << " of " << key;
        }
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult UninstallerRemoved(const std::string& uninstaller,
                                            const std::string& installDirectory,
                                            const std::string& scripts, bool directoryRemains,
                                            DWORD timeoutMs) {
    const std::string uninstallDirectory = uninstaller.substr(0, uninstaller.rfind('\\'));
    // The tick count wraps to 0 after about 49.7 days, and the deadline may wrap with it. The
    // signed difference below copes: with a deadline of 5, a tick of 0xFFFFFFF0 gives -21, not yet
    // late, and a tick of 10 gives 5, late. This holds for timeouts below 2^31 ms.
    const DWORD deadline = GetTickCount() + timeoutMs;
    for (;;) {
        // The conditions must hold together in one poll, and they are tested before the deadline,
        // so even a timeout of 0 gets one look. The scripts directory must still exist:
        // DirectoryListing() answers a missing one with a "missing" line, which is not empty.
        if (!Exists(uninstaller) && !Exists(uninstallDirectory) &&
            Exists(installDirectory) == directoryRemains && DirectoryListing(scripts).empty()) {
            return testing::AssertionSuccess();
        }
        if (static_cast<LONG>(GetTickCount() - deadline) > 0) {
            testing::AssertionResult failure = testing::AssertionFailure();
            failure << "after " << timeoutMs << " ms:";
            for (const std::string& line : DirectoryListing(installDirectory)) {
                failure << "\n  " << line;
            }
            for (const std::string& line : DirectoryListing(scripts)) {
                failure << "\n  scripts: " << line;
            }
            return failure;
        }
        Sleep(50);
    }
}

const char kUndoneText[] = "The installation did not complete and was undone.";

std::string UndoneLogBlock(const std::string& directory, const std::string& target) {
    const char kBlockStart[] = "Installation log for: ";
    const std::string own = ReadText(directory + "\\Install.LOG");
    // The log in the installation directory wins without a look at `target`; if it has no block
    // start, the search goes on in the temporary folder.
    const size_t last = own.rfind(kBlockStart);
    if (last != std::string::npos) return own.substr(last);
    char temporary[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temporary);
    const std::string log = ReadText(std::string(temporary) + "Install.LOG");
    size_t end = std::string::npos;
    // Walks the blocks from last to first, with `end` as the start of the block after the current
    // one. For starts at 0, 300 and 700 it tries 700 to the end, then 300 to 700, then 0 to 300.
    // The test for 0 ends the walk: `at - 1` would wrap to npos there, and rfind would start again
    // from the last block.
    for (size_t at = log.rfind(kBlockStart); at != std::string::npos;
         end = at, at = at == 0 ? std::string::npos : log.rfind(kBlockStart, at - 1)) {
        const std::string block = log.substr(at, end == std::string::npos ? end : end - at);
        if (block.find(target) != std::string::npos) return block;
    }
    return std::string();
}

}  // namespace e2e
