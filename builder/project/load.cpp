// Reading a project file (LoadProject of project.h): the file parsed, its
// sections read in their order by the readers of loader.h, [raw] last, the
// checks across sections and the writer's own checks, and every diagnostic
// sorted into the order of the file.
#include "project/project.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "core/settings_flags.h"
#include "pe/pe_image.h"
#include "project/loader.h"
#include "project/variables.h"

namespace fs = std::filesystem;

namespace veltpack {

void Loader::Raw(Table& t) {
    // The escape hatch: option bits set or cleared after everything else.
    Settings& s = P.Settings;
    const uint32_t managed = kFlagPackedPayload | kFlagRestartNeeded;
    const std::pair<const char*, std::pair<uint32_t*, bool>> words[] = {
        {"flags_set", {&s.Flags, true}},
        {"flags_clear", {&s.Flags, false}},
        {"flags2_set", {&s.Flags2, true}},
        {"flags2_clear", {&s.Flags2, false}},
    };
    for (const auto& [key, target] : words) {
        std::optional<int64_t> bits = t.Integer(key, 0, 0xFFFFFFFFll);
        if (!bits) continue;
        const uint32_t value = static_cast<uint32_t>(*bits);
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

LoadOptions LoadOptionsFromEnvironment() {
    LoadOptions options;
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (epoch && *epoch) {
        char* end = nullptr;
        errno = 0;
        const long long seconds = std::strtoll(epoch, &end, 10);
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
    project.Variables = ReplaceVariables(root, options.Variables, shown, diagnostics);
    project.Settings.Trailer = VariableRecord(project.Variables);
    project.File = file;
    project.Directory = fs::absolute(file).parent_path().lexically_normal();
    Reading reading{shown, project.Directory, &diagnostics};
    Loader load{reading, options, project, {}, {}, {}, {}, false};
    Table top(reading, &root, "the project file", 1);
    {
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
                         return std::tie(a.File, a.Line) < std::tie(b.File, b.Line);
                     });
    if (reading.HasErrors()) throw ProjectError(std::move(diagnostics));
    project.Warnings = std::move(diagnostics);
    return project;
}

}  // namespace veltpack
