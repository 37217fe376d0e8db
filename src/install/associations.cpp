// The product's registry key and the file associations: registration at the
// end of an installation, and the uninstaller's restore of what it replaced.
// Every value an installation replaces is kept in the same key under the
// product's backup name, so the uninstaller can put it back.
#include <windows.h>

#include "core/association_rules.h"
#include "core/path.h"
#include "core/uninstall_data.h"
#include "core/uninstall_rules.h"
#include "install/later_phases.h"
#include "install/path_variables.h"
#include "install/run_state.h"
#include "install/uninstall_list.h"
#include "install/uninstall_registration.h"
#include "platform/file_stream.h"
#include "platform/registry.h"
#include "platform/special_folders.h"
#include "run/context.h"
#include "run/string_table.h"

namespace {

// Option bit of a record: the verb becomes the file type's default action.
constexpr uint32_t kDefaultVerb = 0x1;

// Writes `text` as the current key's default value (REG_SZ, also when
// empty), first keeping an earlier value that differs from it other than in
// letter case under `backupName`. Equal values are not kept, so a
// reinstallation leaves the first installation's backup alone. Answers
// whether the new value was written.
bool SetDefaultWithBackup(RegistryKey& key, const String& backupName, const String& text) {
    String current = key.ReadString(nullptr, "");
    if (NeedsBackup(current, text)) key.WriteString(backupName.CStr(), current);
    return key.WriteString(nullptr, text);
}

// Puts a kept value back as the current key's default value and deletes the
// backup; answers whether there was a non-blank backup to put back.
bool RestoreDefault(RegistryKey& key, const String& backupName) {
    String backup = key.ReadString(backupName.CStr(), "");
    if (backup.IsBlank()) return false;
    key.WriteString(nullptr, backup);
    key.DeleteValue(backupName.CStr());
    return true;
}

// The file type's own values: label, icon, verb and command. Answers whether
// the command was written, which is what makes the association.
bool RegisterFileType(FileAssociation& record, bool ownType, const String& backupName) {
    RegistryKey key;
    const int opened = key.Open(ClassesRoot(), record.FileType.CStr());
    if (opened == RegistryOpenFailed) return false;
    // A type key this installation created goes as a whole at uninstallation,
    // with whatever it was given (an icon key has no earlier value to put
    // back, so the restore alone would leave it).
    if (opened == RegistryCreated) RunUninstallList().Record(record.FileType, kUninstallRegistryKey);
    if (ownType && !record.Label.IsBlank()) SetDefaultWithBackup(key, backupName, record.Label);
    if (!record.Icon.IsBlank() && key.OpenSubkey("DefaultIcon")) {
        ExpandPathVariables(record.Icon);
        SetDefaultWithBackup(key, backupName, record.Icon);
        key.Close();
    }
    // A blank verb would name the "shell" key itself and overwrite its
    // default verb; such a record makes no association.
    bool made = false;
    if (!record.Verb.IsBlank() && key.OpenSubkey("shell")) {
        if (record.Options & kDefaultVerb) SetDefaultWithBackup(key, backupName, record.Verb);
        const int verbOpened = key.OpenSubkey(record.Verb.CStr());
        if (verbOpened != RegistryOpenFailed) {
            // A verb that was there keeps its earlier label under the backup
            // name, an empty one included, so that the uninstaller can put it
            // back exactly; the first installation's backup stays.
            if (verbOpened == RegistryOpened && !key.ValueExists(backupName.CStr())) {
                String earlier = key.ReadString(nullptr, "");
                if (earlier.Compare(record.VerbLabel.CStr(), true) != 0) {
                    key.WriteString(backupName.CStr(), earlier);
                }
            }
            key.WriteString(nullptr, record.VerbLabel);
            if (key.OpenSubkey("command")) {
                ExpandPathVariables(record.Command);
                made = SetDefaultWithBackup(key, backupName, record.Command);
                key.Close();
            }
            key.Close();
        }
        key.Close();
    }
    return made;
}

// One record: points the extension to its file type and fills the type.
void RegisterAssociation(FileAssociation& record, const String& backupName) {
    bool ownType = !TakesExistingType(record.FileType);
    AddLeadingDot(record.Extension);
    String& report = ErrorReport();

    RegistryKey extension;
    uint32_t options = record.FileType.IsEmpty() ? uint32_t(OpenExistingOnly) : 0u;
    const int opened = extension.Open(ClassesRoot(), record.Extension.CStr(), options);
    if (opened == RegistryCreated) RunUninstallList().Record(record.Extension, kUninstallRegistryKey);
    if (opened != RegistryOpenFailed) {
        if (!ownType) {
            switch (ChooseFileType(record.FileType, extension.ReadString(nullptr, ""))) {
                case TypeChoice::Existing:
                    break;
                case TypeChoice::Own:
                    ownType = true;
                    break;
                case TypeChoice::NoLabel:
                    report.AppendFormatted("Association failed/no label:  \"%s\".\r\n\r\n",
                                           record.Extension.CStr());
                    return;
            }
        }
        if (ownType) SetDefaultWithBackup(extension, backupName, record.FileType);
        extension.Close();
    } else if (!ownType) {
        report.AppendFormatted("Association failed/key inaccessible:  \"%s\".\r\n\r\n",
                               record.Extension.CStr());
        return;
    }

    bool made = RegisterFileType(record, ownType, backupName);
    RunAssociationList().Append(
        AssociationListLine(record.Extension, record.FileType, record.Verb));
    if (!made) {
        report.AppendFormatted("Failed to associate file type:  \"%s\".\r\n\r\n",
                               record.Extension.CStr());
    }
}

// One recorded association, undone: the earlier values put back, and the
// keys that only this installation needed deleted.
void RestoreAssociation(const AssociationLine& line, const String& backupName) {
    bool extensionRestored = false;
    {
        RegistryKey extension;
        if (extension.Open(ClassesRoot(), line.Extension.CStr(), OpenExistingOnly)) {
            extensionRestored = RestoreDefault(extension, backupName);
        }
    }

    RegistryKey type;
    if (!type.Open(ClassesRoot(), line.FileType.CStr(), OpenExistingOnly)) return;
    RestoreDefault(type, backupName);
    if (type.OpenSubkey("DefaultIcon", OpenExistingOnly)) {
        RestoreDefault(type, backupName);
        type.Close();
    }
    if (type.OpenSubkey("shell", OpenExistingOnly)) {
        RestoreDefault(type, backupName);
        if (type.OpenSubkey(line.Verb.CStr())) {
            // The verb's label as it was: an empty backup stands for none.
            if (type.ValueExists(backupName.CStr())) {
                String label = type.ReadString(backupName.CStr(), "");
                if (label.IsEmpty()) type.DeleteValue("");
                else type.WriteString(nullptr, label);
                type.DeleteValue(backupName.CStr());
            }
            bool commandRestored = false;
            if (type.OpenSubkey("command", OpenExistingOnly)) {
                commandRestored = RestoreDefault(type, backupName);
                type.Close();
            }
            type.Close();
            // A verb whose command had no earlier value was this
            // installation's own.
            if (!commandRestored) type.DeleteSubkey(line.Verb.CStr());
        }
        bool shellUsed = type.HasSubkeys();
        type.Close();
        if (!shellUsed) type.DeleteSubkey("shell");
    }
    bool typeUsed = type.HasSubkeys();
    type.Close();
    if (typeUsed) return;
    // Never a key that holds every program's registrations, whatever the
    // data file names.
    if (IsSharedClassKey(line.FileType)) return;
    RegistryKey::DeleteKeyByPath(ClassesRoot(), line.FileType.CStr());
    // An extension without an earlier type goes with the type it pointed to.
    if (!extensionRestored && !IsSharedClassKey(line.Extension)) {
        RegistryKey::DeleteKeyByPath(ClassesRoot(), line.Extension.CStr());
    }
}

}  // namespace

void CreateProductKey() {
    const String& path = Context().ProductRegistry;
    if (path.IsEmpty()) return;
    // The keys are created empty: the product fills them itself. One for
    // the machine and one for the user; for the current user alone, only
    // the user's.
    bool created = true;
    if (!IsUserScope()) {
        RegistryKey machine;
        created = machine.OpenProductKey(path.CStr(), false) != RegistryOpenFailed;
        machine.Close();
    }
    RegistryKey user;
    if (user.OpenProductKey(path.CStr(), true) == RegistryOpenFailed) created = false;
    user.Close();
    if (!created) {
        ErrorReport().AppendFormatted("Error creating registry keys:\r\n%s\r\n\r\n", path.CStr());
    }
}

// On a reinstallation the keys were created by the earlier installation:
// its data file's key lines are taken over, so that the uninstaller still
// removes them.
void KeepEarlierCreatedKeys(const InstallContext& context) {
    String text;
    const String path = JoinPath(context.UninstallDirectory, kUninstallDataFileName);
    if (ReadFileToString(path.CStr(), text) != FileOk) return;
    // A file changed since it was written names keys that are not the
    // product's: nothing of it is taken over.
    if (!EarlierUninstallDataMatchesRecord(text)) return;
    Vector<UninstallLine> lines = SplitUninstallList(ParseUninstallData(text).ListText);
    for (int32_t i = 0; i < lines.Count(); ++i) {
        if (lines[i].Kind == UninstallLineKind::ClassesKey) {
            RunUninstallList().Record(lines[i].Text, kUninstallRegistryKey);
        }
    }
}

void RegisterAssociations() {
    InstallContext& context = Context();
    if (context.FileAssociations.IsEmpty()) return;
    if (context.Reinstall) KeepEarlierCreatedKeys(context);
    const String backupName = AssociationBackupName(context.ProductName);
    StringTable& strings = Strings();
    const String language = strings.LanguageName(strings.CurrentLanguage());
    for (int32_t i = 0; i < context.FileAssociations.Count(); ++i) {
        FileAssociation& record = context.FileAssociations[i];
        if (!AssociationApplies(record.Extension, record.Language, language)) continue;
        RegisterAssociation(record, backupName);
    }
    NotifyAssociationsChanged();
}

void RestoreAssociations(const Vector<AssociationLine>& records, const String& productName) {
    const String backupName = AssociationBackupName(productName);
    for (int32_t i = 0; i < records.Count(); ++i) RestoreAssociation(records[i], backupName);
}
