// ExpandPathVariables: the %Name% placeholders of the settings replaced by
// the directories of the running system and of the current installation,
// then the system's environment variables expanded. The set, the order and
// the text rules are in core/path_variable_rules.h.
#pragma once

#include "core/folder_rules.h"
#include "core/path_variable_rules.h"
#include "core/string.h"

// The values of the running system. The installation's own directories are
// taken as given; every other value is looked up when asked for.
class SystemPathVariables : public PathVariableValues {
  public:
    SystemPathVariables(const String& installDirectory, const String& uninstallDirectory,
                        const String& sharedDirectory, FolderSources& folders)
        : installDirectory_(installDirectory),
          uninstallDirectory_(uninstallDirectory),
          sharedDirectory_(sharedDirectory),
          folders_(folders) {}

    String Value(PathVariable variable) override;

  private:
    const String& installDirectory_;
    const String& uninstallDirectory_;
    const String& sharedDirectory_;
    FolderSources& folders_;
};

// Replaces the path variables in `text` with the values of this moment, then
// expands the environment variables. True when the environment expansion
// succeeded; when it fails the text keeps the path variables' replacement.
bool ExpandPathVariables(String& text, PathVariableValues& values);
// Over the running system with the given installation directories.
bool ExpandPathVariables(String& text, const String& installDirectory,
                         const String& uninstallDirectory, const String& sharedDirectory);
// Over the run's InstallContext (InstallDirectory, SharedDirectory) and the
// uninstall directory handed over below.
bool ExpandPathVariables(String& text);

// The installation sequence derives the uninstall directory; it hands over
// where it keeps it (null: empty) until InstallContext carries the field.
void SetPathVariablesUninstallDirectory(const String* directory);
