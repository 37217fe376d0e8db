/*
 * Decides from plain values, without looking at the disk, where a payload file goes, whether it is
 * written, and how it is listed, logged and recorded. ChooseDestination expects
 * ApplyDestinationRename to have run, because it treats a field that is not empty as a path. The
 * existence condition and the kind's rules are separate gates: CheckExistenceCondition yields one
 * verdict, ApplyKindRules another, and the latter is what RuleAllowsWrite, RuleLogText and
 * RecordsSkippedFile interpret. The deletion conditions at the end stand apart and compare a
 * file's time or size with a given value. No state is kept between calls, so the caller carries
 * each result to the next step.
 */
#include "core/placement_rules.h"

#include "core/convert.h"
#include "core/path.h"
#include "core/settings_flags.h"
#include "core/version_compare.h"

bool IsProductKind(uint32_t kind) {
    return kind == kKindInstalled || kind == kKindStartup || kind == kKindVersioned;
}

bool IsSharedKind(uint32_t kind) {
    return kind == kKindShared || kind == kKindSystem || kind == kKindComServer ||
           kind == kKindTypeLibrary;
}

bool IsDateRuleKind(uint32_t kind) { return kind == kKindShared || kind == kKindFont; }

// A range test, so it depends on kinds 6 to 9 staying adjacent numbers. Kind 9 is also a product
// kind: the groups overlap and must not be treated as exclusive.
bool IsVersionRuleKind(uint32_t kind) { return kind >= kKindSystem && kind <= kKindVersioned; }

// --- Destination -------------------------------------------------------------------------

bool ApplyDestinationRename(String& name, String& destination) {
    // With name "a.txt" and field "b.txt" the name becomes "b.txt". The field is then cleared, so
    // ChooseDestination falls through to the default folders instead of resolving the new name as
    // a path.
    if (destination.IsEmpty() || destination.FindChar('\\') >= 0) return false;
    name = destination;
    destination.Clear();
    return true;
}

namespace {

// The kind's default folder; null for a kind outside the table.
const String* DefaultFolder(uint32_t kind, const PlacementFolders& folders) {
    switch (kind) {
        case kKindInstalled:
        case kKindStartup:
        case kKindVersioned:
            return &folders.InstallDirectory;
        case kKindShared:
            return &folders.SharedDirectory;
        case kKindFont:
            return &folders.FontDirectory;
        case kKindSystem:
        case kKindComServer:
        case kKindTypeLibrary:
            return &folders.SystemDirectory;
        default:
            return nullptr;
    }
}

}  // namespace

bool ChooseDestination(uint32_t kind, uint32_t fileFlags, const String& name,
                       const String& destination, const PlacementFolders& folders,
                       FileDestination& out) {
    // Resets the result first, so a failing call leaves an empty path and no directory request
    // from an earlier file.
    out = FileDestination();
    // Looked up even when a field will override the folder, since this is also the check that the
    // kind is known.
    const String* folder = DefaultFolder(kind, folders);
    if (!folder) return false;

    if (!destination.IsEmpty()) {
        out.Path = destination;
        const String& base = kind == kKindShared ? folders.SharedDirectory : folders.InstallDirectory;
        MakeAbsolute(out.Path, base.CStr());
        // Tested on the absolute path, where a trailing backslash means the field named a folder.
        // Field "data\" with name "sub\a.txt" ends in "data\a.txt": the name's own folder is
        // dropped here, while the JoinPath branches below pass the whole name.
        if (out.Path.EndsWith('\\')) out.Path.Append(NamePart(name));
        out.MakeDirectory = true;
        return true;
    }
    // Reached only with an empty field, so an explicit destination wins over this flag. The flag
    // in turn wins over the default folder of every known kind.
    if (fileFlags & kFileFlagUninstallDirectory) {
        out.Path = JoinPath(folders.UninstallDirectory, name);
        return true;
    }
    out.Path = JoinPath(*folder, name);
    out.MakeDirectory = IsProductKind(kind);
    return true;
}

bool SharedFileEntry(uint32_t kind, uint32_t fileFlags, const String& destination, String& entry) {
    // Leaves the caller's entry untouched when it returns false.
    if (!IsSharedKind(kind)) return false;
    entry = destination;
    // The permanent flag is tested before the kinds below, so a permanent COM server (kind 7 with
    // 0x20) gets the blank and not "^". Swapping the branches would change its marker.
    if (kind == kKindSystem || (fileFlags & kFileFlagPermanent)) {
        entry.Append(' ');
    } else if (kind == kKindComServer) {
        entry.Append('^');
    } else if (kind == kKindTypeLibrary) {
        entry.Append('\xA9');
    }
    return true;
}

String DirectoryToCreate(const String& destination, const String& installDirectory) {
    String directory = DirectoryPart(destination);
    if (SamePathUntrimmed(directory, installDirectory)) return String();
    return directory;
}

// --- Checks before writing ---------------------------------------------------------------

ExistenceVerdict CheckExistenceCondition(uint32_t kind, uint32_t fileFlags, bool exists) {
    // The mask leaves four possible values, so the default case is exactly kPlaceAlways. Flags
    // 0x2C give 0xC, place if missing; their 0x20 bit then turns RecordAndSkip into Skip for an
    // existing product file.
    switch (fileFlags & kFileFlagExistenceMask) {
        case kPlaceNever:
            return ExistenceVerdict::Skip;
        case kPlaceIfExists:
            return exists ? ExistenceVerdict::Place : ExistenceVerdict::Skip;
        case kPlaceIfMissing:
            if (!exists) return ExistenceVerdict::Place;
            return IsProductKind(kind) && !(fileFlags & kFileFlagPermanent)
                       ? ExistenceVerdict::RecordAndSkip
                       : ExistenceVerdict::Skip;
        default:
            return ExistenceVerdict::Place;
    }
}

namespace {

// A time read from the disk without a date could not be converted: it says
// nothing about the file and counts as unknown.
bool Usable(const ExistingTime& existing) { return existing.Known && existing.Time.HasDate(); }

}  // namespace

bool StoredTimeIsNewer(const DateTime& stored, const ExistingTime& existing) {
    // Any gap in either time counts in favour of writing, so CompareDateTime sees only a complete
    // stored time and a usable existing one.
    if (!stored.HasDate() || !stored.HasTime() || !Usable(existing)) return true;
    // Strictly earlier: equal times give false, and ApplyKindRules then reports the file as up to
    // date.
    return CompareDateTime(existing.Time, stored) < 0;
}

bool ExistingTimeIsNotOlder(const DateTime& stored, const ExistingTime& existing) {
    // False means "do not keep the file out", so an unreadable time lets the write go ahead, as in
    // StoredTimeIsNewer, although the two functions answer opposite questions.
    if (!Usable(existing)) return false;
    return CompareDateTime(existing.Time, stored) >= 0;
}

bool VersionIsNotNewer(const String& label, const String& existingVersion) {
    // A blank on either side gives false, which leaves the decision to the date rule. Equal
    // versions compare as 0 and count as not newer.
    return !label.IsBlank() && !existingVersion.IsBlank() &&
           CompareVersions(label, existingVersion) <= 0;
}

bool NeedsExistingVersion(uint32_t kind, const String& label, bool exists) {
    // With a blank label VersionIsNotNewer is false whatever the file says, so the version need
    // not be read.
    return exists && IsVersionRuleKind(kind) && !label.IsBlank();
}

String FileVersionValuePath(uint16_t language, uint16_t codePage) {
    // Language 0x0409 with code page 0x04E4 gives \StringFileInfo\040904E4\FileVersion. The casts
    // give %X the unsigned int it expects in a variable argument list.
    return String::Format("\\StringFileInfo\\%04X%04X\\FileVersion", static_cast<unsigned>(language),
                          static_cast<unsigned>(codePage));
}

void NormalizeVersionText(String& text) {
    // "1, 2, 0, 4" becomes "1. 2. 0. 4": blanks inside the text stay, since only the ends are
    // trimmed.
    text.ReplaceAll(',', '.');
    text.Trim();
}

RuleVerdict ApplyKindRules(uint32_t kind, const String& label, const DateTime& stored,
                           bool exists, const ExistingTime& existingTime,
                           const String& existingVersion) {
    // Comes first, so the existing time and version are never consulted for a missing destination.
    if (!exists) return RuleVerdict::Write;
    if (IsDateRuleKind(kind)) {
        return StoredTimeIsNewer(stored, existingTime) ? RuleVerdict::OutOfDate
                                                       : RuleVerdict::UpToDate;
    }
    if (IsVersionRuleKind(kind)) {
        // A file must pass both tests. Label 2.0 over version 1.0 is still kept out when the
        // existing time equals the stored one, and the log then names the date.
        if (VersionIsNotNewer(label, existingVersion)) return RuleVerdict::VersionNotNewer;
        if (ExistingTimeIsNotOlder(stored, existingTime)) return RuleVerdict::DateNotNewer;
        return RuleVerdict::OutOfDate;
    }
    // Kinds 0 and 5 end here: they overwrite an existing file without comparing anything.
    return RuleVerdict::Write;
}

bool RuleAllowsWrite(RuleVerdict verdict) {
    return verdict == RuleVerdict::Write || verdict == RuleVerdict::OutOfDate;
}

const char* RuleLogText(RuleVerdict verdict) {
    switch (verdict) {
        case RuleVerdict::OutOfDate:
            return " is out of date and will be replaced.\r\n";
        case RuleVerdict::UpToDate:
            return " is up to date.\r\n";
        case RuleVerdict::VersionNotNewer:
            return " was not installed because its version is not newer.\r\n";
        case RuleVerdict::DateNotNewer:
            return " was not installed because its date is not newer.\r\n";
        // Write has no text, so the caller must test for null before appending.
        default:
            return nullptr;
    }
}

bool RecordsSkippedFile(uint32_t kind, uint32_t fileFlags, RuleVerdict verdict) {
    return kind == kKindVersioned && !(fileFlags & kFileFlagPermanent) &&
           (verdict == RuleVerdict::VersionNotNewer || verdict == RuleVerdict::DateNotNewer);
}

// --- After the checks --------------------------------------------------------------------

bool RecordsForUninstall(uint32_t kind, uint32_t fileFlags, uint32_t flags) {
    return IsProductKind(kind) && !(fileFlags & kFileFlagPermanent) &&
           !(flags & kFlagRemoveWholeDirectory);
}

bool ExistedForWriting(uint32_t kind, bool exists) {
    // Kind 9 keeps its real answer although it is a product kind, so IsProductKind cannot replace
    // these two tests.
    return exists && kind != kKindInstalled && kind != kKindStartup;
}

bool GetsShortcut(uint32_t kind, uint32_t fileFlags) {
    return kind == kKindStartup || (kind == kKindInstalled && (fileFlags & kShortcutFileFlags));
}

ShortcutEntry FileShortcut(const FileRecord& record, const String& destination) {
    ShortcutEntry entry;
    entry.Target = destination;
    entry.Name = record.Label;
    entry.Icon = record.ShortcutIcon;
    entry.Arguments = record.Arguments;
    entry.WorkingDirectory = record.WorkingDirectory;
    // The masked value would be the flag's own bit, so the fields are reduced to 1 or 0.
    entry.OnDesktop = (record.FileFlags & kFileFlagDesktopShortcut) ? 1 : 0;
    entry.InStartMenu = (record.FileFlags & kFileFlagStartMenuShortcut) ? 1 : 0;
    entry.InStartup = record.Kind == kKindStartup ? 1 : 0;
    entry.Kept = (record.FileFlags & kFileFlagPermanent) ? 1 : 0;
    entry.ExpandTarget = false;
    return entry;
}

void AppendFontListEntry(String& fontList, const String& label, const String& name) {
    // Label Arial and name arial.ttf add "Arial" "arial.ttf" and a closing blank, so entries can
    // be appended one after another without a separator.
    fontList.Append('"');
    fontList.Append(label);
    fontList.Append("\" \"");
    fontList.Append(name);
    fontList.Append("\" ");
}

String PlacedFileText(const String& name, const String& destination) {
    String text(name);
    text.Append(" -> ");
    text.Append(destination);
    return text;
}

String DirectoryFailureText(const String& createFailed, const String& directory,
                            const String& errorText, const String& destination) {
    String text(createFailed);
    text.Append(' ');
    text.Append(directory);
    text.AppendLineBreak();
    text.Append(errorText);
    text.Append("\r\nNot installed: ");
    text.Append(destination);
    text.Append("\r\n\r\n");
    return text;
}

int FileProgressPosition(int32_t index, int32_t count) {
    // Also keeps the division below from dividing by zero.
    if (count <= 0) return 45;
    // Index 3 of 8 gives 45 + 120 / 8 = 60, and index equal to count gives 85. The product is
    // formed in 64 bits because index * 40 would overflow 32 bits above 53687091.
    return static_cast<int>(45 + static_cast<int64_t>(index) * 40 / count);
}

// --- Deletion conditions -----------------------------------------------------------------

bool IsDateCondition(int32_t condition) { return condition >= 1 && condition <= 3; }

bool IsSizeCondition(int32_t condition) { return condition >= 4 && condition <= 6; }

bool IsValidConditionDate(const CalendarDateTime& given) { return IsValidDate(given.Date); }

namespace {

// Gives -1, 0 or 1 from two comparisons; a subtraction could overflow or be cut when narrowed to
// int.
int Order(int64_t a, int64_t b) { return (a > b) - (a < b); }

// The file's time against the given one: the dates, then, when the given
// value has a valid time of day, the time.
int CompareWithGiven(const DateTime& file, const CalendarDateTime& given) {
    int c = Order(file.Year, given.Date.Year);
    if (c == 0) c = Order(file.Month, given.Date.Month);
    if (c == 0) c = Order(file.Day, given.Date.Day);
    // Different dates settle the result. Without a valid given time, every time on the given day
    // compares as equal.
    if (c != 0 || !HasValidTime(given)) return c;
    // A file time without a time of day counts as the start of its day.
    int64_t fileSeconds =
        file.HasTime() ? (static_cast<int64_t>(file.Hour) * 60 + file.Minute) * 60 + file.Second : 0;
    // Seconds since midnight: 14:30:05 is (14 * 60 + 30) * 60 + 5 = 52205.
    int64_t givenSeconds = (static_cast<int64_t>(given.Hour) * 60 + given.Minute) * 60 + given.Second;
    return Order(fileSeconds, givenSeconds);
}

}  // namespace

bool DateConditionHolds(int32_t condition, const DateTime& fileTime, const CalendarDateTime& given) {
    // An unusable date on either side means the condition does not hold, so the file is not
    // selected.
    if (!fileTime.HasDate() || !IsValidConditionDate(given)) return false;
    int c = CompareWithGiven(fileTime, given);
    switch (condition) {
        case 1:
            return c == 0;
        case 2:
            // Equality satisfies all three conditions: a given date without a time matches a file
            // written at 23:00 that day under 1, 2 and 3.
            return c >= 0;
        case 3:
            return c <= 0;
        default:
            return false;
    }
}

bool SizeConditionHolds(int32_t condition, uint64_t fileSize, const String& value) {
    int64_t size = static_cast<int64_t>(fileSize);
    // Both sides are signed, so a value of -1 stays below every ordinary size; compared as
    // unsigned it would become the largest number.
    int64_t given = TextToInteger(value.CStr());
    switch (condition) {
        case 4:
            return size == given;
        case 5:
            return size >= given;
        case 6:
            return size <= given;
        default:
            return false;
    }
}
