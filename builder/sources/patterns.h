// File patterns as a project writes them: "*" (any run), "?" (one
// character), "[abc]", "[a-z]", "[!a]" within a name and "**" for any
// number of folders; matched against relative paths, and walked over a
// folder to find the files they name.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltpack {

// Whether a path component holds a wildcard.
bool HasWildcard(const std::string& s);

// A path split at its slashes and backslashes, empty parts left out.
std::vector<std::string> SplitPath(const std::string& path);

// Whether patterns match names without regard to letter case: in the
// Windows build, as Windows names do; elsewhere not, as the file system's.
#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

// A relative path ("a/b/c.txt") against a pattern of components, from
// pattern[pi] and path[si] on. A name that starts with "." is matched only
// by a pattern component that does too, as in a shell, so that hidden files
// and folders stay out unless named. `ignoreCase` folds the letters A to Z.
bool MatchPath(const std::vector<std::string>& pattern, size_t pi,
               const std::vector<std::string>& path, size_t si,
               bool ignoreCase = kNamesIgnoreCase);

// A file found by a walk.
struct MatchedFile {
    std::filesystem::path Path;
    std::filesystem::path BaseDir;  // the folder the name in the installer starts from
};

// How a walk treats links (symbolic links, junctions).
struct LinkRule {
    // Folders a link may lead into, as canonical paths; a link to anything
    // outside them is refused through `Refused` unless FollowLinks.
    std::vector<std::filesystem::path> Inside;
    // Links are followed wherever they lead, folders entered through them
    // too; each folder is entered once, so no loop runs forever.
    bool FollowLinks = false;
    // A link met that leads outside: its path and where it leads.
    std::function<void(const std::filesystem::path& link, const std::filesystem::path& target)>
        Refused;
};

// Whether `path` is a link, or reached through one below `from`, whose
// target lies outside `rule.Inside`; `target` is then set to where it leads.
bool LeadsOutside(const std::filesystem::path& path, const LinkRule& rule,
                  std::filesystem::path& target);

// A folder a walk could not read, and why.
struct UnreadableFolder {
    std::filesystem::path Path;
    std::string Reason;
};

// The files under `root` whose path relative to it matches `pattern`.
// Hidden folders are not entered unless the pattern names one, nor deeper
// than a pattern without "**" reaches. A linked file is taken when it leads
// inside the rule's folders (or FollowLinks), refused otherwise; a linked
// folder is entered only with FollowLinks, and no folder twice. A folder it
// must enter but cannot read ends the walk and is returned: a set missing
// the files in it must not be built.
std::optional<UnreadableFolder> Walk(const std::filesystem::path& root,
                                     const std::vector<std::string>& pattern,
                                     const LinkRule& rule, std::vector<MatchedFile>& out,
                                     bool ignoreCase = kNamesIgnoreCase);

}  // namespace veltpack
