// Matching file patterns and walking folders for them (see patterns.h).
#include "sources/patterns.h"

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

namespace veltpack {

namespace {

// One path component against one pattern component: * (any run), ? (one
// character), [abc], [a-z], [!a]. A leading "." must be matched by a "." in
// the pattern, as in a shell, so that hidden files stay out unless named.
bool MatchComponent(const char* p, const char* s) {
    if (*s == '.' && *p != '.') return false;
    const char* star = nullptr;
    const char* starAt = nullptr;
    while (*s) {
        if (*p == '*') {
            star = ++p;
            starAt = s;
            continue;
        }
        bool ok = false;
        const char* next = p + 1;
        if (*p == '?') {
            ok = true;
        } else if (*p == '[') {
            const char* q = p + 1;
            const bool negate = *q == '!' || *q == '^';
            if (negate) ++q;
            bool in = false;
            bool first = true;
            while (*q && (*q != ']' || first)) {
                if (q[1] == '-' && q[2] && q[2] != ']') {
                    if (*s >= q[0] && *s <= q[2]) in = true;
                    q += 3;
                } else {
                    if (*s == *q) in = true;
                    ++q;
                }
                first = false;
            }
            if (*q == ']') {
                ok = in != negate;
                next = q + 1;
            } else {
                ok = *s == '[';  // no closing bracket: a plain "["
            }
        } else {
            ok = *p == *s;
        }
        if (ok && *p) {
            p = next;
            ++s;
        } else if (star) {
            p = star;
            s = ++starAt;
        } else {
            return false;
        }
    }
    while (*p == '*') ++p;
    return *p == 0;
}

}  // namespace

bool HasWildcard(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

bool MatchPath(const std::vector<std::string>& pattern, size_t pi,
               const std::vector<std::string>& path, size_t si) {
    if (pi == pattern.size()) return si == path.size();
    if (pattern[pi] == "**") {
        for (size_t k = si; k <= path.size(); ++k) {
            if (MatchPath(pattern, pi + 1, path, k)) return true;
            if (k < path.size() && path[k][0] == '.') break;  // hidden folders stay out
        }
        return false;
    }
    return si < path.size() && MatchComponent(pattern[pi].c_str(), path[si].c_str()) &&
           MatchPath(pattern, pi + 1, path, si + 1);
}

namespace {

bool IsWithin(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

bool Inside(const fs::path& canonical, const LinkRule& rule) {
    return std::any_of(rule.Inside.begin(), rule.Inside.end(),
                       [&](const fs::path& f) { return IsWithin(canonical, f); });
}

}  // namespace

bool LeadsOutside(const fs::path& path, const LinkRule& rule, fs::path& target) {
    if (rule.FollowLinks) return false;
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return false;
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) return false;  // leads nowhere: no file is read through it
    if (Inside(canonical, rule)) return false;
    target = canonical;
    return true;
}

void Walk(const fs::path& root, const std::vector<std::string>& pattern, const LinkRule& rule,
          std::vector<MatchedFile>& out) {
    const bool deep = std::find(pattern.begin(), pattern.end(), "**") != pattern.end();
    const bool hiddenNamed =
        std::any_of(pattern.begin(), pattern.end(), [](const std::string& p) { return p[0] == '.'; });
    std::error_code ec;
    fs::directory_options options = fs::directory_options::skip_permission_denied;
    if (rule.FollowLinks) options |= fs::directory_options::follow_directory_symlink;
    // Each folder is entered once, by its canonical path: a link back up
    // the tree, or two links to one folder, end there.
    std::set<fs::path> entered{fs::canonical(root, ec)};
    ec.clear();
    fs::recursive_directory_iterator it(root, options, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        std::error_code sec;
        const bool link = e.is_symlink(sec);
        if (e.is_directory(sec)) {
            const std::string name = e.path().filename().u8string();
            if ((name[0] == '.' && !hiddenNamed) ||
                (!deep && static_cast<size_t>(it.depth()) + 1 >= pattern.size())) {
                it.disable_recursion_pending();
            } else if (rule.FollowLinks && !entered.insert(fs::canonical(e.path(), sec)).second) {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (!e.is_regular_file(sec)) continue;
        fs::path target;
        if (link && LeadsOutside(e.path(), rule, target)) {
            const std::vector<std::string> parts =
                SplitPath(e.path().lexically_relative(root).generic_u8string());
            if (MatchPath(pattern, 0, parts, 0) && rule.Refused) rule.Refused(e.path(), target);
            continue;
        }
        const std::vector<std::string> parts =
            SplitPath(e.path().lexically_relative(root).generic_u8string());
        if (MatchPath(pattern, 0, parts, 0)) out.push_back({e.path(), root});
    }
}

}  // namespace veltpack
