// The option bits of the settings' two flag words, Flags and Flags2. One name
// per bit; the modules that act on a bit say what it does there.
#pragma once

#include <cstdint>

// Flags.
constexpr uint32_t kFlagNoReinstall = 0x1;               // an installed product may not be installed again
constexpr uint32_t kFlagUninstallerShortcut = 0x2;       // with 0x4: uninstaller shortcut in ProductStartMenu
constexpr uint32_t kFlagUninstallSupport = 0x4;          // uninstaller, its registration and data; the patch field
constexpr uint32_t kFlagAskBeforeFontRemoval = 0x10;     // the uninstaller asks before removing a font
constexpr uint32_t kFlagPackedPayload = 0x20;            // the payload is one PackedBlock
constexpr uint32_t kFlagAlwaysWriteLog = 0x40;           // the install log is always written
constexpr uint32_t kFlagChooseDirectory = 0x80;          // the user chooses the installation directory
constexpr uint32_t kFlagAutomatic = 0x100;               // automatic mode, as with /a
constexpr uint32_t kFlagAutomaticUninstall = 0x200;      // the uninstaller runs in automatic mode
constexpr uint32_t kFlagRemoveWholeDirectory = 0x400;    // files are not recorded one by one
constexpr uint32_t kFlagReplaceOnReboot = 0x800;         // an unwritable file is replaced at restart
constexpr uint32_t kFlagAddToPath = 0x1000;              // the installation directory joins the PATH
constexpr uint32_t kFlagRestartNeeded = 0x4000;          // set during the run
constexpr uint32_t kFlagKeepBackground = 0x8000;         // the background picture is kept for the uninstaller
constexpr uint32_t kFlagMasterProduct = 0x10000;         // extends a master product; MasterProductKey present
constexpr uint32_t kFlagAskBeforeSharedRemoval = 0x20000;
constexpr uint32_t kFlagVerifyWrites = 0x40000;          // written files are read back and compared
constexpr uint32_t kFlagClearAttributesOnRetry = 0x80000;
constexpr uint32_t kFlagLogEachItem = 0x100000;          // each placed file and shortcut goes to the log
constexpr uint32_t kFlagNoCancel = 0x200000;             // the progress dialog offers no cancel
constexpr uint32_t kFlagNoFinalMessage = 0x400000;
constexpr uint32_t kFlagHidePreInstallBatch = 0x800000;
constexpr uint32_t kFlagHidePostInstallBatch = 0x1000000;
constexpr uint32_t kFlagHideExitBatch = 0x2000000;
constexpr uint32_t kFlagHideUninstallBatch1 = 0x4000000;
constexpr uint32_t kFlagHideUninstallBatch2 = 0x8000000;
constexpr uint32_t kFlagNoInstalledQuestion = 0x10000000;
constexpr uint32_t kFlagNoBackgroundWindow = 0x20000000;
constexpr uint32_t kFlagConfirmDirectory = 0x80000000u;

// Flags2.
constexpr uint32_t kFlag2CheckStub = 0x1;                // StubChecksum is compared
constexpr uint32_t kFlag2DesktopUninstaller = 0x2;       // uninstaller shortcut on the desktop
constexpr uint32_t kFlag2ErrorsInAutomatic = 0x8;        // ShowErrorFormat speaks in automatic mode too
constexpr uint32_t kFlag2CompareVersions = 0x10;         // the reinstallation question compares versions
constexpr uint32_t kFlag2NoNetworkDirectory = 0x20;
constexpr uint32_t kFlag2UninstallerShortcutInDir = 0x40;
constexpr uint32_t kFlag2FullScreen = 0x100;             // the background window covers the whole screen
constexpr uint32_t kFlag2RestartQuestionInAutomatic = 0x200;
constexpr uint32_t kFlag2KeepTitleInLanguageDialog = 0x400;
constexpr uint32_t kFlag2NoWelcome = 0x800;
constexpr uint32_t kFlag2UpgradeWarning = 0x1000;        // warn below MinimumUpgradeVersion
constexpr uint32_t kFlag2UninstallerRestart = 0x2000;
constexpr uint32_t kFlag2WriteReadmeFiles = 0x4000;
constexpr uint32_t kFlag2WriteLicenseFiles = 0x8000;
constexpr uint32_t kFlag2SixtyFourBit = 0x10000;         // 64-bit product
constexpr uint32_t kFlag2QuietFileStatus = 0x20000;      // the progress status names no files
constexpr uint32_t kFlag2GrantRights = 0x40000;          // rights are granted on the directories
constexpr uint32_t kFlag2UserScope = 0x80000;            // installed for the current user alone
