// The PATH change and the directory rights, in the pieces the installation
// and the uninstallation entry points (install/later_phases.h) are made of.
// Each piece takes its file or directory as an argument, so it can be
// exercised on any file.
#pragma once

#include "core/string.h"

// The boot drive's letter followed by ":\autoexec.bat".
String BootFilePath();

// Adds or removes the PATH line of `directory` (its 8.3 form when the system
// has one) in the boot file. Adding creates a missing file; removing touches
// only an existing one. A changed file is written whole beside the old one
// and then moved over it, so a failure never leaves it cut short. The
// message when the file cannot be opened, else empty; a failed write is not
// reported. `changed`, when given, tells whether the line was added or removed.
String ChangeBootFilePath(const String& bootFile, const String& directory, bool add,
                          bool* changed = nullptr);

// Adds or removes `directory` as an entry of the Path value of the system
// environment (of the user's own, HKEY_CURRENT_USER\Environment, for an
// installation for the current user alone), keeping the value's type (a missing value is created as
// REG_EXPAND_SZ), and tells the running programs when it changed. The
// message when the key cannot be opened or the value cannot be written,
// else empty. `changed`, when given, tells whether the value was written.
String ChangeEnvironmentPath(const String& directory, bool add, bool* changed = nullptr);

// The rights entry for "Users" on `directory`, whatever the flags; the
// outcome goes to the run's log.
void GrantUsersFullAccess(const String& directory);
