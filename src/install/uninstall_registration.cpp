#include "install/uninstall_registration.h"

#include "archive/uninstaller_image.h"
#include "core/date_time.h"
#include "core/install_rules.h"
#include "core/path.h"
#include "core/settings_flags.h"
#include "core/uninstall_data.h"
#include "core/uninstall_values.h"
#include "install/installed_file.h"
#include "install/later_phases.h"
#include "install/path_variables.h"
#include "install/run_state.h"
#include "install/uninstall_list.h"
#include "platform/clock.h"
#include "platform/deferred.h"
#include "platform/file_replace.h"
#include "platform/file_stream.h"
#include "platform/registry.h"
#include "run/context.h"
#include "run/exit_path.h"
#include "run/string_table.h"
#include "ui/background.h"

namespace {

String g_image;
String g_installerPath;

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

// The values in their fixed order. The single writes are not checked: the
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
    key.WriteString("ProductFonts", RunFileLists().FontList, DeleteWhenEmpty);
    key.WriteString("ProductFlags", ProductFlagsText(flags, context.Flags2));
    key.WriteString("UninstallBatch1", context.UninstallBatch1, DeleteWhenEmpty);
    key.WriteString("UninstallBatch2", context.UninstallBatch2, DeleteWhenEmpty);
    key.WriteString("SharedFiles", RunSharedFilesText(), DeleteWhenEmpty);
    key.WriteString("UninstallSubdir", context.UninstallSubdirectory, DeleteWhenEmpty);
    key.WriteInteger("ShortcutMode", context.ShortcutMode, DeleteWhenEmpty);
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
    for (const UninstallData& value : context.UninstallValues) WriteExtraValue(key, value);
    key.WriteString("InstallLocation", context.InstallDirectory);
    key.WriteString("InstallDate", FormatNow(kDefaultDateTimePattern));

    // What the system's list of programs shows and offers beyond the above.
    key.WriteString("DisplayIcon", uninstaller);
    key.WriteInteger("EstimatedSize",
                     static_cast<int32_t>(EstimatedSizeKiB(RunFileLists().PlacedBytes)));
    key.WriteInteger("NoModify", 1);
    key.WriteInteger("NoRepair", 1);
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
    return WriteInstalledFile(UninstallerPath(), g_image.Data(), g_image.Length(),
                              Context().UninstallerTime, ErrorReport(), 0, true);
}

void SaveBackgroundForUninstaller() {
    const InstallContext& context = Context();
    if (!(context.Flags & kFlagKeepBackground) || context.BackgroundBitmap.IsEmpty()) return;
    String path = JoinPath(context.UninstallDirectory, kBackgroundBitmapFileName);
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
    if (key.Open(HKEY_LOCAL_MACHINE, path.CStr()) == RegistryOpenFailed) {
        ErrorReport().Append(kRegistryFailureText);
        return;
    }
    WriteKeyValues(key, context, uninstaller, uninstallString, quietString);
    if (!key.ReadString("UninstallString").EqualsText(uninstallString.CStr())) {
        ErrorReport().Append(kRegistryFailureText);
    }
    key.Close();
}

String WriteUninstallData() {
    const InstallContext& context = Context();
    String text =
        BuildUninstallData(RunUninstallList().Text(), UninstallStrings(), RunAssociationList());
    String path = JoinPath(context.UninstallDirectory, kUninstallDataFileName);
    String problem;
    // A complete new copy takes the old file's place: a failed write leaves
    // the earlier installation's list as it was.
    if (ReplaceFileContents(path.CStr(), text) != FileOk) {
        String error = LastErrorText();
        problem.AppendFormatted("%s %s\r\n%s\r\n", GetStringText(kWriteFailedString),
                                path.CStr(), error.CStr());
    }
    return problem;
}
