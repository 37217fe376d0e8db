// The project's [shortcuts], [[shortcut]], [[association]], [batch] and
// [[delete]]: what the installer does besides placing the payload's files.
#include <cstdio>

#include "core/date_time.h"
#include "core/settings_flags.h"
#include "project/loader.h"
#include "project/values.h"

namespace veltpack {

// Reads the single [shortcuts] table first, then each [[shortcut]] entry in file order, and stores
// the results in P.Settings. Problems go to R.Error or R.Warning with the line they belong to. No
// return follows them, so a faulty entry is still read to its end and added.
void Loader::Shortcuts(Table& root) {
    Settings& s = P.Settings;
    {
        Table t = Section(root, "shortcuts");
        s.ShortcutMode = t.Bool("all_users", false) ? 1 : 0;
        // The line is kept only when the key is true, so `all_users = false` leaves AllUsersLine
        // as it was, just like a missing key.
        if (s.ShortcutMode == 1) AllUsersLine = t.LineOfKey("all_users");
        s.DesktopFolder = InstallerPath(t, "desktop_folder");
        if (std::optional<std::string> icon = t.Text("desktop_folder_icon")) {
            std::optional<std::vector<uint8_t>> bytes = ReadBinaryFile(R.Resolve(*icon));
            // The size test must come first, because the four byte tests index the data and an
            // empty or very short file would be read past its end. An .ico header is six bytes and
            // starts 00 00 01 00: a reserved zero word, then type 1 with the low byte first. A
            // cursor file has type 2 there and is refused. Only these bytes are checked here, not
            // the images behind them.
            if (!bytes) {
                R.Error(t.LineOfKey("desktop_folder_icon"),
                        "The icon " + ShownPath(*icon) + " cannot be read; check the path (it is "
                        "taken from the project file's folder).");
            } else if (bytes->size() < 6 || (*bytes)[0] != 0 || (*bytes)[1] != 0 ||
                       (*bytes)[2] != 1 || (*bytes)[3] != 0) {
                R.Error(t.LineOfKey("desktop_folder_icon"),
                        "The icon " + ShownPath(*icon) + " is not an icon file; give a .ico file.");
            } else {
                s.DesktopFolderIcon = std::move(*bytes);
            }
            // This reads s.DesktopFolder, so `desktop_folder` must have been read before. The
            // warning does not depend on whether the icon itself could be loaded.
            if (s.DesktopFolder.empty()) {
                R.Warning(t.LineOfKey("desktop_folder_icon"),
                          "`desktop_folder_icon` in [shortcuts] is used only with a "
                          "`desktop_folder`.");
            }
        }
        t.Finish();
    }
    int index = 0;
    for (const toml::table* st : root.Tables("shortcut")) {
        // The index is raised before it is used, so messages count from one: the first entry is
        // "[[shortcut]] 1".
        Table t(R, st, "[[shortcut]] " + std::to_string(++index), TableLine(st, 1));
        ShortcutEntry e;
        // Has tests only that the key is there; the value is read further down by InstallerPath.
        if (!t.Has("target")) {
            R.Error(t.Line(), "A [[shortcut]] has no `target`; give the program it starts, such "
                              "as \"%InstallDir%\\\\app.exe\".");
        }
        e.Target = InstallerPath(t, "target");
        e.Name = InstallerText(t, "name");
        e.Icon = InstallerPath(t, "icon");
        e.Arguments = InstallerText(t, "arguments");
        e.WorkingDirectory = InstallerPath(t, "working_directory");
        e.OnDesktop = t.Bool("desktop", false);
        e.InStartMenu = t.Bool("start_menu", true);
        e.InStartup = t.Bool("startup", false);
        e.Kept = t.Bool("keep", false);
        // Since `start_menu` is true unless given, this is reached only when an entry turns it off
        // and sets neither of the other two places.
        if (!e.OnDesktop && !e.InStartMenu && !e.InStartup) {
            R.Warning(t.Line(), t.Name() + " makes no shortcut: set `desktop`, `start_menu` or "
                                           "`startup` to true.");
        }
        // Only the first entry that really makes a shortcut is remembered. If entry 1 has all
        // three places off and entry 2 goes on the desktop, the line is that of entry 2; later
        // entries leave it alone.
        if ((e.OnDesktop || e.InStartMenu || e.InStartup) && !FirstShortcutLine) {
            FirstShortcutLine = t.Line();
        }
        t.Finish();
        s.Shortcuts.push_back(std::move(e));
    }
}

// Turns each [[association]] into a FileAssociation. P.Languages must already be filled when this
// runs, because `language` is checked against it.
void Loader::Associations(Table& root) {
    Settings& s = P.Settings;
    int index = 0;
    for (const toml::table* at : root.Tables("association")) {
        Table t(R, at, "[[association]] " + std::to_string(++index), TableLine(at, 1));
        FileAssociation a;
        // The raw text is looked at before it is converted, so a missing extension, an empty one
        // and a lone "." all get the same message and leave a.Extension unset.
        std::optional<std::string> extension = t.Text("extension");
        if (!extension || extension->empty() || *extension == ".") {
            R.Error(t.Line(), "An [[association]] has no `extension`; give the file extension, "
                              "such as \".txt\".");
        } else {
            a.Extension = InstallerText(t, "extension", *extension, t.LineOfKey("extension"));
        }
        std::string type = InstallerText(t, "type");
        // The wish to keep an existing type travels inside the type's own text: "MyApp.Document"
        // is stored as "!MyApp.Document". There is no separate flag for it.
        if (t.Bool("keep_existing_type", false)) type = "!" + type;
        a.FileType = type;
        a.Label = InstallerText(t, "description");
        a.Verb = InstallerText(t, "verb", "open");
        a.VerbLabel = InstallerText(t, "verb_label");
        if (!t.Has("command")) {
            R.Error(t.Line(), t.Name() + " has no `command`; give the command line that opens a "
                                         "file, such as '\"%InstallDir%\\app.exe\" \"%1\"'.");
        }
        a.Command = InstallerText(t, "command");
        a.Icon = InstallerPath(t, "icon");
        if (std::optional<std::string> language = t.Text("language")) {
            // The comparison is exact, so the spelling and case must match an entry of
            // P.Languages.
            if (std::find(P.Languages.begin(), P.Languages.end(), *language) == P.Languages.end()) {
                R.Error(t.LineOfKey("language"),
                        "`language` in " + t.Name() + " is " + Quote(*language) +
                            ", which is not one of the installer's languages (" +
                            JoinNames(P.Languages, "and") + "); name one of them or leave it out.");
            }
            a.Language = InstallerText(t, "language", *language, t.LineOfKey("language"));
        }
        SetBit(a.Options, 0x1, t.Bool("default_verb", true));
        // The range limit makes the cast to 32 bits lossless. The bits are added with OR, so
        // `options` can set bits but not clear them: `options = 1` sets bit 0x1 even with
        // `default_verb = false`.
        a.Options |= static_cast<uint32_t>(t.Integer("options", 0, 0xFFFFFFFFll).value_or(0));
        if (type.empty() && !t.Has("type")) {
            R.Warning(t.Line(), t.Name() + " has no `type`: it works only when the extension "
                                           "already has a file type on the system; give one, "
                                           "such as \"MyApp.Document\".");
        }
        t.Finish();
        s.FileAssociations.push_back(std::move(a));
    }
}

void Loader::Batches(Table& t) {
    Settings& s = P.Settings;
    // Each row ties a key to the setting that receives its command and to the flag that hides its
    // window. The pointers lead into P.Settings, so the loop below writes straight to the fields.
    const std::pair<const char*, std::pair<std::string*, uint32_t>> batches[] = {
        {"pre_install", {&s.PreInstallBatch, kFlagHidePreInstallBatch}},
        {"post_install", {&s.PostInstallBatch, kFlagHidePostInstallBatch}},
        {"exit", {&s.ExitBatch, kFlagHideExitBatch}},
        {"uninstall_first", {&s.UninstallBatch1, kFlagHideUninstallBatch1}},
        {"uninstall_last", {&s.UninstallBatch2, kFlagHideUninstallBatch2}},
    };
    // The second key is built from the first: "exit" fills ExitBatch, and "exit_hidden" controls
    // kFlagHideExitBatch. A new batch therefore needs just one more row.
    for (const auto& [key, target] : batches) {
        *target.first = InstallerText(t, key);
        FlagKey(t, std::string(key) + "_hidden", s.Flags, target.second, false);
    }
    t.Finish();
}

// Turns each [[delete]] into a FileDeletion that holds a file specification and at most one
// condition, kept as a code from 1 to 6 and a text.
void Loader::Deletions(Table& root) {
    Settings& s = P.Settings;
    int index = 0;
    for (const toml::table* dt : root.Tables("delete")) {
        Table t(R, dt, "[[delete]] " + std::to_string(++index), TableLine(dt, 1));
        FileDeletion d;
        std::optional<std::string> files = t.Text("files");
        if (!files || files->empty()) {
            R.Error(t.Line(), "A [[delete]] has no `files`; give what to delete, such as "
                              "\"%InstallDir%\\\\old\\\\*.dll\".");
        } else {
            d.Specification = WindowsPath(InstallerText(t, "files", *files, t.LineOfKey("files")));
            // The end mark is compared after both conversions, so the text tested is exactly the
            // one that would be stored.
            if (d.Specification == kDeletionListEnd) {
                R.Error(t.LineOfKey("files"), Quote(kDeletionListEnd) + " ends the installer's list "
                                                                      "of deletions and cannot be "
                                                                      "deleted; rename the entry.");
            }
        }
        const std::pair<const char*, int8_t> dates[] = {
            {"modified_on", 1}, {"modified_since", 2}, {"modified_until", 3}};
        const std::pair<const char*, int8_t> sizes[] = {{"size", 4}, {"min_size", 5}, {"max_size", 6}};
        std::vector<std::string> given;
        for (const auto& [key, condition] : dates) {
            if (!t.Has(key)) {
                t.Get(key);
                continue;
            }
            // The key is counted before its value is checked, so a second condition is noticed
            // even when one of the values is bad.
            given.push_back(key);
            std::optional<DateTime> date = DateValue(t, key);
            if (!date) continue;
            char text[40];
            // A date without a time is written without one, as "2024-03-05" rather than
            // "2024-03-05 00:00:00", so the stored text keeps the difference.
            if (date->HasTime()) {
                std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date->Year,
                              date->Month, date->Day, date->Hour, date->Minute, date->Second);
            } else {
                std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->Year, date->Month,
                              date->Day);
            }
            // The installer reads the date with its own rules; it must read it back.
            const CalendarDateTime parsed = ParseDateTime(text, 2000, 0);
            // Validity alone is not enough: the year must also come back unchanged, or the
            // condition would silently apply to another date.
            if (!IsValidDate(parsed.Date) || parsed.Date.Year != date->Year) {
                R.Error(t.LineOfKey(key), t.Where(key) + " is a date the installer cannot read "
                                                         "back; give a date from 1583 on.");
            }
            d.Condition = condition;
            d.ConditionValue = text;
        }
        for (const auto& [key, condition] : sizes) {
            if (!t.Has(key)) {
                t.Get(key);
                continue;
            }
            given.push_back(key);
            if (std::optional<int64_t> size = t.Integer(key, 0, 0x7FFFFFFF)) {
                d.Condition = condition;
                d.ConditionValue = std::to_string(*size);
            }
        }
        // `given` follows the order of the two tables above, dates before sizes, not the order in
        // the project file. With `min_size` and `modified_on` both set, the message names
        // `modified_on` first and points at the line of `min_size`.
        if (given.size() > 1) {
            R.Error(t.LineOfKey(given[1]), t.Name() + " has both `" + given[0] + "` and `" +
                                               given[1] + "`; a deletion takes one condition, so "
                                                          "split it into two entries.");
        }
        SetBit(d.Flags, 0x2, t.Bool("at_restart", false));
        t.Finish();
        s.FileDeletions.push_back(std::move(d));
    }
    // The count is checked once, after all entries are in: 1001 entries pass, 1002 do not.
    if (s.FileDeletions.size() > 1001) {
        R.Error(root.LineOfKey("delete"), "The project has " + std::to_string(s.FileDeletions.size()) +
                                              " [[delete]] entries; the installer takes at most "
                                              "1001, so use wildcards to join some.");
    }
}

}  // namespace veltpack
