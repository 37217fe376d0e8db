// The special folders of the running system and the shell's change
// notifications. The order of sources and the fallbacks are the portable
// rules of core/folder_rules.h; this side reads the registry through
// RegistryKey and asks the shell through functions of shell32.dll looked up
// at run time, since not every system has them.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/folder_rules.h"
#include "core/string.h"

// The shell32 entry points. A null entry is a function the system lacks:
// the folder source then yields nothing and the notification answers false.
struct ShellFunctions {
    BOOL(WINAPI* getSpecialFolderPathA)(HWND, LPSTR, int, BOOL) = nullptr;
    void(WINAPI* changeNotify)(LONG, UINT, LPCVOID, LPCVOID) = nullptr;
};

// The entry points of shell32.dll, loaded on first use and kept loaded for
// the life of the process.
const ShellFunctions& ShellBinding();

// The folder sources of the running system over a given set of shell entry
// points. Registry values are read from keys opened for all access and
// created when missing, except the web server's key, which is only opened
// when it exists. The Windows directory is the one of the start-up set-up.
class SystemFolderSources : public FolderSources {
  public:
    SystemFolderSources() : shell_(ShellBinding()) {}
    explicit SystemFolderSources(const ShellFunctions& shell) : shell_(shell) {}

    String ShellFolderValue(bool machine, const char* name) override;
    String CurrentVersionValue(const char* name) override;
    String ShellFolderPath(int32_t id) override;
    String WebRootValue() override;
    String WindowsDirectoryPath() override;
    bool ExpandEnvironment(String& text) override;

  private:
    ShellFunctions shell_;
};

// The folder's full lookup on this system; never fails (the application-data
// folders may be empty).
String SpecialFolderPath(SpecialFolder folder);
String SpecialFolderPath(SpecialFolder folder, const ShellFunctions& shell);

// SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST); false when the function is missing.
bool NotifyAssociationsChanged();
bool NotifyAssociationsChanged(const ShellFunctions& shell);
// SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder); false for a blank
// folder or a missing function.
bool NotifyFolderUpdated(const char* folder);
bool NotifyFolderUpdated(const ShellFunctions& shell, const char* folder);
