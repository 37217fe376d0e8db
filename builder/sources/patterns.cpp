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
char Folded(char c, bool ignoreCase) {
    // Only the ASCII letters change; the bytes of other UTF-8 characters pass through and must
    // match exactly.
    return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Walks both strings once and, on a mismatch, goes back only to the last "*", letting it take one
// more character. "*ab" against "aab" first tries "ab" at 0, fails at the second "a", then matches
// at 1.
bool MatchComponent(const char* p, const char* s, bool ignoreCase) {
    if (*s == '.' && *p != '.') return false;
    const char* star = nullptr;
    const char* starAt = nullptr;
    while (*s) {
        if (*p == '*') {
            // The star starts with an empty run; star and starAt remember where to resume. A later
            // star replaces an earlier one, which never needs to grow again.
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
            // A "]" straight after the opening (or after "!") is a member, not the end: "[]a]"
            // matches "]" or "a".
            while (*q && (*q != ']' || first)) {
                // A "-" makes a range only with a character other than "]" behind it, so "[a-]"
                // matches "a" or "-".
                if (q[1] == '-' && q[2] && q[2] != ']') {
                    // The range is tried as written and then folded. Both are needed: "_" lies in
                    // "[Z-a]" as written, but folding turns that into the empty range z to a.
                    if (*s >= q[0] && *s <= q[2]) in = true;
                    const char f = Folded(*s, ignoreCase);
                    if (ignoreCase && f >= Folded(q[0], true) && f <= Folded(q[2], true)) in = true;
                    q += 3;
                } else {
                    if (Folded(*s, ignoreCase) == Folded(*q, ignoreCase)) in = true;
                    ++q;
                }
                first = false;
            }
            if (*q == ']') {
                ok = in != negate;
                next = q + 1;
            } else {
                // `next` still points just behind the "[", so the rest is read as ordinary
                // pattern: "[ab" matches the name "[ab".
                ok = *s == '[';  // no closing bracket: a plain "["
            }
        } else {
            ok = Folded(*p, ignoreCase) == Folded(*s, ignoreCase);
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
    // The name is used up, so only stars, which can match nothing, may remain in the pattern.
    return *p == 0;
}

}  // namespace

// An unclosed "[" counts too, so a pattern with one is walked and not looked up as a plain file.
// "a[[]1].txt" names the file "a[1].txt".
bool HasWildcard(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

// "a//b\c/" gives "a", "b", "c". A leading slash leaves no trace, so callers keep the root apart;
// "." and ".." stay as parts.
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
               const std::vector<std::string>& path, size_t si, bool ignoreCase) {
    if (pi == pattern.size()) return si == path.size();
    if (pattern[pi] == "**") {
        for (size_t k = si; k <= path.size(); ++k) {
            if (MatchPath(pattern, pi + 1, path, k, ignoreCase)) return true;
            if (k < path.size() && path[k][0] == '.') break;  // hidden folders stay out
        }
        return false;
    }
    return si < path.size() && MatchComponent(pattern[pi].c_str(), path[si].c_str(), ignoreCase) &&
           MatchPath(pattern, pi + 1, path, si + 1, ignoreCase);
}

namespace {

// Compares whole components, so "/p/data2" is not within "/p/data"; a folder is within itself.
// Both paths must be canonical, since ".." and links are not resolved here.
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

// Looks only at the last component of `path`, not at linked folders above it. Walk relies on this:
// without FollowLinks it does not enter linked folders. `target` is set only when the result is
// true.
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

std::optional<UnreadableFolder> Walk(const fs::path& root, const std::vector<std::string>& pattern,
                                     const LinkRule& rule, std::vector<MatchedFile>& out,
                                     bool ignoreCase) {
    const bool deep = std::find(pattern.begin(), pattern.end(), "**") != pattern.end();
    // One part with a leading "." lets the walk into all hidden folders; MatchPath still decides
    // which files in them are taken.
    const bool hiddenNamed =
        std::any_of(pattern.begin(), pattern.end(), [](const std::string& p) { return p[0] == '.'; });
    std::error_code ec;
    fs::directory_options options = fs::directory_options::none;
    if (rule.FollowLinks) options |= fs::directory_options::follow_directory_symlink;
    // Each folder is entered once, by its canonical path: a link back up
    // the tree, or two links to one folder, end there.
    std::set<fs::path> entered{fs::canonical(root, ec)};
    ec.clear();
    fs::recursive_directory_iterator it(root, options, ec);
    if (ec) return UnreadableFolder{root, ec.message()};
    // The step is made by hand at the end of the loop, because a range-based for would throw on an
    // unreadable folder instead of filling `ec`.
    for (const fs::recursive_directory_iterator end; it != end;) {
        const fs::directory_entry& e = *it;
        std::error_code sec;
        const bool link = e.is_symlink(sec);
        // The folder the next step reads: this one when the walk enters it,
        // else the one it stands in.
        fs::path next = e.path().parent_path();
        if (e.is_directory(sec)) {
            const std::string name = e.path().filename().u8string();
            if ((name[0] == '.' && !hiddenNamed) ||
                (!deep && static_cast<size_t>(it.depth()) + 1 >= pattern.size())) {
                it.disable_recursion_pending();
            } else if (rule.FollowLinks && !entered.insert(fs::canonical(e.path(), sec)).second) {
                it.disable_recursion_pending();
            } else if (!link || rule.FollowLinks) {
                next = e.path();
            }
        } else if (e.is_regular_file(sec)) {
            fs::path target;
            const std::vector<std::string> parts =
                SplitPath(e.path().lexically_relative(root).generic_u8string());
            if (link && LeadsOutside(e.path(), rule, target)) {
                // A link that the pattern would not take anyway is passed over without a report.
                if (MatchPath(pattern, 0, parts, 0, ignoreCase) && rule.Refused) {
                    rule.Refused(e.path(), target);
                }
            } else if (MatchPath(pattern, 0, parts, 0, ignoreCase)) {
                out.push_back({e.path(), root});
            }
        }
        // Enters the current folder unless recursion was switched off for it. The entry `e` refers
        // to must not be used after this, which is why `next` was copied before.
        it.increment(ec);
        if (ec) return UnreadableFolder{next, ec.message()};
    }
    return std::nullopt;
}

}  // namespace veltpack
