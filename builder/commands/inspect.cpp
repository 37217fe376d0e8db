// `veltpack inspect`: an examined installer shown whole, as text and as JSON
// (see inspect.h), with the names the project file uses for its values.
#include "commands/inspect.h"

#include <cstdio>
#include <iomanip>

#include <nlohmann/json.hpp>

#include "archive/payload.h"
#include "commands/display.h"
#include "core/os_version.h"
#include "core/settings_flags.h"

namespace fs = std::filesystem;

namespace veltpack {

namespace {

// Shows one examined installer in two forms built from the same data: aligned text for a person
// and JSON for a program. The header, settings and payload parts are each guarded by a flag of the
// examination, so a file that could be read only in part still shows that part, along with its
// checks. Small helpers turn stored numbers into names, and the bit lists give unnamed bits in hex
// instead of dropping them. The command picks the form and returns the examination's result as its
// exit code.
std::string DateText(const DateTime& d) {
    // An empty text stands for a missing date; the callers put their own word or a JSON null in
    // its place.
    if (!d.HasDate()) return "";
    // The longer form takes 19 characters, such as "2001-03-05 07:08:09". snprintf stays within
    // the buffer even when a damaged file holds numbers with more digits.
    char text[40];
    if (d.HasTime()) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.Year, d.Month, d.Day,
                      d.Hour, d.Minute, d.Second);
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.Year, d.Month, d.Day);
    }
    return text;
}

// One flag bit and its name. Both flag words share one table, so Second has to tell which word a
// bit belongs to; the same bit value can have another meaning in the other word.
struct FlagName {
    bool Second;  // Flags2
    uint32_t Bit;
    const char* Name;
};

// The names are listed in the order of this table. A flag that is missing here still shows up, as
// a hex number from FlagList.
const FlagName kFlagNames[] = {
    {false, kFlagNoReinstall, "no-reinstall"},
    {false, kFlagUninstallerShortcut, "uninstaller-shortcut-in-start-menu"},
    {false, kFlagUninstallSupport, "uninstall-support"},
    {false, kFlagAskBeforeFontRemoval, "ask-before-removing-fonts"},
    {false, kFlagPackedPayload, "packed-payload"},
    {false, kFlagAlwaysWriteLog, "always-write-log"},
    {false, kFlagChooseDirectory, "user-chooses-directory"},
    {false, kFlagAutomatic, "automatic"},
    {false, kFlagAutomaticUninstall, "automatic-uninstall"},
    {false, kFlagRemoveWholeDirectory, "uninstall-removes-whole-directory"},
    {false, kFlagReplaceOnReboot, "replace-on-restart"},
    {false, kFlagAddToPath, "add-to-path"},
    {false, kFlagRestartNeeded, "restart-needed"},
    {false, kFlagKeepBackground, "keep-background-for-uninstaller"},
    {false, kFlagMasterProduct, "extends-product"},
    {false, kFlagAskBeforeSharedRemoval, "ask-before-removing-shared-files"},
    {false, kFlagVerifyWrites, "verify-writes"},
    {false, kFlagClearAttributesOnRetry, "clear-attributes-on-retry"},
    {false, kFlagLogEachItem, "log-each-item"},
    {false, kFlagNoCancel, "no-cancel"},
    {false, kFlagNoFinalMessage, "no-final-message"},
    {false, kFlagHidePreInstallBatch, "hide-pre-install-batch"},
    {false, kFlagHidePostInstallBatch, "hide-post-install-batch"},
    {false, kFlagHideExitBatch, "hide-exit-batch"},
    {false, kFlagHideUninstallBatch1, "hide-uninstall-first-batch"},
    {false, kFlagHideUninstallBatch2, "hide-uninstall-last-batch"},
    {false, kFlagNoInstalledQuestion, "no-installed-question"},
    {false, kFlagNoBackgroundWindow, "no-background-window"},
    {false, kFlagConfirmDirectory, "confirm-directory"},
    {true, kFlag2CheckStub, "check-stub"},
    {true, kFlag2DesktopUninstaller, "uninstaller-shortcut-on-desktop"},
    {true, kFlag2ErrorsInAutomatic, "errors-in-automatic-mode"},
    {true, kFlag2CompareVersions, "compare-versions"},
    {true, kFlag2NoNetworkDirectory, "no-network-directory"},
    {true, kFlag2UninstallerShortcutInDir, "uninstaller-shortcut-in-directory"},
    {true, kFlag2FullScreen, "full-screen"},
    {true, kFlag2RestartQuestionInAutomatic, "restart-question-in-automatic-mode"},
    {true, kFlag2KeepTitleInLanguageDialog, "keep-title-while-choosing-language"},
    {true, kFlag2NoWelcome, "no-welcome"},
    {true, kFlag2UpgradeWarning, "upgrade-warning"},
    {true, kFlag2UninstallerRestart, "uninstaller-offers-restart"},
    {true, kFlag2WriteReadmeFiles, "copy-readme"},
    {true, kFlag2WriteLicenseFiles, "copy-license"},
    {true, kFlag2SixtyFourBit, "sixty-four-bit"},
    {true, kFlag2QuietFileStatus, "no-file-names-in-status"},
    {true, kFlag2GrantRights, "grant-rights"},
    {true, kFlag2UserScope, "user-scope"},
};

std::vector<std::string> FlagList(uint32_t word, bool second) {
    std::vector<std::string> names;
    // Collects the bits that the table knows for this word, set or not, so that the second loop
    // can tell which ones remain.
    uint32_t named = 0;
    for (const FlagName& f : kFlagNames) {
        if (f.Second != second) continue;
        named |= f.Bit;
        if (word & f.Bit) names.push_back(f.Name);
    }
    // Walks from bit 0 to bit 31; the next shift leaves 0 in 32 bits and ends the loop. Together
    // the two loops account for each set bit of the word.
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((word & bit) && !(named & bit)) names.push_back(Hex(bit));
    }
    return names;
}

std::string Joined(const std::vector<std::string>& items, const char* separator = ", ") {
    std::string out;
    // The separator is placed before an item once there is text, so a single item gets none and an
    // empty list gives an empty text.
    for (const std::string& s : items) out += (out.empty() ? "" : separator) + s;
    return out;
}

// The names of the set bits of `word`; bits without a name as hex.
std::vector<std::string> BitNames(uint32_t word,
                                  const std::vector<std::pair<uint32_t, const char*>>& names) {
    // The same two passes as in FlagList, with the table passed in. Names come before hex numbers
    // whatever the bit order: 0x3 with a table that knows only 0x2 gives that name first and bit
    // 0x1 after it.
    std::vector<std::string> out;
    uint32_t named = 0;
    for (const auto& [bit, name] : names) {
        named |= bit;
        if (word & bit) out.push_back(name);
    }
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        if ((word & bit) && !(named & bit)) out.push_back(Hex(bit));
    }
    return out;
}

// The JSON takes this list as an array, while the text form joins it through OsList.
std::vector<std::string> OsNames(uint32_t mask) {
    return BitNames(mask, {{OsWin32s, "win32s"},           {OsWindows95, "windows-95"},
                           {OsWindows98, "windows-98"},     {OsWindowsMe, "windows-me"},
                           {OsNt3, "windows-nt3"},          {OsNt4, "windows-nt4"},
                           {OsWindows2000, "windows-2000"}, {OsWindowsXp, "windows-xp"},
                           {OsWindows2003, "windows-2003"}, {OsWindowsVista, "windows-vista"},
                           {OsOther, "other"}});
}

std::string OsList(uint32_t mask) { return Joined(OsNames(mask)); }

std::string Colour(uint32_t colorref) {
    char text[8];
    // The lowest byte is red, as in a Windows COLORREF, so 0x00FF8000 gives "#0080FF". The masks
    // hold each part to two digits; with "#" and the closing zero the text fills the eight bytes
    // exactly.
    std::snprintf(text, sizeof text, "#%02X%02X%02X", colorref & 0xFF, colorref >> 8 & 0xFF,
                  colorref >> 16 & 0xFF);
    return text;
}

// A file's flags as the project's keys name them: the shortcut keys, the
// value of `when`, `permanent`, the uninstaller's folder.
std::vector<std::string> FileFlagNames(uint32_t flags) {
    std::vector<std::string> names;
    if (flags & 0x1) names.push_back("desktop-shortcut");
    if (flags & 0x2) names.push_back("start-menu-shortcut");
    // The bits 0x4 and 0x8 form one field with four values, so 0xC is a condition of its own and
    // not the other two together. The value 0 adds no name.
    switch (flags & 0xC) {
        case 0x4: names.push_back("never"); break;
        case 0x8: names.push_back("if-exists"); break;
        case 0xC: names.push_back("if-missing"); break;
        default: break;
    }
    if (flags & 0x20) names.push_back("permanent");
    if (flags & 0x40) names.push_back("in-uninstall-directory");
    for (uint32_t bit = 1; bit != 0; bit <<= 1) {
        // 0x6F is the union of the bits handled above: 0x1, 0x2, 0xC, 0x20 and 0x40. A bit that
        // gets a name must be added to this mask, or it would be listed twice. The flags 0x1A give
        // "start-menu-shortcut", "if-exists" and 0x10 in hex.
        if ((flags & bit) && !(0x6Fu & bit)) names.push_back(Hex(bit));
    }
    return names;
}

// Joined with spaces, because the caller sets the whole text as one item in a list separated by
// commas.
std::string FlagsOfFile(uint32_t flags) { return Joined(FileFlagNames(flags), " "); }

// ["keep"] for attributes the installer leaves alone, ["none"] for none.
std::vector<std::string> AttributeNames(uint32_t a) {
    // This value is a marker for the word as a whole, so it is compared before the single bits are
    // looked at.
    if (a == kKeepFileAttributes) return {"keep"};
    std::vector<std::string> names = BitNames(a, {{0x1, "read-only"}, {0x2, "hidden"},
                                                  {0x4, "system"},    {0x20, "archive"},
                                                  {0x100, "temporary"}, {0x1000, "offline"}});
    // Reached only when no bit is set, since BitNames lists even unknown bits.
    if (names.empty()) names.push_back("none");
    return names;
}

std::string AttributesText(uint32_t a) { return Joined(AttributeNames(a), " "); }

// Declared ahead of its definition because Directory below already uses it.
std::string OneLine(const String& s);

// An icon image is either a PNG file or a bitmap, and the start of the PNG signature tells them
// apart. The size is tested first, so a short or empty image is not read past its end.
bool IsPng(const IconImage& im) {
    return im.Data.size() >= 4 && im.Data[0] == 0x89 && im.Data[1] == 'P' && im.Data[2] == 'N' &&
           im.Data[3] == 'G';
}

// "32x32 4-bit", "256x256 PNG"
std::string IconText(const IconImage& im) {
    // In an icon's directory a width or height of 0 stands for 256, which does not fit into its
    // one-byte field.
    const std::string size = std::to_string(im.Width ? im.Width : 256) + "x" +
                             std::to_string(im.Height ? im.Height : 256);
    return size + (IsPng(im) ? " PNG" : " " + std::to_string(im.BitCount) + "-bit");
}

// The manifest's level and what Windows does with it.
std::string ExecutionLevelText(const std::string& level) {
    if (level == "requireAdministrator") return level + "  (starts only with administrator rights)";
    if (level == "highestAvailable") return level + "  (with the highest rights its user has)";
    if (level == "asInvoker") return level + "  (with the rights of its user, never elevated)";
    // A level other than the three above is shown as found. An empty one is spelled out so that
    // its row does not look unfinished.
    return level.empty() ? "none named  (with the rights of its user)" : level;
}

// The names the project file uses for the numbers.
std::string Named(uint32_t value, const std::vector<const char*>& names) {
    // The number is the index into the list, so the order of the lists below carries their
    // meaning. A number past the end is given as digits: 4 with kPlacements, which ends at 3,
    // gives "4".
    return value < names.size() ? names[value] : std::to_string(value);
}
// Names for the values 0 to 8. The callers also compare against the size of this list, to describe
// a larger number as the position chosen by the design.
const std::vector<const char*> kProgressPositions = {
    "center", "top-left", "top", "top-right", "bottom-left", "bottom", "bottom-right", "left", "right"};
// The values 1 to 6 match the progress positions, but 0 is "none" here and "center" there.
const std::vector<const char*> kTitlePositions = {"none",        "top-left", "top",         "top-right",
                                                  "bottom-left", "bottom",   "bottom-right"};
const std::vector<const char*> kPlacements = {"stretch", "fit", "multiples", "tile"};
const std::vector<const char*> kAdministrator = {"none", "required", "recommended"};
const std::vector<const char*> kShortcutModes = {"current-user", "all-users"};
// [[delete]]'s condition keys by number; 0 is no condition.
const std::vector<const char*> kConditions = {"none",         "modified_on", "modified_since",
                                              "modified_until", "size",      "min_size",
                                              "max_size"};
std::string ValueTypeName(uint8_t type);


// A settings directory that stays relative goes under the system folder.
std::string Directory(const String& d, const char* under) {
    const std::string text = OneLine(d);
    if (text.empty()) return text;
    // The text is not empty at this point, so text[0] exists. A leading "%" or "<master>" counts
    // as a complete path as well, while "Demo\Tool" is shown as "Demo\Tool  (under Program Files)"
    // for the default directory.
    const bool absolute = (text.size() >= 3 && text[1] == ':' && text[2] == '\\') ||
                          text.compare(0, 2, "\\\\") == 0 || text[0] == '\\' || text[0] == '%' ||
                          d.StartsWith("<master>", true);
    return absolute ? text : text + "  (under " + under + ")";
}

// Used by the text form. It differs from ValueTypeName in its default: a type outside the list
// reads "text" here, where the JSON gives its number.
const char* ValueType(uint8_t type) {
    switch (type) {
        case 2: return "expandable";
        case 4: return "number";
        default: return "text";
    }
}

// The type as [[uninstall.value]] names it, or the registry type's number.
std::string ValueTypeName(uint8_t type) {
    // 1, 2 and 4 are the registry's own numbers for REG_SZ, REG_EXPAND_SZ and REG_DWORD.
    switch (type) {
        case 1: return "text";
        case 2: return "expandable";
        case 4: return "number";
        default: return "registry type " + std::to_string(type);
    }
}

// A stored text on one line for the terminal: line breaks shown as "\n",
// other control characters escaped.
std::string OneLine(const String& s) {
    std::string out = Shown(s);
    std::string result;
    for (size_t i = 0; i < out.size(); ++i) {
        // Dropping the carriage return makes a Windows line end come out as one "\n" and not as
        // two marks.
        if (out[i] == '\r') continue;
        if (out[i] == '\n') {
            result += "\\n";
        } else {
            result += out[i];
        }
    }
    // Runs last, when the line breaks have already become visible text, so only the other control
    // characters are left for it.
    return Printable(result);
}
// Lets the texts of the file records, which are std::string, take the same way as the stored
// settings.
std::string OneLine(const std::string& s) { return OneLine(String(s.c_str())); }

}  // namespace

// The sections follow the order in which the installer is read: archive, settings, languages,
// files. The checks come at the end, where they are the last thing on the screen.
void PrintInstaller(const ExaminedInstaller& e, bool withStrings, std::ostream& out) {
    out << e.Path.u8string() << ": " << Count(e.FileSize) << " bytes\n";
    // setw holds for one output only and is repeated for each label, whereas std::left stays on
    // the stream. A label longer than the column is not cut; it pushes its value to the right.
    auto row = [&](const std::string& label, const std::string& value) {
        out << "  " << std::left << std::setw(26) << label << value << "\n";
    };
    // This flag stands for more than the header: the section facts, the execution level and the
    // icon are shown under it too.
    if (e.HasHeader) {
        const ArchiveHeader& h = e.Header;
        out << "\nArchive\n";
        // The index counts from 0 and is shown from 1, so the first of five sections reads "1 of
        // 5". The JSON keeps the count from 0.
        row("section", std::to_string(e.Facts.SectionIndex + 1) + " of " +
                           std::to_string(e.Facts.NumberOfSections) + ", " +
                           Count(e.Facts.SizeOfRawData) + " bytes at " + Hex(e.Facts.PointerToRawData));
        char version[16];
        // The version is stored in hundredths: 205 is shown as "2.05".
        std::snprintf(version, sizeof version, "%u.%02u", h.Version / 100, h.Version % 100);
        row("version", version);
        row("settings", Count(h.SettingsSize) + " bytes, key " + Hex(h.SettingsKey));
        row("stub checksum", Hex(h.StubChecksum));
        row("section data", Count(static_cast<uint32_t>(h.SectionDataSize)) + " bytes");
        // The unpacked size is added only when it is known and the settings say that the payload
        // is packed. HasSettings has to be tested before Context is read, since the header may be
        // present without any settings.
        row("payload", Count(static_cast<uint32_t>(h.PayloadSize)) + " bytes, checksum " +
                           Hex(h.PayloadChecksum) +
                           (e.PayloadUnpackedSize && e.HasSettings &&
                                    (e.Context->Flags & kFlagPackedPayload)
                                ? ", " + Count(e.PayloadUnpackedSize) + " unpacked"
                                : std::string()));
        row("files", std::to_string(h.FileCount));
        row("execution level", ExecutionLevelText(e.ExecutionLevel));
        std::vector<std::string> icon;
        for (const IconImage& im : e.Icon) icon.push_back(IconText(im));
        row("icon", icon.empty() ? "none" : Joined(icon));
    }
    // The variables are tested on their own, so an installer without any gets no empty heading.
    if (!e.Variables.empty()) {
        out << "\nBuild variables\n";
        for (const auto& [name, value] : e.Variables) row(name, value);
    }
    if (e.HasSettings) {
        // Context, and Strings further down, are pointers; both are dereferenced here on the
        // strength of HasSettings.
        const InstallContext& c = *e.Context;
        out << "\nSettings\n";
        // The raw word stays in front of its names, so that two installers can be compared bit by
        // bit. A word of 0 is shown alone.
        row("flags", Hex(c.Flags) + (c.Flags ? "  " + Joined(FlagList(c.Flags, false)) : ""));
        row("flags2", Hex(c.Flags2) + (c.Flags2 ? "  " + Joined(FlagList(c.Flags2, true)) : ""));
        row("scope", (c.Flags2 & kFlag2UserScope) ? "user (for the current user alone, under "
                                                     "HKEY_CURRENT_USER)"
                                                   : "machine (for everybody, under "
                                                     "HKEY_LOCAL_MACHINE)");
        row("product name", OneLine(c.ProductName));
        row("product version", OneLine(c.ProductVersion));
        row("publisher", OneLine(c.Publisher));
        row("taskbar text", OneLine(c.TaskbarText));
        row("product registry key", OneLine(c.ProductRegistry));
        row("default directory", Directory(c.DefaultDirectory, "Program Files"));
        row("shared directory", Directory(c.SharedDirectory, "Common Files"));
        row("start menu folder", OneLine(c.ProductStartMenu));
        row("uninstall key", OneLine(c.UninstallKeyName));
        row("uninstall subdirectory", OneLine(c.UninstallSubdirectory));
        row("uninstaller name", OneLine(c.UninstallerName));
        row("uninstaller time", DateText(c.UninstallerTime).empty() ? "none" : DateText(c.UninstallerTime));
        // The key is shown only along with its flag, and the JSON keeps to the same rule.
        if (c.Flags & kFlagMasterProduct) row("extends product", OneLine(c.MasterProductKey));
        row("minimum upgrade version", OneLine(c.MinimumUpgradeVersion));
        // Tells whether a password exists without putting it into output that may be stored or
        // passed on.
        row("password", c.Password.IsEmpty() ? "none" : "set (not shown)");
        // Values other than 1 and 2 read "none" here; the raw number is in the JSON.
        row("administrator", c.AdminRequirement == 1   ? "required"
                             : c.AdminRequirement == 2 ? "recommended"
                                                       : "none");
        row("excluded systems", c.OsExclusionMask ? OsList(c.OsExclusionMask) : "none");
        // Tested before Named is called, so that a number outside the list reads "12 (as
        // designed)" and not as a bare 12.
        row("progress position", c.ProgressPosition < kProgressPositions.size()
                                     ? Named(c.ProgressPosition, kProgressPositions)
                                     : std::to_string(c.ProgressPosition) + " (as designed)");
        row("minimum phase time", std::to_string(c.MinimumPhaseTime) + " ms");
        row("shortcuts for", c.ShortcutMode == 1 ? "all users" : "the current user");
        row("desktop folder", OneLine(c.DesktopFolder) +
                                  (c.DesktopFolderIcon.IsEmpty()
                                       ? ""
                                       : " (icon of " + Count(static_cast<uint32_t>(c.DesktopFolderIcon.Length())) +
                                             " bytes)"));
        row("payload from file", c.PayloadFromFile ? "yes" : "no");
        row("volume base name", OneLine(c.VolumeBaseName));
        row("first volume number", std::to_string(c.FirstVolumeNumber));
        // Only the number of pages is given here; their full texts are in the JSON.
        row("license pages", std::to_string(c.LicenseTexts.Count()));
        row("readme pages", std::to_string(c.ReadmeTexts.Count()));
        // An offset above 0 is the sign that there is a patch to show. The JSON goes by the
        // uninstall support flag instead.
        if (c.UninstallerPatch.Offset > 0) {
            row("uninstaller patch", std::to_string(c.UninstallerPatch.Bytes.Length()) +
                                         " bytes at " + Hex(static_cast<uint32_t>(c.UninstallerPatch.Offset)));
        }

        out << "\nBackground\n";
        row("colours", "top " + Colour(c.TopColor) + ", bottom " + Colour(c.BottomColor) +
                           (c.MonoColor ? " (one colour)" : ""));
        row("title", "colour " + Colour(c.TitleColor) + ", shadow " + std::to_string(c.TitleShadow) +
                         ", position " + Named(c.TitlePosition, kTitlePositions) + ", font \"" +
                         OneLine(c.TitleFont) + "\"");
        // The picture is held as raw bytes in a String, so its length is its size in bytes; it is
        // not decoded.
        row("bitmap", c.BackgroundBitmap.IsEmpty()
                          ? "none"
                          : Count(static_cast<uint32_t>(c.BackgroundBitmap.Length())) + " bytes, size " +
                                std::to_string(c.BitmapSize) + "%, placement " +
                                Named(c.StretchMode, kPlacements));

        // The entries point into the context, so no batch is copied. One list serves two passes:
        // the first finds out whether the heading is needed, the second prints the batches that
        // are not empty.
        const std::pair<const char*, const String*> batches[] = {
            {"pre-install batch", &c.PreInstallBatch},   {"post-install batch", &c.PostInstallBatch},
            {"exit batch", &c.ExitBatch},                {"uninstall first batch", &c.UninstallBatch1},
            {"uninstall last batch", &c.UninstallBatch2}};
        bool anyBatch = false;
        for (const auto& [name, text] : batches) anyBatch = anyBatch || !text->IsEmpty();
        if (anyBatch) {
            out << "\nBatches\n";
            for (const auto& [name, text] : batches) {
                if (!text->IsEmpty()) row(name, OneLine(*text));
            }
        }
        if (c.FileDeletions.Count() > 0) {
            out << "\nDeletions (" << c.FileDeletions.Count() << ")\n";
            for (int32_t i = 0; i < c.FileDeletions.Count(); ++i) {
                const FileDeletion& d = c.FileDeletions[i];
                out << "  " << OneLine(d.Specification);
                // Guards the index into the array below, whose entry 0 only fills the place.
                // Condition 5 with the value "1000" prints "(size at least 1000)"; 0 and numbers
                // outside the range print no condition.
                if (d.Condition >= 1 && d.Condition <= 6) {
                    const char* what[] = {"", "modified on", "modified since", "modified until",
                                          "size", "size at least", "size at most"};
                    out << "  (" << what[d.Condition] << " " << OneLine(d.ConditionValue) << ")";
                }
                if (d.Flags & 0x2) out << "  at restart if in use";
                out << "\n";
            }
        }
        if (c.Shortcuts.Count() > 0) {
            out << "\nShortcuts (" << c.Shortcuts.Count() << ")\n";
            for (int32_t i = 0; i < c.Shortcuts.Count(); ++i) {
                const ShortcutEntry& s = c.Shortcuts[i];
                // One entry can put its shortcut in several places, so these are gathered first:
                // desktop and startup together give "[desktop, startup]".
                std::vector<std::string> where;
                if (s.OnDesktop) where.push_back("desktop");
                if (s.InStartMenu) where.push_back("start menu");
                if (s.InStartup) where.push_back("startup");
                out << "  \"" << OneLine(s.Name) << "\" -> " << OneLine(s.Target);
                if (!s.Arguments.IsEmpty()) out << " " << OneLine(s.Arguments);
                out << "  [" << Joined(where) << (s.Kept ? ", kept" : "") << "]\n";
            }
        }
        if (c.FileAssociations.Count() > 0) {
            out << "\nAssociations (" << c.FileAssociations.Count() << ")\n";
            for (int32_t i = 0; i < c.FileAssociations.Count(); ++i) {
                const FileAssociation& a = c.FileAssociations[i];
                out << "  " << OneLine(a.Extension) << " -> " << OneLine(a.FileType) << " \""
                    << OneLine(a.Label) << "\", " << OneLine(a.Verb) << ": " << OneLine(a.Command);
                // An association without a language gets no remark; the condition is mentioned
                // only where there is one.
                if (!a.Language.IsEmpty()) out << "  (only in " << OneLine(a.Language) << ")";
                out << "\n";
            }
        }
        if (c.UninstallValues.Count() > 0) {
            out << "\nUninstall values (" << c.UninstallValues.Count() << ")\n";
            for (int32_t i = 0; i < c.UninstallValues.Count(); ++i) {
                const UninstallData& v = c.UninstallValues[i];
                out << "  " << OneLine(v.Name) << " (" << ValueType(v.Type) << ") = " << OneLine(v.Data)
                    << "\n";
            }
        }

        // The table is a grid: each language has the same number of strings, and Stored takes the
        // string's number first and the language second.
        const StringTable& t = *e.Strings;
        out << "\nLanguages (" << t.LanguageCount() << ", " << t.StringCount() << " strings each)\n";
        for (int32_t l = 0; l < t.LanguageCount(); ++l) {
            out << "  " << OneLine(t.LanguageName(l))
                << (l == t.CurrentLanguage() ? "  (shown first)" : "") << "\n";
            // The language names are listed in any case. Their strings appear only on request,
            // because each language adds StringCount() lines.
            if (!withStrings) continue;
            for (int32_t n = 0; n < t.StringCount(); ++n) {
                // The result may be null. The line is then printed with its number and no text, so
                // that the numbering stays the same in each language.
                const String* text = t.Stored(n, l);
                // The alignment stays on the stream, so it is set to the right for the number and
                // back to the left for what follows.
                out << "    " << std::right << std::setw(3) << n << std::left << "  "
                    << (text ? OneLine(*text) : std::string()) << "\n";
            }
        }
    }
    if (e.HasPayload) {
        out << "\nFiles (" << e.Files.size() << ")\n";
        for (const ExaminedFile& f : e.Files) {
            // The date column is 19 wide, the length of a date with its time, so the names line up
            // whether a file has a full date, a day alone or none.
            out << "  " << std::left << std::setw(17) << KindName(f.Kind) << std::right
                << std::setw(12) << Count(f.Size) << "  " << std::left << std::setw(19)
                << (DateText(f.LastWriteTime).empty() ? "no date" : DateText(f.LastWriteTime)) << "  "
                << OneLine(f.Name);
            if (!f.Destination.empty()) out << " -> " << OneLine(f.Destination);
            // Collects what sets a file apart, so that an ordinary one stays on a short line.
            // Attributes that the installer leaves alone are passed over here, while the JSON
            // names them "keep".
            std::vector<std::string> extra;
            if (!f.Label.empty()) extra.push_back("label \"" + OneLine(f.Label) + "\"");
            const std::string flags = FlagsOfFile(f.FileFlags);
            if (!flags.empty()) extra.push_back(flags);
            if (f.Attributes != kKeepFileAttributes) extra.push_back("attributes " + AttributesText(f.Attributes));
            if (!extra.empty()) out << "  (" << Joined(extra) << ")";
            out << "\n";
        }
    }
    // Printed even when none of the sections above could be, since the checks then hold the
    // explanation.
    out << "\nChecks\n";
    PrintChecks(e, out);
}

// The document is built in memory and returned as one text. Coded values mostly appear twice, as
// the raw number and as a name, so a program can rely on the number where the name is only digits.
// Texts keep their line breaks, which the JSON library escapes itself.
std::string InstallerJson(const ExaminedInstaller& e) {
    using nlohmann::json;
    json j;
    j["file"] = e.Path.u8string();
    j["size"] = e.FileSize;
    // Indexed by the number of the result, so the order must follow the enum's declaration, and a
    // result added there needs its name here.
    const char* results[] = {"complete", "unreadable", "no-archive", "damaged", "volume-missing"};
    j["result"] = results[static_cast<int>(e.Result)];
    // Created as an array so that an empty list is written as [] and not as null, which a default
    // json value would give. The lists below do the same.
    json checks = json::array();
    for (const Check& c : e.Checks) {
        json x = {{"name", c.Name}, {"status", StatusName(c.Status)}, {"detail", c.Detail}};
        // A code of 0 means that the check has none; the key is then absent, and readers must test
        // for it.
        if (c.Code) x["code"] = c.Code;
        checks.push_back(x);
    }
    j["checks"] = checks;
    if (e.HasHeader) {
        const ArchiveHeader& h = e.Header;
        // The library turns a braced list of pairs that each begin with a text into an object, so
        // these become keys and values and not nested arrays.
        j["section"] = {{"index", e.Facts.SectionIndex},
                        {"count", e.Facts.NumberOfSections},
                        {"file_offset", e.Facts.PointerToRawData},
                        {"raw_size", e.Facts.SizeOfRawData},
                        {"virtual_size", e.Facts.VirtualSize}};
        json sizes = json::array();
        // These sizes come from the header, so they are available even when the payload's own
        // records could not be read.
        for (int32_t i = 0; i < h.FileSizes.Count(); ++i) sizes.push_back(h.FileSizes[i]);
        j["header"] = {{"magic", h.Magic},
                       {"version", h.Version},
                       {"settings_size", h.SettingsSize},
                       {"settings_key", h.SettingsKey},
                       {"stub_checksum", h.StubChecksum},
                       {"section_data_size", h.SectionDataSize},
                       {"file_count", h.FileCount},
                       {"payload_size", h.PayloadSize},
                       {"payload_checksum", h.PayloadChecksum},
                       {"file_sizes", sizes}};
        j["execution_level"] = e.ExecutionLevel;
        json icon = json::array();
        for (const IconImage& im : e.Icon) {
            icon.push_back({{"width", im.Width ? im.Width : 256},
                            {"height", im.Height ? im.Height : 256},
                            {"bit_count", im.BitCount},
                            {"size", im.Data.size()},
                            {"png", IsPng(im)}});
        }
        j["icon"] = icon;
    }
    // The return type is spelled out because the two returns differ in type. A missing date
    // becomes null, which a program can tell from a text.
    auto date = [](const DateTime& d) -> json {
        if (!d.HasDate()) return nullptr;
        return DateText(d);
    };
    if (e.HasSettings) {
        const InstallContext& c = *e.Context;
        json s;
        // The number holds the whole word, while the list beside it is for reading and searching.
        s["flags"] = c.Flags;
        s["flags_names"] = FlagList(c.Flags, false);
        s["flags2"] = c.Flags2;
        s["flags2_names"] = FlagList(c.Flags2, true);
        s["scope"] = (c.Flags2 & kFlag2UserScope) ? "user" : "machine";
        s["taskbar_text"] = Shown(c.TaskbarText);
        s["progress_position"] = c.ProgressPosition;
        // A value past the list gets one common name here; the key before it keeps the number
        // itself.
        s["progress_position_name"] = c.ProgressPosition < kProgressPositions.size()
                                          ? Named(c.ProgressPosition, kProgressPositions)
                                          : std::string("as-designed");
        s["minimum_phase_time"] = c.MinimumPhaseTime;
        s["shortcut_mode"] = c.ShortcutMode;
        s["shortcut_mode_name"] = Named(c.ShortcutMode, kShortcutModes);
        s["uninstaller_time"] = date(c.UninstallerTime);
        s["publisher"] = Shown(c.Publisher);
        s["product_name"] = Shown(c.ProductName);
        s["shared_directory"] = Shown(c.SharedDirectory);
        s["product_start_menu"] = Shown(c.ProductStartMenu);
        s["default_directory"] = Shown(c.DefaultDirectory);
        s["product_version"] = Shown(c.ProductVersion);
        s["product_registry"] = Shown(c.ProductRegistry);
        s["bitmap_size"] = c.BitmapSize;
        s["stretch_mode"] = c.StretchMode;
        s["stretch_mode_name"] = Named(c.StretchMode, kPlacements);
        // The pages are given in full, one array item for each, where the text form only counts
        // them.
        json license = json::array();
        for (int32_t i = 0; i < c.LicenseTexts.Count(); ++i) license.push_back(Shown(c.LicenseTexts[i]));
        json readme = json::array();
        for (int32_t i = 0; i < c.ReadmeTexts.Count(); ++i) readme.push_back(Shown(c.ReadmeTexts[i]));
        s["license_texts"] = license;
        s["readme_texts"] = readme;
        s["uninstall_subdirectory"] = Shown(c.UninstallSubdirectory);
        s["volume_base_name"] = Shown(c.VolumeBaseName);
        s["uninstaller_name"] = Shown(c.UninstallerName);
        s["uninstall_key_name"] = Shown(c.UninstallKeyName);
        s["title_color"] = Colour(c.TitleColor);
        s["title_shadow"] = c.TitleShadow;
        s["title_position"] = c.TitlePosition;
        s["title_position_name"] = Named(c.TitlePosition, kTitlePositions);
        s["title_font"] = Shown(c.TitleFont);
        s["top_color"] = Colour(c.TopColor);
        s["bottom_color"] = Colour(c.BottomColor);
        s["mono_color"] = c.MonoColor;
        // Binary content is described by its size alone, as its bytes are not text that JSON could
        // carry. The desktop folder's icon is treated likewise.
        s["background_bitmap_size"] = c.BackgroundBitmap.Length();
        if (c.Flags & kFlagMasterProduct) s["master_product_key"] = Shown(c.MasterProductKey);
        s["desktop_folder"] = Shown(c.DesktopFolder);
        s["desktop_folder_icon_size"] = c.DesktopFolderIcon.Length();
        s["pre_install_batch"] = Shown(c.PreInstallBatch);
        s["post_install_batch"] = Shown(c.PostInstallBatch);
        s["exit_batch"] = Shown(c.ExitBatch);
        s["uninstall_batch1"] = Shown(c.UninstallBatch1);
        s["uninstall_batch2"] = Shown(c.UninstallBatch2);
        // Each byte becomes two digits in stored order, so 0x0A is written as "0A" and the length
        // is twice the number of bytes. Two digits and the closing zero fill the buffer exactly.
        std::string record;
        for (uint8_t b : c.DateRecord.Bytes) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", b);
            record += hex;
        }
        s["date_record"] = record;  // carried, not acted upon
        s["os_exclusion_mask"] = c.OsExclusionMask;
        s["os_exclusion_names"] = OsNames(c.OsExclusionMask);
        s["payload_from_file"] = c.PayloadFromFile;
        s["admin_requirement"] = c.AdminRequirement;
        s["admin_requirement_name"] = Named(c.AdminRequirement, kAdministrator);
        s["first_volume_number"] = c.FirstVolumeNumber;
        s["minimum_upgrade_version"] = Shown(c.MinimumUpgradeVersion);
        // The password itself is never shown.
        s["password_set"] = !c.Password.IsEmpty();
        // Without uninstall support the key is left out altogether, so readers must not expect it
        // in each document.
        if (c.Flags & kFlagUninstallSupport) {
            s["uninstaller_patch"] = {{"offset", c.UninstallerPatch.Offset},
                                      {"length", c.UninstallerPatch.Bytes.Length()}};
        }
        json deletions = json::array();
        for (int32_t i = 0; i < c.FileDeletions.Count(); ++i) {
            const FileDeletion& d = c.FileDeletions[i];
            // The cast to unsigned sends a negative condition past the end of the names, so Named
            // prints a number and does not read before the list.
            deletions.push_back({{"specification", Shown(d.Specification)},
                                 {"condition", d.Condition},
                                 {"condition_name", Named(static_cast<uint32_t>(d.Condition), kConditions)},
                                 {"condition_value", Shown(d.ConditionValue)},
                                 {"flags", d.Flags},
                                 {"flags_names", BitNames(d.Flags, {{0x2, "at-restart"}})}});
        }
        s["file_deletions"] = deletions;
        json associations = json::array();
        for (int32_t i = 0; i < c.FileAssociations.Count(); ++i) {
            const FileAssociation& a = c.FileAssociations[i];
            associations.push_back({{"options", a.Options},
                                    {"options_names", BitNames(a.Options, {{0x1, "default-verb"}})},
                                    {"extension", Shown(a.Extension)},
                                    {"file_type", Shown(a.FileType)}, {"label", Shown(a.Label)},
                                    {"verb", Shown(a.Verb)},        {"verb_label", Shown(a.VerbLabel)},
                                    {"command", Shown(a.Command)},  {"language", Shown(a.Language)},
                                    {"icon", Shown(a.Icon)}});
        }
        s["file_associations"] = associations;
        json shortcuts = json::array();
        for (int32_t i = 0; i < c.Shortcuts.Count(); ++i) {
            const ShortcutEntry& x = c.Shortcuts[i];
            // The comparisons with 0 make these fields true or false in the JSON instead of
            // numbers.
            shortcuts.push_back({{"target", Shown(x.Target)},
                                 {"name", Shown(x.Name)},
                                 {"icon", Shown(x.Icon)},
                                 {"arguments", Shown(x.Arguments)},
                                 {"working_directory", Shown(x.WorkingDirectory)},
                                 {"on_desktop", x.OnDesktop != 0},
                                 {"in_start_menu", x.InStartMenu != 0},
                                 {"in_startup", x.InStartup != 0},
                                 {"kept", x.Kept != 0}});
        }
        s["shortcuts"] = shortcuts;
        json values = json::array();
        for (int32_t i = 0; i < c.UninstallValues.Count(); ++i) {
            const UninstallData& v = c.UninstallValues[i];
            // A type outside the known ones keeps its number in both keys: type 3 is named
            // "registry type 3".
            values.push_back({{"name", Shown(v.Name)},
                              {"type", v.Type},
                              {"type_name", ValueTypeName(v.Type)},
                              {"data", Shown(v.Data)}});
        }
        s["uninstall_values"] = values;
        j["settings"] = s;
        j["build_variables"] = e.Variables;

        const StringTable& t = *e.Strings;
        json languages = json::array();
        for (int32_t l = 0; l < t.LanguageCount(); ++l) {
            json strings = json::array();
            for (int32_t n = 0; n < t.StringCount(); ++n) {
                const String* text = t.Stored(n, l);
                // A null becomes an empty text and is not skipped, so the position in the array
                // remains the string's number.
                strings.push_back(text ? Shown(*text) : std::string());
            }
            languages.push_back({{"name", Shown(t.LanguageName(l))}, {"strings", strings}});
        }
        j["languages"] = languages;
        // An index into the array just stored, which was filled in the table's own order.
        j["current_language"] = t.CurrentLanguage();
    }
    // The payload has its own flag, so the files and volumes are missing here when only the
    // settings could be read.
    if (e.HasPayload) {
        json files = json::array();
        for (const ExaminedFile& f : e.Files) {
            // One object for each file with all of its fields, including those that the text form
            // leaves out, such as the checksum, the arguments and the working directory.
            files.push_back({{"name", Shown(f.Name)},
                             {"kind", f.Kind},
                             {"kind_name", KindName(f.Kind)},
                             {"file_flags", f.FileFlags},
                             {"file_flags_names", FileFlagNames(f.FileFlags)},
                             {"attributes", f.Attributes},
                             {"attributes_names", AttributeNames(f.Attributes)},
                             {"size", f.Size},
                             {"checksum", f.DataChecksum},
                             {"last_write_time", date(f.LastWriteTime)},
                             {"label", Shown(f.Label)},
                             {"shortcut_icon", Shown(f.ShortcutIcon)},
                             {"arguments", Shown(f.Arguments)},
                             {"destination", Shown(f.Destination)},
                             {"working_directory", Shown(f.WorkingDirectory)}});
        }
        j["files"] = files;
        json volumes = json::array();
        for (const ExaminedVolume& v : e.Volumes) {
            // Only the file name is given, without the folder in which the volume was found.
            volumes.push_back({{"file", v.Path.filename().u8string()}, {"size", v.Size}});
        }
        j["volumes"] = volumes;
    }
    // Every text above is valid UTF-8 by construction; should one not be, it
    // is shown with replacement characters rather than ending the command.
    return j.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

int RunInspect(const std::string& path, bool json, bool strings, std::ostream& out) {
    // `false` asks for no file contents: both forms show sizes and checksums, not the data.
    const ExaminedInstaller e = ExamineInstaller(fs::u8path(path), false);
    // `strings` matters for the text form alone; the JSON carries the strings of each language in
    // any case.
    if (json) {
        out << InstallerJson(e);
    } else {
        PrintInstaller(e, strings, out);
    }
    // The report is printed whatever the examination found, and the exit code passes its result on
    // to a calling script.
    return ResultCode(e);
}

}  // namespace veltpack
