// Expanding a [[files]] set's sources (see file_set.h).
#include "sources/file_set.h"

#include <algorithm>
#include <system_error>

#include "sources/patterns.h"
#include "sources/source_files.h"

namespace fs = std::filesystem;

namespace veltpack {

namespace {

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// The work runs in stages: each pattern is turned into files with a base folder, the build's own
// outputs are dropped, names are taken relative to the base, then sorted, made unique and thinned
// by `exclude`. A problem with one pattern is reported and the loop goes on, so one call can
// report several. Only a file outside `base` gives up the whole set.
std::vector<SourceFile> ExpandFileSet(const FileSetSources& set, const SourceProblem& report) {
    // The files, with the folder each one's name starts from.
    std::vector<MatchedFile> matches;
    // The base folder of the first pattern that found files. It serves only the comparison below;
    // the names themselves come from each match's own BaseDir.
    std::optional<fs::path> defaultBase;
    std::error_code projectError;
    // If the project's folder cannot be resolved it is left out of rule.Inside, and links are then
    // judged against the pattern's own folder alone.
    const fs::path project = fs::canonical(set.Directory, projectError);
    for (const auto& [pattern, line] : set.Patterns) {
        // Links may lead into the project's folder and into the folder the
        // pattern names (resolved as written).
        LinkRule rule;
        rule.FollowLinks = set.FollowLinks;
        if (!projectError) rule.Inside.push_back(project);
        // `line = line` makes a copy under the same name, because a C++17 lambda cannot capture a
        // structured binding.
        rule.Refused = [&, line = line](const fs::path& link, const fs::path& target) {
            report(line, "The file " + Quote(link.generic_u8string()) + " of " + set.SetName +
                             " is a link to " + Quote(target.generic_u8string()) +
                             ", outside the project's folders; copy the file in, or set "
                             "`follow_links = true` in [output] to take what links lead to.");
        };
        const fs::path asPath = fs::u8path(pattern);
        const fs::path root = asPath.is_absolute() ? asPath.root_path() : set.Directory;
        const std::vector<std::string> parts =
            SplitPath(asPath.is_absolute() ? asPath.relative_path().generic_u8string() : pattern);
        if (parts.empty()) {
            report(line, "`source` in " + set.SetName + " is empty; give a file or a pattern.");
            continue;
        }
        size_t fixed = 0;
        while (fixed < parts.size() && !HasWildcard(parts[fixed]) && parts[fixed] != "**") ++fixed;
        // The walk matches paths relative to its root, which hold no "..", so such a pattern could
        // not match there. In the fixed parts ".." is resolved by lexically_normal.
        if (std::find(parts.begin() + static_cast<std::ptrdiff_t>(fixed), parts.end(), "..") !=
            parts.end()) {
            report(line, "`source` " + Quote(pattern) + " in " + set.SetName +
                             " has \"..\" after a wildcard; only the folders in front of the "
                             "first wildcard may go up.");
            continue;
        }
        fs::path dir = root;
        // Leaves out the last part, which is the file's own name when nothing is a wildcard:
        // "docs/a.txt" gives the folder "docs".
        for (size_t i = 0; i < fixed && i + 1 < parts.size(); ++i) dir /= fs::u8path(parts[i]);
        std::vector<MatchedFile> found;
        if (fixed == parts.size()) {
            // A plain file; its name starts after its folder.
            const fs::path file = (dir / fs::u8path(parts.back())).lexically_normal();
            std::error_code ec;
            if (fs::is_directory(file, ec)) {
                report(line, "`source` " + Quote(pattern) + " in " + set.SetName +
                                 " is a folder; write " + Quote(pattern + "/**") +
                                 " to take everything in it.");
                continue;
            }
            if (!fs::is_regular_file(file, ec)) {
                report(line, "The file " + Quote(pattern) + " of " + set.SetName +
                                 " does not exist; check the path (it is taken from the project "
                                 "file's folder).");
                continue;
            }
            // The folder is resolved, not the file: resolving the file would add the link's own
            // target folder to Inside, and no link would be refused.
            const fs::path folder = fs::canonical(file.parent_path(), ec);
            if (!ec) rule.Inside.push_back(folder);
            fs::path target;
            if (LeadsOutside(file, rule, target)) {
                rule.Refused(file, target);
                continue;
            }
            found.push_back({file, file.parent_path()});
        } else {
            fs::path walkRoot = root;
            for (size_t i = 0; i < fixed; ++i) walkRoot /= fs::u8path(parts[i]);
            walkRoot = walkRoot.lexically_normal();
            const std::vector<std::string> rest(parts.begin() + static_cast<std::ptrdiff_t>(fixed),
                                                parts.end());
            std::error_code ec;
            const fs::path folder = fs::canonical(walkRoot, ec);
            if (!ec) rule.Inside.push_back(folder);
            // A folder that does not exist leaves `found` empty, and the check for patterns
            // without matches below reports it.
            if (fs::is_directory(walkRoot, ec)) {
                if (std::optional<UnreadableFolder> bad = Walk(walkRoot, rest, rule, found)) {
                    report(line, "The folder " + Quote(bad->Path.u8string()) + " of `source` " +
                                     Quote(pattern) + " in " + set.SetName +
                                     " cannot be read (" + bad->Reason + "), so its files would "
                                     "be missing; let the build read it, or narrow the pattern.");
                    // Skips the rest for this pattern, so files the walk had already put into
                    // `found` do not reach the set.
                    continue;
                }
            }
        }
        if (!found.empty()) {
            const fs::path b = found.front().BaseDir.lexically_normal();
            if (!defaultBase) {
                defaultBase = b;
            } else if (*defaultBase != b && !set.Base) {
                report(line, set.SetName +
                                 " has patterns that start in different folders; give "
                                 "`base`, the folder the names in the installer start "
                                 "from, or split the set.");
            }
        }
        // The installer's own output and its volume files never go into it.
        const size_t before = matches.size();
        for (MatchedFile& m : found) {
            const fs::path normal = fs::absolute(m.Path).lexically_normal();
            const std::string fileName = normal.filename().u8string();
            // The name must be longer than base and ending together: with the base "setup",
            // "setup1.VLT" (10 characters against 9) is left out, while "setup.VLT" (9) does not
            // count as a volume.
            const bool ownVolume =
                normal.parent_path() == set.OutputFolder &&
                fileName.size() > set.VolumeBase.size() + 4 &&
                fileName.compare(0, set.VolumeBase.size(), set.VolumeBase) == 0 &&
                fileName.compare(fileName.size() - 4, 4, ".VLT") == 0;
            if (set.OwnOutputs.count(normal) || ownVolume) continue;
            matches.push_back(std::move(m));
        }
        // Compared after own outputs are dropped, so a wildcard that finds nothing but those is
        // reported too. A plain file dropped that way is not.
        if (matches.size() == before && fixed < parts.size()) {
            report(line, "`source` " + Quote(pattern) + " in " + set.SetName +
                             " matches no files; check the pattern (it is taken from the project "
                             "file's folder, and wildcards do not match names that start with "
                             "a \".\").");
        }
    }

    const std::optional<fs::path> baseDir =
        set.Base ? std::optional<fs::path>(
                       fs::absolute(ResolvePath(set.Directory, *set.Base)).lexically_normal())
                 : std::nullopt;
    struct Named {
        std::vector<std::string> Parts;
        fs::path Path;
    };
    std::vector<Named> named;
    for (const MatchedFile& m : matches) {
        const fs::path from = baseDir ? *baseDir : fs::absolute(m.BaseDir).lexically_normal();
        // A purely textual step that resolves no links: with the base "/p/docs", "/p/img/a.png"
        // becomes "../img/a.png", and the leading ".." shows that it lies outside. Paths with no
        // common root give an empty result, which is refused as well.
        const fs::path relative = fs::absolute(m.Path).lexically_normal().lexically_relative(from);
        std::vector<std::string> parts = SplitPath(relative.generic_u8string());
        if (parts.empty() || parts.front() == "..") {
            report(set.BaseLine, "`base` in " + set.SetName + " is " + Quote(*set.Base) +
                                     ", but the file " + Quote(m.Path.generic_u8string()) +
                                     " is not inside it; give a folder that holds every "
                                     "file of the set.");
            return {};
        }
        named.push_back({std::move(parts), m.Path});
    }
    // Directory iteration has no fixed order, so sorting makes the result repeatable. Comparing
    // part by part keeps a folder together: "a/z" comes before "a-b", though as plain strings it
    // would come after. The unique step below also needs equal names side by side.
    std::sort(named.begin(), named.end(),
              [](const Named& a, const Named& b) { return a.Parts < b.Parts; });
    named.erase(std::unique(named.begin(), named.end(),
                            [](const Named& a, const Named& b) { return a.Parts == b.Parts; }),
                named.end());

    std::vector<SourceFile> files;
    for (Named& m : named) {
        bool excluded = false;
        // Excludes are matched against the name in the installer, after `base` is applied, not
        // against the path on disk.
        for (const auto& [pattern, line] : set.Excludes) {
            std::vector<std::string> ep = SplitPath(pattern);
            if (ep.size() == 1) ep.insert(ep.begin(), "**");  // a name alone: in any folder
            if (MatchPath(ep, 0, m.Parts, 0)) excluded = true;
        }
        if (excluded) continue;
        files.push_back({std::move(m.Path), std::move(m.Parts)});
    }
    return files;
}

}  // namespace veltpack
