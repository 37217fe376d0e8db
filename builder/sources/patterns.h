// File patterns as a project writes them: "*" (any run), "?" (one
// character), "[abc]", "[a-z]", "[!a]" within a name and "**" for any
// number of folders; matched against relative paths, and walked over a
// folder to find the files they name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace veltpack {

// Whether a path component holds a wildcard.
bool HasWildcard(const std::string& s);

// A path split at its slashes and backslashes, empty parts left out.
std::vector<std::string> SplitPath(const std::string& path);

// A relative path ("a/b/c.txt") against a pattern of components, from
// pattern[pi] and path[si] on. A name that starts with "." is matched only
// by a pattern component that does too, as in a shell, so that hidden files
// and folders stay out unless named.
bool MatchPath(const std::vector<std::string>& pattern, size_t pi,
               const std::vector<std::string>& path, size_t si);

// A file found by a walk.
struct MatchedFile {
    std::filesystem::path Path;
    std::filesystem::path BaseDir;  // the folder the name in the installer starts from
};

// The files under `root` whose path relative to it matches `pattern`.
// Folders are not entered through links (no loop can run forever), nor
// hidden folders unless the pattern names one, nor deeper than a pattern
// without "**" reaches.
void Walk(const std::filesystem::path& root, const std::vector<std::string>& pattern,
          std::vector<MatchedFile>& out);

}  // namespace veltpack
