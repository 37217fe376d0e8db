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
// path_rights.cpp: with Flags2 0x40000 and uninstall support (Flags 0x4),
// gives the uninstall directory, when it lies below the installation
// directory, a DACL of its own that users may only read (the uninstaller and
// its data file stay administrators'), and logs the outcome.
void ProtectUninstallDirectory();
// path_rights.cpp: adds the installation directory to the PATH line of the
// boot drive's autoexec.bat (on the NT family only to one that is there)
// and, on the NT family, to the system environment's Path value, noting in
// RunPathAdditions where it added it; the problem text, empty on success.
String AddInstallDirectoryToPath();

// batch.cpp: writes `text` as "VELTBAT.BAT" in `directory` behind the SET
// lines of the installer's directories (without its PAUSE lines when hidden
// or automatic), runs it there (hidden: in an invisible console), waits
// while pumping messages, and deletes it; a blank text does nothing. An
// empty directory means the current one. Failures are silent.
void RunBatch(const String& directory, bool hidden, const String& text);

// shared_files.cpp: posts WM_FONTCHANGE to every top-level window after
// fonts were installed or removed.
void AnnounceFontChange();
// shared_files.cpp: raises the reference counts of the shared files
// (lowering those of the installation being replaced) and keeps the text
// for "SharedFiles" in RunSharedFilesText (run_state.h).
void UpdateSharedCounts();
// shared_files.cpp: registers the COM servers and type libraries the file
// phase placed; nothing when both lists are empty.
void RegisterComponents();

// shortcuts.cpp: creates the shortcuts of the settings' records, then those
// of the placed files, then the uninstaller's (with Flags 0x4: Flags2 0x2 on
// the desktop, Flags 0x2 in ProductStartMenu, Flags2 0x40 in the uninstall
// directory), in the folders of ShortcutMode; the desktop folder with its
// "Desktop.ini" and icon at the first desktop shortcut that goes into it.
// Each link is logged with Flags 0x100000 and recorded for removal unless
// its record is kept; a link that cannot be made goes to the ErrorReport.
void CreateShortcuts();
// shortcuts.cpp: true once CreateShortcuts has made (or tried) a desktop shortcut.
bool DesktopShortcutCreated();
// shortcuts.cpp: tells the shell that the desktop folder of ShortcutMode changed.
void NotifyDesktopChanged();
// shortcuts.cpp: writes each page that is not empty, as it is stored, into
// the installation directory as "readme.txt" or "readme%d.txt" ("eula...")
// and records it; a copy that cannot be written is left out silently.
void WriteDocumentCopies(const Array& pages, bool license);

// associations.cpp: creates the product's key "Software\<ProductRegistry>"
// under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER (nothing for an empty
// ProductRegistry); a failure goes to the ErrorReport.
void CreateProductKey();
// associations.cpp: registers the file associations of the settings that
// apply to the chosen language, keeping every replaced value under the
// product's backup name; appends a line per processed association to
// RunAssociationList() and problems to the ErrorReport; then tells the shell
// that associations changed. The records are left as registered (extension
// with its ".", file type as used, icon and command expanded).
void RegisterAssociations();

// uninstall_registration.cpp: saves the background bitmap as "Installer
// Background.BMP" in the uninstall directory and records it for removal.
void SaveBackgroundForUninstaller();
// uninstall_registration.cpp: reads the item list of the "Uninstall.DAT" an
// earlier installation left in the uninstall directory (none: empty; and
// empty when the file differs from the digest its registration records).
void LoadPreviousUninstallList();
// uninstall_registration.cpp: whether that list names the file `path`
// (letter case ignored): a file the product placed before.
bool ListedByPreviousInstallation(const String& path);
// uninstall_registration.cpp: appends to the run's uninstall list the items
// of that list it does not hold and that are still there (files and
// folders; class keys always), so that the uninstallation also removes what
// an earlier version placed and this one no longer ships.
void CarryPreviousUninstallList();
// uninstall_registration.cpp: writes the uninstaller and the product's
// uninstall key: beside this run's values the fonts of the earlier
// installation's "ProductFonts" still in place, "PathAdded" (the PATH places
// this run or the earlier installation added the directory to),
// "SharedPathMade" (the outermost folder made for the shared directory),
// and "EstimatedSize" over every file the uninstallation would remove.
void RegisterForUninstall();
// uninstall_registration.cpp: writes "Uninstall.DAT" into the uninstall
// directory; the problem text, empty on success.
String WriteUninstallData();

// ---- Uninstallation side. Each reads the run's flags and AutomaticMode from
// Context(), which the uninstaller fills from the uninstall key.

// associations.cpp: restores or removes the associations the installation
// recorded, in order, with the backups named after `productName`: earlier
// values go back, and verbs, "shell" keys, file types and extensions that
// only the installation needed are deleted. The caller tells the shell
// that associations changed.
void RestoreAssociations(const Vector<AssociationLine>& records, const String& productName);

// shared_files.cpp: removes the fonts of a "ProductFonts" text (asking per
// font with Flags 0x10 unless automatic): the font list entry, the font
// resource and the file in the fonts folder, failures unreported. True when
// any font was removed, that is, not kept by the user's answer.
bool RemoveProductFonts(const String& fontList);
// shared_files.cpp: lowers the counts of a "SharedFiles" text in the open
// SharedDLLs key and unregisters and deletes each file whose count reached
// zero, unless its entry marks it as kept (asking before each deletion with
// Flags 0x20000 unless automatic).
void ReleaseSharedFiles(RegistryKey& sharedDlls, const String& sharedFiles);

// path_rights.cpp: takes `directory` out of the PATH places the installation
// added it to (`places`: kPathAddedBootFile, kPathAddedEnvironment of
// install/run_state.h): the autoexec.bat line (on the NT family only where
// the file is there) and, on the NT family, the Path value's entry; the
// message to show, empty when there is none.
String RemoveInstallDirectoryFromPath(const String& directory, uint32_t places);
