// The installation's and the uninstallation's system actions, one module
// each (the file named with each group). The installation sequence and the
// uninstaller call them in their places.
#pragma once

#include "core/containers.h"
#include "core/string.h"
#include "core/uninstall_data.h"

class RegistryKey;

// ---- Installation side.

// path_rights.cpp: grants the "Users" group full access to `directory` with
// Flags2 0x40000 and logs the outcome.
void GrantDirectoryRights(const String& directory);
// path_rights.cpp: adds the installation directory to the PATH; the problem
// text, empty on success.
String AddInstallDirectoryToPath();

// batch.cpp: writes `text` as "VELTBAT.BAT" in `directory`, runs it
// (hidden: in an invisible console), waits, and deletes it; a blank text
// does nothing.
void RunBatch(const String& directory, bool hidden, const String& text);

// shared_files.cpp: posts WM_FONTCHANGE to every top-level window after
// fonts were installed or removed.
void AnnounceFontChange();
// shared_files.cpp: raises the reference counts of the shared files
// (lowering those of the installation being replaced) and keeps the text
// for "SharedFiles".
void UpdateSharedCounts();
// shared_files.cpp: registers the COM servers and type libraries the file
// phase placed.
void RegisterComponents();

// shortcuts.cpp: creates the shortcuts of the settings and of the file
// phase, and the desktop folder.
void CreateShortcuts();
// shortcuts.cpp: true once CreateShortcuts made a desktop shortcut.
bool DesktopShortcutCreated();
// shortcuts.cpp: tells the shell that the desktop folder changed.
void NotifyDesktopChanged();
// shortcuts.cpp: writes the readme or license pages as files into the
// installation directory and records them.
void WriteDocumentCopies(const Array& pages, bool license);

// associations.cpp: creates the product's registry key under both roots.
void CreateProductKey();
// associations.cpp: registers the file associations of the settings.
void RegisterAssociations();

// uninstall_registration.cpp: saves the background bitmap as "Installer
// Background.BMP" in the uninstall directory and records it for removal.
void SaveBackgroundForUninstaller();
// uninstall_registration.cpp: writes the uninstaller and the product's
// uninstall key.
void RegisterForUninstall();
// uninstall_registration.cpp: writes "Uninstall.DAT" into the uninstall
// directory; the problem text, empty on success.
String WriteUninstallData();

// ---- Uninstallation side. Each reads the run's flags and AutomaticMode from
// Context(), which the uninstaller fills from the uninstall key.

// associations.cpp: restores or removes the associations the installation
// recorded, in order, with the backups named after `productName`.
void RestoreAssociations(const Vector<AssociationLine>& records, const String& productName);

// shared_files.cpp: removes the fonts of a "ProductFonts" text (asking per
// font with Flags 0x10 unless automatic); true when any font was removed.
bool RemoveProductFonts(const String& fontList);
// shared_files.cpp: lowers the counts of a "SharedFiles" text in the open
// SharedDLLs key and unregisters and deletes each file whose count reached
// zero.
void ReleaseSharedFiles(RegistryKey& sharedDlls, const String& sharedFiles);

// path_rights.cpp: takes `directory` out of the PATH again; the message to
// show, empty when there is none.
String RemoveInstallDirectoryFromPath(const String& directory);
