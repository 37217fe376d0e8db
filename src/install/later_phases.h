// The installation phases whose modules are still to come. The sequence
// calls each one in its place; until its module lands a phase does nothing,
// and the comment names what fills it.
#pragma once

#include "core/containers.h"
#include "core/string.h"

// Grants the "Users" group full access to `directory` with Flags2 0x40000
// and logs the outcome. Filled by the PATH and directory rights module.
void GrantDirectoryRights(const String& directory);

// Writes `text` as "VELTBAT.BAT" in `directory`, runs it (hidden: in an
// invisible console) and deletes it; a blank text does nothing. Filled by
// the batch module.
void RunBatch(const String& directory, bool hidden, const String& text);

// Posts WM_FONTCHANGE to every top-level window after fonts were installed.
// Filled by the shared files, registration and fonts module.
void AnnounceFontChange();

// Raises the reference counts of the shared files (lowering those of the
// installation being replaced) and keeps the text for "SharedFiles". Filled
// by the shared files, registration and fonts module.
void UpdateSharedCounts();

// Registers the COM servers and type libraries the file phase placed.
// Filled by the shared files, registration and fonts module.
void RegisterComponents();

// Creates the shortcuts of the settings and of the file phase, and the
// desktop folder. Filled by the shortcuts module.
void CreateShortcuts();
// True once CreateShortcuts made a desktop shortcut. Filled by the shortcuts module.
bool DesktopShortcutCreated();
// Tells the shell that the desktop folder changed. Filled by the shortcuts module.
void NotifyDesktopChanged();

// Saves the background bitmap as "Installer Background.BMP" in the
// uninstall directory and records it for removal. Filled by the uninstall
// registration module.
void SaveBackgroundForUninstaller();

// Writes the readme or license pages as files into the installation
// directory and records them. Filled by the shortcuts module.
void WriteDocumentCopies(const Array& pages, bool license);

// Creates the product's registry key under both roots. Filled by the
// registry and associations module.
void CreateProductKey();
// Registers the file associations of the settings. Filled by the registry
// and associations module.
void RegisterAssociations();

// Adds the installation directory to the PATH line of the boot drive's
// "autoexec.bat"; the problem text, empty on success. Filled by the PATH and
// directory rights module.
String AddInstallDirectoryToPath();

// Writes the uninstaller and the product's uninstall key. Filled by the
// uninstall registration module (with the uninstaller image).
void RegisterForUninstall();

// Writes "Uninstall.DAT" into the uninstall directory; the problem text,
// empty on success. Filled by the uninstall registration module.
String WriteUninstallData();
