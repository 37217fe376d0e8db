// Build variables (see variables.h).
#include "project/variables.h"

#include <cctype>
#include <cstring>
#include <set>

#include "project/table.h"

namespace veltpack {

namespace {

constexpr char kRecordTag[] = "VELTDEFS";
// Leaves out the terminating zero, which is not written to the record.
constexpr size_t kTagSize = sizeof kRecordTag - 1;

// The values of one file and what was done with them.
class Replacer {
public:
    // The values, the file name and the diagnostics are held by reference, so they must outlive
    // the replacer. The names are copied into a list for the spelling suggestions.
    Replacer(const std::map<std::string, std::string>& values, const std::string& fileName,
             std::vector<Diagnostic>& out)
        : values_(values), file_(fileName), out_(out) {
        for (const auto& entry : values) names_.push_back(entry.first);
    }

    // Every text of the file; `where` names each one as the readers do.
    void WalkFile(toml::table& root) {
        // Only the top level is told apart here, to give each text its section: a table, one entry
        // of an array of tables counted from 1, or a key that stands before any section. Walk does
        // the descent below that.
        for (auto&& [key, child] : root) {
            const std::string k(key.str());
            if (child.is_table()) {
                Walk(child, "[" + k + "]", "");
            } else if (toml::array* a = child.as_array(); a && a->is_array_of_tables()) {
                for (size_t i = 0; i < a->size(); ++i) {
                    Walk(*a->get(i), "[[" + k + "]] number " + std::to_string(i + 1), "");
                }
            } else {
                Walk(child, "the project file", k);
            }
        }
    }

    // Goes down through tables and arrays while `section` stays the same and `key` grows into a
    // path. In [setup], the second text of the array `b` inside the table `a` is named `a.b[2]`.
    // Numbers, booleans and dates match no branch and stay as they are.
    void Walk(toml::node& node, const std::string& section, const std::string& key) {
        if (toml::table* t = node.as_table()) {
            for (auto&& [name, child] : *t) {
                const std::string k(name.str());
                Walk(child, section, key.empty() ? k : key + "." + k);
            }
        } else if (toml::array* a = node.as_array()) {
            for (size_t i = 0; i < a->size(); ++i) {
                Walk(*a->get(i), section, key + "[" + std::to_string(i + 1) + "]");
            }
        } else if (toml::value<std::string>* s = node.as_string()) {
            Replace(*s, "`" + key + "` in " + section);
        }
    }

    // A name counts as used once a reference to it has been resolved, even if a later mistake
    // leaves that same text unreplaced.
    const std::set<std::string>& Used() const { return used_; }

private:
    // `text` refers to the string inside the node, so the result is built in `out` and stored only
    // at the end. After a mistake the text keeps its old content, and only the first mistake in it
    // is reported.
    void Replace(toml::value<std::string>& value, const std::string& where) {
        const std::string& text = value.get();
        if (text.find('$') == std::string::npos) return;
        std::string out;
        size_t i = 0;
        while (i < text.size()) {
            // This must be tested at the first dollar sign. Otherwise that one would be copied as
            // an ordinary character and the next step would take the second for the start of a
            // reference. "a$${b}" becomes "a${b}".
            if (text.compare(i, 3, "$${") == 0) {
                out += "${";
                i += 3;
                continue;
            }
            if (text.compare(i, 2, "${") != 0) {
                out += text[i++];
                continue;
            }
            // The name runs to the nearest "}". In "v${n}!" the reference starts at 1 and closes
            // at 4, the name is the one character at 3, and reading goes on at 5.
            const size_t close = text.find('}', i + 2);
            if (close == std::string::npos) {
                Error(value, "The text of " + where + " has a \"${\" without its \"}\"; write "
                             "${name} for a build variable, or $${ for a \"${\" of its own.");
                return;
            }
            const std::string name = text.substr(i + 2, close - i - 2);
            auto found = values_.find(name);
            if (found == values_.end()) {
                // The name is repeated in the advice only if -D would accept it; otherwise the
                // advice says NAME.
                std::string message = where + " refers to the build variable " +
                                      Quote("${" + name + "}") + ", which has no value; give it "
                                      "one with -D " + (IsVariableName(name) ? name : "NAME") +
                                      "=VALUE or in [variables]";
                const std::string suggestion = DidYouMean(name, names_);
                Error(value, message + (suggestion.empty() ? "." : suggestion));
                return;
            }
            used_.insert(name);
            // The value goes straight to the output and is not searched again, so a "${" inside a
            // value stays literal and variables cannot refer to each other in a loop.
            out += found->second;
            i = close + 1;
        }
        value = out;
    }

    // Takes line and column from the node's place in the parsed source. The closing false makes
    // the entry an error; the warning about unused definitions passes true.
    void Error(const toml::node& at, std::string message) {
        out_.push_back({file_, static_cast<int>(at.source().begin.line),
                        static_cast<int>(at.source().begin.column), std::move(message), false});
    }

    const std::map<std::string, std::string>& values_;
    std::vector<std::string> names_;
    const std::string& file_;
    std::vector<Diagnostic>& out_;
    std::set<std::string> used_;
};

}  // namespace

// The first character has the narrower rule: "x-2" passes, while "2x" and "-x" do not.
bool IsVariableName(const std::string& name) {
    if (name.empty()) return false;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (!std::isalpha(first) && first != '_') return false;
    for (char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && !std::strchr("_-.", c)) return false;
    }
    return true;
}

std::optional<std::pair<std::string, std::string>> ParseDefinition(const std::string& text,
                                                                   std::string* problem) {
    // Only the first "=" separates, so "a=b=c" gives `a` the value "b=c", and "a=" gives it an
    // empty one.
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        *problem = "-D " + text + " gives no value; write -D NAME=VALUE, for example -D "
                   "version=2.4.0.";
        return std::nullopt;
    }
    std::string name = text.substr(0, equals);
    if (!IsVariableName(name)) {
        *problem = "-D " + text + ": " + Quote(name) + " cannot be a variable's name; a name "
                   "starts with a letter or \"_\" and holds letters, digits, \"_\", \"-\" and "
                   "\".\".";
        return std::nullopt;
    }
    return std::make_pair(std::move(name), text.substr(equals + 1));
}

// The order matters: defaults are collected and their table removed, the command line is laid over
// them, and only then is the file walked. Mistakes are added to `diagnostics` and do not stop the
// work, so one run can report several.
std::map<std::string, std::string> ReplaceVariables(toml::table& root,
                                                    const std::map<std::string, std::string>& given,
                                                    const std::string& fileName,
                                                    std::vector<Diagnostic>& diagnostics) {
    std::map<std::string, std::string> values;
    if (toml::node* defaults = root.get("variables")) {
        if (toml::table* t = defaults->as_table()) {
            for (auto&& [key, node] : *t) {
                const std::string name(key.str());
                const int line = static_cast<int>(key.source().begin.line);
                // A bad entry is reported at its key's line and left out of the values, so a
                // reference to it is reported as well.
                if (!IsVariableName(name)) {
                    diagnostics.push_back(
                        {fileName, line, 0,
                         Quote(name) + " in [variables] cannot be a variable's name; a name "
                         "starts with a letter or \"_\" and holds letters, digits, \"_\", \"-\" "
                         "and \".\".",
                         false});
                } else if (!node.is_string()) {
                    diagnostics.push_back({fileName, line, 0,
                                           "`" + name + "` in [variables] must be a text in "
                                           "quotes, not " + TypeName(node) + ".",
                                           false});
                } else {
                    values[name] = node.as_string()->get();
                }
            }
        } else {
            diagnostics.push_back({fileName, LineOf(*defaults), 0,
                                   "`variables` must be a table, written [variables].", false});
        }
        // The table's own texts are the defaults, not places to replace in.
        root.erase("variables");
    }
    // Coming after the defaults, the command line wins; a name that has no default is simply
    // added.
    for (const auto& [name, value] : given) values[name] = value;
    for (const auto& [name, value] : values) {
        if (value.find('\0') != std::string::npos) {
            diagnostics.push_back({fileName, 0, 0,
                                   "The build variable " + Quote(name) + " holds a zero "
                                   "character, which no text of an installer can; remove it.",
                                   false});
        }
    }

    // Made only now, since it copies the names when it is constructed and `values` has to be
    // complete by then.
    Replacer replacer(values, fileName, diagnostics);
    replacer.WalkFile(root);
    // Walks `given` and not `values`, so a default that nothing refers to passes without a
    // warning.
    for (const auto& [name, value] : given) {
        if (!replacer.Used().count(name)) {
            diagnostics.push_back({fileName, 0, 0,
                                   "-D " + name + " is given, but no text of the project refers "
                                   "to ${" + name + "}; check its spelling.",
                                   true});
        }
    }
    return values;
}

// Each name and each value is followed by a zero byte, then come the length of all pairs and the
// tag. With both at the end, the record can be found from the back of a larger block. The one pair
// v=1 takes 4 bytes, 4 for the length and 8 for the tag, 16 in all.
std::vector<uint8_t> VariableRecord(const std::map<std::string, std::string>& values) {
    std::vector<uint8_t> record;
    if (values.empty()) return record;
    for (const auto& [name, value] : values) {
        record.insert(record.end(), name.begin(), name.end());
        record.push_back(0);
        record.insert(record.end(), value.begin(), value.end());
        record.push_back(0);
    }
    // Taken before the length and the tag are added, so it counts the pairs alone. It is written
    // low byte first.
    const uint32_t size = static_cast<uint32_t>(record.size());
    for (int shift = 0; shift < 32; shift += 8) record.push_back(static_cast<uint8_t>(size >> shift));
    record.insert(record.end(), kRecordTag, kRecordTag + kTagSize);
    return record;
}

// Works backwards from the end of the block: the tag, the length in front of it, then the pairs in
// front of that. For the 16-byte record of v=1 behind nothing else, tagAt is 8, end is 4 and
// reading starts at 0.
std::map<std::string, std::string> ReadVariableRecord(const std::vector<uint8_t>& unpacked) {
    std::map<std::string, std::string> values;
    // A shorter block would make the unsigned subtractions below wrap around.
    if (unpacked.size() < kTagSize + 4) return values;
    const size_t tagAt = unpacked.size() - kTagSize;
    if (std::memcmp(unpacked.data() + tagAt, kRecordTag, kTagSize) != 0) return values;
    uint32_t size = 0;
    // Starts with the last of the four bytes, the highest, to match the order in which
    // VariableRecord writes them.
    for (int i = 3; i >= 0; --i) size = size << 8 | unpacked[tagAt - 4 + static_cast<size_t>(i)];
    // A length greater than the bytes in front of it would put the start before the block, so such
    // a block counts as having no record.
    if (size > tagAt - 4) return values;
    const size_t end = tagAt - 4;
    size_t at = end - size;
    while (at < end) {
        // Gives the position of the next zero, or `end` if there is none, so the search does not
        // run into the length and the tag.
        const auto zero = [&](size_t from) {
            while (from < end && unpacked[from] != 0) ++from;
            return from;
        };
        const size_t nameEnd = zero(at);
        // A pair without its closing zero ends the reading; the pairs read before it are kept.
        if (nameEnd >= end) break;
        const size_t valueEnd = zero(nameEnd + 1);
        if (valueEnd >= end) break;
        values[std::string(unpacked.begin() + static_cast<std::ptrdiff_t>(at),
                           unpacked.begin() + static_cast<std::ptrdiff_t>(nameEnd))] =
            std::string(unpacked.begin() + static_cast<std::ptrdiff_t>(nameEnd + 1),
                        unpacked.begin() + static_cast<std::ptrdiff_t>(valueEnd));
        at = valueEnd + 1;
    }
    return values;
}

}  // namespace veltpack
