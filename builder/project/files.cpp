// The project's [[files]]: each set's keys, its sources expanded into the
// payload's files, and the checks over the whole payload.
#include <map>
#include <tuple>

#include "archive/payload.h"
#include "core/record_name_rules.h"
#include "project/code_page.h"
#include "project/loader.h"
#include "project/values.h"
#include "sources/file_set.h"
#include "sources/source_files.h"

namespace fs = std::filesystem;

namespace veltpack {

namespace {

// The numbers go into the record's Kind, and the code below tests them directly (4 for fonts, 0
// and 5 for shortcuts, 6 to 9 for versions), so a change here must be made there too.
const std::vector<std::pair<std::string, uint32_t>> kKinds = {
    {"install", 0},      {"shared", 1},     {"font", 4},           {"startup", 5},
    {"system", 6},       {"com-server", 7}, {"type-library", 8},   {"install-if-newer", 9},
};

// These share two bits of FileFlags, and "if-missing" is both of them (4 + 8 = 0xC). That is why
// `when` takes one choice and not a list.
const std::vector<std::pair<std::string, uint32_t>> kExistence = {
    {"always", 0}, {"never", 4}, {"if-exists", 8}, {"if-missing", 0xC}};

// One bit each, with the values of the Windows file attributes, so that several can be combined.
const std::vector<std::pair<std::string, uint32_t>> kAttributes = {
    {"read-only", 0x1}, {"hidden", 0x2},     {"system", 0x4},
    {"archive", 0x20},  {"temporary", 0x100}, {"offline", 0x1000}};

// Shortcut labels per kind: what the label field means for it.
bool TakesShortcuts(uint32_t kind) { return kind == 0 || kind == 5; }
// Relies on the four kinds that compare versions having consecutive numbers.
bool TakesVersion(uint32_t kind) { return kind >= 6 && kind <= 9; }

}  // namespace

// Reads the keys of one set into a single record, expands the sources, and gives each file found a
// copy of that record with its own name and time. Mistakes are reported and reading goes on, so
// that one run can show several.
void Loader::FileSet(Table& t) {
    std::vector<std::pair<std::string, int>> patterns = t.TextList("source");
    if (patterns.empty() && !t.Has("source")) {
        R.Error(t.Line(), t.Name() + " has no `source`; give the files to install, such as "
                                     "\"bin/*.exe\" or \"docs/**\".");
    }
    std::vector<std::pair<std::string, int>> excludes = t.TextList("exclude");
    std::optional<std::string> base = t.Text("base");

    PayloadFile r;
    r.Kind = Choice<uint32_t>(t, "kind", kKinds).value_or(0);
    // The kind is read again as text because the messages below name it as the user wrote it, not
    // by number.
    const std::string kindName = t.Text("kind").value_or("install");
    r.Destination = InstallerPath(t, "destination");
    r.FileFlags |= Choice<uint32_t>(t, "when", kExistence).value_or(0);
    SetBit(r.FileFlags, 0x20, t.Bool("permanent", false));
    SetBit(r.FileFlags, 0x40, t.Bool("in_uninstall_directory", false));
    if (t.Has("attributes")) {
        // A given list replaces the record's default attributes instead of adding to them; an
        // empty list leaves none set.
        r.Attributes = 0;
        for (const auto& [name, line] : t.TextList("attributes")) {
            auto it = std::find_if(kAttributes.begin(), kAttributes.end(),
                                   [&name = name](const auto& a) { return a.first == name; });
            if (it == kAttributes.end()) {
                std::vector<std::string> names;
                for (const auto& a : kAttributes) names.push_back(a.first);
                R.Error(line, Quote(name) + " in `attributes` of " + t.Name() +
                                  " is not a file attribute" +
                                  Alternatives(name, names, "the attributes are", "and"));
            } else {
                r.Attributes |= it->second;
            }
        }
    } else {
        t.Get("attributes");
    }

    // The label means the version, the font's name or the shortcut's name, by kind.
    const std::pair<const char*, bool> labels[] = {
        {"version", TakesVersion(r.Kind)},
        {"font_name", r.Kind == 4},
        {"shortcut_name", TakesShortcuts(r.Kind)},
    };
    // The three keys share the Label field. At most one of them is allowed for a kind, so they do
    // not compete for it in a valid set; "shared" takes none.
    for (const auto& [key, allowed] : labels) {
        if (!t.Has(key)) {
            t.Get(key);
            continue;
        }
        if (!allowed) {
            R.Error(t.LineOfKey(key), t.Where(key) + " does not apply to files of kind " +
                                          Quote(kindName) + "; " +
                                          (std::string(key) == "version"
                                               ? "versions are compared for the kinds \"system\", "
                                                 "\"com-server\", \"type-library\" and "
                                                 "\"install-if-newer\""
                                           : std::string(key) == "font_name"
                                               ? "only kind \"font\" registers a font"
                                               : "shortcuts are made for the kinds \"install\" "
                                                 "and \"startup\"") +
                                          ".");
        }
        r.Label = InstallerText(t, key);
    }
    // Without the key Label would stay unset, and for a font it holds the name to register.
    if (r.Kind == 4 && !t.Has("font_name")) {
        R.Error(t.Line(), t.Name() + " installs fonts but has no `font_name`; give the name the "
                                     "font is registered under, such as \"My Sans (TrueType)\".");
    }
    const bool desktop = t.Bool("desktop_shortcut", false);
    const bool startMenu = t.Bool("start_menu_shortcut", false);
    if ((desktop || startMenu) && !TakesShortcuts(r.Kind)) {
        R.Error(t.LineOfKey(desktop ? "desktop_shortcut" : "start_menu_shortcut"),
                "Shortcuts are made for files of the kinds \"install\" and \"startup\", not " +
                    Quote(kindName) + "; remove the shortcut keys or change the kind.");
    }
    // Kind "startup" makes a shortcut in the Startup folder.
    if ((desktop || startMenu || r.Kind == 5) && !FirstShortcutLine) FirstShortcutLine = t.Line();
    SetBit(r.FileFlags, kFileFlagDesktopShortcut, desktop);
    SetBit(r.FileFlags, kFileFlagStartMenuShortcut, startMenu);
    r.ShortcutIcon = InstallerPath(t, "shortcut_icon");
    r.Arguments = InstallerText(t, "shortcut_arguments");
    r.WorkingDirectory = InstallerPath(t, "shortcut_working_directory");
    // Added to the bits set by the named keys, so it cannot take one back: after `when` "never"
    // (4) and `permanent` (0x20), a value of 0x100 leaves 0x124 set.
    r.FileFlags |= static_cast<uint32_t>(t.Integer("file_flags", 0, 0xFFFFFFFFll).value_or(0));
    std::optional<DateTime> time = DateValue(t, "time");
    // Every key is read by now; what follows asks the table only for its name and line numbers.
    t.Finish();

    // The files, each with its name in the installer.
    FileSetSources sources;
    sources.SetName = t.Name();
    sources.Directory = R.Directory;
    // The lists are moved, so `patterns` and `excludes` must not be used after this.
    sources.Patterns = std::move(patterns);
    sources.Excludes = std::move(excludes);
    sources.Base = base;
    sources.BaseLine = t.LineOfKey("base");
    sources.OwnOutputs = OwnOutputs;
    sources.OutputFolder = P.Output.parent_path();
    sources.VolumeBase = VolumeBase;
    sources.FollowLinks = FollowLinks;
    const std::vector<SourceFile> found = ExpandFileSet(
        sources, [this](int line, const std::string& message) { R.Error(line, message); });

    // Counts only the files that are accepted, for the check of the destination at the end.
    size_t taken = 0;
    for (const SourceFile& m : found) {
        std::string name;
        bool nameOk = true;
        // Joins the parts with backslashes, so "docs" and "a.txt" become "docs\a.txt". The loop
        // does not stop at a bad part, so each one in the path is reported.
        for (const std::string& part : m.Parts) {
            if (!name.empty()) name += '\\';
            name += part;
            if (std::optional<char> bad = BadFileNameChar(part)) {
                R.Error(t.Line(), "The file " + Quote(m.Path.generic_u8string()) + " of " + t.Name() +
                                      " has " + CharName(*bad) + " in its name, which Windows does "
                                      "not allow; rename it.");
                nameOk = false;
            } else if (part.back() == '.' || part.back() == ' ') {
                R.Error(t.Line(), "The file " + Quote(m.Path.generic_u8string()) + " of " + t.Name() +
                                      " has a name ending in a dot or a space, which Windows "
                                      "drops; rename it.");
                nameOk = false;
            }
        }
        std::string problem;
        // Converted even when a part was refused above, so that both problems are reported in one
        // run. The check of the record name further down needs the converted bytes, as these are
        // what the record stores.
        std::optional<std::string> converted = ToInstallerText(name, &problem);
        if (!converted) {
            R.Error(t.Line(), "The name of " + Quote(m.Path.generic_u8string()) + " cannot be used: " +
                                  problem + ".");
            continue;
        }
        if (!nameOk) continue;
        if (const char* reason = UnsafeRecordName(converted->data(),
                                                  static_cast<int32_t>(converted->size()))) {
            R.Error(t.Line(), "The file " + Quote(m.Path.generic_u8string()) + " of " + t.Name() +
                                  " cannot be installed under the name " + Quote(name) + ": " +
                                  reason + "; rename it.");
            continue;
        }

        PlannedFile f;
        f.Source = m.Path;
        // A copy, because the set's record serves the next file as well.
        f.Record = r;
        f.Record.Name = *converted;
        // Kept so that Files can name both sets when a file is in the payload twice.
        f.SetLine = t.Line();
        std::error_code ec;
        const uintmax_t size = fs::file_size(m.Path, ec);
        // A size that cannot be read is passed over here; BuildProject throws when it cannot read
        // the file. A file that is too large is reported but still added to the plan.
        if (!ec && size > kMaxStoredFileSize) {
            R.Error(t.Line(), "The file " + Quote(m.Path.generic_u8string()) + " is " +
                                  std::to_string(size) + " bytes; the installer takes at most 1 GiB "
                                                         "per file.");
        }
        // A `time` in the set is used as it is. Otherwise the file's own time is taken, but no
        // later than SourceDateEpoch when that is given, so that freshly made files do not change
        // the result: with a limit of 1000, 1500 becomes 1000 and 900 stays. If neither time is
        // available, the record keeps its default.
        if (time) {
            f.Record.LastWriteTime = *time;
        } else if (std::optional<int64_t> seconds = ModificationTime(m.Path)) {
            int64_t when = *seconds;
            if (Options.SourceDateEpoch && when > *Options.SourceDateEpoch) {
                when = *Options.SourceDateEpoch;
            }
            f.Record.LastWriteTime = LocalDateTime(when);
        }
        P.Files.push_back(std::move(f));
        ++taken;
    }
    // Without a backslash the destination is taken as a file name, which is fine for a single file
    // but not for several. An empty destination is left alone.
    if (taken > 1 && !r.Destination.empty() && r.Destination.find('\\') == std::string::npos) {
        R.Error(t.LineOfKey("destination"),
                "`destination` in " + t.Name() + " has no backslash, so it would give all " +
                    std::to_string(taken) + " files the same name; end it with \"\\\\\" to name a "
                                            "folder.");
    }
}

// Reads the sets in order, numbering them from 1 for the messages, and compares the files only
// afterwards, since a duplicate may come from another set.
void Loader::Files(Table& root) {
    int index = 0;
    for (const toml::table* ft : root.Tables("files")) {
        Table t(R, ft, "[[files]] " + std::to_string(++index), TableLine(ft, 1));
        FileSet(t);
    }
    // The same name with the same kind and destination twice would overwrite itself.
    std::map<std::tuple<std::string, uint32_t, std::string>, int> seen;
    for (const PlannedFile& f : P.Files) {
        // Windows ignores case in file names, so names and destinations are compared in upper
        // case; "Readme.txt" and "README.TXT" in the same destination count as one file.
        String upper(f.Record.Name.c_str());
        upper.ToUpper();
        String destination(f.Record.Destination.c_str());
        destination.ToUpper();
        // The kind is part of the key, so the same name and destination under two different kinds
        // are not reported.
        auto key = std::make_tuple(std::string(upper.CStr()), f.Record.Kind,
                                   std::string(destination.CStr()));
        // The first set to bring in a file keeps its entry, so a second and a third copy are both
        // reported at their own set's line and point back to the first.
        auto [it, added] = seen.emplace(key, f.SetLine);
        if (!added) {
            R.Error(f.SetLine, "The file " + Quote(f.Record.Name) + " is in the payload twice (also "
                                                                    "from the set at line " +
                                   std::to_string(it->second) +
                                   "); exclude it from one of the sets.");
        }
    }
}

}  // namespace veltpack
