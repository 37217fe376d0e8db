// One product's life in the end-to-end tests, from its installer to its
// removal, on a stage of its own: a root directory in the temporary
// directory that holds the installer "setup.exe" with its volumes, the
// installation directory "My Program" and the temporary directory
// "tmp dir" that the uninstaller is given (blanks in both, so that the
// script it leaves can be watched), and a product name; all unique to the
// process and the tag. Installations, reinstallations, uninstallations and
// snapshots of what they change are each one call, so that a test reads as
// the sequence it checks; a registration can also be written by hand.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e/robot/robot.h"
#include "e2e/system_snapshot.h"
#include "writer/payload_writer.h"

namespace e2e {

class Stage {
  public:
    // The root "velt-<tag>-<process id>" and the product "Velt <tag> <process
    // id>". At the start and at the end the root goes with everything in it,
    // and so do the product's uninstall key, its keys below Software under
    // both roots and its shared directory under the common files folder.
    explicit Stage(const std::string& tag);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    const std::string& Product() const { return product_; }
    const std::string& Root() const { return root_; }
    // `name` (a relative path) below the root.
    std::string File(const std::string& name) const { return root_ + "\\" + name; }
    std::string Installer() const { return File("setup.exe"); }
    // The installation directory, named kDirectoryName.
    std::string Directory() const { return File(kDirectoryName); }
    static constexpr char kDirectoryName[] = "My Program";
    // `name` (a relative path) inside the installation directory.
    std::string Installed(const std::string& name) const { return Directory() + "\\" + name; }
    std::string Scripts() const { return File("tmp dir"); }
    // The product's key in the system's uninstall list, below HKEY_LOCAL_MACHINE.
    std::string UninstallKey() const;
    bool Registered() const;
    // The uninstaller in the installation directory as the last built
    // settings name it; before a build, "Uninst\unins.exe" as ProductSettings() has it.
    const std::string& Uninstaller() const { return uninstaller_; }

    // The test settings for this product with uninstall support: the
    // uninstaller "unins.exe" in the subdirectory "Uninst", no welcome
    // question. Tests change what their case needs.
    veltpack::Settings ProductSettings() const;

    // Writes the installer and its volumes (a project built in one call).
    const veltpack::BuiltInstaller& Build(const veltpack::Settings& settings,
                                          const std::vector<veltpack::PayloadFile>& files = {},
                                          const veltpack::PayloadBuild& build = {},
                                          const veltpack::InstallerOptions& options = {});
    const veltpack::BuiltInstaller& Built() const { return built_; }

    // The installer's command line into `directory`, automatic with /a.
    std::string CommandLine(const std::string& directory, bool automatic = true) const;
    std::string CommandLine() const { return CommandLine(Directory()); }
    // An automatic installation into the installation directory that ends
    // by itself, silently; what it did is the test's to check.
    testing::AssertionResult Install(DWORD timeoutMs = 30000) const;

    // The uninstaller's command line for the product.
    std::string UninstallCommand(bool automatic) const;
    // Starts the uninstaller with the scratch temporary directory as its own.
    testing::AssertionResult StartUninstaller(robot::Child& child, bool automatic) const;
    // Waits until the script the uninstaller left has deleted the
    // uninstaller, its directory, the installation directory (unless
    // `directoryRemains`: it holds something else) and itself, the only
    // file in the scratch temporary directory. The uninstaller's child must
    // still be held: it ends the script's process when it goes.
    testing::AssertionResult UninstallerRemoved(bool directoryRemains = false,
                                                DWORD timeoutMs = 20000) const;
    // An automatic uninstallation that ends with exit code 0 within
    // `timeoutMs` and removes itself; `directoryRemains` as above.
    testing::AssertionResult Uninstall(bool directoryRemains = false,
                                       DWORD timeoutMs = 30000) const;

    // The places a run of the product may change: the root, the uninstall
    // key, the product's keys below Software and the shared directory.
    SnapshotPlaces Places() const;

    // A registration as an installation leaves it, written by hand for the
    // uninstaller above: see WriteRegistration.
    testing::AssertionResult Register(const std::string& data, const std::string& location,
                                      const std::string& flags) const;

  private:
    void Clean() const;

    std::string product_;
    std::string root_;
    std::string shared_;
    std::string uninstaller_;
    veltpack::BuiltInstaller built_;
};

// Writes by hand the registration an installation of `product` leaves:
// `uninstaller` a copy of the stub (its directory made), "Uninstall.DAT"
// beside it holding `data`, and the product's key with "DisplayName",
// "InstallLocation" (`location`), "ProductFlags" (`flags`),
// "UninstallSubdir" (the name of the uninstaller's directory) and
// "UninstallString".
testing::AssertionResult WriteRegistration(const std::string& product,
                                           const std::string& uninstaller, const std::string& data,
                                           const std::string& location, const std::string& flags);

// Waits until the script an uninstaller left with `scripts` as its
// temporary directory has deleted `uninstaller`, its directory,
// `installDirectory` (unless `directoryRemains`) and itself.
testing::AssertionResult UninstallerRemoved(const std::string& uninstaller,
                                            const std::string& installDirectory,
                                            const std::string& scripts,
                                            bool directoryRemains = false, DWORD timeoutMs = 20000);

// The text that opens the report of an installation that was undone.
extern const char kUndoneText[];
// The last log block of an undone installation into `target`: the one in
// `directory`'s "Install.LOG" when there is one, else the last block of
// the temporary folder's "Install.LOG" that names `target`; empty when
// there is none.
std::string UndoneLogBlock(const std::string& directory, const std::string& target);

}  // namespace e2e
