/*
 * Turns a TOML project description into a checked Project, and that into installer files on disk.
 * LoadProject parses the text and runs the tables through a Loader, which collects mistakes in one
 * shared list instead of stopping at the first; errors end in a ProjectError, warnings stay with
 * the project. Table remembers the keys it was asked for, so leftover keys can be reported. The
 * order of sections matters, because later ones use the output path, product name and languages
 * stored by earlier ones. BuildProject then reads the planned files and joins them to a patched
 * stub, and WriteBuild saves the result.
 */
#include "project/project.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

#include <toml++/toml.h>

#include "core/date_time.h"
#include "core/os_version.h"
#include "core/settings_flags.h"
#include "pe/resources.h"

namespace fs = std::filesystem;

namespace veltpack {

std::string Diagnostic::Text() const {
    std::string out;
    if (!File.empty()) {
        out += File;
        if (Line > 0) {
            out += ":" + std::to_string(Line);
            if (Column > 0) out += ":" + std::to_string(Column);
        }
        out += ": ";
    }
    out += IsWarning ? "warning: " : "error: ";
    return out + Message;
}

namespace {

// Chooses the one line that what() will show. Warnings are passed over because the sorted list may
// well begin with them, and the fixed sentence covers a list without an error.
std::string FirstError(const std::vector<Diagnostic>& diagnostics) {
    for (const Diagnostic& d : diagnostics) {
        if (!d.IsWarning) return d.Text();
    }
    return "the project has mistakes";
}

}  // namespace

// FirstError can still read the list here: a base class is initialised before the members, so the
// move into diagnostics_ happens afterwards.
ProjectError::ProjectError(std::vector<Diagnostic> diagnostics)
    : std::runtime_error(FirstError(diagnostics)), diagnostics_(std::move(diagnostics)) {}

namespace {

// --- Reading -----------------------------------------------------------------------------

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Where the diagnostics of one file go.
struct Reading {
    std::string FileName;  // as shown
    // Relative paths written in the file start from this folder, not from the folder the builder
    // was started in.
    fs::path Directory;
    // Borrowed, not owned. Copies of a Reading point to the same vector, so the Loader's copy, the
    // tables and the language files all add to the one list in LoadProject, which has to outlive
    // them.
    std::vector<Diagnostic>* Out = nullptr;

    // Reports are kept in the order they are made; LoadProject sorts them at the end. A line or
    // column of 0 means that the place is not known, and Diagnostic::Text then leaves it out.
    void Report(int line, int column, std::string message, bool warning) const {
        Out->push_back({FileName, line, column, std::move(message), warning});
    }
    void Error(const toml::node& at, std::string message) const {
        Report(static_cast<int>(at.source().begin.line), static_cast<int>(at.source().begin.column),
               std::move(message), false);
    }
    void Error(int line, std::string message) const { Report(line, 0, std::move(message), false); }
    void Warning(int line, std::string message) const { Report(line, 0, std::move(message), true); }
    // Warnings do not count. As the list is shared, the answer covers everything read so far, not
    // just the current table; Product and LoadProject both depend on that.
    bool HasErrors() const {
        return std::any_of(Out->begin(), Out->end(), [](const Diagnostic& d) { return !d.IsWarning; });
    }
    // TOML text is UTF-8, hence u8path: on Windows the plain path constructor would read the bytes
    // in the system's own narrow encoding. An absolute path is returned unchanged.
    fs::path Resolve(const std::string& path) const {
        fs::path p = fs::u8path(path);
        return p.is_absolute() ? p : Directory / p;
    }
};

int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// The words carry their own article because they are put straight into sentences such as "must be
// a text in quotes, not a whole number."
const char* TypeName(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string: return "a text";
        case toml::node_type::integer: return "a whole number";
        case toml::node_type::floating_point: return "a decimal number";
        case toml::node_type::boolean: return "true or false";
        case toml::node_type::table: return "a table";
        case toml::node_type::array: return "a list";
        case toml::node_type::date: return "a date";
        case toml::node_type::time: return "a time";
        case toml::node_type::date_time: return "a date and time";
        default: return "nothing";
    }
}

// Counts the insertions, deletions and replacements that turn one name into the other, ignoring
// letter case. One row stands in for the whole matrix: when pass i begins, row[j] is the distance
// between the first i - 1 characters of a and the first j of b. "kind" against "kinds" gives 1;
// "titel" against "title" gives 2, since two swapped letters cost two edits.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // The old value must be saved before row[j] is overwritten, because the next column
            // needs it as its diagonal, the cost of reaching this cell without the two current
            // characters.
            const size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::optional<std::string> ClosestName(const std::string& name,
                                       const std::vector<std::string>& known) {
    std::string best;
    // This is the first distance that is too far. A name of 5 letters gets max(2, 1) + 1 = 3, so
    // up to 2 edits are accepted and "titel" finds "title"; a name of 12 letters gets 5 and so
    // accepts up to 4.
    size_t bestDistance = std::max<size_t>(2, name.size() / 3) + 1;
    for (const std::string& k : known) {
        size_t d = EditDistance(name, k);
        // A known name that contains the unknown one (or the reverse) is close too.
        if (d >= bestDistance && name.size() >= 4 &&
            (k.find(name) != std::string::npos || name.find(k) != std::string::npos)) {
            // Containment counts as just inside the current limit. "directory" is 8 edits away
            // from "working_directory" with a limit of 4, but is taken as distance 3. A later name
            // then has to beat that 3, and names shorter than 4 letters get no such help because
            // they occur inside too many others.
            d = bestDistance - 1;
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = k;
        }
    }
    // Nothing came within the limit if best is still empty. Between equally distant names the
    // earlier one wins, as the comparison above is strict.
    if (best.empty()) return std::nullopt;
    return best;
}

namespace {

// "; did you mean "title"?" for a close known name, else "".
std::string DidYouMean(const std::string& name, const std::vector<std::string>& known) {
    const std::optional<std::string> best = ClosestName(name, known);
    return best ? "; did you mean " + Quote(*best) + "?" : std::string();
}

std::string JoinNames(const std::vector<std::string>& names, const char* last = "or") {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        // The word in last goes before the final name and commas go between the others, so three
        // names read "a", "b" or "c", two read "a" or "b", and an empty list gives an empty text.
        if (i > 0) out += i + 1 == names.size() ? std::string(" ") + last + " " : ", ";
        out += Quote(names[i]);
    }
    return out;
}

// "; did you mean "font"? It takes "a", "b" or "c"." or "; it takes ...".
std::string Alternatives(const std::string& name, const std::vector<std::string>& names,
                         const std::string& lead, const char* last = "or") {
    const std::string suggestion = DidYouMean(name, names);
    if (suggestion.empty()) return "; " + lead + " " + JoinNames(names, last) + ".";
    // After a suggestion, which ends in a question mark, the lead opens a new sentence and needs a
    // capital; without one it continues the old sentence. lead must not be empty, as its first
    // character is changed in place.
    std::string upper = lead;
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    return suggestion + " " + upper + " " + JoinNames(names, last) + ".";
}

// One table of the project with the keys asked of it: every accessor names
// a key the table may hold, and Finish reports the keys nobody asked for.
class Table {
public:
    // A null table stands for a section the project leaves out. The accessors then behave as if
    // each key were missing, so the section readers apply their defaults without a separate path.
    // The Reading is held by reference and must outlive the Table.
    Table(const Reading& reading, const toml::table* table, std::string name, int line)
        : r_(reading), table_(table), name_(std::move(name)), line_(line) {}

    bool Present() const { return table_ != nullptr; }
    const toml::table* Raw() const { return table_; }
    int Line() const { return line_; }
    const std::string& Name() const { return name_; }
    const Reading& Reader() const { return r_; }

    // `key` in [table]
    std::string Where(const std::string& key) const { return "`" + key + "` in " + name_; }

    // The key is recorded even if it or the whole table is missing: known_ is what Finish compares
    // against, and the list shown to the user when a key is unknown.
    const toml::node* Get(const std::string& key) {
        known_.push_back(key);
        return table_ ? table_->get(key) : nullptr;
    }
    // Unlike Get, this does not record the key. Code that tests with Has and then skips the key
    // must still call Get once, or the key will be missing from the list of known keys in
    // messages.
    bool Has(const std::string& key) const { return table_ && table_->get(key); }
    // A missing key falls back to the line of its table, so that a complaint about something left
    // out still points near the right place.
    int LineOfKey(const std::string& key) const {
        const toml::node* n = table_ ? table_->get(key) : nullptr;
        return n ? LineOf(*n) : line_;
    }

    // A missing key and one of the wrong type both give nullopt, but the second has been reported
    // by then. Callers can therefore go on with a default: the error in the list stops the load at
    // the end anyway.
    std::optional<std::string> Text(const std::string& key) {
        const toml::node* n = Get(key);
        if (!n) return std::nullopt;
        if (!n->is_string()) {
            r_.Error(*n, Where(key) + " must be a text in quotes, not " + TypeName(*n) + ".");
            return std::nullopt;
        }
        return n->as_string()->get();
    }
    std::string Text(const std::string& key, const std::string& fallback) {
        return Text(key).value_or(fallback);
    }

    std::optional<bool> Bool(const std::string& key) {
        const toml::node* n = Get(key);
        if (!n) return std::nullopt;
        if (!n->is_boolean()) {
            r_.Error(*n, Where(key) + " must be true or false, not " + TypeName(*n) + ".");
            return std::nullopt;
        }
        return n->as_boolean()->get();
    }
    bool Bool(const std::string& key, bool fallback) { return Bool(key).value_or(fallback); }

    // Both bounds are inclusive. Callers choose them to fit the field they fill, such as 0 to
    // 0xFFFFFFFF for 32-bit flags, which is what makes their narrowing casts keep the value.
    std::optional<int64_t> Integer(const std::string& key, int64_t min, int64_t max) {
        const toml::node* n = Get(key);
        if (!n) return std::nullopt;
        if (!n->is_integer()) {
            r_.Error(*n, Where(key) + " must be a whole number, not " + TypeName(*n) + ".");
            return std::nullopt;
        }
        const int64_t v = n->as_integer()->get();
        if (v < min || v > max) {
            r_.Error(*n, Where(key) + " is " + std::to_string(v) + "; it must be from " +
                             std::to_string(min) + " to " + std::to_string(max) + ".");
            return std::nullopt;
        }
        return v;
    }

    // A text or a list of texts, each with its line.
    std::vector<std::pair<std::string, int>> TextList(const std::string& key) {
        // A single text is treated as a list of one. Entries of the wrong type are reported and
        // skipped while the others are kept, so one run shows several mistakes. An empty list
        // looks the same as a missing key here; callers that care ask Has as well.
        std::vector<std::pair<std::string, int>> out;
        const toml::node* n = Get(key);
        if (!n) return out;
        if (n->is_string()) {
            out.emplace_back(n->as_string()->get(), LineOf(*n));
            return out;
        }
        if (!n->is_array()) {
            r_.Error(*n, Where(key) + " must be a text or a list of texts, not " + TypeName(*n) +
                             ".");
            return out;
        }
        for (const toml::node& item : *n->as_array()) {
            if (!item.is_string()) {
                r_.Error(item, "Every entry of " + Where(key) + " must be a text in quotes, not " +
                                   TypeName(item) + ".");
                continue;
            }
            out.emplace_back(item.as_string()->get(), LineOf(item));
        }
        return out;
    }

    // The entries of an array of tables ([[key]]); also accepts one table.
    std::vector<const toml::table*> Tables(const std::string& key) {
        // The pointers lead into the parsed document, so they stay valid only as long as the root
        // table does. Writing [key] in place of [[key]] yields a list of one.
        std::vector<const toml::table*> out;
        const toml::node* n = Get(key);
        if (!n) return out;
        if (n->is_table()) {
            out.push_back(n->as_table());
        } else if (n->is_array()) {
            for (const toml::node& item : *n->as_array()) {
                if (item.is_table()) {
                    out.push_back(item.as_table());
                } else {
                    r_.Error(item, "Every entry of " + Where(key) + " must be a table; write it as [[" +
                                       key + "]] followed by its keys.");
                }
            }
        } else {
            r_.Error(*n, Where(key) + " must be a table, written [[" + key + "]].");
        }
        return out;
    }

    // Returns null both for a missing table and for a value that is not a table, the latter after
    // an error. Section passes that null on to Table.
    const toml::table* SubTable(const std::string& key) {
        const toml::node* n = Get(key);
        if (!n) return nullptr;
        if (!n->is_table()) {
            r_.Error(*n, Where(key) + " must be a table, written [" + key + "].");
            return nullptr;
        }
        return n->as_table();
    }

    // Keys of the table nobody asked for are mistakes.
    void Finish() const {
        // Call this last, after every key has been asked for: a key read later would already have
        // been reported as unknown. An absent table has nothing to check.
        if (!table_) return;
        for (auto&& [key, node] : *table_) {
            const std::string k(key.str());
            if (std::find(known_.begin(), known_.end(), k) != known_.end()) continue;
            r_.Report(static_cast<int>(key.source().begin.line),
                      static_cast<int>(key.source().begin.column),
                      "Unknown key " + Quote(k) + " in " + name_ +
                          (DidYouMean(k, known_).empty()
                               ? "; the keys there are " + JoinNames(known_, "and") + "."
                               : DidYouMean(k, known_)),
                      false);
        }
    }

private:
    // A reference, since many short-lived tables share one Reading.
    const Reading& r_;
    const toml::table* table_;
    std::string name_;
    int line_;
    // Filled by Get as a side effect of reading, so no separate list of allowed keys has to be
    // kept in step with the code.
    std::vector<std::string> known_;
};

int TableLine(const toml::table* t, int fallback) {
    return t && t->source().begin.line > 0 ? static_cast<int>(t->source().begin.line) : fallback;
}

// A child table of `parent` read as a Table named [name].
Table Section(Table& parent, const std::string& key) {
    const toml::table* t = parent.SubTable(key);
    return Table(parent.Reader(), t, "[" + key + "]", TableLine(t, 1));
}

// --- Values ------------------------------------------------------------------------------

// A text for the installer: UTF-8 converted to its code page, line ends CR LF.
std::string InstallerText(const Table& t, const std::string& key, const std::string& utf8,
                          int line) {
    // Works on a text the caller already has and does not ask the table for the key, so the caller
    // must have done that. After a failed conversion it reports the reason and returns an empty
    // text.
    std::string problem;
    std::optional<std::string> text = ToInstallerText(utf8, &problem);
    if (!text) {
        t.Reader().Error(line, "The text of " + t.Where(key) + " cannot be used: " + problem + ".");
        return std::string();
    }
    return WithCrLf(*text);
}

std::string InstallerText(Table& t, const std::string& key, const std::string& fallback = "") {
    // The fallback is returned as it is, without conversion or new line ends, so it must already
    // be installer text. That holds for plain ASCII literals and for ProductName, which Product
    // has converted.
    std::optional<std::string> text = t.Text(key);
    if (!text) return fallback;
    return InstallerText(t, key, *text, t.LineOfKey(key));
}

// A Windows path: forward slashes become backslashes.
std::string WindowsPath(std::string text) {
    // Lets a project write "bin/app.exe" for bin\app.exe. Later checks, such as the search for a
    // backslash in `destination`, rely on this having been done.
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string InstallerPath(Table& t, const std::string& key, const std::string& fallback = "") {
    return WindowsPath(InstallerText(t, key, fallback));
}

// Characters Windows refuses in a file name, and the control characters.
std::optional<char> BadFileNameChar(const std::string& name) {
    // Meant for one path component: both slashes are on the list, so anything with a folder in it
    // is refused. The test for control characters comes first and also catches a zero byte, which
    // strchr would otherwise find as the end of its own list.
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 32 || std::strchr("<>:\"|?*\\/", c)) return c;
    }
    return std::nullopt;
}

// Control characters are named rather than printed, because they would garble the message.
std::string CharName(char c) {
    if (static_cast<unsigned char>(c) < 32) return "a control character";
    return Quote(std::string(1, c));
}

// One of `names`, as the index into `values`.
template <typename V>
std::optional<V> Choice(Table& t, const std::string& key,
                        const std::vector<std::pair<std::string, V>>& choices) {
    // Names must match exactly, including case. The names are collected during the search so that
    // a failed one can offer them all, with the closest first. A missing key and a wrong value
    // both give nullopt, and callers add their default with value_or.
    std::optional<std::string> text = t.Text(key);
    if (!text) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& [name, value] : choices) {
        if (*text == name) return value;
        names.push_back(name);
    }
    t.Reader().Error(t.LineOfKey(key), Quote(*text) + " is not a value of " + t.Where(key) +
                                           Alternatives(*text, names, "it takes"));
    return std::nullopt;
}

// "#RRGGBB" as a COLORREF (red in the low byte).
std::optional<uint32_t> Colour(Table& t, const std::string& key) {
    std::optional<std::string> text = t.Text(key);
    if (!text) return std::nullopt;
    const std::string& s = *text;
    // The size is tested first so that s[0] exists and the digit loop covers six characters. With
    // seven characters checked, stoul below cannot fail or overflow.
    bool ok = s.size() == 7 && s[0] == '#';
    for (size_t i = 1; ok && i < s.size(); ++i) ok = std::isxdigit(static_cast<unsigned char>(s[i]));
    if (!ok) {
        t.Reader().Error(t.LineOfKey(key), t.Where(key) + " is " + Quote(s) +
                                               "; write a colour as \"#RRGGBB\", for example "
                                               "\"#1E90FF\".");
        return std::nullopt;
    }
    const uint32_t rgb = static_cast<uint32_t>(std::stoul(s.substr(1), nullptr, 16));
    // Swaps red and blue and leaves green in place. "#1E90FF" is read as 0x1E90FF; red 0x1E moves
    // to the low byte, green stays as 0x9000 and blue 0xFF moves to the third byte, giving
    // 0xFF901E.
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

// A size in bytes: a whole number, or a text such as "1.44 MB" (K, M and G
// are multiples of 1024).
std::optional<uint64_t> Size(Table& t, const std::string& key) {
    // Reads the node itself, because both a whole number and a text are allowed. An integer of 0
    // or less falls through to the message at the end, just as a malformed text does.
    const toml::node* n = t.Get(key);
    if (!n) return std::nullopt;
    if (n->is_integer()) {
        const int64_t v = n->as_integer()->get();
        if (v > 0) return static_cast<uint64_t>(v);
    } else if (n->is_string()) {
        const std::string s = n->as_string()->get();
        char* end = nullptr;
        // strtod reports a number out of range through errno and does not reset it on success, so
        // an old value has to be cleared first.
        errno = 0;
        const double number = std::strtod(s.c_str(), &end);
        std::string unit(end ? end : "");
        // Removes the spaces between number and unit. If there is nothing but spaces, the search
        // returns npos and the whole text is erased, which makes "700 " a plain number of bytes.
        unit.erase(0, unit.find_first_not_of(' '));
        for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::map<std::string, double> units = {
            {"", 1},           {"B", 1},          {"K", 1024.0},          {"KB", 1024.0},
            {"KIB", 1024.0},   {"M", 1048576.0},  {"MB", 1048576.0},      {"MIB", 1048576.0},
            {"G", 1073741824.0}, {"GB", 1073741824.0}, {"GIB", 1073741824.0}};
        auto u = units.find(unit);
        if (end != s.c_str() && errno == 0 && u != units.end() && number > 0 &&
            number * u->second < 1.8e19) {
            // "1.44 MB" becomes 1.44 * 1048576 = 1509949.44 and is cut to 1509949. The bound of
            // 1.8e19 in the condition lies just under 2^64, so the conversion to uint64_t cannot
            // overflow; it also turns away an infinite number, and end == s.c_str() turns away a
            // text that does not start with a number.
            return static_cast<uint64_t>(std::floor(number * u->second));
        }
    }
    t.Reader().Error(*n, t.Where(key) +
                             " must be a size above 0: a number of bytes, or a text such as "
                             "\"700 MB\" or \"1.44 MB\" (KB, MB and GB count in 1024s).");
    return std::nullopt;
}

// Uses the time zone of the machine that builds, so the same number of seconds gives different
// fields in different zones. tm counts years from 1900 and months from 0, hence the two
// corrections below.
DateTime LocalDateTime(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    DateTime d;
    d.Year = tm.tm_year + 1900;
    d.Month = tm.tm_mon + 1;
    d.Day = tm.tm_mday;
    d.Hour = tm.tm_hour;
    d.Minute = tm.tm_min;
    d.Second = tm.tm_sec;
    return d;
}

// Seconds since 1970 of a file's last change.
std::optional<int64_t> ModificationTime(const fs::path& path) {
#ifdef _WIN32
    // The wide-character call is needed on Windows for paths outside the system's code page, and
    // the 64-bit form for times beyond 2038.
    struct _stat64 st {};
    if (_wstat64(path.wstring().c_str(), &st) != 0) return std::nullopt;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
#endif
    return static_cast<int64_t>(st.st_mtime);
}

// Days from 1970-01-01 to a date, by arithmetic alone, without the time zone that mktime would
// bring in. Years are counted from March so that the leap day falls at the end. For 1970-01-01 the
// year becomes 1969: era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Division in C++ rounds towards zero; subtracting 399 first makes years before 0 round down,
    // so yoe stays between 0 and 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A TOML date, time of day optional, as the installer's local DateTime. A
// time with an offset is moved into the builder's local time zone.
std::optional<DateTime> DateValue(Table& t, const std::string& key) {
    const toml::node* n = t.Get(key);
    if (!n) return std::nullopt;
    DateTime d;
    // A date alone leaves the time fields at their defaults. Callers that need to know whether a
    // time was given ask HasTime.
    if (n->is_date()) {
        const toml::date v = n->as_date()->get();
        d.Year = v.year;
        d.Month = v.month;
        d.Day = v.day;
        return d;
    }
    if (n->is_date_time()) {
        const toml::date_time v = n->as_date_time()->get();
        if (v.offset) {
            // The offset is how far the written time is ahead of UTC, so it is subtracted: 14:30
            // with +02:00 loses 120 * 60 seconds and becomes 12:30 UTC, which LocalDateTime then
            // shows in local time.
            const int64_t seconds =
                DaysFromCivil(v.date.year, v.date.month, v.date.day) * 86400 + v.time.hour * 3600 +
                v.time.minute * 60 + v.time.second - static_cast<int64_t>(v.offset->minutes) * 60;
            return LocalDateTime(seconds);
        }
        // Without an offset the fields are copied as written, so the result does not depend on the
        // time zone of the building machine.
        d.Year = v.date.year;
        d.Month = v.date.month;
        d.Day = v.date.day;
        d.Hour = v.time.hour;
        d.Minute = v.time.minute;
        d.Second = v.time.second;
        return d;
    }
    t.Reader().Error(*n, t.Where(key) + " must be a date, written without quotes: 2024-05-01, or "
                                        "2024-05-01 14:30:00 with a time of day.");
    return std::nullopt;
}

// --- Flags -------------------------------------------------------------------------------

void SetBit(uint32_t& word, uint32_t bit, bool on) {
    // Clears as well as sets, so the result does not depend on what the word held before. A flag
    // whose key is absent is therefore forced to its default.
    if (on) {
        word |= bit;
    } else {
        word &= ~bit;
    }
}

// A named boolean that sets `bit` of `word`; `inverted` keys say "on" for a clear bit.
void FlagKey(Table& t, const std::string& key, uint32_t& word, uint32_t bit, bool fallback,
             bool inverted = false) {
    // An example of the inverted form: `welcome` defaults to true and is tied to kFlag2NoWelcome,
    // so leaving it out or writing true clears the bit and writing false sets it.
    const bool value = t.Bool(key, fallback);
    SetBit(word, bit, inverted ? !value : value);
}

// --- Files -------------------------------------------------------------------------------

std::optional<std::string> ReadTextFile(const fs::path& path, std::string* problem) {
    // Binary mode keeps the bytes as they are on Windows too, where text mode would change line
    // ends and could stop at a Ctrl-Z. problem may be null; it is written only on failure and
    // completes a sentence started by the caller.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (problem) *problem = "it cannot be opened";
        return std::nullopt;
    }
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) {
        if (problem) *problem = "it cannot be read";
        return std::nullopt;
    }
    std::string text = s.str();
    // The mark must go before the text is scanned: CharacterTheReaderRefuses would otherwise find
    // a character beyond ASCII at the very start, outside any string.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // a UTF-8 byte-order mark
    return text;
}

// TOML allows characters beyond ASCII only inside strings and comments. The
// TOML library's whitespace test has no answer for many of them (it reaches
// a point it declares unreachable), so a file holding one anywhere else is
// refused before it is parsed, with the place and the reason.
struct RefusedCharacter {
    int Line = 0;
    int Column = 0;
    uint32_t CodePoint = 0;
};

// Decodes the UTF-8 sequence that begins at i; the lead byte decides its length. C3 A9 gives (3 <<
// 6) | 0x29 = 0xE9. Bytes past the end count as 0, so a file cut off in the middle of a character
// still yields a number for the message. The sequence is not checked for being well formed.
uint32_t CodePointAt(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) {
        return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    };
    unsigned c = byte(i);
    if (c >= 0xF0) return ((c & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) |
                          ((byte(i + 2) & 0x3Fu) << 6) | (byte(i + 3) & 0x3Fu);
    if (c >= 0xE0) return ((c & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
    if (c >= 0xC0) return ((c & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
    return c;
}

std::optional<RefusedCharacter> CharacterTheReaderRefuses(const std::string& text) {
    // Follows just enough TOML to tell code from comments and the four kinds of string. It does
    // not judge the syntax; that is left to the parser, which runs only if this finds nothing.
    enum class In { Code, Comment, Basic, Literal, MultiBasic, MultiLiteral } in = In::Code;
    int line = 1;
    int column = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const auto startsWith = [&](const char* token) { return text.compare(i, std::strlen(token), token) == 0; };
        if (c == '\n') {
            // Comments and one-line strings cannot go past a line end. Returning to Code here
            // keeps an unclosed quote from hiding the rest of the file from the scan; the parser
            // will report the quote itself.
            if (in == In::Comment || in == In::Basic || in == In::Literal) in = In::Code;
            ++line;
            column = 1;
            continue;
        }
        // Skipping these bytes makes column count characters instead of bytes, so the place shown
        // agrees with an editor when accented letters come earlier on the line.
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: same column
        switch (in) {
            case In::Code:
                if (c >= 0x80) return RefusedCharacter{line, column, CodePointAt(text, i)};
                if (c == '#') in = In::Comment;
                else if (startsWith("\"\"\"")) { in = In::MultiBasic; i += 2; column += 2; }
                else if (startsWith("\'\'\'")) { in = In::MultiLiteral; i += 2; column += 2; }
                else if (c == '"') in = In::Basic;
                else if (c == '\'') in = In::Literal;
                break;
            case In::Comment:
                break;
            case In::Basic:
            case In::MultiBasic:
                // The character after a backslash is skipped, so that an escaped quote does not
                // end the string. A line end is left for the next round, since it has to be
                // counted there. Literal strings have no escapes and therefore no such step.
                if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') { ++i; ++column; }
                else if (in == In::Basic && c == '"') in = In::Code;
                else if (in == In::MultiBasic && startsWith("\"\"\"")) { in = In::Code; i += 2; column += 2; }
                break;
            case In::Literal:
                if (c == '\'') in = In::Code;
                break;
            case In::MultiLiteral:
                if (startsWith("\'\'\'")) { in = In::Code; i += 2; column += 2; }
                break;
        }
        ++column;
    }
    return std::nullopt;
}

std::string RefusedCharacterText(const RefusedCharacter& refused) {
    // Even the largest value the decoder returns, 0x1FFFFF, needs far less than 16 characters with
    // its "U+" in front.
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(refused.CodePoint));
    return std::string("The file holds ") + code +
           " outside a string or comment, where TOML allows only ASCII; put it in a quoted "
           "text or remove it.";
}

std::optional<std::vector<uint8_t>> ReadBinaryFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses around the first argument are needed: without them C++ reads the line
    // as the declaration of a function.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

std::string ShownPath(const std::string& asWritten) { return Quote(asWritten); }

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    // Little-endian, as in BMP and PE files. The top byte is widened before the shift because a
    // byte of 0x80 or more moved up by 24 would not fit in an int. There is no check of the range,
    // so callers make sure that at + 3 lies inside the vector.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP file as the packed bitmap the background window draws: the bytes
// after the 14-byte file header. The window reads the 12-byte core header
// and the 40-byte information header; the longer headers that many painting
// programs write (64, 108 and 124 bytes) are cut to the 40-byte one, keeping
// the colour masks that follow it for bit-field bitmaps.
std::optional<std::vector<uint8_t>> PackedBitmap(const std::vector<uint8_t>& file,
                                                 std::string* problem) {
    // 14 bytes of file header and the 12 of the smallest bitmap header are the least that can be
    // read. From here on, offsets into packed are 14 lower than offsets into file.
    if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') {
        *problem = "it is not a BMP file; save the picture as a Windows bitmap (.bmp)";
        return std::nullopt;
    }
    // The packed form begins at the bitmap header, whose first four bytes give its own size.
    std::vector<uint8_t> packed(file.begin() + 14, file.end());
    const uint32_t headerSize = Get32(packed, 0);
    // The core header has a different layout from the longer ones, so it is passed on before the
    // fields below, at offsets 14, 16 and 32, are read.
    if (headerSize == 12) return packed;
    if (headerSize < 40 || headerSize > packed.size()) {
        *problem = "its bitmap header of " + std::to_string(headerSize) +
                   " bytes is not one the installer reads; save it as a Windows bitmap (.bmp)";
        return std::nullopt;
    }
    const uint32_t compression = Get32(packed, 16);
    if (compression != 0 && compression != 1 && compression != 2 && compression != 3) {
        *problem = "it is compressed in a way the installer cannot draw; save it as an "
                   "uncompressed Windows bitmap";
        return std::nullopt;
    }
    // This header already has the form the window wants; colour table and pixels follow as they
    // stand in the file.
    if (headerSize == 40) return packed;

    // Longer header: rebuild as 40 bytes, [masks,] colour table, pixels.
    const uint16_t bits = Get16(packed, 14);
    uint32_t colours = Get32(packed, 32);
    // A count of 0 means the full table for the bit depth, so 8 bits give 256 colours and a table
    // of 1024 bytes. From 16 bits up the pixels hold their colours themselves and 0 stays 0.
    if (colours == 0 && bits < 16) colours = 1u << bits;
    if (bits >= 16 && colours > 256) colours = 0;
    // Counted from the start of the file, unlike the other values, so it is read from file and
    // also applied to file when the pixels are copied.
    const uint32_t pixelOffset = Get32(file, 10);
    const size_t tableAt = headerSize;
    const size_t tableBytes = static_cast<size_t>(colours) * 4;
    if (pixelOffset < 14 || pixelOffset > file.size() || tableAt + tableBytes > packed.size()) {
        *problem = "it is cut short or its header is damaged; save it again as a Windows bitmap";
        return std::nullopt;
    }
    std::vector<uint8_t> out(packed.begin(), packed.begin() + 40);
    Put32(out, 0, 40);
    // In the longer headers the three 4-byte masks are part of the header, at offsets 40 to 51.
    // After a 40-byte header they have to come next as separate data, before the colour table.
    if (compression == 3) out.insert(out.end(), packed.begin() + 40, packed.begin() + 52);
    // Writes back the count that was worked out, so that the header agrees with the table copied
    // after it even if the file said 0.
    Put32(out, 32, colours);
    out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(tableAt),
               packed.begin() + static_cast<std::ptrdiff_t>(tableAt + tableBytes));
    // Copying from the pixel offset drops whatever lies between the colour table and the pixels,
    // because a packed bitmap has no field that could say how far to skip.
    out.insert(out.end(), file.begin() + pixelOffset, file.end());
    return out;
}

// --- Globs -------------------------------------------------------------------------------

bool HasWildcard(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

// One path component against one pattern component: * (any run), ? (one
// character), [abc], [a-z], [!a]. A leading "." must be matched by a "." in
// the pattern, as in a shell, so that hidden files stay out unless named.
bool MatchComponent(const char* p, const char* s) {
    // Tested once, at the start of the component. Dots further on are ordinary characters.
    if (*s == '.' && *p != '.') return false;
    // star and starAt remember the latest "*" and where its run started. On a mismatch that run is
    // made one character longer and matching resumes after the star. For "*.txt" against "a.txt",
    // "." fails on "a", the run grows to "a", and the rest matches. Going back to the latest star
    // is enough, since an earlier one could gain nothing more.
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
            // A "]" directly after the bracket, or after its "!", is a member of the set and not
            // its end; first makes that exception. Inside, "a-z" is taken as a range only if
            // something other than "]" follows the dash.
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
                // Reads as "found, unless negated": for "[!a]" and the character b, in is false
                // and negate is true, so the character is accepted.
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
    // The text is used up at this point. Trailing stars may stand for nothing, but anything else
    // left in the pattern means no match.
    return *p == 0;
}

// Takes both kinds of slash and drops empty parts, so "a//b/" gives a and b. Since no part is
// empty, code elsewhere can look at a part's first or last character without a test; a text made
// of slashes alone gives an empty list.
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

// A relative path ("a/b/c.txt") against a pattern of components, with "**"
// for any number of folders.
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

struct Match {
    fs::path Path;
    fs::path BaseDir;  // the folder the name in the installer starts from
};

// The files under `root` whose path relative to it matches `pattern`.
// Folders are not entered through links (no loop can run forever), nor
// hidden folders unless the pattern names one, nor deeper than a pattern
// without "**" reaches.
void Walk(const fs::path& root, const std::vector<std::string>& pattern, std::vector<Match>& out) {
    // Without "**" a match has as many components as the pattern, which limits how deep the walk
    // must go.
    const bool deep = std::find(pattern.begin(), pattern.end(), "**") != pattern.end();
    const bool hiddenNamed =
        std::any_of(pattern.begin(), pattern.end(), [](const std::string& p) { return p[0] == '.'; });
    // The versions with an error code are used here so that an unreadable folder does not throw; a
    // root that cannot be opened gives no files, and the caller reports a pattern that found
    // nothing.
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        std::error_code sec;
        if (e.is_directory(sec)) {
            const std::string name = e.path().filename().u8string();
            if ((name[0] == '.' && !hiddenNamed) ||
                (!deep && static_cast<size_t>(it.depth()) + 1 >= pattern.size())) {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (!e.is_regular_file(sec)) continue;
        const std::vector<std::string> parts =
            SplitPath(e.path().lexically_relative(root).generic_u8string());
        if (MatchPath(pattern, 0, parts, 0)) out.push_back({e.path(), root});
    }
}

// --- The project -------------------------------------------------------------------------

const std::vector<std::pair<std::string, uint32_t>> kKinds = {
    {"install", 0},      {"shared", 1},     {"font", 4},           {"startup", 5},
    {"system", 6},       {"com-server", 7}, {"type-library", 8},   {"install-if-newer", 9},
};

// A set takes one of these, not a combination: 0xC has the bits of both 4 and 8. FileSet merges
// the value into FileFlags along with its other bits.
const std::vector<std::pair<std::string, uint32_t>> kExistence = {
    {"always", 0}, {"never", 4}, {"if-exists", 8}, {"if-missing", 0xC}};

// These can be combined, so "read-only" and "hidden" together give 0x3.
const std::vector<std::pair<std::string, uint32_t>> kAttributes = {
    {"read-only", 0x1}, {"hidden", 0x2},     {"system", 0x4},
    {"archive", 0x20},  {"temporary", 0x100}, {"offline", 0x1000}};

const std::vector<std::pair<std::string, uint32_t>> kOsNames = {
    {"win32s", OsWin32s},           {"windows-95", OsWindows95},   {"windows-98", OsWindows98},
    {"windows-me", OsWindowsMe},    {"windows-nt3", OsNt3},        {"windows-nt4", OsNt4},
    {"windows-2000", OsWindows2000}, {"windows-xp", OsWindowsXp},  {"windows-2003", OsWindows2003},
    {"windows-vista", OsWindowsVista}, {"other", OsOther}};

const std::vector<std::pair<std::string, uint32_t>> kPositions = {
    {"center", 0},      {"top-left", 1},     {"top", 2},    {"top-right", 3}, {"bottom-left", 4},
    {"bottom", 5},      {"bottom-right", 6}, {"left", 7},   {"right", 8},     {"as-designed", 9}};

// The six places shared with kPositions have the same numbers there, but 0 means no title here,
// where it means the center in the other table.
const std::vector<std::pair<std::string, uint8_t>> kTitlePositions = {
    {"none", 0}, {"top-left", 1}, {"top", 2}, {"top-right", 3}, {"bottom-left", 4},
    {"bottom", 5}, {"bottom-right", 6}};

const std::vector<std::pair<std::string, uint32_t>> kPlacements = {
    {"stretch", 0}, {"fit", 1}, {"multiples", 2}, {"tile", 3}};

const std::vector<std::pair<std::string, uint8_t>> kAdministrator = {
    {"none", 0}, {"required", 1}, {"recommended", 2}};

// Both halves are equal because the level is passed on as text. The table serves to limit it to
// three spellings and to suggest the nearest one.
const std::vector<std::pair<std::string, std::string>> kExecutionLevels = {
    {"requireAdministrator", "requireAdministrator"},
    {"highestAvailable", "highestAvailable"},
    {"asInvoker", "asInvoker"}};

// Other registry types can be given as a number, which Uninstall handles before it looks here.
const std::vector<std::pair<std::string, uint8_t>> kValueTypes = {
    {"text", 1}, {"expandable", 2}, {"number", 4}};

// 0 turns packing off in Output; the other two choose its level.
const std::vector<std::pair<std::string, int>> kCompression = {
    {"none", 0}, {"fast", 1}, {"best", 2}};

// Shortcut labels per kind: what the label field means for it.
bool TakesShortcuts(uint32_t kind) { return kind == 0 || kind == 5; }
// These are "system", "com-server", "type-library" and "install-if-newer" in kKinds. The test
// relies on the four having neighbouring numbers.
bool TakesVersion(uint32_t kind) { return kind >= 6 && kind <= 9; }

// Carries what the section readers share while they fill one Project. LoadProject creates it,
// calls the readers in a fixed order and then runs the two closing checks. It keeps references to
// the options and the project, so it must not outlive that call.
struct Loader {
    Reading R;
    const LoadOptions& Options;
    Project& P;
    // Tables and TableLines run in parallel with P.Languages: index i is the same language in
    // each. TableLines has the line that put the language in use, for messages about texts that
    // have no place of their own.
    std::vector<LanguageTable> Tables;
    std::vector<int> TableLines;
    // The volume name in UTF-8, as opposed to the converted copy in the payload settings, because
    // FileSet compares it with file names on disk.
    std::string VolumeBase;
    std::set<fs::path> OwnOutputs;  // never taken into the payload

    void Product(Table& t);
    void Output(Table& t);
    void Installer(Table& t);
    void Reinstall(Table& t);
    void Directories(Table& t);
    void Writing(Table& t);
    void Log(Table& t);
    void Background(Table& t);
    void Pages(Table& t);
    void Uninstall(Table& t);
    void Shortcuts(Table& root);
    void Associations(Table& root);
    void Batches(Table& t);
    void Deletions(Table& root);
    void Files(Table& root);
    void Languages(Table& t);
    void Strings(Table& t);
    void Raw(Table& t);
    void FinishLanguages();
    void CheckCombinations();

    void FileSet(Table& t);
    std::vector<std::string> PageTexts(Table& t, const std::string& key);
};

void Loader::Product(Table& t) {
    std::optional<std::string> name = t.Text("name");
    if (!name || String(name->c_str()).IsBlank()) {
        // An earlier error, such as `name` = 5 or a `product` that is not a table, already
        // explains why there is no name, and a second message would mislead. This works because
        // [product] is the first section read.
        if (!name && !R.HasErrors()) {
            R.Error(t.Line(), "The project has no product name; add name = \"My Program\" under "
                              "[product].");
        } else if (name) {
            R.Error(t.LineOfKey("name"), "`name` in [product] is blank; give the product's name.");
        }
    }
    Settings& s = P.Settings;
    // Stored in the installer's code page. Background later uses it as the default of
    // `taskbar_text`, and StubForProject converts it back for the version resource.
    if (name) s.ProductName = InstallerText(t, "name", *name, t.LineOfKey("name"));
    s.ProductVersion = InstallerText(t, "version");
    s.Publisher = InstallerText(t, "publisher");
    s.ProductRegistry = InstallerPath(t, "registry_key");
    FlagKey(t, "sixty_four_bit", s.Flags2, kFlag2SixtyFourBit, false);
    if (std::optional<std::string> master = t.Text("extends")) {
        // The flag follows from the key: giving `extends` marks this as an addition to another
        // product, and there is no separate switch.
        s.Flags |= kFlagMasterProduct;
        s.MasterProductKey = InstallerText(t, "extends", *master, t.LineOfKey("extends"));
    }
    t.Finish();
}

void Loader::Output(Table& t) {
    if (Options.Output) {
        // The command line wins, but the key is still asked for, or Finish would call it unknown.
        // The option is taken from the working folder, the key from the project's folder.
        t.Get("file");
        P.Output = fs::absolute(*Options.Output);
    } else {
        P.Output = R.Resolve(t.Text("file", "setup.exe"));
    }
    // With "." and ".." resolved, FileSet can recognise the output among the sources by comparing
    // paths as text.
    P.Output = P.Output.lexically_normal();
    std::error_code ec;
    if (Options.Output && (P.Output.filename().empty() || fs::is_directory(P.Output, ec))) {
        // The mistake is on the command line, so the diagnostic has no file or line. A path ending
        // in a slash has an empty file name and is caught even if the folder does not exist yet.
        R.Out->push_back({"", 0, 0,
                          "-o " + Options.Output->u8string() +
                              " names a folder; give the installer's file name, such as "
                              "dist/setup.exe.",
                          false});
    } else if (P.Output.filename().empty() || fs::is_directory(P.Output, ec)) {
        R.Error(t.LineOfKey("file"), "`file` in [output] names a folder; give the installer's file "
                                     "name, such as \"setup.exe\".");
    }

    // Volume files are named after the installer unless told otherwise.
    const std::string stem = P.Output.stem().u8string();
    std::string base = t.Text("volume_name", stem);
    if (String(base.c_str()).IsBlank()) {
        R.Error(t.LineOfKey("volume_name"), "`volume_name` in [output] is blank; the volume files "
                                            "are named after it, so give a name such as \"setup\".");
    } else if (std::optional<char> bad = BadFileNameChar(base)) {
        R.Error(t.LineOfKey("volume_name"),
                "`volume_name` in [output] holds " + CharName(*bad) +
                    ", which Windows does not allow in a file name; remove it.");
    }
    // For dist/setup.exe without `volume_name` this is "setup". It has to be set before Files
    // runs, because FileSet uses it to keep old volume files out of the payload.
    VolumeBase = base;
    PayloadBuild& b = P.Payload;
    b.Volumes.BaseName = InstallerText(t, "volume_name", base, t.LineOfKey("volume_name"));
    b.Volumes.FirstVolumeNumber =
        static_cast<uint32_t>(t.Integer("first_volume_number", 0, 0xFFFFFFFFll).value_or(1));
    if (std::optional<uint64_t> max = Size(t, "max_size")) {
        // One key limits both kinds of file, and `installer_max_size` below may then replace the
        // installer's half. `max_size` = "700 MB" with `installer_max_size` = "10 MB" gives
        // volumes of up to 734003200 bytes and an installer of up to 10485760.
        b.Volumes.MaxVolumeSize = *max;
        b.MaxInstallerSize = *max;
        if (*max <= 4) {
            R.Error(t.LineOfKey("max_size"), "`max_size` in [output] leaves no room for data in a "
                                             "volume file after its 4-byte number; allow more.");
        }
    }
    if (std::optional<uint64_t> max = Size(t, "installer_max_size")) b.MaxInstallerSize = *max;
    // All of the payload in volume files: the installer then only needs to
    // hold the program and the settings, whatever the limits say.
    if (t.Bool("payload_in_volumes", false)) {
        // Read after both size keys, as it has to undo the installer limit that either of them
        // set.
        P.PayloadInInstaller = 0;
        b.MaxInstallerSize.reset();
        if (!t.Has("max_size")) {
            R.Warning(t.LineOfKey("payload_in_volumes"),
                      "`payload_in_volumes` in [output] without `max_size` puts the whole "
                      "payload into one volume file.");
        }
    }
    const int compression =
        Choice<int>(t, "compression", kCompression).value_or(1);
    // "none" turns packing off, and the level set on the next line then has no packing to steer.
    // Without the key the payload is packed with the fast level.
    b.Encoding.Packed = compression != 0;
    b.Encoding.Level = compression == 2 ? PackLevel::Best : PackLevel::Fast;
    b.Placement = t.Bool("payload_from_file", false) ? PayloadPlacement::InFile
                                                      : PayloadPlacement::InSection;

    // FileSet leaves out the paths in this set, so a pattern such as "**" does not swallow the
    // installer of the previous build.
    OwnOutputs.insert(P.Output);
    t.Finish();
}

void Loader::Installer(Table& t) {
    Settings& s = P.Settings;
    FlagKey(t, "automatic", s.Flags, kFlagAutomatic, false);
    std::optional<std::string> password = t.Text("password");
    if (std::optional<std::string> variable = t.Text("password_env")) {
        if (password) {
            R.Error(t.LineOfKey("password_env"), "[installer] has both `password` and "
                                                 "`password_env`; keep one of them.");
        }
        // The environment keeps the password out of the project file. An empty variable is treated
        // like one that is not set, so that a forgotten value does not quietly give an installer
        // without a password.
        const char* value = std::getenv(variable->c_str());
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
        // Converted before it is measured: the code page named below has one byte for each
        // character, so size() counts characters. In UTF-8 an accented letter would count twice,
        // and a password the box accepts could be refused.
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
    // Without the key the value is 0, which is "none" in the table.
    s.AdminRequirement = Choice<uint8_t>(t, "administrator", kAdministrator).value_or(0);
    if (std::optional<std::string> level =
            Choice<std::string>(t, "execution_level", kExecutionLevels)) {
        P.ExecutionLevel = *level;
    }
    for (const auto& [name, line] : t.TextList("exclude_os")) {
        // The capture is written with its own initialiser because C++17 does not allow a lambda to
        // capture a structured binding directly.
        auto it = std::find_if(kOsNames.begin(), kOsNames.end(),
                               [&name = name](const auto& c) { return c.first == name; });
        if (it == kOsNames.end()) {
            std::vector<std::string> names;
            for (const auto& c : kOsNames) names.push_back(c.first);
            R.Error(line, Quote(name) + " in `exclude_os` of [installer] is not a Windows family" +
                              Alternatives(name, names, "the families are", "and"));
        } else {
            // The families are single pieces of one mask, so the order of the list and repeated
            // names make no difference.
            s.OsExclusionMask |= it->second;
        }
    }
    // The keys ask whether something is shown or allowed, while the stored bits say that it is
    // not; the last argument turns the value round. Leaving out these three keys clears all three
    // bits.
    FlagKey(t, "welcome", s.Flags2, kFlag2NoWelcome, true, true);
    FlagKey(t, "cancel", s.Flags, kFlagNoCancel, true, true);
    FlagKey(t, "final_message", s.Flags, kFlagNoFinalMessage, true, true);
    s.ProgressPosition = Choice<uint32_t>(t, "progress_position", kPositions).value_or(0);
    // The upper limit keeps the value well inside the 16 bits of the field.
    s.MinimumPhaseTime = static_cast<uint16_t>(t.Integer("minimum_phase_time", 0, 9999).value_or(0));
    FlagKey(t, "check_stub", s.Flags2, kFlag2CheckStub, false);
    FlagKey(t, "errors_in_automatic_mode", s.Flags2, kFlag2ErrorsInAutomatic, false);
    FlagKey(t, "restart_question_in_automatic_mode", s.Flags2, kFlag2RestartQuestionInAutomatic,
            false);
    t.Finish();
}

void Loader::Reinstall(Table& t) {
    Settings& s = P.Settings;
    FlagKey(t, "allow", s.Flags, kFlagNoReinstall, true, true);
    FlagKey(t, "ask", s.Flags, kFlagNoInstalledQuestion, true, true);
    FlagKey(t, "compare_versions", s.Flags2, kFlag2CompareVersions, false);
    s.MinimumUpgradeVersion = InstallerText(t, "minimum_version");
    // The warning has no key of its own: a `minimum_version` switches it on, and leaving that out
    // switches it off.
    SetBit(s.Flags2, kFlag2UpgradeWarning, !s.MinimumUpgradeVersion.empty());
    t.Finish();
}

void Loader::Directories(Table& t) {
    Settings& s = P.Settings;
    // These three stay empty when they are left out; no folder is made up here.
    s.DefaultDirectory = InstallerPath(t, "default");
    s.SharedDirectory = InstallerPath(t, "shared");
    s.ProductStartMenu = InstallerPath(t, "start_menu");
    FlagKey(t, "let_user_choose", s.Flags, kFlagChooseDirectory, true);
    FlagKey(t, "confirm", s.Flags, kFlagConfirmDirectory, false);
    FlagKey(t, "allow_network", s.Flags2, kFlag2NoNetworkDirectory, true, true);
    FlagKey(t, "grant_rights", s.Flags2, kFlag2GrantRights, false);
    FlagKey(t, "add_to_path", s.Flags, kFlagAddToPath, false);
    t.Finish();
}

void Loader::Writing(Table& t) {
    Settings& s = P.Settings;
    FlagKey(t, "replace_on_restart", s.Flags, kFlagReplaceOnReboot, false);
    FlagKey(t, "verify", s.Flags, kFlagVerifyWrites, false);
    FlagKey(t, "clear_attributes_on_retry", s.Flags, kFlagClearAttributesOnRetry, false);
    FlagKey(t, "show_names", s.Flags2, kFlag2QuietFileStatus, true, true);
    t.Finish();
}

void Loader::Log(Table& t) {
    Settings& s = P.Settings;
    FlagKey(t, "always", s.Flags, kFlagAlwaysWriteLog, false);
    FlagKey(t, "each_item", s.Flags, kFlagLogEachItem, false);
    t.Finish();
}

void Loader::Background(Table& t) {
    Settings& s = P.Settings;
    FlagKey(t, "show", s.Flags, kFlagNoBackgroundWindow, true, true);
    FlagKey(t, "full_screen", s.Flags2, kFlag2FullScreen, false);
    // The default is the product's name, already converted, so [product] has to be read before
    // this section.
    s.TaskbarText = InstallerText(t, "taskbar_text", s.ProductName);
    // The fallbacks are in the order Colour returns, with red in the low byte, so 0x800000 is a
    // half-strength blue and not a dark red.
    s.TopColor = Colour(t, "top_color").value_or(0x800000);  // navy
    s.BottomColor = Colour(t, "bottom_color").value_or(0x000000);
    s.TitleColor = Colour(t, "title_color").value_or(0xFFFFFF);
    s.TitleFont = InstallerText(t, "title_font", "Times New Roman Bold Italic");
    s.TitlePosition = Choice<uint8_t>(t, "title_position", kTitlePositions).value_or(1);
    s.TitleShadow = static_cast<uint8_t>(t.Integer("title_shadow", 0, 255).value_or(2));
    if (std::optional<std::string> bitmap = t.Text("bitmap")) {
        const fs::path path = R.Resolve(*bitmap);
        // Read at load time, so a missing or unsuitable picture is reported together with the
        // other mistakes in the project and not during the build.
        std::optional<std::vector<uint8_t>> file = ReadBinaryFile(path);
        std::string problem;
        if (!file) {
            R.Error(t.LineOfKey("bitmap"), "The background bitmap " + ShownPath(*bitmap) +
                                               " cannot be read; check the path (it is taken from "
                                               "the project file's folder).");
        } else if (std::optional<std::vector<uint8_t>> packed = PackedBitmap(*file, &problem)) {
            s.BackgroundBitmap = std::move(*packed);
        } else {
            R.Error(t.LineOfKey("bitmap"), "The background bitmap " + ShownPath(*bitmap) +
                                               " cannot be used: " + problem + ".");
        }
    }
    const bool hasBitmap = t.Has("bitmap");
    // The default depends on whether a picture is named: 100 with one and 0 without. The key
    // itself may be given in either case, from 0 to 100.
    s.BitmapSize = static_cast<uint32_t>(t.Integer("bitmap_size", 0, 100).value_or(hasBitmap ? 100 : 0));
    s.StretchMode = Choice<uint32_t>(t, "bitmap_placement", kPlacements).value_or(1);
    FlagKey(t, "keep_for_uninstaller", s.Flags, kFlagKeepBackground, true);
    FlagKey(t, "keep_title_while_choosing_language", s.Flags2, kFlag2KeepTitleInLanguageDialog,
            false);
    t.Finish();
}

std::vector<std::string> Loader::PageTexts(Table& t, const std::string& key) {
    std::vector<std::string> texts;
    // The pages keep the order of the list. A page that fails is reported at its own line and left
    // out, so that the remaining ones are still checked in the same run.
    for (const auto& [file, line] : t.TextList(key)) {
        std::string problem;
        std::optional<std::string> text = ReadTextFile(R.Resolve(file), &problem);
        if (!text) {
            R.Error(line, "The page " + ShownPath(file) + " in `" + key + "` of [pages] cannot be "
                          "read: " + problem + "; check the path (it is taken from the project "
                          "file's folder).");
            continue;
        }
        std::optional<std::string> converted = ToInstallerText(*text, &problem);
        if (!converted) {
            R.Error(line, "The page " + ShownPath(file) + " cannot be used: " + problem + ".");
            continue;
        }
        texts.push_back(WithCrLf(*converted));
    }
    // Counts the pages that could be read and converted. The list is returned even when it is too
    // long; the error in the shared list stops the load later.
    if (texts.size() > 20) {
        R.Error(t.LineOfKey(key), "`" + key + "` in [pages] lists " + std::to_string(texts.size()) +
                                      " pages; the installer shows at most 20, so join some of "
                                      "them.");
    }
    return texts;
}

void Loader::Pages(Table& t) {
    Settings& s = P.Settings;
    s.LicenseTexts = PageTexts(t, "license");
    s.ReadmeTexts = PageTexts(t, "readme");
    FlagKey(t, "copy_license", s.Flags2, kFlag2WriteLicenseFiles, false);
    FlagKey(t, "copy_readme", s.Flags2, kFlag2WriteReadmeFiles, false);
    t.Finish();
}

void Loader::Uninstall(Table& t) {
    Settings& s = P.Settings;
    const bool enabled = t.Bool("enabled", true);
    // Set before anything that depends on it: CheckCombinations reads this bit at the end to
    // decide whether "shared" files are possible.
    SetBit(s.Flags, kFlagUninstallSupport, enabled);
    s.UninstallKeyName = InstallerText(t, "key");
    s.UninstallSubdirectory = InstallerPath(t, "subdirectory");
    const std::string program = t.Text("program", "Uninstall.exe");
    // The name is judged only if an uninstaller will be made. It is converted and stored in either
    // case.
    if (enabled) {
        if (String(program.c_str()).IsBlank()) {
            R.Error(t.LineOfKey("program"), "`program` in [uninstall] is blank; give the "
                                            "uninstaller's file name, such as \"Uninstall.exe\".");
        } else if (std::optional<char> bad = BadFileNameChar(program)) {
            R.Error(t.LineOfKey("program"), "`program` in [uninstall] holds " + CharName(*bad) +
                                                ", which a file name may not hold; give a plain "
                                                "file name (the folder is `subdirectory`).");
        }
    }
    s.UninstallerName = InstallerText(t, "program", program, t.LineOfKey("program"));
    FlagKey(t, "automatic", s.Flags, kFlagAutomaticUninstall, false);
    FlagKey(t, "remove_whole_directory", s.Flags, kFlagRemoveWholeDirectory, false);
    FlagKey(t, "ask_before_removing_fonts", s.Flags, kFlagAskBeforeFontRemoval, false);
    FlagKey(t, "ask_before_removing_shared_files", s.Flags, kFlagAskBeforeSharedRemoval, false);
    FlagKey(t, "offer_restart", s.Flags2, kFlag2UninstallerRestart, false);
    FlagKey(t, "shortcut_in_start_menu", s.Flags, kFlagUninstallerShortcut, false);
    FlagKey(t, "shortcut_on_desktop", s.Flags2, kFlag2DesktopUninstaller, false);
    FlagKey(t, "shortcut_in_directory", s.Flags2, kFlag2UninstallerShortcutInDir, false);

    // A `time` key wins over SOURCE_DATE_EPOCH. With neither of them, the time keeps the default
    // of Settings.
    if (std::optional<DateTime> time = DateValue(t, "time")) {
        if (!time->HasTime()) {
            R.Error(t.LineOfKey("time"), "`time` in [uninstall] needs a time of day as well, such "
                                         "as 2024-05-01 12:00:00; the installer sets the "
                                         "uninstaller's time only from a full date and time.");
        }
        s.UninstallerTime = *time;
    } else if (Options.SourceDateEpoch) {
        s.UninstallerTime = LocalDateTime(*Options.SourceDateEpoch);
    }

    int index = 0;
    for (const toml::table* v : t.Tables("value")) {
        // Numbered from 1, so that messages can say which of several [[uninstall.value]] tables is
        // meant.
        Table e(R, v, "[[uninstall.value]] " + std::to_string(++index), TableLine(v, t.Line()));
        UninstallData d;
        std::optional<std::string> name = e.Text("name");
        if (!name || name->empty()) {
            R.Error(e.Line(), "An [[uninstall.value]] entry has no `name`; give the value's name "
                              "in the uninstall key, such as \"HelpLink\".");
        } else {
            d.Name = InstallerText(e, "name", *name, e.LineOfKey("name"));
        }
        // A number is a registry type given directly and a text is one of the three names.
        // Anything else goes to Choice, which reports that a text was expected.
        if (const toml::node* type = e.Get("type"); type && type->is_integer()) {
            const int64_t raw = type->as_integer()->get();
            if (raw < 0 || raw > 255) {
                R.Error(*type, "`type` in " + e.Name() + " must be \"text\", \"expandable\", "
                                                         "\"number\" or a registry type from 0 to 255.");
            }
            // A value out of range has been reported above, so what the cast makes of it does not
            // reach an installer.
            d.Type = static_cast<uint8_t>(raw);
        } else {
            d.Type = Choice<uint8_t>(e, "type", kValueTypes).value_or(1);
        }
        d.Data = InstallerText(e, "data");
        e.Finish();
        s.UninstallValues.push_back(std::move(d));
    }
    if (!enabled) {
        // These keys have an effect only with an uninstaller. They give warnings and not errors,
        // so that switching `enabled` off for a while does not force the rest of the section to be
        // deleted.
        for (const char* key : {"key", "subdirectory", "value", "shortcut_in_start_menu",
                                "shortcut_on_desktop", "shortcut_in_directory"}) {
            if (t.Has(key)) {
                R.Warning(t.LineOfKey(key), std::string("`") + key + "` in [uninstall] has no "
                                            "effect while `enabled` is false.");
            }
        }
    }
    t.Finish();
}

void Loader::Shortcuts(Table& root) {
    Settings& s = P.Settings;
    {
        // The [shortcuts] table holds settings for all shortcuts and each [[shortcut]] describes
        // one, which is why this reader takes the root table and opens both itself.
        Table t = Section(root, "shortcuts");
        s.ShortcutMode = t.Bool("all_users", false) ? 1 : 0;
        s.DesktopFolder = InstallerPath(t, "desktop_folder");
        if (std::optional<std::string> icon = t.Text("desktop_folder_icon")) {
            std::optional<std::vector<uint8_t>> bytes = ReadBinaryFile(R.Resolve(*icon));
            if (!bytes) {
                R.Error(t.LineOfKey("desktop_folder_icon"),
                        "The icon " + ShownPath(*icon) + " cannot be read; check the path (it is "
                        "taken from the project file's folder).");
            } else if (bytes->size() < 6 || (*bytes)[0] != 0 || (*bytes)[1] != 0 ||
                       (*bytes)[2] != 1 || (*bytes)[3] != 0) {
                R.Error(t.LineOfKey("desktop_folder_icon"),
                        "The icon " + ShownPath(*icon) + " is not an icon file; give a .ico file.");
            } else {
                // The file has at least 6 bytes and begins with 0, 0, 1, 0 at this point. A cursor
                // file, which has 2 as its third byte, has been refused. The images inside are not
                // examined here.
                s.DesktopFolderIcon = std::move(*bytes);
            }
            if (s.DesktopFolder.empty()) {
                R.Warning(t.LineOfKey("desktop_folder_icon"),
                          "`desktop_folder_icon` in [shortcuts] is used only with a "
                          "`desktop_folder`.");
            }
        }
        t.Finish();
    }
    int index = 0;
    for (const toml::table* st : root.Tables("shortcut")) {
        Table t(R, st, "[[shortcut]] " + std::to_string(++index), TableLine(st, 1));
        ShortcutEntry e;
        if (!t.Has("target")) {
            R.Error(t.Line(), "A [[shortcut]] has no `target`; give the program it starts, such "
                              "as \"%InstallDir%\\\\app.exe\".");
        }
        e.Target = InstallerPath(t, "target");
        e.Name = InstallerText(t, "name");
        e.Icon = InstallerPath(t, "icon");
        e.Arguments = InstallerText(t, "arguments");
        e.WorkingDirectory = InstallerPath(t, "working_directory");
        e.OnDesktop = t.Bool("desktop", false);
        // Shortcuts go into the start menu unless told otherwise, while desktop and startup have
        // to be asked for. The warning below therefore appears when `start_menu` is set to false
        // and nothing else is turned on.
        e.InStartMenu = t.Bool("start_menu", true);
        e.InStartup = t.Bool("startup", false);
        e.Kept = t.Bool("keep", false);
        if (!e.OnDesktop && !e.InStartMenu && !e.InStartup) {
            R.Warning(t.Line(), t.Name() + " makes no shortcut: set `desktop`, `start_menu` or "
                                           "`startup` to true.");
        }
        t.Finish();
        s.Shortcuts.push_back(std::move(e));
    }
}

void Loader::Associations(Table& root) {
    Settings& s = P.Settings;
    int index = 0;
    for (const toml::table* at : root.Tables("association")) {
        Table t(R, at, "[[association]] " + std::to_string(++index), TableLine(at, 1));
        FileAssociation a;
        std::optional<std::string> extension = t.Text("extension");
        // A lone "." is refused as well, since it names no extension.
        if (!extension || extension->empty() || *extension == ".") {
            R.Error(t.Line(), "An [[association]] has no `extension`; give the file extension, "
                              "such as \".txt\".");
        } else {
            a.Extension = InstallerText(t, "extension", *extension, t.LineOfKey("extension"));
        }
        std::string type = InstallerText(t, "type");
        // The "!" in front of the type is how the stored record says that an existing type is to
        // be kept; there is no flag for it.
        if (t.Bool("keep_existing_type", false)) type = "!" + type;
        a.FileType = type;
        a.Label = InstallerText(t, "description");
        a.Verb = InstallerText(t, "verb", "open");
        a.VerbLabel = InstallerText(t, "verb_label");
        if (!t.Has("command")) {
            R.Error(t.Line(), t.Name() + " has no `command`; give the command line that opens a "
                                         "file, such as '\"%InstallDir%\\app.exe\" \"%1\"'.");
        }
        a.Command = InstallerText(t, "command");
        a.Icon = InstallerPath(t, "icon");
        if (std::optional<std::string> language = t.Text("language")) {
            // Compared with the UTF-8 names that Languages stored, so [languages] must have been
            // read by now. The name must match exactly.
            if (std::find(P.Languages.begin(), P.Languages.end(), *language) == P.Languages.end()) {
                R.Error(t.LineOfKey("language"),
                        "`language` in " + t.Name() + " is " + Quote(*language) +
                            ", which is not one of the installer's languages (" +
                            JoinNames(P.Languages, "and") + "); name one of them or leave it out.");
            }
            a.Language = InstallerText(t, "language", *language, t.LineOfKey("language"));
        }
        SetBit(a.Options, 0x1, t.Bool("default_verb", true));
        // The raw bits are added to the one set above and cannot clear it: `options` = 0 leaves
        // the default verb on, and `default_verb` = false is the way to turn it off.
        a.Options |= static_cast<uint32_t>(t.Integer("options", 0, 0xFFFFFFFFll).value_or(0));
        if (type.empty() && !t.Has("type")) {
            R.Warning(t.Line(), t.Name() + " has no `type`: it works only when the extension "
                                           "already has a file type on the system; give one, "
                                           "such as \"MyApp.Document\".");
        }
        t.Finish();
        s.FileAssociations.push_back(std::move(a));
    }
}

void Loader::Batches(Table& t) {
    Settings& s = P.Settings;
    // Each batch has a text and a flag that hides its window, and pairing them here lets one loop
    // read both. The pointers lead into the settings, which are filled in place.
    const std::pair<const char*, std::pair<std::string*, uint32_t>> batches[] = {
        {"pre_install", {&s.PreInstallBatch, kFlagHidePreInstallBatch}},
        {"post_install", {&s.PostInstallBatch, kFlagHidePostInstallBatch}},
        {"exit", {&s.ExitBatch, kFlagHideExitBatch}},
        {"uninstall_first", {&s.UninstallBatch1, kFlagHideUninstallBatch1}},
        {"uninstall_last", {&s.UninstallBatch2, kFlagHideUninstallBatch2}},
    };
    for (const auto& [key, target] : batches) {
        *target.first = InstallerText(t, key);
        // The second key is built from the first, so `pre_install` goes with `pre_install_hidden`.
        FlagKey(t, std::string(key) + "_hidden", s.Flags, target.second, false);
    }
    t.Finish();
}

void Loader::Deletions(Table& root) {
    Settings& s = P.Settings;
    int index = 0;
    for (const toml::table* dt : root.Tables("delete")) {
        Table t(R, dt, "[[delete]] " + std::to_string(++index), TableLine(dt, 1));
        FileDeletion d;
        std::optional<std::string> files = t.Text("files");
        if (!files || files->empty()) {
            R.Error(t.Line(), "A [[delete]] has no `files`; give what to delete, such as "
                              "\"%InstallDir%\\\\old\\\\*.dll\".");
        } else {
            d.Specification = WindowsPath(InstallerText(t, "files", *files, t.LineOfKey("files")));
            // Compared after the slashes have been turned, in the form the installer will see. An
            // entry equal to the end marker would hide those after it.
            if (d.Specification == kDeletionListEnd) {
                R.Error(t.LineOfKey("files"), Quote(kDeletionListEnd) + " ends the installer's list "
                                                                      "of deletions and cannot be "
                                                                      "deleted; rename the entry.");
            }
        }
        const std::pair<const char*, int8_t> dates[] = {
            {"modified_on", 1}, {"modified_since", 2}, {"modified_until", 3}};
        const std::pair<const char*, int8_t> sizes[] = {{"size", 4}, {"min_size", 5}, {"max_size", 6}};
        std::vector<std::string> given;
        for (const auto& [key, condition] : dates) {
            if (!t.Has(key)) {
                // Has does not record a key, so the absent ones are asked for here to appear in
                // the list of known keys.
                t.Get(key);
                continue;
            }
            given.push_back(key);
            std::optional<DateTime> date = DateValue(t, key);
            if (!date) continue;
            char text[40];
            if (date->HasTime()) {
                // The text has a time of day only if the project gave one: 2024-05-01 stays
                // "2024-05-01", while one with a time becomes "2024-05-01 14:30:00".
                std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date->Year,
                              date->Month, date->Day, date->Hour, date->Minute, date->Second);
            } else {
                std::snprintf(text, sizeof text, "%04d-%02d-%02d", date->Year, date->Month,
                              date->Day);
            }
            // The installer reads the date with its own rules; it must read it back.
            const CalendarDateTime parsed = ParseDateTime(text, 2000, 0);
            // The year is compared as well as the validity, because a date can be read back as a
            // valid but different one.
            if (!IsValidDate(parsed.Date) || parsed.Date.Year != date->Year) {
                R.Error(t.LineOfKey(key), t.Where(key) + " is a date the installer cannot read "
                                                         "back; give a date from 1583 on.");
            }
            // If several conditions are given, the last one read stays in the record. That has no
            // effect on an installer, as the count below makes it an error.
            d.Condition = condition;
            d.ConditionValue = text;
        }
        for (const auto& [key, condition] : sizes) {
            if (!t.Has(key)) {
                t.Get(key);
                continue;
            }
            given.push_back(key);
            // The upper limit is the largest signed 32-bit number, 2147483647.
            if (std::optional<int64_t> size = t.Integer(key, 0, 0x7FFFFFFF)) {
                d.Condition = condition;
                d.ConditionValue = std::to_string(*size);
            }
        }
        // The two names shown are the first found, with dates ahead of sizes, and not necessarily
        // the order in the file.
        if (given.size() > 1) {
            R.Error(t.LineOfKey(given[1]), t.Name() + " has both `" + given[0] + "` and `" +
                                               given[1] + "`; a deletion takes one condition, so "
                                                          "split it into two entries.");
        }
        SetBit(d.Flags, 0x2, t.Bool("at_restart", false));
        t.Finish();
        s.FileDeletions.push_back(std::move(d));
    }
    // Counted at the end over all entries, including those that had mistakes, so the number shown
    // is the number of tables in the project.
    if (s.FileDeletions.size() > 1001) {
        R.Error(root.LineOfKey("delete"), "The project has " + std::to_string(s.FileDeletions.size()) +
                                              " [[delete]] entries; the installer takes at most "
                                              "1001, so use wildcards to join some.");
    }
}

void Loader::FileSet(Table& t) {
    std::vector<std::pair<std::string, int>> patterns = t.TextList("source");
    // Has tells a missing key from one with an empty list or the wrong type; the wrong type has
    // already been reported by TextList.
    if (patterns.empty() && !t.Has("source")) {
        R.Error(t.Line(), t.Name() + " has no `source`; give the files to install, such as "
                                     "\"bin/*.exe\" or \"docs/**\".");
    }
    std::vector<std::pair<std::string, int>> excludes = t.TextList("exclude");
    std::optional<std::string> base = t.Text("base");

    // A model for the whole set: everything except name, time and data is settled here once and
    // copied into the record of each file below.
    PayloadFile r;
    r.Kind = Choice<uint32_t>(t, "kind", kKinds).value_or(0);
    const std::string kindName = t.Text("kind").value_or("install");
    r.Destination = InstallerPath(t, "destination");
    // The default is "always", which sets no bit. The bits for `permanent` and
    // `in_uninstall_directory` are kept apart from these, at 0x20 and 0x40.
    r.FileFlags |= Choice<uint32_t>(t, "when", kExistence).value_or(0);
    SetBit(r.FileFlags, 0x20, t.Bool("permanent", false));
    SetBit(r.FileFlags, 0x40, t.Bool("in_uninstall_directory", false));
    if (t.Has("attributes")) {
        // Giving the key replaces the default attributes instead of adding to them, so an empty
        // list means no attributes at all. Without the key the default of PayloadFile stays.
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
    for (const auto& [key, allowed] : labels) {
        if (!t.Has(key)) {
            // Records the key as known although it is absent, so that a misspelt one can be
            // answered with it.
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
        // The three keys fill the same field, which is possible because no kind allows more than
        // one of them: 0 and 5 take a shortcut name, 4 a font name, and 6 to 9 a version. Kind 1
        // takes none.
        r.Label = InstallerText(t, key);
    }
    if (r.Kind == 4 && !t.Has("font_name")) {
        R.Error(t.Line(), t.Name() + " installs fonts but has no `font_name`; give the name the "
                                     "font is registered under, such as \"My Sans (TrueType)\".");
    }
    const bool desktop = t.Bool("desktop_shortcut", false);
    const bool startMenu = t.Bool("start_menu_shortcut", false);
    if ((desktop || startMenu) && !TakesShortcuts(r.Kind)) {
        // If both keys are set, the message points to the desktop one.
        R.Error(t.LineOfKey(desktop ? "desktop_shortcut" : "start_menu_shortcut"),
                "Shortcuts are made for files of the kinds \"install\" and \"startup\", not " +
                    Quote(kindName) + "; remove the shortcut keys or change the kind.");
    }
    SetBit(r.FileFlags, kFileFlagDesktopShortcut, desktop);
    SetBit(r.FileFlags, kFileFlagStartMenuShortcut, startMenu);
    r.ShortcutIcon = InstallerPath(t, "shortcut_icon");
    r.Arguments = InstallerText(t, "shortcut_arguments");
    r.WorkingDirectory = InstallerPath(t, "shortcut_working_directory");
    // Added on top of the named keys, so these bits can switch something on but not off.
    r.FileFlags |= static_cast<uint32_t>(t.Integer("file_flags", 0, 0xFFFFFFFFll).value_or(0));
    std::optional<DateTime> time = DateValue(t, "time");
    // Every key of the set has to be asked for above this line. What follows works on the files
    // and uses the table only for messages.
    t.Finish();

    // The files, with the folder each one's name starts from.
    std::vector<Match> matches;
    // The starting folder of the first pattern that found something; later patterns are compared
    // with it.
    std::optional<fs::path> defaultBase;
    for (const auto& [pattern, line] : patterns) {
        const fs::path asPath = fs::u8path(pattern);
        // An absolute pattern is split into its root and the rest, so that both sorts can be
        // handled as a starting folder plus components.
        const fs::path root = asPath.is_absolute() ? asPath.root_path() : R.Directory;
        const std::vector<std::string> parts =
            SplitPath(asPath.is_absolute() ? asPath.relative_path().generic_u8string() : pattern);
        if (parts.empty()) {
            R.Error(line, "`source` in " + t.Name() + " is empty; give a file or a pattern.");
            continue;
        }
        size_t fixed = 0;
        while (fixed < parts.size() && !HasWildcard(parts[fixed]) && parts[fixed] != "**") ++fixed;
        // In front of the wildcard ".." is resolved as part of the folder. Behind it the pattern
        // is compared with the relative paths of files found, which contain no "..", so it could
        // not match.
        if (std::find(parts.begin() + static_cast<std::ptrdiff_t>(fixed), parts.end(), "..") !=
            parts.end()) {
            R.Error(line, "`source` " + Quote(pattern) + " in " + t.Name() +
                              " has \"..\" after a wildcard; only the folders in front of the "
                              "first wildcard may go up.");
            continue;
        }
        fs::path dir = root;
        // Stops before the last component, which for a plain file is the file's own name.
        for (size_t i = 0; i < fixed && i + 1 < parts.size(); ++i) dir /= fs::u8path(parts[i]);
        std::vector<Match> found;
        if (fixed == parts.size()) {
            // A plain file; its name starts after its folder.
            const fs::path file = (dir / fs::u8path(parts.back())).lexically_normal();
            std::error_code ec;
            if (fs::is_directory(file, ec)) {
                R.Error(line, "`source` " + Quote(pattern) + " in " + t.Name() +
                                  " is a folder; write " + Quote(pattern + "/**") +
                                  " to take everything in it.");
                continue;
            }
            if (!fs::is_regular_file(file, ec)) {
                R.Error(line, "The file " + Quote(pattern) + " of " + t.Name() +
                                  " does not exist; check the path (it is taken from the project "
                                  "file's folder).");
                continue;
            }
            // A plain file gets its own folder as the base, so "bin/app.exe" is installed as
            // app.exe and not as bin\app.exe.
            found.push_back({file, file.parent_path()});
        } else {
            fs::path walkRoot = root;
            for (size_t i = 0; i < fixed; ++i) walkRoot /= fs::u8path(parts[i]);
            walkRoot = walkRoot.lexically_normal();
            const std::vector<std::string> rest(parts.begin() + static_cast<std::ptrdiff_t>(fixed),
                                                parts.end());
            std::error_code ec;
            // A folder that does not exist leaves found empty, and the check for patterns without
            // matches below reports it.
            if (fs::is_directory(walkRoot, ec)) Walk(walkRoot, rest, found);
        }
        if (!found.empty()) {
            const fs::path b = found.front().BaseDir.lexically_normal();
            if (!defaultBase) {
                defaultBase = b;
            } else if (*defaultBase != b && !base) {
                // The names would start from different places, and two files could end up with the
                // same one. With `base` the starting folders no longer matter, as all names are
                // taken from there.
                R.Error(line, t.Name() + " has patterns that start in different folders; give "
                                         "`base`, the folder the names in the installer start "
                                         "from, or split the set.");
            }
        }
        // The installer's own output and its volume files never go into it.
        const size_t before = matches.size();
        for (Match& m : found) {
            // Brought to the same form as P.Output, absolute and normalised, so that the
            // comparisons by text below are meaningful.
            const fs::path normal = fs::absolute(m.Path).lexically_normal();
            const std::string fileName = normal.filename().u8string();
            // Recognises volumes of earlier builds: in the output's folder, beginning with the
            // volume name, ending in ".VLT" and with at least one character between the two, like
            // setup1.VLT. It goes by the pattern of the name because the number of volumes is not
            // known yet.
            const bool ownVolume = normal.parent_path() == P.Output.parent_path() &&
                                   fileName.size() > VolumeBase.size() + 4 &&
                                   fileName.compare(0, VolumeBase.size(), VolumeBase) == 0 &&
                                   fileName.compare(fileName.size() - 4, 4, ".VLT") == 0;
            if (OwnOutputs.count(normal) || ownVolume) continue;
            matches.push_back(std::move(m));
        }
        // Counted after the builder's own files were dropped, so a pattern that found nothing but
        // old output is reported too. A plain file is left out here because its absence has been
        // reported above.
        if (matches.size() == before && fixed < parts.size()) {
            R.Error(line, "`source` " + Quote(pattern) + " in " + t.Name() +
                              " matches no files; check the pattern (it is taken from the project "
                              "file's folder, and wildcards do not match names that start with "
                              "a \".\").");
        }
    }

    const std::optional<fs::path> baseDir =
        base ? std::optional<fs::path>(fs::absolute(R.Resolve(*base)).lexically_normal())
             : std::nullopt;
    struct Named {
        std::vector<std::string> Parts;
        fs::path Path;
    };
    std::vector<Named> named;
    for (const Match& m : matches) {
        // Without `base`, a file's name starts at the folder its own pattern started from.
        const fs::path from = baseDir ? *baseDir : fs::absolute(m.BaseDir).lexically_normal();
        // Works on the text of the paths and not on the disk, so both sides must be absolute and
        // normalised first. A result that begins with ".." lies outside the base.
        const fs::path relative = fs::absolute(m.Path).lexically_normal().lexically_relative(from);
        std::vector<std::string> parts = SplitPath(relative.generic_u8string());
        if (parts.empty() || parts.front() == "..") {
            R.Error(t.LineOfKey("base"), "`base` in " + t.Name() + " is " + Quote(*base) +
                                             ", but the file " + Quote(m.Path.generic_u8string()) +
                                             " is not inside it; give a folder that holds every "
                                             "file of the set.");
            return;
        }
        named.push_back({std::move(parts), m.Path});
    }
    // Folders are listed in no particular order by the system, so sorting is what makes two builds
    // of the same files put them into the payload in the same order. It also brings equal names
    // together, which unique needs.
    std::sort(named.begin(), named.end(),
              [](const Named& a, const Named& b) { return a.Parts < b.Parts; });
    // A file found by two patterns of the set, such as "**" and "*.txt", is taken once.
    named.erase(std::unique(named.begin(), named.end(),
                            [](const Named& a, const Named& b) { return a.Parts == b.Parts; }),
                named.end());

    size_t taken = 0;
    for (const Named& m : named) {
        bool excluded = false;
        for (const auto& [pattern, line] : excludes) {
            std::vector<std::string> ep = SplitPath(pattern);
            if (ep.size() == 1) ep.insert(ep.begin(), "**");  // a name alone: in any folder
            if (MatchPath(ep, 0, m.Parts, 0)) excluded = true;
        }
        // Comes before the checks of the name, so that excluding a file is one way to deal with a
        // name Windows cannot hold.
        if (excluded) continue;

        std::string name;
        bool nameOk = true;
        for (const std::string& part : m.Parts) {
            if (!name.empty()) name += '\\';
            name += part;
            if (std::optional<char> bad = BadFileNameChar(part)) {
                R.Error(t.Line(), "The file " + Quote(m.Path.generic_u8string()) + " of " + t.Name() +
                                      " has " + CharName(*bad) + " in its name, which Windows does "
                                      "not allow; rename it.");
                // The loop goes on, so that all bad parts of a path are reported; the file itself
                // is dropped after the conversion has been tried as well.
                nameOk = false;
            } else if (part.back() == '.' || part.back() == ' ') {
                R.Error(t.Line(), "The file " + Quote(m.Path.generic_u8string()) + " of " + t.Name() +
                                      " has a name ending in a dot or a space, which Windows "
                                      "drops; rename it.");
                nameOk = false;
            }
        }
        std::string problem;
        std::optional<std::string> converted = ToInstallerText(name, &problem);
        if (!converted) {
            R.Error(t.Line(), "The name of " + Quote(m.Path.generic_u8string()) + " cannot be used: " +
                                  problem + ".");
            continue;
        }
        if (!nameOk) continue;

        PlannedFile f;
        f.Source = m.Path;
        // The copy of the model record; name and time are filled in below, and BuildProject adds
        // the data when it reads the source.
        f.Record = r;
        f.Record.Name = *converted;
        // Later checks, in Files and CheckCombinations, use this line to point at the set a file
        // came from.
        f.SetLine = t.Line();
        std::error_code ec;
        const uintmax_t size = fs::file_size(m.Path, ec);
        // If the size cannot be found out, the file stays in the plan, and BuildProject reports it
        // if it cannot be read.
        if (!ec && size > kMaxStoredFileSize) {
            R.Error(t.Line(), "The file " + Quote(m.Path.generic_u8string()) + " is " +
                                  std::to_string(size) + " bytes; the installer takes at most 1 GiB "
                                                         "per file.");
        }
        if (time) {
            f.Record.LastWriteTime = *time;
        } else if (std::optional<int64_t> seconds = ModificationTime(m.Path)) {
            int64_t when = *seconds;
            // The file's time is capped, not replaced: with an epoch of 1000, a file changed at
            // 900 keeps 900 and one changed at 5000 gets 1000. Files created during a build
            // therefore do not make its result differ.
            if (Options.SourceDateEpoch && when > *Options.SourceDateEpoch) {
                when = *Options.SourceDateEpoch;
            }
            f.Record.LastWriteTime = LocalDateTime(when);
        }
        P.Files.push_back(std::move(f));
        ++taken;
    }
    // Without a backslash the destination is taken as a file name. That suits one file but would
    // give several the same name. Forward slashes have been turned by now, so "docs/" counts as a
    // folder.
    if (taken > 1 && !r.Destination.empty() && r.Destination.find('\\') == std::string::npos) {
        R.Error(t.LineOfKey("destination"),
                "`destination` in " + t.Name() + " has no backslash, so it would give all " +
                    std::to_string(taken) + " files the same name; end it with \"\\\\\" to name a "
                                            "folder.");
    }
}

void Loader::Files(Table& root) {
    int index = 0;
    for (const toml::table* ft : root.Tables("files")) {
        Table t(R, ft, "[[files]] " + std::to_string(++index), TableLine(ft, 1));
        FileSet(t);
    }
    // The same name with the same kind and destination twice would overwrite itself.
    std::map<std::tuple<std::string, uint32_t, std::string>, int> seen;
    for (const PlannedFile& f : P.Files) {
        // Windows does not tell upper from lower case in file names, so both texts are compared in
        // capitals; Readme.txt and README.TXT count as the same file.
        String upper(f.Record.Name.c_str());
        upper.ToUpper();
        String destination(f.Record.Destination.c_str());
        destination.ToUpper();
        auto key = std::make_tuple(std::string(upper.CStr()), f.Record.Kind,
                                   std::string(destination.CStr()));
        // emplace keeps the first entry when the key exists already, so the message can name the
        // line of the earlier set. The kind is part of the key: the same name under another kind
        // is accepted.
        auto [it, added] = seen.emplace(key, f.SetLine);
        if (!added) {
            R.Error(f.SetLine, "The file " + Quote(f.Record.Name) + " is in the payload twice (also "
                                                                    "from the set at line " +
                                   std::to_string(it->second) +
                                   "); exclude it from one of the sets.");
        }
    }
}

void Loader::Languages(Table& t) {
    std::vector<std::pair<std::string, int>> use = t.TextList("use");
    // A missing or empty list means English, reported at the line of the table if something goes
    // wrong with it.
    if (use.empty()) use.emplace_back("English", t.Line());
    for (const auto& [entry, line] : use) {
        LanguageTable table;
        // Built-in names are tried first; what is not one of them has to be a language file,
        // recognised by its ending.
        if (std::optional<LanguageTable> builtIn = BuiltInLanguage(entry)) {
            table = *builtIn;
        } else if (entry.size() > 5 && entry.compare(entry.size() - 5, 5, ".toml") == 0) {
            // Messages name the file as the project file is named, so that
            // the path works from where veltpack was started.
            const std::string shown =
                (fs::u8path(R.FileName).parent_path() / fs::u8path(entry)).lexically_normal().u8string();
            // Returns a table even after an error, named after the file, so that the language
            // still joins the list and keys that refer to it do not cause further messages.
            table = ReadLanguageFile(R.Resolve(entry), shown, *R.Out);
        } else {
            R.Error(line, Quote(entry) + " in `use` of [languages] is neither a built-in language (" +
                              JoinNames(BuiltInLanguageNames()) + ") nor a language file ending "
                                                                   "in \".toml\"" +
                              DidYouMean(entry, BuiltInLanguageNames()) + ".");
            continue;
        }
        if (std::find(P.Languages.begin(), P.Languages.end(), table.Name) != P.Languages.end()) {
            R.Error(line, "The language " + Quote(table.Name) + " is in `use` of [languages] "
                                                                "twice; keep one.");
            continue;
        }
        // These three lists grow together and just here, after all the checks, which keeps their
        // indexes in step.
        P.Languages.push_back(table.Name);
        Tables.push_back(std::move(table));
        TableLines.push_back(line);
    }
    if (Tables.size() > 100) {
        R.Error(t.LineOfKey("use"), "[languages] uses " + std::to_string(Tables.size()) +
                                        " languages; the installer takes at most 100.");
    }
    t.Finish();
}

// String numbers as keys of a table, with the texts they give.
void ReadStringKeys(const Reading& r, const toml::table& strings, const std::string& where,
                    LanguageTable& table) {
    for (auto&& [key, node] : strings) {
        const std::string k(key.str());
        const int line = static_cast<int>(key.source().begin.line);
        char* end = nullptr;
        // A number too large for long comes back as the largest long and then fails the range test
        // below.
        const long number = std::strtol(k.c_str(), &end, 10);
        // The test for an empty key is needed because strtol returns 0 for it with nothing left
        // over, which would pass as string 0.
        if (k.empty() || *end != 0 || number < 0 || number >= kStringCount) {
            r.Error(line, Quote(k) + " in " + where + " is not a string number; the installer "
                                                      "uses the numbers 0 to " +
                              std::to_string(kStringCount - 1) + ".");
            continue;
        }
        if (!node.is_string()) {
            r.Error(node, "String " + k + " in " + where + " must be a text in quotes, not " +
                              TypeName(node) + ".");
            continue;
        }
        // Replaces whatever was there, be it a text of the built-in base or of the language file.
        table.Strings[static_cast<size_t>(number)] = node.as_string()->get();
        // The place is kept because these texts are checked much later, in FinishLanguages. An
        // origin that is not filled in means the text came from a built-in language.
        table.Origins[static_cast<size_t>(number)] = {r.FileName, LineOf(node)};
    }
}

void Loader::Strings(Table& t) {
    // [strings.<language>]: texts that replace those of a language in use.
    if (!t.Present()) return;
    std::vector<std::string> names;
    // Changes the tables in place, so it has to run after Languages has filled them and before
    // FinishLanguages copies the texts out.
    for (LanguageTable& table : Tables) {
        names.push_back(table.Name);
        if (const toml::table* overrides = t.SubTable(table.Name)) {
            ReadStringKeys(R, *overrides, "[strings." + table.Name + "]", table);
        }
    }
    // Takes the place of Finish: the keys here are language names, and one that is not in use
    // needs a different message.
    for (auto&& [key, node] : *t.Raw()) {
        const std::string k(key.str());
        if (std::find(names.begin(), names.end(), k) != names.end()) continue;
        R.Report(static_cast<int>(key.source().begin.line), 0,
                 "[strings." + k + "] changes a language the installer does not carry" +
                     DidYouMean(k, names) + "; add it to `use` in [languages] or remove the table.",
                 false);
    }
}

void Loader::Raw(Table& t) {
    // The escape hatch: option bits set or cleared after everything else.
    Settings& s = P.Settings;
    // The bits that this section may not touch, because the builder sets them itself.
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
        // The comparison of pointers limits this test to the first word, since the same bit
        // positions mean something else in Flags2.
        if (target.first == &s.Flags && (value & managed)) {
            R.Error(t.LineOfKey(key), t.Where(key) + " changes bit 0x20 or 0x4000, which the "
                                                     "builder keeps itself; set packing with "
                                                     "`compression` in [output] instead.");
            continue;
        }
        // The words are worked through in the order above, setting before clearing, so a bit named
        // in both `flags_set` and `flags_clear` ends up clear.
        if (target.second) {
            *target.first |= value;
        } else {
            *target.first &= ~value;
        }
    }
    t.Finish();
}

void Loader::FinishLanguages() {
    Settings& s = P.Settings;
    s.LanguageNames.clear();
    // Here the first index is the string number and the second the language, the other way round
    // from Tables, so each pass of the outer loop adds one entry to each list.
    s.Strings.assign(kStringCount, std::vector<std::string>());
    for (size_t i = 0; i < Tables.size(); ++i) {
        const LanguageTable& table = Tables[i];
        std::string problem;
        std::optional<std::string> name = ToInstallerText(table.Name, &problem);
        if (!name || String(name->c_str()).IsBlank()) {
            R.Error(TableLines[i], "The language name " + Quote(table.Name) + " cannot be used: " +
                                       (name ? std::string("it is blank") : problem) + ".");
        }
        // An unusable name still takes its place in the list, as an empty text, so that later
        // languages keep their index.
        s.LanguageNames.push_back(name.value_or(""));
        for (int n = 0; n < kStringCount; ++n) {
            const std::string& text = table.Strings[static_cast<size_t>(n)];
            const TextOrigin& origin = table.Origins[static_cast<size_t>(n)];
            // Built-in texts are reported at the project's use of them.
            const std::string file = origin.File.empty() ? R.FileName : origin.File;
            // A text from a file is reported at its own line. A built-in one has no line, so the
            // entry that put the language in use is named instead.
            const int line = origin.File.empty() ? TableLines[i] : origin.Line;
            const std::string lead = "Language " + Quote(table.Name) + ", string " +
                                     std::to_string(n) + ": ";
            // One text may have several findings. Those that are not errors become warnings and do
            // not stop the load.
            for (const PlaceholderFinding& f : CheckPlaceholders(n, text)) {
                R.Out->push_back({file, line, 0, lead + f.Text, !f.IsError});
            }
            std::optional<std::string> converted = ToInstallerText(text, &problem);
            if (!converted) {
                R.Out->push_back({file, line, 0, lead + "the text cannot be used: " + problem + ".",
                                  false});
            }
            // Something is added even if the conversion failed; otherwise the languages after this
            // one would move up by one in this string.
            s.Strings[static_cast<size_t>(n)].push_back(WithCrLf(converted.value_or("")));
        }
    }
}

void Loader::CheckCombinations() {
    const Settings& s = P.Settings;
    // Looks at the final flags, so it has to run after Raw, which can still change this bit.
    if (!(s.Flags & kFlagUninstallSupport)) {
        for (const PlannedFile& f : P.Files) {
            if (f.Record.Kind == 1) {
                R.Error(f.SetLine, "Files of kind \"shared\" need uninstall support, which sets "
                                   "up the shared folder; set `enabled = true` in [uninstall] or "
                                   "use another kind.");
                // One message is enough, as the remedy is the same for all such files.
                break;
            }
        }
    }
}

}  // namespace

LoadOptions LoadOptionsFromEnvironment() {
    LoadOptions options;
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    // An empty variable counts as not set.
    if (epoch && *epoch) {
        char* end = nullptr;
        errno = 0;
        const long long seconds = std::strtoll(epoch, &end, 10);
        // errno was cleared beforehand because strtoll reports overflow only there. Characters
        // left over after the number, as in "12x", and negative numbers are refused as well.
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

LanguageTable ReadLanguageFile(const fs::path& file, const std::string& shownName,
                               std::vector<Diagnostic>& diagnostics) {
    LanguageTable table;
    // The file's own name serves until `name` has been read, so a table returned early after an
    // error still has one: german.toml gives "german".
    table.Name = file.stem().u8string();
    // Paths and positions of this file need a Reading of their own, but the diagnostics go to the
    // caller's list.
    Reading r{shownName, file.parent_path(), &diagnostics};
    std::string problem;
    std::optional<std::string> content = ReadTextFile(file, &problem);
    if (!content) {
        // Errors are added to the list and not thrown, so the project's other mistakes can still
        // be reported in the same run.
        r.Error(0, "The language file cannot be read: " + problem + "; check the path (it is "
                   "taken from the project file's folder).");
        return table;
    }
    // Must come before toml::parse, which cannot deal with such characters.
    if (std::optional<RefusedCharacter> refused = CharacterTheReaderRefuses(*content)) {
        r.Report(refused->Line, refused->Column, RefusedCharacterText(*refused), false);
        return table;
    }
    toml::table root;
    try {
        root = toml::parse(std::string_view(*content), std::string_view(shownName));
    } catch (const toml::parse_error& e) {
        r.Report(static_cast<int>(e.source().begin.line), static_cast<int>(e.source().begin.column),
                 std::string(e.description()) + "; fix the TOML syntax there.", false);
        return table;
    }
    Table t(r, &root, "the language file", 1);
    std::optional<std::string> name = t.Text("name");
    if (!name || String(name->c_str()).IsBlank()) {
        r.Error(1, "The language file has no `name`; add name = \"...\", the name shown in the "
                   "language list.");
    } else {
        table.Name = *name;
    }
    std::optional<std::string> base = t.Text("base");
    if (base) {
        std::optional<LanguageTable> b = BuiltInLanguage(*base);
        if (!b) {
            r.Error(t.LineOfKey("base"), "`base` is " + Quote(*base) + ", which is not a built-in "
                                         "language; give one of " +
                                         JoinNames(BuiltInLanguageNames()) + ".");
        } else {
            // Copies the texts but not their origins, so that a mistake in a text taken over is
            // reported at the project's line. The file's own strings are read afterwards and
            // replace these.
            table.Strings = b->Strings;
        }
    }
    const toml::table* strings = t.SubTable("strings");
    if (strings) ReadStringKeys(r, *strings, "[strings]", table);
    t.Finish();
    // Tests whether the key was given, not whether it was valid: after an unknown `base` the list
    // of missing strings would only repeat the trouble.
    if (!base) {
        std::vector<std::string> missing;
        for (int n = 0; n < kStringCount; ++n) {
            // Origins, not the texts themselves, tell whether the file gave a string, so one that
            // was deliberately set to an empty text counts as present.
            if (table.Origins[static_cast<size_t>(n)].Line == 0 && !RoleOfString(n).MayBeEmpty) {
                missing.push_back(std::to_string(n));
            }
        }
        if (!missing.empty()) {
            std::string list;
            // Lists at most 12 numbers, so 15 missing strings end in "and 3 more".
            for (size_t i = 0; i < missing.size() && i < 12; ++i) list += (i ? ", " : "") + missing[i];
            if (missing.size() > 12) list += " and " + std::to_string(missing.size() - 12) + " more";
            r.Error(strings ? TableLine(strings, 1) : 1,
                    "The language file has no text for string" + std::string(missing.size() > 1 ? "s " : " ") +
                        list + "; add them, or give base = \"English\" to take the missing ones "
                               "from a built-in language.");
        }
    }
    return table;
}

Project LoadProject(const fs::path& file, const LoadOptions& options) {
    const std::string shown = file.u8string();
    std::string problem;
    // Up to the parsing, a mistake is thrown at once, because without a document there is nothing
    // further to check. After that, mistakes are collected.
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
    project.File = file;
    // Made absolute here, once, so that the paths resolved against it do not depend on the working
    // folder later.
    project.Directory = fs::absolute(file).parent_path().lexically_normal();
    Reading reading{shown, project.Directory, &diagnostics};
    // The Loader gets a copy of reading, but the pointer in it leads to the same diagnostics, so
    // HasErrors on either one gives the same answer. The empty braces are the members filled by
    // the sections.
    Loader load{reading, options, project, {}, {}, {}, {}};
    Table top(reading, &root, "the project file", 1);
    {
        // First, because the check for a missing name looks at whether anything was reported
        // before, and because `taskbar_text` falls back to the product's name.
        Table t = Section(top, "product");
        load.Product(t);
    }
    {
        // Before the files, which have to know the output path and the volume name to leave the
        // builder's own output out.
        Table t = Section(top, "output");
        load.Output(t);
    }
    {
        // Before the associations, which check their `language` against the list made here.
        Table t = Section(top, "languages");
        load.Languages(t);
    }
    // These readers have the same form, one table in and nothing out, so they are called through
    // pointers to members. A section that is absent is read too, with an empty Table, which is how
    // its defaults get into the settings.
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
    // These four take the root table, because they read lists of tables, and each marks its own
    // key as known there.
    load.Shortcuts(top);
    load.Associations(top);
    load.Deletions(top);
    load.Files(top);
    {
        Table t = Section(top, "strings");
        load.Strings(t);
    }
    {
        // After the other sections, since each of their flags is forced to a value when it is read
        // and would overwrite what was set here.
        Table t = Section(top, "raw");
        load.Raw(t);
    }
    // By now every section has been asked for, so any name left at the top level is unknown.
    top.Finish();
    load.FinishLanguages();
    load.CheckCombinations();

    // Skipped after errors: settings with gaps would bring complaints that follow from mistakes
    // already listed.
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
    // Sees an error added by the settings check just above as well, since reading points to this
    // very vector. Warnings are handed over together with the errors.
    if (reading.HasErrors()) throw ProjectError(std::move(diagnostics));
    project.Warnings = std::move(diagnostics);
    return project;
}

namespace {

// The uninstaller is a copy of the installer without its archive. Its
// security directory entry (entry 4 of the PE32 optional header's data
// directories) is cleared, so that an installer signed after it was built
// leaves an uninstaller that is plainly unsigned, not one whose copied entry
// points at the wrong place. Signing also sets the CheckSum, which would be
// wrong for the uninstaller; the patch reaches from it to the security entry
// (CheckSum, the fields and directories in between as the stub has them, the
// entry) so that it is 0 again, as in an unsigned installer.
void AddUninstallerPatch(const std::vector<uint8_t>& stub, Settings& settings) {
    // Without an uninstaller there is nothing to patch. The smallest size makes sure that the four
    // bytes at 0x3C, which say where the PE header is, can be read.
    if (!(settings.Flags & kFlagUninstallSupport) || stub.size() < 0x40) return;
    const uint32_t pe = Get32(stub, 0x3C);
    // 24 is the 4-byte signature plus the 20-byte file header. The sums are made in 64 bits so
    // that a large value at 0x3C cannot wrap round and pass the check of the range.
    const uint64_t optional = static_cast<uint64_t>(pe) + 24;
    const uint64_t checksum = optional + 64;
    // In a PE32 header the data directories begin at offset 96 and take 8 bytes each. With the
    // header at 128, optional is 152, checksum 216 and entry 280.
    const uint64_t entry = optional + 96 + 4 * 8;
    // The size is tested first, as the two reads after it depend on it. 0x10B marks PE32; the
    // 64-bit form has its directories elsewhere. The count at offset 92 must be above 4 for entry
    // 4 to exist. Otherwise no patch is set.
    if (entry + 8 > stub.size() || Get16(stub, static_cast<size_t>(optional)) != 0x10B ||
        Get32(stub, static_cast<size_t>(optional + 92)) <= 4) {
        return;
    }
    settings.UninstallerPatch.Offset = static_cast<int32_t>(checksum);
    // From the checksum to the end of the entry is 128 + 8 - 64 = 72 bytes. One patch covers both
    // places, and the bytes in between are written back as they are.
    settings.UninstallerPatch.Bytes.assign(stub.begin() + static_cast<ptrdiff_t>(checksum),
                                           stub.begin() + static_cast<ptrdiff_t>(entry + 8));
    std::fill_n(settings.UninstallerPatch.Bytes.begin(), 4, 0);
    // The first 4 bytes are the checksum and the last 8 the address and size of the security
    // entry.
    std::fill_n(settings.UninstallerPatch.Bytes.end() - 8, 8, 0);
}

// The width of the stub's version texts (src/ui/stub.rc), in characters.
constexpr size_t kVersionTextLimit = 127;

// The stub with the project's execution level in its manifest and the
// product's texts in its version resource.
std::vector<uint8_t> StubForProject(const std::vector<uint8_t>& stub, const Project& project) {
    // Works on a copy; the stub is passed in as const and can be used again for another project.
    std::vector<uint8_t> program = stub;
    SetExecutionLevel(program, project.ExecutionLevel);
    const Settings& s = project.Settings;
    VersionTexts texts;
    // The settings hold these texts in the installer's code page, so they are converted back
    // before they go into the resource.
    texts.CompanyName = FromInstallerText(s.Publisher);
    texts.ProductName = FromInstallerText(s.ProductName);
    texts.ProductVersion = FromInstallerText(s.ProductVersion);
    texts.FileDescription = texts.ProductName + " Setup";
    // A long name still fits as the description without the suffix.
    if (texts.FileDescription.size() > kVersionTextLimit) texts.FileDescription = texts.ProductName;
    try {
        SetVersionTexts(program, texts);
    } catch (const ArchiveBuildError& e) {
        // The writer does not know about the project file, so the keys to change are added to its
        // message here.
        throw ArchiveBuildError(std::string(e.what()) +
                                " Shorten `name`, `version` or `publisher` in [product].");
    }
    return program;
}

}  // namespace

BuiltInstaller BuildProject(const Project& project, const std::vector<uint8_t>& stub,
                            const BuildProgress& progress) {
    // The contents of all files are held in memory at once until the installer has been built.
    std::vector<PayloadFile> files;
    files.reserve(project.Files.size());
    uint64_t done = 0;
    for (const PlannedFile& planned : project.Files) {
        // The record was completed during loading except for the data. The project is const and
        // stays without contents, so it can be built again.
        PayloadFile f = planned.Record;
        std::optional<std::vector<uint8_t>> data = ReadBinaryFile(planned.Source);
        if (!data) {
            // The files were seen when the project was loaded, but may have been moved or locked
            // since then.
            throw ArchiveBuildError("The payload file " + Quote(planned.Source.u8string()) +
                                    " cannot be read; check that it still exists and may be read.");
        }
        f.Data = std::move(*data);
        files.push_back(std::move(f));
        if (progress) progress("Reading files", ++done, project.Files.size());
    }
    CheckPayloadFiles(files);
    Settings settings = project.Settings;
    // Done on a copy of the settings and from the stub as it was passed in, before StubForProject
    // changes the manifest and the version texts.
    AddUninstallerPatch(stub, settings);
    const std::vector<uint8_t> program = StubForProject(stub, project);
    const bool packed = project.Payload.Encoding.Packed;
    if (progress) progress(packed ? "Packing" : "Assembling", 0, 1);
    InstallerOptions options;
    options.PayloadInInstaller = project.PayloadInInstaller;
    // The packing reports the payload's bytes packed so far.
    PackProgress packing;
    // Left empty if nobody listens or nothing is packed. The lambda refers to progress, which
    // lasts as long as this call, and so does the packing.
    if (progress && packed) {
        packing = [&progress](uint64_t done, uint64_t total) { progress("Packing", done, total); };
    }
    BuiltInstaller built;
    try {
        built = BuildPayloadInstaller(program, settings, files, project.Payload, options, packing);
    } catch (const ArchiveBuildError& e) {
        // A size limit too small for the installer's fixed part: name the keys.
        const std::string text = e.what();
        // rfind with position 0 tests how the text begins. The words must be the same as in the
        // writer's message; if they are changed there, the error is still passed on but without
        // the advice about keys.
        if (project.Payload.MaxInstallerSize && text.rfind("An installer of at most", 0) == 0) {
            throw ArchiveBuildError(text + " The limit is `max_size` (or `installer_max_size`) in "
                                           "[output]; with `payload_in_volumes = true` the "
                                           "installer needs no room for the payload.");
        }
        throw;
    }
    // Without packing there are no reports in between, so the step announced as 0 of 1 is closed
    // here.
    if (progress && !packed) progress("Assembling", 1, 1);
    return built;
}

WrittenFiles WriteBuild(const fs::path& output, const BuiltInstaller& built) {
    WrittenFiles written;
    std::error_code ec;
    // An output name without a folder has an empty parent, which cannot be created and need not
    // be. A folder that already exists is not an error.
    if (!output.parent_path().empty()) fs::create_directories(output.parent_path(), ec);
    if (ec) {
        throw ArchiveBuildError("The folder " + Quote(output.parent_path().u8string()) +
                                " cannot be created: " + ec.message() + ".");
    }
    // Every file is written beside its place first and moved there only when
    // all of them are complete, the volumes before the installer, so that a
    // failure leaves neither a half-written file nor an installer whose
    // volumes belong to another build.
    std::vector<std::pair<fs::path, const std::vector<uint8_t>*>> files;
    for (const VolumeFile& v : built.Volumes) {
        files.emplace_back(output.parent_path() / fs::u8path(v.Name), &v.Bytes);
    }
    files.emplace_back(output, &built.Installer.Bytes);
    // Added to the whole name, so setup.exe becomes setup.exe.partial in the same folder. Staying
    // in that folder keeps the later rename within one file system.
    auto partial = [](const fs::path& p) {
        fs::path q = p;
        q += ".partial";
        return q;
    };
    auto removePartials = [&] {
        // Errors are ignored because some of these files may not have been made yet or may have
        // been renamed already, and the first failure is the one worth reporting.
        std::error_code ignored;
        for (const auto& f : files) fs::remove(partial(f.first), ignored);
    };
    for (const auto& [path, bytes] : files) {
        std::ofstream out(partial(path), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes->data()),
                  static_cast<std::streamsize>(bytes->size()));
        // Closed before the test, since the last bytes may be written only now and a full disk can
        // show up as late as this.
        out.close();
        if (!out) {
            removePartials();
            throw ArchiveBuildError("The file " + Quote(path.u8string()) +
                                    " cannot be written; check that its folder may be written "
                                    "and has room.");
        }
    }
    for (const auto& [path, bytes] : files) {
        std::error_code renamed;
        // Replaces a file of the same name from an earlier build. At this point all the contents
        // are on disk under their temporary names.
        fs::rename(partial(path), path, renamed);
        if (renamed) {
            removePartials();
            throw ArchiveBuildError("The file " + Quote(path.u8string()) + " cannot be replaced: " +
                                    renamed.message() + ".");
        }
    }
    // Stops one short of the end, because the last entry is the installer, which is returned
    // separately.
    for (size_t i = 0; i + 1 < files.size(); ++i) written.Volumes.push_back(files[i].first);
    written.Installer = output;
    return written;
}

}  // namespace veltpack
