// The record types that the settings block carries, as the stub holds them.
// Their stored layouts, field by field, are in archive/settings_layout.h; the
// builder's writer has twins of these records with the same member names.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/string.h"

// A file specification to delete before the payload is placed.
struct FileDeletion {
    String Specification;   // path variables and wildcards allowed
    int8_t Condition = 0;   // 1 to 3: on the last-write time, 4 to 6: on the size, else always
    String ConditionValue;  // a date text (1 to 3) or a decimal size (4 to 6)
    uint32_t Flags = 0;     // 0x2: what cannot be deleted now goes at the next restart
};

// A file type to register.
struct FileAssociation {
    uint32_t Options = 0;  // 0x1: the verb becomes the default verb
    String Extension;      // a record with an empty extension is skipped at registration
    String FileType;       // a leading "!" prefers the extension's existing type
    String Label;          // description of the file type
    String Verb;
    String VerbLabel;
    String Command;        // path variables are expanded
    String Language;       // not empty: only when the chosen language has this name
    String Icon;           // path variables are expanded
};

// A shortcut to create.
struct ShortcutEntry {
    String Target;
    String Name;              // empty: string 38 with the target's file name
    String Icon;              // relative: in the uninstall directory
    String Arguments;
    String WorkingDirectory;  // empty or missing: the installation directory
    uint8_t OnDesktop = 0;
    uint8_t InStartMenu = 0;
    uint8_t InStartup = 0;
    uint8_t Kept = 0;         // not recorded for removal
    // Not stored: records read from the settings have path variables
    // expanded in their target; shortcuts the installation adds itself do not.
    bool ExpandTarget = false;
};

// An extra value for the product's uninstall key.
struct UninstallData {
    String Name;
    uint8_t Type = 0;  // 2 and 4 are special, every other type writes a text
    String Data;       // path variables are expanded when written
};

// Bytes written into the uninstaller image. Offset 0 means no patch.
struct UninstallerPatch {
    int32_t Offset = 0;
    String Bytes;
};

VELT_TYPE_NAME(FileDeletion, "FileDeletion");
VELT_TYPE_NAME(FileAssociation, "FileAssociation");
VELT_TYPE_NAME(ShortcutEntry, "ShortcutEntry");
VELT_TYPE_NAME(UninstallData, "UninstallData");
