// The decisions of the deletion and file phases that are logic over their
// inputs: where a payload file goes, which lists it enters, whether its
// existence condition and the version and date rules let it be written,
// what is recorded for the uninstaller, and which files a deletion record's
// date or size condition names. The phases themselves, which look at the
// disk, are install/file_placement.h.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/file_record.h"
#include "core/settings_records.h"
#include "core/string.h"

// --- File kinds and file flags ------------------------------------------------------------

enum FileKind : uint32_t {
    kKindInstalled = 0,     // installation directory
    kKindShared = 1,        // shared directory, reference counted
    kKindFont = 4,          // fonts folder, registered after writing
    kKindStartup = 5,       // installation directory, with a Startup shortcut
    kKindSystem = 6,        // system directory, shared, never removed
    kKindComServer = 7,     // system directory, shared, registered as COM server
    kKindTypeLibrary = 8,   // system directory, shared, registered as type library
    kKindVersioned = 9,     // installation directory, under the version rule
};

// The file flags beyond the two shortcut bits of core/file_record.h.
constexpr uint32_t kFileFlagExistenceMask = 0xC;
constexpr uint32_t kFileFlagPermanent = 0x20;           // never removed by the uninstaller
constexpr uint32_t kFileFlagUninstallDirectory = 0x40;  // default place: the uninstall directory

// The existence condition: the value of the two bits 0xC.
enum ExistenceCondition : uint32_t {
    kPlaceAlways = 0x0,
    kPlaceNever = 0x4,
    kPlaceIfExists = 0x8,
    kPlaceIfMissing = 0xC,
};

// Kinds 0, 5 and 9: files of the product itself, recorded for removal.
bool IsProductKind(uint32_t kind);
// Kinds 1, 6, 7 and 8.
bool IsSharedKind(uint32_t kind);
// Kinds 1 and 4: the date rule alone.
bool IsDateRuleKind(uint32_t kind);
// Kinds 6 to 9: the version rule, then the date rule.
bool IsVersionRuleKind(uint32_t kind);

// --- Destination -------------------------------------------------------------------------

// The directories the destination rule draws on; all absolute in a real run.
struct PlacementFolders {
    String InstallDirectory;
    String SharedDirectory;
    String UninstallDirectory;
    String SystemDirectory;  // %SystemDir%
    String FontDirectory;    // %FontDir%
};

// A destination field without a backslash is a new name: it replaces `name`
// and the field is emptied. True when that happened.
bool ApplyDestinationRename(String& name, String& destination);

struct FileDestination {
    String Path;
    bool MakeDirectory = false;  // the destination's directory is made when missing
};

// The destination of a file once any rename is done, with `destination`
// the destination field with its path variables already replaced (empty
// for none):
//   - a field: made absolute against the shared directory for kind 1 and the
//     installation directory for every other kind, the name's last part
//     appended when it ends with a backslash; directory creation on;
//   - otherwise, with file flag 0x40: the uninstall directory joined with
//     the name; directory creation off;
//   - otherwise the kind's default folder joined with the name, directory
//     creation on for kinds 0, 5 and 9.
// False for a kind outside the table, whatever the field says.
bool ChooseDestination(uint32_t kind, uint32_t fileFlags, const String& name,
                       const String& destination, const PlacementFolders& folders,
                       FileDestination& out);

// The entry of a file in the shared-file list: the destination and its
// marker, a blank for kind 6 and for every permanent shared file, "^" for a
// COM server (7), the byte 0xA9 for a type library (8), nothing for a plain
// shared file (1). False for kinds that are not shared.
bool SharedFileEntry(uint32_t kind, uint32_t fileFlags, const String& destination, String& entry);

// The directory the file phase makes for a destination: its directory
// part, unless that is the installation directory itself (letter case and
// trailing backslashes ignored). Empty when there is nothing to make.
String DirectoryToCreate(const String& destination, const String& installDirectory);

// --- Checks before writing ---------------------------------------------------------------

enum class ExistenceVerdict {
    Place,          // go on with the rules
    Skip,           // not written
    RecordAndSkip,  // not written; the existing file stays recorded if it is the product's
};
// Existence condition 4 never places, 8 only over an existing destination,
// 0xC only where there is none; with 0xC an existing destination of a
// product kind that is not permanent stays recorded for removal when the
// product's earlier installation placed it (the caller knows that).
ExistenceVerdict CheckExistenceCondition(uint32_t kind, uint32_t fileFlags, bool exists);

// What the destination's last-write time is, as far as it could be read.
struct ExistingTime {
    bool Known = false;  // false: the time could not be read
    DateTime Time;
};

// Date rule of kinds 1 and 4: the stored time is newer when it has no date
// or no time of day, when the existing time is unknown, or when that is
// earlier.
bool StoredTimeIsNewer(const DateTime& stored, const ExistingTime& existing);
// Date rule of kinds 6 to 9: the file stays out when the existing time is
// the same as or later than the stored one, compared with CompareDateTime
// (a stored time without date is newer than any, one without a time of day
// newer than any on the same day). An unknown existing time lets it in.
bool ExistingTimeIsNotOlder(const DateTime& stored, const ExistingTime& existing);

// Version rule of kinds 6 to 9: the label is not newer when it and the
// existing file's version text are both not blank and CompareVersions of
// the label against the text is 0 or less.
bool VersionIsNotNewer(const String& label, const String& existingVersion);
// Whether the rules need the existing file's version text at all.
bool NeedsExistingVersion(uint32_t kind, const String& label, bool exists);

// The value path of a version resource's "FileVersion" text in one language
// and code page: \StringFileInfo\llllcccc\FileVersion, both numbers as
// four upper-case hex digits.
String FileVersionValuePath(uint16_t language, uint16_t codePage);
// The language and code page taken when a resource has no translation table.
constexpr uint16_t kDefaultVersionLanguage = 0x0409;
constexpr uint16_t kDefaultVersionCodePage = 0x04E4;
// A version resource's text as the version rule reads it: commas become
// dots, spaces, CR, LF and TAB are trimmed at both ends.
void NormalizeVersionText(String& text);

enum class RuleVerdict {
    Write,            // no check, or a missing destination: no log line
    OutOfDate,        // newer: logged, then written
    UpToDate,         // kinds 1 and 4: not newer
    VersionNotNewer,  // kinds 6 to 9
    DateNotNewer,     // kinds 6 to 9
};
// The rules of the kind over an existing or missing destination.
// `existingVersion` matters only where NeedsExistingVersion says so.
RuleVerdict ApplyKindRules(uint32_t kind, const String& label, const DateTime& stored,
                           bool exists, const ExistingTime& existingTime,
                           const String& existingVersion);
// True when the verdict lets the file be written.
bool RuleAllowsWrite(RuleVerdict verdict);
// The log text that follows the destination path; null for Write.
const char* RuleLogText(RuleVerdict verdict);
// A kind 9 file kept out as not newer stays recorded for removal unless it
// is permanent (whatever Flags 0x400 says), when the product's earlier
// installation placed it (the caller knows that).
bool RecordsSkippedFile(uint32_t kind, uint32_t fileFlags, RuleVerdict verdict);

// --- After the checks --------------------------------------------------------------------

// Files of kinds 0, 5 and 9 and the directories made for them are recorded
// for removal unless the file is permanent or Flags 0x400 (the uninstaller
// removes whole directories) is set.
bool RecordsForUninstall(uint32_t kind, uint32_t fileFlags, uint32_t flags);
// What WriteInstalledFile is told about an earlier file: kinds 0 and 5
// always count as new.
bool ExistedForWriting(uint32_t kind, bool exists);

// Kind 0 with a shortcut flag, and every kind 5.
bool GetsShortcut(uint32_t kind, uint32_t fileFlags);
// The shortcut of a placed file: target the destination (not expanded
// again), name the label, icon, arguments and working directory from the
// record, desktop and Start Menu from the flags, Startup for kind 5, kept
// when permanent.
ShortcutEntry FileShortcut(const FileRecord& record, const String& destination);

// One font of the product's font list: the label and the file name, each in
// double quotes, each followed by a blank.
void AppendFontListEntry(String& fontList, const String& label, const String& name);

// "%s -> %s" with the name and the destination: the status line and log line
// of a placed file.
String PlacedFileText(const String& name, const String& destination);

// The problem text of a directory that could not be made: string 25, the
// directory, the system's error text, and the destination not installed.
String DirectoryFailureText(const String& createFailed, const String& directory,
                            const String& errorText, const String& destination);

// The progress position before file `index` of `count`: 45 + index * 40 / count.
int FileProgressPosition(int32_t index, int32_t count);

// --- Deletion conditions -----------------------------------------------------------------

// Conditions 1 to 3 look at the last-write time, 4 to 6 at the size; any
// other value deletes every file that matches.
bool IsDateCondition(int32_t condition);
bool IsSizeCondition(int32_t condition);

// A condition date must be a date that exists; otherwise the archive is
// damaged (kCorruptDeletionDate).
bool IsValidConditionDate(const CalendarDateTime& given);

// Conditions 1 (equal), 2 (same or later) and 3 (same or earlier) of the
// file's last-write time against the given date: date and time when the
// given value carries a valid time of day, else the dates alone. A file
// time without a date never meets a condition.
bool DateConditionHolds(int32_t condition, const DateTime& fileTime, const CalendarDateTime& given);
// Conditions 4 (equal), 5 (at least) and 6 (at most) of the file's size
// against the value read as a signed 32-bit decimal number, compared as
// signed 64-bit numbers.
bool SizeConditionHolds(int32_t condition, uint64_t fileSize, const String& value);
