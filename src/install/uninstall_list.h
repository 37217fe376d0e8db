// UninstallList: what the installation records for its uninstaller to
// remove, one line per item: a file's full path (kind 0), "~" and a folder
// to remove when empty (kind 1), "!" and a key below HKEY_CLASSES_ROOT to
// delete with its subkeys (kind 2). Folders and keys are recorded once,
// letter case ignored; files may repeat. The text goes into "Uninstall.DAT".
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/string.h"

enum UninstallItemKind : int {
    kUninstallFile = 0,
    kUninstallFolder = 1,
    kUninstallRegistryKey = 2,
};

class UninstallList {
  public:
    UninstallList();

    // Appends the item's line. Texts of fewer than 4 characters (a drive
    // root such as "C:\" has 3) are never recorded; a folder or key already
    // recorded in any letter case is not recorded again. Any nonzero kind
    // other than 1 takes the "!" prefix.
    void Record(const String& text, int kind);
    // Empties the text and the set of folders and keys.
    void Reset();
    // The item lines, each ending in "\r\n".
    const String& Text() const { return text_; }

  private:
    String text_;
    HashTable<String, bool> seen_;  // upper-cased folders and keys, 40 chains
};

// The run's one list, empty at start.
UninstallList& RunUninstallList();
