// Reading a project file (LoadProject of project.h): the file parsed, its
// sections read in their order by the readers of loader.h, [raw] last, the
// checks across sections and the writer's own checks, and every diagnostic
// sorted into the order of the file.
#include "project/project.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <tuple>
#include <utility>

#include "core/settings_flags.h"
#include "pe/pe_image.h"
#include "project/loader.h"
#include "project/variables.h"

namespace fs = std::filesystem;

namespace veltpack {

// Turns a project file into a Project, or throws ProjectError with what is wrong. LoadProject
// stops at once when the file cannot be read or parsed; after that a single Loader fills the
// Project section by section, and complaints collect in one shared list of diagnostics. The bits
// set or cleared by [raw] go in after the other sections, so the checks across sections see the
// final ones. An error in the list ends the load, while warnings alone are handed over with the
// Project.
void Loader::Raw(Table& t) {
    // The escape hatch: option bits set or cleared after everything else.
    Settings& s = P.Settings;
    // Refused in both directions: a key that names one of these bits is rejected even if the bit
    // already has the wanted value.
    const uint32_t managed = kFlagPackedPayload | kFlagRestartNeeded;
    const std::pair<const char*, std::pair<uint32_t*, bool>> words[] = {
        {"flags_set", {&s.Flags, true}},
        {"flags_clear", {&s.Flags, false}},
        {"flags2_set", {&s.Flags2, true}},
        {"flags2_clear", {&s.Flags2, false}},
    };
    // Sets come before clears, so a bit named in both ends up cleared: flags_set = 6 with
    // flags_clear = 2 leaves 4 set and 2 clear. A refused key changes nothing, and the keys after
    // it are still applied.
    for (const auto& [key, target] : words) {
        // The upper limit is the largest value that the cast to uint32_t below keeps whole.
        std::optional<int64_t> bits = t.Integer(key, 0, 0xFFFFFFFFll);
        if (!bits) continue;
        const uint32_t value = static_cast<uint32_t>(*bits);
        // The address tells which word the key changes, as the same bit number means something
        // else in Flags. CheckScope goes by UserScope and not by this bit, so a change here would
        // leave the two at odds.
        if (target.first == &s.Flags2 && (value & kFlag2UserScope)) {
            R.Error(t.LineOfKey(key), t.Where(key) + " changes bit 0x80000, the installation's "
                                                     "scope, which the builder keeps itself; set "
                                                     "`scope` in [installer] instead.");
            continue;
        }
        if (target.first == &s.Flags && (value & managed)) {
            R.Error(t.LineOfKey(key), t.Where(key) + " changes bit 0x20 or 0x4000, which the "
                                                     "builder keeps itself; set packing with "
                                                     "`compression` in [output] instead.");
            continue;
        }
        if (target.second) {
            *target.first |= value;
        } else {
            *target.first &= ~value;
        }
    }
    t.Finish();
}

// Must run after [raw], which can still change the uninstall bit tested here. It stops at the
// first shared file, so several such file sets give one message.
void Loader::CheckCombinations() {
    const Settings& s = P.Settings;
    if (!(s.Flags & kFlagUninstallSupport)) {
        for (const PlannedFile& f : P.Files) {
            if (f.Record.Kind == 1) {
                R.Error(f.SetLine, "Files of kind \"shared\" need uninstall support, which sets "
                                   "up the shared folder; set `enabled = true` in [uninstall] or "
                                   "use another kind.");
                break;
            }
        }
    }
}

namespace {

// The path variables of folders that belong to the whole machine, which a
// per-user installation may not write into.
const char* const kMachineFolderVariables[] = {
    "%WinDir%",      "%SystemDir%",      "%FontDir%",         "%ProgramsDir%",
    "%CommonDir%",   "%DeviceDir%",      "%MediaDir%",        "%Inetpub%",
    "%BootDrive%",   "%DesktopAllDir%",  "%DocumentAllDir%",  "%FavoritesAllDir%",
    "%StartMenuAllDir%", "%SMProgramsAllDir%", "%StartupAllDir%", "%AppDataAllDir%",
};

// The first machine folder `path` names (any letter case), else null.
const char* MachineFolderIn(const std::string& path) {
    // The search runs on lowered copies, but the table's own spelling is returned for the message:
    // "%windir%\Temp" gives "%WinDir%". The name may stand anywhere in the path. If a path names
    // several, the one earliest in the table is returned, not the one earliest in the path.
    std::string lower = path;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 0x7F have where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* variable : kMachineFolderVariables) {
        std::string name = variable;
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.find(name) != std::string::npos) return variable;
    }
    // Not a percent variable, so it is tested apart from the table and reported only when none of
    // the table's names occurs.
    return lower.find("<os>") != std::string::npos ? "<os>" : nullptr;
}

}  // namespace

// A per-user installation writes only the user's own folders and keys; what
// needs the machine's is refused at its line. A machine-wide one whose
// shortcuts would reach only the user who installs it is warned about.
void Loader::CheckScope() {
    // The line members are 0 when a key was not given, so they serve both as the test and as the
    // place of the message. Each problem is reported on its own, so one run can show them all.
    const Settings& s = P.Settings;
    if (!UserScope) {
        if (FirstShortcutLine && s.ShortcutMode != 1) {
            R.Warning(FirstShortcutLine,
                      "This installation is for the whole machine, but its shortcuts go into "
                      "the folders of the user who installs it only; set `all_users = true` in "
                      "[shortcuts], or `scope = \"user\"` in [installer] for a per-user "
                      "installation.");
        }
        return;
    }
    // Begins with a space because each message below puts it straight after "but".
    const std::string why = " a per-user installation (`scope = \"user\"` in [installer]) "
                            "runs without administrator rights and writes only the user's own "
                            "folders and keys";
    // Only a level the project file gives is refused; without the key the line is 0 and the value
    // is not looked at.
    if (ExecutionLevelLine && P.ExecutionLevel != "asInvoker") {
        R.Error(ExecutionLevelLine, "`execution_level` is " + Quote(P.ExecutionLevel) + ", but" +
                                        why + "; leave `execution_level` out or make it "
                                        "\"asInvoker\".");
    }
    if (GrantRightsLine) {
        R.Error(GrantRightsLine, "`grant_rights` in [directories] changes the rights on the "
                                 "folders, but" + why + "; remove it.");
    }
    if (AllUsersLine) {
        R.Error(AllUsersLine, "`all_users` in [shortcuts] puts shortcuts in everybody's folders, "
                              "but" + why + "; remove it.");
    }
    const std::pair<const std::string*, std::pair<int, const char*>> folders[] = {
        {&s.DefaultDirectory, {DefaultDirectoryLine, "default"}},
        {&s.SharedDirectory, {SharedDirectoryLine, "shared"}},
    };
    for (const auto& [path, where] : folders) {
        if (const char* variable = MachineFolderIn(*path)) {
            R.Error(where.first, "`" + std::string(where.second) + "` in [directories] names " +
                                     std::string(variable) + ", a folder of the whole machine, "
                                     "but" + why + "; use a folder of the user's, such as "
                                     "%UserProgramsDir% or %AppDataDir%.");
        }
    }
    // Keyed by the set's line. The first problem found in a set, be it the kind or the
    // destination, silences the rest of that set.
    std::set<int> reported;  // one message per file set, not per file
    for (const PlannedFile& f : P.Files) {
        if (reported.count(f.SetLine)) continue;
        const uint32_t kind = f.Record.Kind;
        const char* problem = nullptr;
        if (kind == 1) {
            problem = "Files of kind \"shared\" are counted in the machine's shared-file list";
        } else if (kind == 4) {
            problem = "Files of kind \"font\" are installed into the Windows fonts folder for "
                      "all users";
        } else if (kind >= 6 && kind <= 8) {
            problem = "Files of the kinds \"system\", \"com-server\" and \"type-library\" go "
                      "into the Windows system folder";
        }
        if (problem) {
            reported.insert(f.SetLine);
            R.Error(f.SetLine, std::string(problem) + ", but" + why +
                                   "; install them into the installation folder (kind "
                                   "\"install\") or make the installation machine-wide.");
            continue;
        }
        // Reached only by files whose kind is allowed, since a refused kind has already moved on
        // to the next file.
        if (const char* variable = MachineFolderIn(f.Record.Destination)) {
            reported.insert(f.SetLine);
            R.Error(f.SetLine, "`destination` names " + std::string(variable) + ", a folder of "
                               "the whole machine, but" + why + "; use a folder of the user's, "
                               "such as %InstallDir% or %AppDataDir%.");
        }
    }
}

// An unset or empty variable leaves SourceDateEpoch as LoadOptions has it. The error carries no
// file name or line, as the fault is not in the project file.
LoadOptions LoadOptionsFromEnvironment() {
    LoadOptions options;
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch && *epoch) {
        char* end = nullptr;
        // strtoll sets errno on overflow but does not reset it on success, so an older error would
        // otherwise look like a bad number.
        errno = 0;
        const long long seconds = std::strtoll(epoch, &end, 10);
        // The end pointer must have reached the terminating zero: "12x" stops at the "x" and is
        // refused, as is a value of blanks only.
        if (*end != 0 || errno != 0 || seconds < 0) {
            throw ProjectError({{"", 0, 0,
                                 "SOURCE_DATE_EPOCH is " + Quote(epoch) +
                                     ", which is not a number of seconds since 1970; set it to "
                                     "one, or unset it.",
                                 false}});
        }
        options.SourceDateEpoch = seconds;
    }
    return options;
}

Project LoadProject(const fs::path& file, const LoadOptions& options) {
    const std::string shown = file.u8string();
    std::string problem;
    std::optional<std::string> content = ReadTextFile(file, &problem);
    if (!content) {
        throw ProjectError({{shown, 0, 0,
                             "The project file cannot be read: " + problem + "; check the path.",
                             false}});
    }
    // Checked before parsing, so that the message names the character and its place.
    if (std::optional<RefusedCharacter> refused = CharacterTheReaderRefuses(*content)) {
        throw ProjectError({{shown, refused->Line, refused->Column,
                             RefusedCharacterText(*refused), false}});
    }
    toml::table root;
    try {
        root = toml::parse(std::string_view(*content), std::string_view(shown));
    } catch (const toml::parse_error& e) {
        throw ProjectError({{shown, static_cast<int>(e.source().begin.line),
                             static_cast<int>(e.source().begin.column),
                             std::string(e.description()) + "; fix the TOML syntax there.", false}});
    }

    std::vector<Diagnostic> diagnostics;
    Project project;
    // Done before any reader runs, so the sections are read from the table after replacement. The
    // record on the next line needs its result.
    project.Variables = ReplaceVariables(root, options.Variables, shown, diagnostics);
    project.Settings.Trailer = VariableRecord(project.Variables);
    project.File = file;
    // Made absolute from the project file's own place, so it does not shift with the working
    // directory once it is stored.
    project.Directory = fs::absolute(file).parent_path().lexically_normal();
    Reading reading{shown, project.Directory, &diagnostics};
    // The Loader holds a copy of the Reading, but both point to the same diagnostics, and P refers
    // to the local project. The values follow the order of Loader's members, so a member added
    // among the first eight must be added here too.
    Loader load{reading, options, project, {}, {}, {}, {}, false};
    Table top(reading, &root, "the project file", 1);
    {
        // The order from here on matters: [output] sets FollowLinks and OwnOutputs before the
        // files are gathered, and [languages] comes before [strings].
        Table t = Section(top, "product");
        load.Product(t);
    }
    {
        Table t = Section(top, "output");
        load.Output(t);
    }
    {
        Table t = Section(top, "languages");
        load.Languages(t);
    }
    const std::pair<const char*, void (Loader::*)(Table&)> sections[] = {
        {"installer", &Loader::Installer},   {"reinstall", &Loader::Reinstall},
        {"directories", &Loader::Directories}, {"writing", &Loader::Writing},
        {"log", &Loader::Log},               {"background", &Loader::Background},
        {"pages", &Loader::Pages},           {"uninstall", &Loader::Uninstall},
        {"batch", &Loader::Batches},
    };
    for (const auto& [name, read] : sections) {
        Table t = Section(top, name);
        (load.*read)(t);
    }
    // These four get the top table instead of a section, because they look up their own entries,
    // such as [[files]], in it.
    load.Shortcuts(top);
    load.Associations(top);
    load.Deletions(top);
    load.Files(top);
    {
        Table t = Section(top, "strings");
        load.Strings(t);
    }
    {
        Table t = Section(top, "raw");
        load.Raw(t);
    }
    top.Finish();
    load.FinishLanguages();
    load.CheckCombinations();
    load.CheckScope();

    // Skipped after an error, when the settings may be half filled. The payload's description goes
    // into a copy, so the returned settings stay without it.
    if (!reading.HasErrors()) {
        // What the stub itself would refuse, named by the writer's checks.
        Settings described = project.Settings;
        DescribePayload(project.Payload, described);
        try {
            CheckSettings(described);
        } catch (const ArchiveBuildError& e) {
            diagnostics.push_back({shown, 0, 0, e.what(), false});
        }
    }
    // In the order of the file, which is the order a user fixes them in.
    std::stable_sort(diagnostics.begin(), diagnostics.end(),
                     [](const Diagnostic& a, const Diagnostic& b) {
                         // Columns are not compared; the stable sort keeps messages of one line in
                         // the order they were found. An empty file name sorts first, so a
                         // complaint about the command line leads the list.
                         return std::tie(a.File, a.Line) < std::tie(b.File, b.Line);
                     });
    // Asked again because CheckSettings may have added an error. The exception carries the
    // warnings too, and the test must come before the list is moved away.
    if (reading.HasErrors()) throw ProjectError(std::move(diagnostics));
    project.Warnings = std::move(diagnostics);
    return project;
}

}  // namespace veltpack
