#include "install/uninstall_registration.h"

#include "archive/uninstaller_image.h"
#include "core/date_time.h"
#include "core/file_spec.h"
#include "core/install_rules.h"
#include "core/path.h"
#include "core/placement_rules.h"
#include "core/settings_flags.h"
#include "core/shared_files_text.h"
#include "core/uninstall_data.h"
#include "core/uninstall_rules.h"
#include "core/uninstall_values.h"
#include "install/installed_file.h"
#include "install/later_phases.h"
#include "install/path_variables.h"
#include "install/rollback.h"
#include "install/run_state.h"
#include "install/uninstall_list.h"
#include "platform/clock.h"
#include "platform/deferred.h"
#include "platform/file_replace.h"
#include "platform/digest.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/special_folders.h"
#include "run/context.h"
#include "run/exit_path.h"
#include "run/string_table.h"
#include "ui/background.h"

namespace {

String g_image;
String g_installerPath;
// The item lines of the data file an earlier installation left in the
// uninstall directory, and the files among them.
String g_previousList;
PathSet g_previousFiles;

const char kRegistryFailureText[] =
    "Unable to save the uninstall information to the registry.  Uninstall will not work "
    "properly.\r\n\r\n";
constexpr int kWriteFailedString = 31;

// Extra value types of the settings.
constexpr uint8_t kValueExpandString = 2;
constexpr uint8_t kValueNumber = 4;

String KeyName(const InstallContext& context) {
    return context.UninstallKeyName.IsBlank() ? context.ProductName : context.UninstallKeyName;
}

// One extra value of the settings, its text with the path variables replaced;
// an empty text or a number 0 deletes the value.
void WriteExtraValue(RegistryKey& key, const UninstallData& value) {
    String text = value.Data;
    ExpandPathVariables(text);
    if (value.Type == kValueNumber) {
        key.WriteVariant(value.Name.CStr(), Variant(SignedDecimal(text)), DeleteWhenEmpty);
    } else if (value.Type == kValueExpandString) {
        key.WriteVariant(value.Name.CStr(), Variant(text), DeleteWhenEmpty | ExpandString);
    } else {
        key.WriteVariant(value.Name.CStr(), Variant(text), DeleteWhenEmpty);
    }
}

// The font list of this run with the fonts of `previous` (the list the
// installation before left) that it does not name and whose file is still
// in the fonts folder: a font that was up to date is not written again, and
// a font the new version no longer has is still the product's.
String MergedFontList(const String& current, const String& previous) {
    if (previous.IsEmpty()) return current;
    const String fontDirectory = SpecialFolderPath(SpecialFolder::Fonts);
    PathSet names;
    String rest = current;
    String fontName;
    String fileName;
    while (TakeFontPair(rest, fontName, fileName)) names.Add(fontName);
    String merged = current;
    rest = previous;
    while (TakeFontPair(rest, fontName, fileName)) {
        if (names.Contains(fontName)) continue;
        if (!FileExistsOrLocked(JoinPath(fontDirectory, fileName).CStr())) continue;
        names.Add(fontName);
        AppendFontListEntry(merged, fontName, fileName);
    }
    return merged;
}

void AddFileSize(const String& path, PathSet& counted, unsigned long long& bytes) {
    if (path.IsEmpty() || !counted.Add(path)) return;
    FileInfo info;
    if (FileInformation(path.CStr(), info) && !(info.Attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        bytes += info.Size;
    }
}

void AddTreeSize(const String& directory, unsigned long long& bytes) {
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(JoinPath(directory, "*").CStr(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (entry.cFileName[0] == '.' &&
            (entry.cFileName[1] == 0 || (entry.cFileName[1] == '.' && entry.cFileName[2] == 0))) {
            continue;
        }
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
                AddTreeSize(JoinPath(directory, entry.cFileName), bytes);
            }
        } else {
            bytes +=
                (static_cast<unsigned long long>(entry.nFileSizeHigh) << 32) | entry.nFileSizeLow;
        }
    } while (FindNextFileA(find, &entry));
    FindClose(find);
}

// What the product takes on the disk as its uninstallation would remove it:
// every listed file (this run's and those carried over from the
// installation before, written now or not), its shared files and fonts and
// the uninstaller; with Flags 0x400 the whole installation directory.
unsigned long long InstalledBytes(const InstallContext& context, const String& uninstaller,
                                  const String& fontList) {
    unsigned long long bytes = 0;
    PathSet counted;
    if (context.Flags & kFlagRemoveWholeDirectory) {
        AddTreeSize(context.InstallDirectory, bytes);
        // Inside it, as a rule: then counted already.
        String inside = context.InstallDirectory;
        if (!inside.EndsWith('\\')) inside.Append('\\');
        if (uninstaller.StartsWith(inside.CStr(), true)) counted.Add(uninstaller);
    } else {
        for (const UninstallLine& line : SplitUninstallList(RunUninstallList().Text())) {
            if (line.Kind == UninstallLineKind::File) AddFileSize(line.Text, counted, bytes);
        }
    }
    AddFileSize(uninstaller, counted, bytes);
    String rest = RunSharedFilesText();
    SharedFileItem item;
    while (TakeSharedFilesEntry(rest, item)) AddFileSize(item.Path, counted, bytes);
    const String fontDirectory = SpecialFolderPath(SpecialFolder::Fonts);
    rest = fontList;
    String fontName;
    String fileName;
    while (TakeFontPair(rest, fontName, fileName)) {
        AddFileSize(JoinPath(fontDirectory, fileName), counted, bytes);
    }
    return bytes;
}

// The values in their fixed order, the project's last. The single writes are not checked: the
// read-back of "UninstallString" afterwards tells whether the key works.
void WriteKeyValues(RegistryKey& key, const InstallContext& context, const String& uninstaller,
                    const String& uninstallString, const String& quietString) {
    const uint32_t flags = context.Flags;
    key.WriteString("UninstallString", uninstallString);
    key.WriteString("QuietUninstallString", quietString);
    key.WriteString("DisplayName", context.ProductName);
    key.WriteString("InstallSource", g_installerPath);
    key.WriteString("DisplayVersion", context.ProductVersion, DeleteWhenEmpty);
    key.WriteString("Publisher", context.Publisher, DeleteWhenEmpty);
    int32_t major = 0;
    int32_t minor = 0;
    if (VersionNumbers(context.ProductVersion, major, minor)) {
        key.WriteInteger("VersionMajor", major);
        key.WriteInteger("VersionMinor", minor);
    }
    key.WriteString("ProductRegistry", context.ProductRegistry, DeleteWhenEmpty);
    key.WriteString("ProductStartMenu", context.ProductStartMenu, DeleteWhenEmpty);
    key.WriteString("SharedPath", context.SharedDirectory, DeleteWhenEmpty);
    const String fonts = MergedFontList(RunFileLists().FontList, key.ReadString("ProductFonts"));
    key.WriteString("ProductFonts", fonts, DeleteWhenEmpty);
    key.WriteString("ProductFlags", ProductFlagsText(flags, context.Flags2));
    key.WriteString("UninstallBatch1", context.UninstallBatch1, DeleteWhenEmpty);
    key.WriteString("UninstallBatch2", context.UninstallBatch2, DeleteWhenEmpty);
    key.WriteString("SharedFiles", RunSharedFilesText(), DeleteWhenEmpty);
    key.WriteString("UninstallSubdir", context.UninstallSubdirectory, DeleteWhenEmpty);
    key.WriteInteger("ShortcutMode", context.ShortcutMode, DeleteWhenEmpty);
    // What the installation made that was not there: an earlier
    // installation's note stays while what it made is still there.
    if (flags & kFlagAddToPath) {
        const uint32_t added =
            RunPathAdditions() | static_cast<uint32_t>(key.ReadInteger("PathAdded", 0));
        key.WriteInteger("PathAdded", static_cast<int32_t>(added));
    }
    if (!RunSharedFolderMade().IsEmpty()) {
        key.WriteString("SharedPathMade", RunSharedFolderMade());
    }
    key.WriteString("DisplayTitle", context.DisplayTitle);
    key.WriteInteger("TitleColor", static_cast<int32_t>(context.TitleColor));
    key.WriteInteger("TopColor", static_cast<int32_t>(context.TopColor));
    if (context.MonoColor) {
        key.DeleteValue("BottomColor");
    } else {
        key.WriteInteger("BottomColor", static_cast<int32_t>(context.BottomColor));
    }
    key.WriteInteger("MonoColor", context.MonoColor ? 1 : 0);
    key.WriteInteger("TitleShadow", context.TitleShadow);
    key.WriteInteger("TitlePosition", context.TitlePosition);
    key.WriteString("TitleFont", context.TitleFont);
    key.WriteString("TaskbarText", context.TaskbarText);
    if (flags & kFlagKeepBackground) {
        key.WriteInteger("BitmapSize", static_cast<int32_t>(context.BitmapSize));
        key.WriteInteger("StretchMode", static_cast<int32_t>(context.StretchMode));
    }
    key.WriteString("InstallLocation", context.InstallDirectory);
    // YYYYMMDD ("yy" is the four-digit year), the one form the system's
    // list of programs reads as the installation date.
    key.WriteString("InstallDate", FormatNow("yymmdd"));

    // What the system's list of programs shows and offers beyond the above.
    key.WriteString("DisplayIcon", uninstaller);
    const unsigned long long installed = InstalledBytes(context, uninstaller, fonts);
    key.WriteInteger("EstimatedSize", static_cast<int32_t>(EstimatedSizeKiB(installed)));
    key.WriteInteger("NoModify", 1);
    key.WriteInteger("NoRepair", 1);
    // The project's own values last, so that each one it sets (DisplayIcon,
    // EstimatedSize, NoModify, ...) is the one the key keeps.
    for (const UninstallData& value : context.UninstallValues) WriteExtraValue(key, value);
}

}  // namespace

void PrepareUninstaller(Reader& installer, const SectionFacts& facts, uint32_t stubChecksum,
                        const InstallContext& context, const String& installerPath) {
    g_installerPath = installerPath;
    int code = BuildUninstallerImage(installer, facts, (context.Flags2 & kFlag2CheckStub) != 0,
                                     stubChecksum, context.UninstallerPatch, g_image);
    if (code != 0) ArchiveCorrupt(code);
}

const String& UninstallerImage() {
    return g_image;
}
const String& InstallerSourcePath() {
    return g_installerPath;
}

String UninstallerPath() {
    const InstallContext& context = Context();
    return JoinPath(context.UninstallDirectory, context.UninstallerName);
}

bool WriteUninstaller() {
    // Without a file name the path would be the uninstall directory itself,
    // which must never be written over nor scheduled for replacement.
    if (Context().UninstallerName.IsBlank()) return false;
    // Passing `existed` asks for the replacement at the next start whenever
    // the file cannot be written now, as Flags 0x800 would for any file. The
    // writer sets both file times when UninstallerTime has a date and a time
    // of day; a scheduled replacement keeps the times it gets then.
    return WriteInstalledFileJournalled(UninstallerPath(), g_image.Data(), g_image.Length(),
                                        Context().UninstallerTime, ErrorReport(), 0, true);
}

void SaveBackgroundForUninstaller() {
    const InstallContext& context = Context();
    if (!(context.Flags & kFlagKeepBackground) || context.BackgroundBitmap.IsEmpty()) return;
    String path = JoinPath(context.UninstallDirectory, kBackgroundBitmapFileName);
    JournalFileBeforeWrite(path);
    SaveBackgroundBitmap(path);
    RunUninstallList().Record(path, kUninstallFile);
}

void RegisterForUninstall() {
    const InstallContext& context = Context();
    WriteUninstaller();

    const String uninstaller = UninstallerPath();
    const String keyName = KeyName(context);
    const String uninstallString = UninstallCommand(uninstaller, keyName, false);
    const String quietString = UninstallCommand(uninstaller, keyName, true);

    // A blank name would write into the list of all products itself.
    if (keyName.IsBlank()) {
        ErrorReport().Append(kRegistryFailureText);
        return;
    }
    String path("Software\\");
    path.Append(UninstallKeyPath(keyName));
    RegistryKey key;
    if (key.Open(ProductRoot(), path.CStr()) == RegistryOpenFailed) {
        ErrorReport().Append(kRegistryFailureText);
        return;
    }
    WriteKeyValues(key, context, uninstaller, uninstallString, quietString);
    if (!key.ReadString("UninstallString").EqualsText(uninstallString.CStr())) {
        ErrorReport().Append(kRegistryFailureText);
    }
    key.Close();
}

void LoadPreviousUninstallList() {
    g_previousList.Clear();
    g_previousFiles = PathSet();
    String text;
    String path = JoinPath(Context().UninstallDirectory, kUninstallDataFileName);
    if (ReadFileToString(path.CStr(), text) != FileOk) return;
    // A file changed since it was written names what is not the product's:
    // nothing of it is carried over into the file this run writes.
    if (!EarlierUninstallDataMatchesRecord(text)) return;
    g_previousList = ParseUninstallData(text).ListText;
    for (const UninstallLine& line : SplitUninstallList(g_previousList)) {
        if (line.Kind == UninstallLineKind::File) g_previousFiles.Add(line.Text);
    }
}

bool ListedByPreviousInstallation(const String& path) {
    return g_previousFiles.Contains(path);
}

void CarryPreviousUninstallList() {
    if (g_previousList.IsEmpty()) return;
    UninstallList& list = RunUninstallList();
    PathSet listed;
    for (const UninstallLine& line : SplitUninstallList(list.Text())) {
        if (line.Kind == UninstallLineKind::File) listed.Add(line.Text);
    }
    for (const UninstallLine& line : SplitUninstallList(g_previousList)) {
        switch (line.Kind) {
            case UninstallLineKind::File:
                if (!listed.Contains(line.Text) && FileExistsOrLocked(line.Text.CStr())) {
                    listed.Add(line.Text);
                    list.Record(line.Text, kUninstallFile);
                }
                break;
            case UninstallLineKind::Folder:
                if (DirectoryExists(line.Text.CStr())) list.Record(line.Text, kUninstallFolder);
                break;
            case UninstallLineKind::ClassesKey:
                list.Record(line.Text, kUninstallRegistryKey);
                break;
        }
    }
}

const char kUninstallDataDigestValue[] = "UninstallDataSHA256";

void RecordUninstallDataDigest(RegistryKey& key, const String& content) {
    const String digest = Sha256Text(content);
    if (digest.IsEmpty()) {
        key.DeleteValue(kUninstallDataDigestValue);
    } else {
        key.WriteString(kUninstallDataDigestValue, digest);
    }
}

bool UninstallDataMatchesRecord(RegistryKey& key, const String& content) {
    const String recorded = key.ReadString(kUninstallDataDigestValue);
    if (recorded.IsEmpty()) return true;
    const String digest = Sha256Text(content);
    return !digest.IsEmpty() && digest.EqualsText(recorded.CStr(), true);
}

bool EarlierUninstallDataMatchesRecord(const String& content) {
    const String keyName = KeyName(Context());
    if (keyName.IsBlank()) return true;
    String keyPath("Software\\");
    keyPath.Append(UninstallKeyPath(keyName));
    RegistryKey key;
    if (key.Open(ProductRoot(), keyPath.CStr(), OpenExistingOnly) == RegistryOpenFailed) {
        return true;
    }
    const bool matches = UninstallDataMatchesRecord(key, content);
    key.Close();
    return matches;
}

String WriteUninstallData() {
    const InstallContext& context = Context();
    String text =
        BuildUninstallData(RunUninstallList().Text(), UninstallStrings(), RunAssociationList());
    String path = JoinPath(context.UninstallDirectory, kUninstallDataFileName);
    String problem;
    // A complete new copy takes the old file's place: a failed write leaves
    // the earlier installation's list as it was.
    JournalFileBeforeWrite(path);
    if (ReplaceFileContents(path.CStr(), text) != FileOk) {
        String error = LastErrorText();
        problem.AppendFormatted("%s %s\r\n%s\r\n", GetStringText(kWriteFailedString),
                                path.CStr(), error.CStr());
        return problem;
    }
    // The digest of what was written goes into the registration, which the
    // uninstaller holds the file against.
    const String keyName = KeyName(context);
    if (keyName.IsBlank()) return problem;
    String keyPath("Software\\");
    keyPath.Append(UninstallKeyPath(keyName));
    RegistryKey key;
    if (key.Open(ProductRoot(), keyPath.CStr()) == RegistryOpenFailed) return problem;
    RecordUninstallDataDigest(key, text);
    key.Close();
    return problem;
}
