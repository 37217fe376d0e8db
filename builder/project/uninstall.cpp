// The project's [uninstall]: the uninstaller, its registration with Windows
// and its shortcuts, and the values of its uninstall key.
#include <algorithm>

#include "core/settings_flags.h"
#include "project/loader.h"
#include "project/values.h"

namespace veltpack {

namespace {

// Turns [uninstall] into settings: the uninstaller's name, folder, flags and time, and the list of
// values for its registry key. The list is filled first from the [[uninstall.value]] entries, each
// read through a Table of its own, and then `display_icon` may add one more, so that step depends
// on the loop being done. Mistakes are recorded through R and reading goes on. At the end, keys
// that do nothing while the uninstaller is off draw warnings, and Finish reports the unknown ones.
const std::vector<std::pair<std::string, uint8_t>> kValueTypes = {
    {"text", 1}, {"expandable", 2}, {"number", 4}};

}  // namespace

// Nearly all keys are read whatever `enabled` says, so their mistakes show up and Finish knows
// them; only the checks of the program name depend on it.
void Loader::Uninstall(Table& t) {
    Settings& s = P.Settings;
    const bool enabled = t.Bool("enabled", true);
    SetBit(s.Flags, kFlagUninstallSupport, enabled);
    s.UninstallKeyName = InstallerText(t, "key");
    s.UninstallSubdirectory = InstallerPath(t, "subdirectory");
    // Read as plain text first, so the checks below see what the project says; the conversion for
    // the installer comes after them. A missing key gives the default name.
    const std::string program = t.Text("program", "Uninstall.exe");
    if (enabled) {
        if (String(program.c_str()).IsBlank()) {
            R.Error(t.LineOfKey("program"), "`program` in [uninstall] is blank; give the "
                                            "uninstaller's file name, such as \"Uninstall.exe\".");
        } else if (std::optional<char> bad = BadFileNameChar(program)) {
            R.Error(t.LineOfKey("program"), "`program` in [uninstall] holds " + CharName(*bad) +
                                                ", which a file name may not hold; give a plain "
                                                "file name (the folder is `subdirectory`).");
        }
    }
    s.UninstallerName = InstallerText(t, "program", program, t.LineOfKey("program"));
    FlagKey(t, "automatic", s.Flags, kFlagAutomaticUninstall, false);
    FlagKey(t, "remove_whole_directory", s.Flags, kFlagRemoveWholeDirectory, false);
    FlagKey(t, "ask_before_removing_fonts", s.Flags, kFlagAskBeforeFontRemoval, false);
    FlagKey(t, "ask_before_removing_shared_files", s.Flags, kFlagAskBeforeSharedRemoval, false);
    FlagKey(t, "offer_restart", s.Flags2, kFlag2UninstallerRestart, false);
    FlagKey(t, "shortcut_in_start_menu", s.Flags, kFlagUninstallerShortcut, false);
    FlagKey(t, "shortcut_on_desktop", s.Flags2, kFlag2DesktopUninstaller, false);
    FlagKey(t, "shortcut_in_directory", s.Flags2, kFlag2UninstallerShortcutInDir, false);
    // Keeps the line of the first shortcut asked for, unless one is already held. With both keys
    // true, the start menu's line stays. The value is tested and not just the key's presence,
    // since a key set to false asks for no shortcut.
    for (const char* key : {"shortcut_in_start_menu", "shortcut_on_desktop"}) {
        if (t.Bool(key, false) && !FirstShortcutLine) FirstShortcutLine = t.LineOfKey(key);
    }

    // A time in the project wins over SourceDateEpoch; with neither, UninstallerTime is left as it
    // was.
    if (std::optional<DateTime> time = DateValue(t, "time")) {
        if (!time->HasTime()) {
            R.Error(t.LineOfKey("time"), "`time` in [uninstall] needs a time of day as well, such "
                                         "as 2024-05-01 12:00:00; the installer sets the "
                                         "uninstaller's time only from a full date and time.");
        }
        s.UninstallerTime = *time;
    } else if (Options.SourceDateEpoch) {
        s.UninstallerTime = LocalDateTime(*Options.SourceDateEpoch);
    }

    int index = 0;
    for (const toml::table* v : t.Tables("value")) {
        // The number counts entries from 1 in file order, so messages can say "[[uninstall.value]]
        // 2". An entry without a position of its own takes the line of [uninstall].
        Table e(R, v, "[[uninstall.value]] " + std::to_string(++index), TableLine(v, t.Line()));
        UninstallData d;
        std::optional<std::string> name = e.Text("name");
        // A missing and an empty name are the same mistake. The rest of the entry is still read,
        // so its other mistakes are reported too.
        if (!name || name->empty()) {
            R.Error(e.Line(), "An [[uninstall.value]] entry has no `name`; give the value's name "
                              "in the uninstall key, such as \"HelpLink\".");
        } else {
            d.Name = InstallerText(e, "name", *name, e.LineOfKey("name"));
        }
        // `type` may be a number or a name, so the node is fetched with Get, which also records
        // the key. A number is a raw registry type; a name goes through kValueTypes, whose 1, 2
        // and 4 are REG_SZ, REG_EXPAND_SZ and REG_DWORD. Without the key the value is REG_SZ.
        if (const toml::node* type = e.Get("type"); type && type->is_integer()) {
            const int64_t raw = type->as_integer()->get();
            if (raw < 0 || raw > 255) {
                R.Error(*type, "`type` in " + e.Name() + " must be \"text\", \"expandable\", "
                                                         "\"number\" or a registry type from 0 to 255.");
            }
            d.Type = static_cast<uint8_t>(raw);
        } else {
            d.Type = Choice<uint8_t>(e, "type", kValueTypes).value_or(1);
        }
        d.Data = InstallerText(e, "data");
        e.Finish();
        s.UninstallValues.push_back(std::move(d));
    }
    // The icon of the entry in the list of installed programs; without it
    // the installer names the uninstaller, which carries the program's icon.
    if (std::optional<std::string> icon = t.Text("display_icon")) {
        // Looks through the finished list, so that the key does not get two values named
        // "DisplayIcon".
        const bool given = std::any_of(s.UninstallValues.begin(), s.UninstallValues.end(),
                                       [](const UninstallData& d) { return d.Name == "DisplayIcon"; });
        if (given) {
            R.Error(t.LineOfKey("display_icon"), "`display_icon` in [uninstall] and an "
                                                 "[[uninstall.value]] named \"DisplayIcon\" both "
                                                 "set the entry's icon; keep one of them.");
        } else if (icon->empty()) {
            R.Error(t.LineOfKey("display_icon"), "`display_icon` in [uninstall] is empty; give "
                                                 "the icon's file on the target, such as "
                                                 "'%InstallDir%\\hello.exe,0', or leave it out.");
        } else {
            UninstallData d;
            d.Name = "DisplayIcon";
            d.Type = 1;
            d.Data = WindowsPath(InstallerText(t, "display_icon", *icon, t.LineOfKey("display_icon")));
            s.UninstallValues.push_back(std::move(d));
        }
    }
    // Has tests presence only, so even a shortcut key set to false draws the warning. These are
    // warnings, which HasErrors does not count, so switching the uninstaller off does not force
    // the author to delete its keys.
    if (!enabled) {
        for (const char* key : {"key", "subdirectory", "value", "display_icon", "shortcut_in_start_menu",
                                "shortcut_on_desktop", "shortcut_in_directory"}) {
            if (t.Has(key)) {
                R.Warning(t.LineOfKey(key), std::string("`") + key + "` in [uninstall] has no "
                                            "effect while `enabled` is false.");
            }
        }
    }
    t.Finish();
}

}  // namespace veltpack
