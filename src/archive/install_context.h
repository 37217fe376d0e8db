// InstallContext: what one run knows. The run-mode fields come from the
// command line; the settings fields are filled by ReadSettings
// (archive/settings.h) in the order the block stores them; the installation
// sequence derives the rest. The stub's one context is Context()
// (run/context.h); the builder reads a built installer's settings into one
// of its own.
#pragma once

#include <cstdint>

#include "archive/settings_layout.h"
#include "core/containers.h"
#include "core/date_time.h"
#include "core/settings_records.h"
#include "core/string.h"

struct InstallContext {
    // Run mode, from the command line.
    bool AutomaticMode = false;  // also switched on by Flags 0x100
    bool UninstallMode = false;
    String UninstallName;
    String InstallDirectory;
    String ProductName;          // /n; when empty, the settings' name
    String LaunchOnExit;
    String BatchAdditions[3];

    // Settings, in stored order.
    uint32_t Flags = 0;          // bits in core/settings_flags.h
    uint32_t Flags2 = 0;
    String TaskbarText;
    uint32_t ProgressPosition = 0;
    uint16_t MinimumPhaseTime = 0;  // milliseconds, at most 9999
    uint8_t ShortcutMode = 0;       // 1: all users
    // Zero here so that the run's context needs no initialised data; the
    // stub sets the "no time" hour at start-up and ReadSettings fills it.
    DateTime UninstallerTime{0, 0, 0, 0, 0, 0};
    String Publisher;
    // ProductName above: the settings' value unless /n gave one.
    String SharedDirectory;         // absolute with Flags 0x4, else empty
    String ProductStartMenu;
    String DefaultDirectory;        // absolute, or "<master>" in any letter case
    String ProductVersion;
    String ProductRegistry;
    uint32_t BitmapSize = 0;        // percent, at most 100
    uint32_t StretchMode = 0;
    Array LicenseTexts;             // at most 20
    Array ReadmeTexts;              // at most 20
    String UninstallSubdirectory;
    String VolumeBaseName;          // never blank
    String UninstallerName;
    String UninstallKeyName;        // blank: ProductName
    uint32_t TitleColor = 0;
    uint8_t TitleShadow = 0;
    uint8_t TitlePosition = 0;
    String TitleFont;
    uint32_t TopColor = 0;
    uint32_t BottomColor = 0;
    bool MonoColor = false;         // TopColor equals BottomColor
    String BackgroundBitmap;        // packed device-independent bitmap, or empty
    String MasterProductKey;        // only with Flags 0x10000; blank: ProductName
    String DesktopFolder;
    String DesktopFolderIcon;       // contents of "Desktop Icon.ico"
    String PreInstallBatch;
    String PostInstallBatch;
    String ExitBatch;
    String UninstallBatch1;
    String UninstallBatch2;
    SettingsDateRecord DateRecord;  // read, not acted upon
    uint32_t OsExclusionMask = 0;
    uint8_t PayloadFromFile = 0;
    uint8_t AdminRequirement = 0;   // 0 none, 1 required, 2 recommended
    uint32_t FirstVolumeNumber = 0;
    String MinimumUpgradeVersion;
    String Password;
    ::UninstallerPatch UninstallerPatch;  // only with Flags 0x4
    Vector<FileDeletion> FileDeletions;       // at most 1001
    Vector<FileAssociation> FileAssociations;  // at most 10000
    Vector<ShortcutEntry> Shortcuts;          // at most 10000
    Vector<UninstallData> UninstallValues;    // at most 10000
    // Behind the end marker: the SHA-256 of each volume file in order, 32
    // bytes each; empty for an installer built without them.
    String VolumeDigests;

    // The file-system redirection state that was switched off for a 64-bit
    // product, kept for the restore at the end of the run.
    void* SavedRedirection = nullptr;

    // Derived by the installation sequence.
    // InstallDirectory above ends as the directory the run installs into:
    // the /d value, the previous location on a reinstallation, else
    // DefaultDirectory, and the user's choice in the directory dialog.
    String UninstallDirectory;   // InstallDirectory joined with UninstallSubdirectory
    String PreviousLocation;     // "InstallLocation" of an earlier installation
    String PreviousVersion;      // its "DisplayVersion"
    String PreviousSharedFiles;  // its "SharedFiles"
    bool PreviousFound = false;  // PreviousLocation names an existing directory
    bool Reinstall = false;      // the run reinstalls over the product found
    String DisplayTitle;         // string 0 once the language is chosen
};
