// The project's [installer], [reinstall], [directories], [writing] and
// [log]: how the installer behaves while it runs.
#include <algorithm>
#include <cstdlib>

#include "core/os_version.h"
#include "core/settings_flags.h"
#include "pe/icons.h"
#include "project/code_page.h"
#include "project/loader.h"
#include "project/values.h"

namespace veltpack {

namespace {

// Each name stands for a bit mask that `exclude_os` adds to OsExclusionMask. The error message for
// an unknown name lists the names in this order.
const std::vector<std::pair<std::string, uint32_t>> kOsNames = {
    {"win32s", OsWin32s},           {"windows-95", OsWindows95},   {"windows-98", OsWindows98},
    {"windows-me", OsWindowsMe},    {"windows-nt3", OsNt3},        {"windows-nt4", OsNt4},
    {"windows-2000", OsWindows2000}, {"windows-xp", OsWindowsXp},  {"windows-2003", OsWindows2003},
    {"windows-vista", OsWindowsVista}, {"other", OsOther}};

// The numbers are stored as they are in ProgressPosition. "center" is 0, which is also what a
// missing key gives.
const std::vector<std::pair<std::string, uint32_t>> kPositions = {
    {"center", 0},      {"top-left", 1},     {"top", 2},    {"top-right", 3}, {"bottom-left", 4},
    {"bottom", 5},      {"bottom-right", 6}, {"left", 7},   {"right", 8},     {"as-designed", 9}};

const std::vector<std::pair<std::string, uint8_t>> kAdministrator = {
    {"none", 0}, {"required", 1}, {"recommended", 2}};

const std::vector<std::pair<std::string, std::string>> kScopes = {
    {"machine", "machine"}, {"user", "user"}};

// The text is stored unchanged, so both halves of a pair must be the exact spelling that Windows
// expects for `requestedExecutionLevel` in a manifest.
const std::vector<std::pair<std::string, std::string>> kExecutionLevels = {
    {"requireAdministrator", "requireAdministrator"},
    {"highestAvailable", "highestAvailable"},
    {"asInvoker", "asInvoker"}};

}  // namespace

// Reads [installer] into P.Settings, except for the execution level and the icon, which go into P
// itself. The order matters in one place: `scope` must be handled before `execution_level`.
void Loader::Installer(Table& t) {
    Settings& s = P.Settings;
    FlagKey(t, "automatic", s.Flags, kFlagAutomatic, false);
    std::optional<std::string> password = t.Text("password");
    if (std::optional<std::string> variable = t.Text("password_env")) {
        if (password) {
            R.Error(t.LineOfKey("password_env"), "[installer] has both `password` and "
                                                 "`password_env`; keep one of them.");
        }
        const char* value = std::getenv(variable->c_str());
        // getenv gives null for a variable that is not set; one that is set but empty is treated
        // the same way, so a build cannot quietly end up without the password it asked for.
        if (!value || !*value) {
            R.Error(t.LineOfKey("password_env"), "`password_env` in [installer] names the "
                                                 "environment variable " + Quote(*variable) +
                                                 ", which is not set; set it before you build.");
        } else {
            password = value;
        }
    }
    if (password) {
        // The password is a secret: messages never quote it.
        std::string problem;
        // The limit is applied to the converted text, where Windows-1252 uses one byte per
        // character. An "é" takes two bytes in UTF-8 but counts once here, so size() is the number
        // of characters typed; 64 pass and 65 are refused.
        std::optional<std::string> text = ToInstallerText(*password, &problem);
        if (!text) {
            // Not even one character of it is quoted.
            R.Error(t.LineOfKey(t.Has("password") ? "password" : "password_env"),
                    "The password holds a character that the installer's code page, "
                    "Windows-1252, cannot show, so nobody could type it; choose another.");
        } else if (text->size() > 64) {
            R.Error(t.LineOfKey(t.Has("password") ? "password" : "password_env"),
                    "The password is " + std::to_string(text->size()) +
                        " characters long, but the password box takes at most 64; shorten it.");
        } else {
            s.Password = *text;
        }
    }
    s.AdminRequirement = Choice<uint8_t>(t, "administrator", kAdministrator).value_or(0);
    if (std::optional<std::string> scope = Choice<std::string>(t, "scope", kScopes)) {
        UserScope = *scope == "user";
        ScopeLine = t.LineOfKey("scope");
    }
    // The bit follows UserScope in both directions, so it is written even when `scope` is missing.
    SetBit(s.Flags2, kFlag2UserScope, UserScope);
    // A per-user installation needs no elevation: its manifest asks for none.
    if (UserScope) P.ExecutionLevel = "asInvoker";
    // This comes after the scope's own choice so that an explicit level wins: `scope = "user"`
    // alone gives "asInvoker", but together with `execution_level = "highestAvailable"` it gives
    // "highestAvailable". With neither key, P.ExecutionLevel keeps the value it had.
    if (std::optional<std::string> level =
            Choice<std::string>(t, "execution_level", kExecutionLevels)) {
        P.ExecutionLevel = *level;
        ExecutionLevelLine = t.LineOfKey("execution_level");
    }
    for (const auto& [name, line] : t.TextList("exclude_os")) {
        auto it = std::find_if(kOsNames.begin(), kOsNames.end(),
                               [&name = name](const auto& c) { return c.first == name; });
        if (it == kOsNames.end()) {
            std::vector<std::string> names;
            for (const auto& c : kOsNames) names.push_back(c.first);
            R.Error(line, Quote(name) + " in `exclude_os` of [installer] is not a Windows family" +
                              Alternatives(name, names, "the families are", "and"));
        } else {
            // Masks are joined with OR, so the order of the names does not matter and a repeated
            // name changes nothing.
            s.OsExclusionMask |= it->second;
        }
    }
    // These three keys are worded the opposite way to their flags, which the last argument
    // accounts for: `welcome = false` sets kFlag2NoWelcome, while true or a missing key leaves it
    // clear.
    FlagKey(t, "welcome", s.Flags2, kFlag2NoWelcome, true, true);
    FlagKey(t, "cancel", s.Flags, kFlagNoCancel, true, true);
    FlagKey(t, "final_message", s.Flags, kFlagNoFinalMessage, true, true);
    s.ProgressPosition = Choice<uint32_t>(t, "progress_position", kPositions).value_or(0);
    // The upper limit of 9999 fits in 16 bits, so the cast loses nothing.
    s.MinimumPhaseTime = static_cast<uint16_t>(t.Integer("minimum_phase_time", 0, 9999).value_or(0));
    FlagKey(t, "check_stub", s.Flags2, kFlag2CheckStub, false);
    FlagKey(t, "errors_in_automatic_mode", s.Flags2, kFlag2ErrorsInAutomatic, false);
    FlagKey(t, "restart_question_in_automatic_mode", s.Flags2, kFlag2RestartQuestionInAutomatic,
            false);
    if (std::optional<std::string> icon = t.Text("icon")) {
        const std::optional<std::vector<uint8_t>> file = ReadBinaryFile(R.Resolve(*icon));
        // The text is preset for a file that cannot be read. When the file was read, ParseIconFile
        // gets the same string to put its own reason in, so one message below serves both cases.
        std::string problem = "it cannot be read; check the path (it is taken from the project "
                              "file's folder)";
        std::optional<std::vector<IconImage>> images;
        if (file) images = ParseIconFile(*file, &problem);
        if (!images) {
            R.Error(t.LineOfKey("icon"), "The icon " + ShownPath(*icon) + " of `icon` in "
                                         "[installer] cannot be used: " + problem + ".");
        } else {
            // P.Icon is replaced only by a fully parsed icon; after a failure it keeps what it
            // held.
            P.Icon = std::move(*images);
        }
    }
    t.Finish();
}

// `allow` and `ask` are turned round like `welcome` in Installer, because their flags forbid what
// the keys permit.
void Loader::Reinstall(Table& t) {
    Settings& s = P.Settings;
    FlagKey(t, "allow", s.Flags, kFlagNoReinstall, true, true);
    FlagKey(t, "ask", s.Flags, kFlagNoInstalledQuestion, true, true);
    FlagKey(t, "compare_versions", s.Flags2, kFlag2CompareVersions, false);
    s.MinimumUpgradeVersion = InstallerText(t, "minimum_version");
    // No key controls this bit. It is derived from the text just read: a `minimum_version` such as
    // "2.0" sets it, and an empty or missing one clears it.
    SetBit(s.Flags2, kFlag2UpgradeWarning, !s.MinimumUpgradeVersion.empty());
    t.Finish();
}

// Besides the settings, this keeps the lines of some keys in the loader. The lines of `default`
// and `shared` are kept whenever the key is present, whatever its value.
void Loader::Directories(Table& t) {
    Settings& s = P.Settings;
    s.DefaultDirectory = InstallerPath(t, "default");
    if (t.Has("default")) DefaultDirectoryLine = t.LineOfKey("default");
    s.SharedDirectory = InstallerPath(t, "shared");
    if (t.Has("shared")) SharedDirectoryLine = t.LineOfKey("shared");
    s.ProductStartMenu = InstallerPath(t, "start_menu");
    FlagKey(t, "let_user_choose", s.Flags, kFlagChooseDirectory, true);
    FlagKey(t, "confirm", s.Flags, kFlagConfirmDirectory, false);
    FlagKey(t, "allow_network", s.Flags2, kFlag2NoNetworkDirectory, true, true);
    FlagKey(t, "grant_rights", s.Flags2, kFlag2GrantRights, false);
    // The flag is tested rather than the key, so it must come after FlagKey has written it;
    // `grant_rights = false` leaves no line behind.
    if (s.Flags2 & kFlag2GrantRights) GrantRightsLine = t.LineOfKey("grant_rights");
    FlagKey(t, "add_to_path", s.Flags, kFlagAddToPath, false);
    t.Finish();
}

void Loader::Writing(Table& t) {
    Settings& s = P.Settings;
    FlagKey(t, "replace_on_restart", s.Flags, kFlagReplaceOnReboot, false);
    FlagKey(t, "verify", s.Flags, kFlagVerifyWrites, false);
    FlagKey(t, "clear_attributes_on_retry", s.Flags, kFlagClearAttributesOnRetry, false);
    // Turned round, unlike the three keys above: `show_names = false` sets the quiet flag.
    FlagKey(t, "show_names", s.Flags2, kFlag2QuietFileStatus, true, true);
    t.Finish();
}

// Both keys are off unless given, and each sets its own bit in s.Flags, so neither implies the
// other.
void Loader::Log(Table& t) {
    Settings& s = P.Settings;
    FlagKey(t, "always", s.Flags, kFlagAlwaysWriteLog, false);
    FlagKey(t, "each_item", s.Flags, kFlagLogEachItem, false);
    t.Finish();
}

}  // namespace veltpack
