// The decisions of the installation sequence that depend only on the
// settings, the run mode and texts: which steps run, the reinstallation
// question, the document pages, the restart decision, the checks of an
// installation directory the user chose and the disk-space estimate.
// Portable: what the directory checks need of the system comes through
// DirectoryChoiceSystem. The sequence itself is driver/install_sequence.cpp.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/string.h"

// The string numbers of the sequence.
enum SequenceString : int {
    kStringTitle = 0,  // background window title
    kStringWelcome = 1,
    kStringReinstallCaption = 2,
    kStringReinstallPlain = 3,  // installed; no version comparison
    kStringReinstallSame = 4,   // the installed version equals the new one
    kStringReinstallOlder = 5,  // an older version is installed
    kStringReinstallNewer = 6,  // a newer version is installed
    kStringReinstallClosing = 7,
    kStringStatusStart = 8,
    kStringAlreadyInstalled = 9,
    kStringMasterMissing = 12,  // %s: the master product's key name
    kStringInvalidDirectory = 14,
    kStringNoDrive = 16,  // %c: the drive letter
    kStringDriveRoot = 17,
    kStringProgramFiles = 18,  // %s: the program files folder
    kStringNoSpace = 19,       // %s needed, %c drive, %s free
    kStringQuestionCaption = 20,
    kStringConfirmExisting = 22,  // %s: the directory
    kStringConfirmNew = 23,       // %s: the directory
    kStringDirectoryCaption = 24,
    kStringCreateFailed = 25,
    kStringStatusShortcuts = 32,
    kStringStatusFinish = 36,
    kStringRestart = 37,
    kStringStatusFiles = 54,
    kStringOsRefused = 61,  // %s: the system's name
    kStringLicenseLead = 63,
    kStringReadmeLead = 64,
    kStringWelcomeCaption = 65,
    kStringNetworkRefused = 66,
    kStringUpgradeWarning = 72,
    kStringNotWritable = 73,  // %s: the directory
    kStringAdminRequired = 77,
    kStringAdminRecommended = 78,
};

// Which optional steps of the sequence run, from the settings' flag words,
// the run mode and the number of languages. Steps that depend on what the
// run finds (a previous installation, a password, a bitmap, the restart
// bit) are decided where they stand.
struct SequencePlan {
    bool LanguageDialog = false;         // more than one language, not automatic
    bool Welcome = false;                // not automatic, Flags2 0x800 clear
    bool DocumentPages = false;          // license and readme pages: not automatic
    bool MasterProductCheck = false;     // Flags 0x10000
    bool PreviousLookup = false;         // Flags 0x4: also the reinstallation step
    bool DirectoryDialog = false;        // Flags 0x80, not automatic
    bool SharedCounts = false;           // Flags 0x4
    bool KeepBackground = false;         // Flags 0x8000 (when there is a bitmap)
    bool ReadmeCopies = false;           // Flags2 0x4000
    bool LicenseCopies = false;          // Flags2 0x8000
    bool ChangePath = false;             // Flags 0x1000
    bool UninstallRegistration = false;  // Flags 0x4: uninstaller, key and data file
    bool RestoreRedirection = false;     // Flags2 0x10000
};

SequencePlan PlanSequence(uint32_t flags, uint32_t flags2, bool automatic, int32_t languageCount);

// What the reinstallation step does about a product found installed.
enum class ReinstallStep {
    NotInstalled,  // no uninstall support, or nothing found: a new installation
    Refused,       // Flags 0x1: string 9, then the end (in automatic mode too)
    Ask,           // the question, then possibly the minimum-version warning
    Quiet,         // automatic or Flags 0x10000000: reinstalls without asking
};
ReinstallStep DecideReinstallStep(uint32_t flags, bool automatic, bool previousFound);

// The number of the reinstallation question's lead: 3, or with Flags2 0x10
// and both versions given, 4, 5 or 6 for an installed version that is the
// same as, older than or newer than the new one.
int ReinstallQuestionNumber(uint32_t flags2, const String& previousVersion,
                            const String& productVersion);
// The lead, "\r\n", the previous location, "\r\n\r\n" and the closing sentence.
String ReinstallQuestionText(const String& lead, const String& previousLocation,
                             const String& closing);
// With Flags2 0x1000 and an installed version given: true when the minimum
// is blank or the installed version is older than it.
bool NeedsUpgradeWarning(uint32_t flags2, const String& previousVersion,
                         const String& minimumUpgradeVersion);

// The pages of the license or readme step: the language's text in front of
// the settings' texts when the pages are shown, the settings' texts alone
// otherwise. The document copies use the same list.
Array DocumentPageList(bool shown, const String& languageText, const Array& texts);
// Every "<product>" and then every "<os>" replaced, ignoring letter case.
String SubstitutePlaceholders(const String& text, const char* productName,
                              const char* windowsDirectory);

// DefaultDirectory "<master>" in any letter case: the master's location is taken.
bool IsMasterDirectory(const String& defaultDirectory);
// The product's key path below HKEY_LOCAL_MACHINE\Software.
String UninstallKeyPath(const String& keyName);

// The installation directory joined with the uninstall subdirectory; the
// directory itself when the subdirectory is empty.
String UninstallDirectoryOf(const String& installDirectory, const String& uninstallSubdirectory);

// A batch of the settings with the command line's addition: "\r\n" after the
// settings' text unless it ends with CR or LF (an empty text included), then
// the addition.
String BatchWithAddition(const String& settingsText, const String& addition);

enum class RestartDecision {
    None,  // Flags 0x4000 clear: no restart
    Yes,   // automatic mode without Flags2 0x200: restart without asking
    Ask,   // string 37, Yes restarts
};
RestartDecision DecideRestart(uint32_t flags, uint32_t flags2, bool automatic);

// Whether the /r command line starts at the end: no restart, no problem
// reported, and a command line given.
bool LaunchesOnExit(bool restart, const String& errorReport, const String& launchOnExit);

// A text of the language tables used as a format: each "%s" and "%c" takes
// the next of `arguments` in turn ("%c" its first character, nothing for an
// empty one), "%%" gives "%", and anything else, other "%" sequences and
// conversions beyond the arguments included, is copied as it stands. Unlike
// printf, a string with unexpected conversions cannot read what was not passed.
String FormatArchiveText(const String& format, const String* arguments, int32_t count);
String FormatArchiveText(const String& format, const String& argument);

// --- The installation directory the user chose --------------------------------------------

// The disk space the payload needs: each stored size rounded up to a whole
// number of clusters (no rounding for a cluster size below 2), summed in 64 bits.
int64_t SpaceNeeded(const Vector<uint32_t>& fileSizes, int64_t bytesPerCluster);
// Too little space: needed at least free, as signed numbers (an unknown free
// size of -1 always counts as too little).
bool SpaceIsShort(int64_t needed, int64_t freeBytes);
// String 19 with the needed size as text, the drive letter and the free size as text.
String DiskSpaceText(const String& format, int64_t needed, char drive, int64_t freeBytes);

// What checking a chosen directory asks of the system and the user.
class DirectoryChoiceSystem {
  public:
    virtual ~DirectoryChoiceSystem() = default;

    virtual String Text(int number) = 0;
    // The box of ShowError (always shown) and of ShowErrorFormat (silent in
    // automatic mode unless Flags2 0x8).
    virtual void ShowError(const String& text) = 0;
    virtual void ShowErrorQuiet(const String& text) = 0;
    // Yes/No with the error icon (the disk-space question); true for Yes.
    virtual bool AskSpace(const String& text, const String& caption) = 0;
    // Yes/No with the question icon (the confirmation); true for Yes.
    virtual bool AskConfirmation(const String& text, const String& caption) = 0;

    virtual bool DriveExists(char letter) = 0;
    virtual String ProgramFilesFolder() = 0;
    // -1 when unknown.
    virtual int64_t BytesPerCluster(const String& directory) = 0;
    virtual int64_t FreeBytes(const String& directory) = 0;
    virtual bool DirectoryExists(const String& directory) = 0;
    // With all missing parents; true when it exists afterwards.
    virtual bool CreateDirectoryPath(const String& directory) = 0;
    // The system's text for the last error.
    virtual String LastErrorText() = 0;
    // Creates a temporary file in the directory and deletes it again; false
    // when none could be created.
    virtual bool CanCreateFileIn(const String& directory) = 0;
};

// The outcome of one check: accepted, or the reason the dialog comes back.
enum class DirectoryVerdict {
    Accepted,
    Empty,           // no message
    Invalid,         // 14, with the directory
    Network,         // 66 (Flags2 0x20)
    NoDrive,         // 16
    DriveRoot,       // 17
    ProgramFiles,    // 18
    NotEnoughSpace,  // No to 19
    NotConfirmed,    // No to 22 or 23 (Flags 0x80000000)
    NotCreated,      // 25
    NotWritable,     // 73
};

// Checks the directory the dialog returned, in place: trims it, refuses it
// with the messages of each check, asks the disk-space and confirmation
// questions, creates it when it was missing and tests that a file can be
// created in it. `fileSizes` are the payload's stored sizes.
DirectoryVerdict CheckChosenDirectory(String& directory, uint32_t flags, uint32_t flags2,
                                      const Vector<uint32_t>& fileSizes,
                                      DirectoryChoiceSystem& system);
