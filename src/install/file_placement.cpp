#include "install/file_placement.h"

#include <windows.h>

#include "core/file_spec.h"
#include "core/path.h"
#include "core/settings_flags.h"
#include "install/install_log.h"
#include "install/installed_file.h"
#include "install/later_phases.h"
#include "install/path_variables.h"
#include "install/rollback.h"
#include "install/run_state.h"
#include "install/shared_files.h"
#include "install/uninstall_list.h"
#include "platform/clock.h"
#include "platform/file_list.h"
#include "platform/file_replace.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/special_folders.h"
#include "platform/system_info.h"
#include "platform/system_library.h"
#include "run/context.h"
#include "run/exit_path.h"
#include "run/string_table.h"
#include "ui/dialogs.h"

namespace {

// Record flag of a deletion: what cannot go now goes at the next start.
constexpr uint32_t kDeleteAtRestart = 0x2;
// The attributes a deletion clears first.
constexpr uint32_t kDeletionClears =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// String 25: creating a directory failed; string 31: writing a file failed.
constexpr int kCreateFailedString = 25;
constexpr int kWriteFailedString = 31;

// The path variables of the run, noting whether any of those a text uses
// has no value on this system. A text that leans on a missing folder would
// otherwise name something else: "%AppDataDir%\*.tmp" becomes "\*.tmp", the
// root of the installation drive.
class WatchedPathVariables : public PathVariableValues {
  public:
    WatchedPathVariables()
        : values_(Context().InstallDirectory, Context().UninstallDirectory,
                  Context().SharedDirectory, folders_) {}

    String Value(PathVariable variable) override {
        String value = values_.Value(variable);
        if (value.IsBlank()) missing_ = true;
        return value;
    }
    // Replaces the path variables and environment variables of `text`;
    // false when one of its path variables has no value.
    bool Expand(String& text) {
        missing_ = false;
        ExpandPathVariables(text, *this);
        return !missing_;
    }

  private:
    SystemFolderSources folders_;
    SystemPathVariables values_;
    bool missing_ = false;
};

// The files a specification names. Relative items are taken against the
// installation directory only: without an absolute one they name nothing,
// never the process's current directory.
void ListDeletionFiles(const String& specification, Array& files) {
    const String& base = Context().InstallDirectory;
    if (IsAbsolutePath(base)) {
        ExpandFileSpecs(specification, files, base.CStr());
        return;
    }
    Vector<FileSpecItem> items;
    SplitFileSpecs(specification, String(), items);
    PathSet seen;
    Array found;
    for (const FileSpecItem& item : items) {
        ListFiles(item.Pattern, item.Recursive, found);
        for (const String& path : found) {
            if (seen.Add(path)) files.Append(path);
        }
    }
}

// Whether a file that matched a record meets its condition.
bool MeetsCondition(const FileDeletion& deletion, const FileInfo& info, bool& dateRead,
                    CalendarDateTime& given) {
    int32_t condition = deletion.Condition;
    if (IsDateCondition(condition)) {
        if (!dateRead) {
            given = ParseDateText(deletion.ConditionValue.CStr());
            dateRead = true;
        }
        if (!IsValidConditionDate(given)) ArchiveCorrupt(kCorruptDeletionDate);
        return DateConditionHolds(condition, info.LastWriteTime, given);
    }
    if (IsSizeCondition(condition)) {
        return SizeConditionHolds(condition, info.Size, deletion.ConditionValue);
    }
    return true;
}

void DeleteOne(const FileDeletion& deletion, const String& path, const FileInfo& info,
               const DeferredSystem& system) {
    InstallLog& log = RunLog();
    ClearAttributeBits(path.CStr(), kDeletionClears);
    // Moved aside while the run may still be undone; deleted at its end.
    if (DeleteFileJournalled(path, info.Attributes) || RemoveFile(system, path, false)) {
        log.Append("Deleted file: %s\r\n", path.CStr());
        return;
    }
    String error = LastErrorText();
    if (!(deletion.Flags & kDeleteAtRestart)) {
        // The file stays, and so do its attributes.
        SetAttributes(path.CStr(), info.Attributes);
        log.Append("Failed to delete file '%s': %s\r\n", path.CStr(), error.CStr());
        return;
    }
    log.Append("File '%s' will be deleted after rebooting: %s\r\n", path.CStr(), error.CStr());
    if (RemoveFile(system, path, true)) {
        Context().Flags |= kFlagRestartNeeded;
        return;
    }
    ErrorReport().AppendFormatted("Failed to register '%s' for deletion: %s\r\n", path.CStr(),
                                  LastErrorText().CStr());
}

// --- File phase --------------------------------------------------------------------------

void LogDestination(const String& destination, const char* text) {
    InstallLog& log = RunLog();
    log.AppendText(destination);
    log.AppendText(text);
}

// A destination that is not a full path would land wherever the current
// directory happens to be; it is reported and not written.
void ReportUnusableDestination(const String& destination, const char* reason) {
    String& report = ErrorReport();
    report.Append(GetString(kWriteFailedString));
    report.Append(' ');
    report.Append(destination);
    report.AppendLineBreak();
    report.Append(reason);
    report.Append("\r\n\r\n");
}

ExistingTime LastWriteTimeOf(const String& path) {
    ExistingTime existing;
    FileInfo info;
    if (FileInformation(path.CStr(), info)) {
        existing.Known = true;
        existing.Time = info.LastWriteTime;
    }
    return existing;
}

// The directories the running file phase has made or found there: each is
// asked of the system once, not once for every file it receives. Used only
// while PlaceFiles runs; a PlaceFile of its own checks every time.
PathSet g_phaseDirectories;
bool g_inFilePhase = false;

// Makes the destination's directory; false (reported) when it cannot be made.
bool MakeDestinationDirectory(const FileRecord& record, const String& destination,
                              const PlacementFolders& folders) {
    String directory = DirectoryToCreate(destination, folders.InstallDirectory);
    if (directory.IsEmpty()) return true;
    const bool records = RecordsForUninstall(record.Kind, record.FileFlags, Context().Flags);
    if (!g_inFilePhase || !g_phaseDirectories.Contains(directory)) {
        // A directory whose parent is there is made in one call; any other
        // case (it exists, a parent is missing) takes the full way.
        if (CreateDirectoryA(directory.CStr(), nullptr)) {
            JournalCreatedDirectory(directory);
        } else {
            const String outermost = OutermostMissingFolder(directory);
            if (!CreateDirectoryJournalled(directory)) {
                String error = LastErrorText();
                // The parents made before the failure are recorded by the
                // deepest of them, which goes with its empty parents.
                if (records && !outermost.IsEmpty()) {
                    String made = DirectoryPart(directory);
                    while (made.Length() >= outermost.Length() && !DirectoryExists(made.CStr())) {
                        made = DirectoryPart(made);
                    }
                    if (made.Length() >= outermost.Length()) {
                        RunUninstallList().Record(made, kUninstallFolder);
                    }
                }
                ErrorReport().Append(DirectoryFailureText(GetString(kCreateFailedString), directory,
                                                          error, destination));
                return false;
            }
        }
        if (g_inFilePhase) g_phaseDirectories.Add(directory);
    }
    if (records) RunUninstallList().Record(directory, kUninstallFolder);
    return true;
}

// The font's entry in the system's font list and its use from now on, under
// the label as its name and the record's (possibly renamed) name as its file.
void RegisterPlacedFont(const FileRecord& record, const String& name) {
    SetFontEntry(record.Label.CStr(), name.CStr());
    if (AddFontResourceA(name.CStr())) JournalFontAdded(name);
    FileLists& lists = RunFileLists();
    if (!(record.FileFlags & kFileFlagPermanent)) {
        AppendFontListEntry(lists.FontList, record.Label, name);
    }
    lists.FontInstalled = true;
}

// The attributes of a destination that a reinstallation may write although
// it is read-only: the record gives the file the read-only bit itself, so
// the one there is this product's. kUnknownAttributes for any other.
uint32_t OwnReadOnlyAttributes(const FileRecord& record, const String& destination) {
    if (!Context().Reinstall || record.Attributes == kKeepFileAttributes ||
        !(record.Attributes & FILE_ATTRIBUTE_READONLY)) {
        return kUnknownAttributes;
    }
    const uint32_t attributes = AttributesOf(destination.CStr());
    if (attributes == kUnknownAttributes || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        !(attributes & FILE_ATTRIBUTE_READONLY)) {
        return kUnknownAttributes;
    }
    return attributes;
}

}  // namespace

void ProcessDeletions() { ProcessDeletions(Context().FileDeletions, DeferredBinding()); }

void ProcessDeletions(const Vector<FileDeletion>& deletions, const DeferredSystem& system) {
    WatchedPathVariables variables;
    for (const FileDeletion& deletion : deletions) {
        String specification = deletion.Specification;
        if (!variables.Expand(specification)) {
            RunLog().Append("Not deleted: '%s' names a folder this system does not have.\r\n",
                            deletion.Specification.CStr());
            continue;
        }
        Array files;
        ListDeletionFiles(specification, files);

        bool dateRead = false;
        CalendarDateTime given;
        for (const String& path : files) {
            FileInfo info;
            if (!FileInformation(path.CStr(), info)) continue;
            if (!MeetsCondition(deletion, info, dateRead, given)) continue;
            DeleteOne(deletion, path, info, system);
        }
    }
}

PlacementFolders RunPlacementFolders() {
    const InstallContext& context = Context();
    PlacementFolders folders;
    folders.InstallDirectory = context.InstallDirectory;
    folders.SharedDirectory = context.SharedDirectory;
    folders.UninstallDirectory = context.UninstallDirectory;
    folders.SystemDirectory = SystemDirectory();
    folders.FontDirectory = SpecialFolderPath(SpecialFolder::Fonts);
    return folders;
}

void PlaceFiles(const LoadedPayload& payload, const Vector<uint32_t>& fileSizes) {
    PlaceFiles(payload.Cursor(), fileSizes, RunPlacementFolders());
}

void PlaceFiles(PayloadCursor cursor, const Vector<uint32_t>& fileSizes,
                const PlacementFolders& folders) {
    RunFileLists().Clear();
    g_phaseDirectories = PathSet();
    g_inFilePhase = true;
    int32_t count = fileSizes.Count();
    for (int32_t i = 0; i < count; ++i) {
        SetProgress(FileProgressPosition(i, count));
        FileRecord record;
        int code = ReadFileRecord(cursor, fileSizes, i, record);
        if (code != 0) ArchiveCorrupt(code);
        PlaceFile(record, folders);
    }
    g_inFilePhase = false;
    g_phaseDirectories = PathSet();
}

void PlaceFile(const FileRecord& record, const PlacementFolders& folders) {
    InstallContext& context = Context();
    uint32_t kind = record.Kind;
    if (!IsDestinationKind(kind)) ArchiveCorrupt(kCorruptDestinationKind);

    // 1. Destination.
    String name = record.Name;
    String field = record.Destination;
    ApplyDestinationRename(name, field);
    if (!field.IsEmpty()) {
        WatchedPathVariables variables;
        if (!variables.Expand(field)) {
            ReportUnusableDestination(record.Destination,
                                      "It names a folder this system does not have.");
            return;
        }
    }
    FileDestination target;
    if (!ChooseDestination(kind, record.FileFlags, name, field, folders, target)) {
        ArchiveCorrupt(kCorruptDestinationKind);
    }
    const String& destination = target.Path;
    if (!IsAbsolutePath(destination)) {
        ReportUnusableDestination(destination, "The destination is not a full path.");
        return;
    }
    // A copy a stopped run was writing to replace this file goes, whether
    // the file is written now or found up to date.
    RemoveLeftoverCopy(destination);

    // 2. Lists, before any check: a shared file kept out as not newer is
    // still counted and registered.
    FileLists& lists = RunFileLists();
    String entry;
    if (SharedFileEntry(kind, record.FileFlags, destination, entry)) lists.SharedFiles.Append(entry);
    if (kind == kKindComServer) lists.ComServers.Append(destination);
    if (kind == kKindTypeLibrary) lists.TypeLibraries.Append(destination);

    // 3. Existence condition. The test is made once; kinds 0 and 5 with no
    // condition need none.
    bool needsExistence = (record.FileFlags & kFileFlagExistenceMask) != kPlaceAlways ||
                          (kind != kKindInstalled && kind != kKindStartup);
    bool exists = needsExistence && FileExistsOrLocked(destination.CStr());
    switch (CheckExistenceCondition(kind, record.FileFlags, exists)) {
        case ExistenceVerdict::Skip:
            return;
        case ExistenceVerdict::RecordAndSkip:
            // Only a file this product placed before: one that was there
            // without it (the user's, another product's) is never removed.
            if (ListedByPreviousInstallation(destination)) {
                RunUninstallList().Record(destination, kUninstallFile);
            }
            return;
        case ExistenceVerdict::Place:
            break;
    }

    // 4. The kind's rules over an existing destination.
    ExistingTime existingTime;
    String existingVersion;
    if (exists && (IsDateRuleKind(kind) || IsVersionRuleKind(kind))) {
        existingTime = LastWriteTimeOf(destination);
        if (NeedsExistingVersion(kind, record.Label, exists)) {
            existingVersion = FileVersionText(destination.CStr());
        }
    }
    RuleVerdict verdict = ApplyKindRules(kind, record.Label, record.LastWriteTime, exists,
                                         existingTime, existingVersion);
    if (const char* text = RuleLogText(verdict)) LogDestination(destination, text);
    if (!RuleAllowsWrite(verdict)) {
        // A font up to date that another product placed is this one's too:
        // it stays while either needs it.
        if (kind == kKindFont && exists && !(record.FileFlags & kFileFlagPermanent) &&
            FontOfAnotherProduct(record.Label)) {
            AppendFontListEntry(lists.FontList, record.Label, name);
        }
        if (RecordsSkippedFile(kind, record.FileFlags, verdict) &&
            ListedByPreviousInstallation(destination)) {
            RunUninstallList().Record(destination, kUninstallFile);
        }
        return;
    }

    // 5. Shortcut.
    if (GetsShortcut(kind, record.FileFlags)) lists.Shortcuts.Append(FileShortcut(record, destination));

    // 6. Directory.
    if (target.MakeDirectory && !MakeDestinationDirectory(record, destination, folders)) return;

    // 7. Uninstall record.
    if (RecordsForUninstall(kind, record.FileFlags, context.Flags)) {
        RunUninstallList().Record(destination, kUninstallFile);
    }

    // 8. Write; a failure is reported by the writer. On a reinstallation a
    // read-only file whose record makes it read-only is the product's own:
    // the bit is cleared for the write and the record's attributes follow.
    // A write that neither happens nor waits for the next start gives the
    // file its bit back.
    const uint32_t ownReadOnly = OwnReadOnlyAttributes(record, destination);
    if (ownReadOnly != kUnknownAttributes) {
        JournalFileAttributes(destination);
        ClearAttributeBits(destination.CStr(), FILE_ATTRIBUTE_READONLY);
    }
    const bool restartBefore = (context.Flags & kFlagRestartNeeded) != 0;
    if (!WriteInstalledFileJournalled(destination, record.Data, record.DataLength,
                                      record.LastWriteTime, ErrorReport(), record.Attributes,
                                      ExistedForWriting(kind, exists))) {
        if (ownReadOnly != kUnknownAttributes &&
            (restartBefore || !(context.Flags & kFlagRestartNeeded))) {
            SetFileAttributesA(destination.CStr(), ownReadOnly);
        }
        return;
    }
    lists.PlacedBytes += static_cast<uint32_t>(record.DataLength);

    // 9. After the write.
    if (kind == kKindFont) RegisterPlacedFont(record, name);
    String placed = PlacedFileText(name, destination);
    if (!(context.Flags2 & kFlag2QuietFileStatus)) SetStatus("%s", placed.CStr());
    if (context.Flags & kFlagLogEachItem) {
        RunLog().AppendText(placed);
        RunLog().AppendText("\r\n");
    }
}

String FileVersionText(const char* path) {
    // version.dll is bound at run time from the system directory: a copy
    // planted beside the installer is never loaded.
    using SizeFunction = DWORD(WINAPI*)(LPCSTR, LPDWORD);
    using InfoFunction = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
    using QueryFunction = BOOL(WINAPI*)(LPCVOID, LPCSTR, LPVOID*, PUINT);
    static auto getSize =
        reinterpret_cast<SizeFunction>(SystemFunction("version.dll", "GetFileVersionInfoSizeA"));
    static auto getInfo =
        reinterpret_cast<InfoFunction>(SystemFunction("version.dll", "GetFileVersionInfoA"));
    static auto queryValue =
        reinterpret_cast<QueryFunction>(SystemFunction("version.dll", "VerQueryValueA"));
    if (!getSize || !getInfo || !queryValue) return String();
    DWORD unused = 0;
    DWORD size = getSize(path, &unused);
    if (size == 0) return String();
    String block;
    if (!block.TrySetLength(static_cast<int32_t>(size))) return String();
    if (!getInfo(path, 0, size, block.Data())) return String();

    uint16_t language = kDefaultVersionLanguage;
    uint16_t codePage = kDefaultVersionCodePage;
    void* value = nullptr;
    UINT length = 0;
    if (queryValue(block.Data(), "\\VarFileInfo\\Translation", &value, &length) && value &&
        length >= 4) {
        const WORD* pair = static_cast<const WORD*>(value);
        language = pair[0];
        codePage = pair[1];
    }
    String valuePath = FileVersionValuePath(language, codePage);
    value = nullptr;
    length = 0;
    if (!queryValue(block.Data(), valuePath.CStr(), &value, &length) || !value) return String();

    // The length counts characters, the terminator among them where there is
    // one; the text never reaches past it or past the block.
    const char* text = static_cast<const char*>(value);
    const char* end = block.Data() + block.Length();
    int32_t n = 0;
    while (static_cast<UINT>(n) < length && text + n < end && text[n] != 0) ++n;
    String version(text, n);
    NormalizeVersionText(version);
    return version;
}
