// Shared files, component registration and fonts, in the forms the
// installation sequence and the uninstaller call through later_phases.h, with
// their inputs passed in: the reference counts under "SharedDLLs", COM
// servers through their own registration entry points, type libraries
// through oleaut32 (loaded on first use and looked up by name, so that the
// program runs where it is missing), and the system's list of fonts.
#pragma once

#include "core/containers.h"
#include "core/string.h"

// The key of the shared files' reference counts below HKEY_LOCAL_MACHINE.
extern const char kSharedDllsKey[];

// Raises the count of every entry of `sharedFiles` (path and marker, in
// order) by one, after lowering those of `previousText` by one when
// `reinstall` is set, and answers the shared-files text of the new list. When
// the key cannot be opened or created, nothing is counted, the problem goes
// to ErrorReport and the answer is `previousText`. With nothing to count or
// give back the key is not touched (not created) and the answer is empty.
String UpdateSharedCounts(bool reinstall, const String& previousText, const Array& sharedFiles);

// Whether a product registered in the system's uninstall list other than
// this run's (its UninstallKeyName, else its ProductName) names the font
// `fontName` in its "ProductFonts": a font two products placed is kept for
// the other when one goes, and a font found installed is the product's to
// list only when a product placed it (otherwise it is the user's).
bool FontOfAnotherProduct(const String& fontName);

// Removes the shared directory when it is empty, and then each parent that
// is empty up to and including `outermostMade` (the outermost folder an
// installation made for it, OutermostMissingFolder); with none, or one that
// is not the directory or above it, the directory alone.
void RemoveSharedDirectory(const String& directory, const String& outermostMade);

// Registers each COM server (its "DllRegisterServer") and each type library,
// logging every attempt and its outcome to the run's log.
void RegisterComponents(const Array& comServers, const Array& typeLibraries);

// Loads the type library of `path` and registers it, or unregisters it with
// the identity read from the library itself. False when oleaut32 or one of
// its functions is missing, the path does not convert, or a call fails. A
// registration the system did not hold before is noted in the undo journal.
bool RegisterTypeLibrary(const String& path);
bool UnregisterTypeLibrary(const String& path);

// The system's font list: the value named by the font's display name, with
// its file name as data. UnregisterFont succeeds when the value was deleted
// or was not there.
bool RegisterFont(const String& fontName, const String& fileName);
bool UnregisterFont(const String& fontName);
