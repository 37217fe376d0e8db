// ReadSettings: unscrambles and unpacks the settings block, reads every field
// into InstallContext in stored order (archive/settings_layout.h) with its
// checks, defaults and derivations, performs the early actions (background
// window, 64-bit test) and loads the StringTable.
//
// Portable: everything it needs of the system comes through
// SettingsEnvironment, and it reports failure as a result for the driver to
// act on instead of ending the program itself.
#pragma once

#include <cstdint>

#include "archive/install_context.h"
#include "core/string.h"
#include "core/string_table.h"

// What the reader asks of the system while it reads.
class SettingsEnvironment {
public:
    virtual ~SettingsEnvironment() = default;

    // Creates and shows the background window now; TaskbarText, Flags and
    // Flags2 are read. Not called with Flags 0x20000000.
    virtual void ShowBackgroundWindow(const InstallContext& context) = 0;
    // The packed bitmap of the background, just read (empty: no picture).
    // The look values in front of it (colours, title, size, stretch mode)
    // are in the context by then.
    virtual void BackgroundBitmapRead(const String& bitmap) = 0;

    // True when a 32-bit process runs on a 64-bit system.
    virtual bool IsSixtyFourBitSystem() = 0;
    // Switches the process's file-system redirection off; true on success,
    // with the previous state in `saved` for the restore.
    virtual bool DisableRedirection(void*& saved) = 0;

    virtual String ProgramFilesFolder() = 0;
    virtual String CommonFilesFolder() = 0;
    // The folder of the programs installed for the current user alone
    // (%UserProgramsDir%).
    virtual String UserProgramsFolder() = 0;
    virtual String WindowsDirectory() = 0;
    // Replaces the %Name% path variables in `text`.
    virtual void ExpandPathVariables(String& text) = 0;
};

enum class SettingsOutcome {
    Ok,
    Corrupt,          // `Code` holds the corruption code
    Requires64Bit,    // a 64-bit product on a 32-bit system: Requires64BitText, then the end
    SilentEnd,        // the same in automatic mode: the run ends without a message
};

struct SettingsResult {
    SettingsOutcome Outcome = SettingsOutcome::Ok;
    int Code = 0;
    bool IsOk() const { return Outcome == SettingsOutcome::Ok; }
};

struct SettingsBlock {
    const uint8_t* Bytes = nullptr;  // SettingsSize bytes, scrambled and packed
    uint32_t Size = 0;
    uint32_t Key = 0;                // SettingsKey: scramble key and expected checksum
    uint32_t InstallerFileSize = 0;  // bounds the uninstaller patch offset
};

// Reads the block into `context` and `strings`. The context's run-mode
// fields must already hold the command line: a /n ProductName is kept, and
// the defaults built from ProductName use it. On failure the fields read so
// far stay filled, and the background window may already be showing.
SettingsResult ReadSettings(const SettingsBlock& block, InstallContext& context,
                            StringTable& strings, SettingsEnvironment& environment);

// The same from the unpacked bytes on (unscrambled and unpacked already):
// `key` is the checksum they must have.
SettingsResult ReadUnpackedSettings(const String& unpacked, uint32_t key,
                                    uint32_t installerFileSize, InstallContext& context,
                                    StringTable& strings, SettingsEnvironment& environment);

// The message of the 64-bit refusal, with the product name.
String Requires64BitText(const String& productName);

// Makes a settings directory absolute against a system folder: the directory
// is trimmed of blanks; it stays as it is when empty, a network path, already
// absolute ("X:\"), or when the folder (leading blanks skipped) is neither
// absolute nor starts with a backslash. "\dir" takes the folder's drive;
// "X:dir" keeps its drive and takes the folder's directory; anything else
// goes under the folder.
void MakeDirectoryAbsolute(String& directory, const String& folder);
