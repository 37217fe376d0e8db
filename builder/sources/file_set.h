// A [[files]] set's sources: its `source` patterns expanded into files, each
// with the name it gets in the installer (its path from the set's base
// folder), less what `exclude` names. The installer being built and its
// volume files are never taken in, nor a link that leads out of the
// project's folder and the folders the patterns name (unless FollowLinks).
// Each problem is reported with the line of the pattern or key it comes from.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace veltpack {

struct FileSetSources {
    std::string SetName;                // "[[files]] 2", as messages name the set
    std::filesystem::path Directory;    // relative patterns and `base` start here
    std::vector<std::pair<std::string, int>> Patterns;  // `source`, each with its line
    std::vector<std::pair<std::string, int>> Excludes;  // `exclude`
    std::optional<std::string> Base;    // `base` as written; none: each file's own folder
    int BaseLine = 0;
    // What the build writes: the installer (absolute), and the folder and base
    // name of its volume files.
    std::set<std::filesystem::path> OwnOutputs;
    std::filesystem::path OutputFolder;
    std::string VolumeBase;
    // Links are taken wherever they lead; otherwise only into the project's
    // folder and the folders the patterns name (see Walk).
    bool FollowLinks = false;
};

struct SourceFile {
    std::filesystem::path Path;
    std::vector<std::string> Parts;  // its name in the installer, folder by folder (UTF-8)
};

using SourceProblem = std::function<void(int line, const std::string& message)>;

// The set's files in the order of their names, each name once. None when a
// file lies outside `base`.
std::vector<SourceFile> ExpandFileSet(const FileSetSources& set, const SourceProblem& report);

}  // namespace veltpack
