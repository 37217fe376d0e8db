// Reading a project's TOML (see table.h): the tables and their keys, the
// texts of messages, and the characters refused before parsing.
#include "project/table.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace veltpack {

// Gives typed, checked access to the tables of a parsed TOML document and builds the sentences
// that diagnostics use. The accessors that return values go through Get, which records the key as
// known before looking it up; Finish then reports the keys that were never recorded, so it has to
// follow the last accessor. A value of the wrong type is reported and then looks like a missing
// key, which lets callers fall back to a default. A separate scanner works on the raw text, before
// there is a parsed document.
std::string Quote(const std::string& s) { return "\"" + s + "\""; }

int LineOf(const toml::node& node) { return static_cast<int>(node.source().begin.line); }

// The phrases are worded to follow "not" in a message, as in "must be true or false, not a whole
// number".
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

// The result continues a sentence and ends it with its own question mark, so a caller adds no full
// stop after it.
std::string DidYouMean(const std::string& name, const std::vector<std::string>& known) {
    const std::optional<std::string> best = ClosestName(name, known);
    return best ? "; did you mean " + Quote(*best) + "?" : std::string();
}

// The last word replaces the comma before the final name: of three names, the second is preceded
// by ", " and the third by " or ". One name comes out alone, and an empty list gives an empty
// text.
std::string JoinNames(const std::vector<std::string>& names, const char* last) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? std::string(" ") + last + " " : ", ";
        out += Quote(names[i]);
    }
    return out;
}

// Without a close name, `lead` carries on the caller's sentence after a semicolon. With one, the
// question mark has ended that sentence, so `lead` opens a new one and needs a capital.
std::string Alternatives(const std::string& name, const std::vector<std::string>& names,
                         const std::string& lead, const char* last) {
    const std::string suggestion = DidYouMean(name, names);
    if (suggestion.empty()) return "; " + lead + " " + JoinNames(names, last) + ".";
    std::string upper = lead;
    // toupper is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the inner cast.
    upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
    return suggestion + " " + upper + " " + JoinNames(names, last) + ".";
}

// The key is recorded even when the table or the key is absent, so that Finish can offer it as a
// known name.
const toml::node* Table::Get(const std::string& key) {
    known_.push_back(key);
    return table_ ? table_->get(key) : nullptr;
}

// Looks the key up without recording it, so asking for a line does not make a key known. An absent
// key gets the table's own line.
int Table::LineOfKey(const std::string& key) const {
    const toml::node* n = table_ ? table_->get(key) : nullptr;
    return n ? LineOf(*n) : line_;
}

// An empty text counts as a value and is returned, so a caller that cannot use one has to test for
// it.
std::optional<std::string> Table::Text(const std::string& key) {
    const toml::node* n = Get(key);
    if (!n) return std::nullopt;
    if (!n->is_string()) {
        r_.Error(*n, Where(key) + " must be a text in quotes, not " + TypeName(*n) + ".");
        return std::nullopt;
    }
    return n->as_string()->get();
}

std::optional<bool> Table::Bool(const std::string& key) {
    const toml::node* n = Get(key);
    if (!n) return std::nullopt;
    if (!n->is_boolean()) {
        r_.Error(*n, Where(key) + " must be true or false, not " + TypeName(*n) + ".");
        return std::nullopt;
    }
    return n->as_boolean()->get();
}

// Both bounds are allowed: with 0 and 100, a value of 100 is returned, while 101 is reported and
// gives nothing. Callers rely on this check before casting to a narrower type.
std::optional<int64_t> Table::Integer(const std::string& key, int64_t min, int64_t max) {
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

// A single text becomes a list of one. Entries carry their own lines, so a later problem with one
// of them can be reported where it stands; an entry that is not a text is reported and skipped.
std::vector<std::pair<std::string, int>> Table::TextList(const std::string& key) {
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

// The pointers lead into the parsed document and stay valid only as long as it does. Tables come
// back in file order.
std::vector<const toml::table*> Table::Tables(const std::string& key) {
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

const toml::table* Table::SubTable(const std::string& key) {
    const toml::node* n = Get(key);
    if (!n) return nullptr;
    if (!n->is_table()) {
        r_.Error(*n, Where(key) + " must be a table, written [" + key + "].");
        return nullptr;
    }
    return n->as_table();
}

void Table::Finish() const {
    if (!table_) return;
    for (auto&& [key, node] : *table_) {
        const std::string k(key.str());
        if (std::find(known_.begin(), known_.end(), k) != known_.end()) continue;
        // The position is the key's, not its value's. If a known key is close the message suggests
        // it; otherwise it lists the keys that were asked for.
        r_.Report(static_cast<int>(key.source().begin.line),
                  static_cast<int>(key.source().begin.column),
                  "Unknown key " + Quote(k) + " in " + name_ +
                      (DidYouMean(k, known_).empty()
                           ? "; the keys there are " + JoinNames(known_, "and") + "."
                           : DidYouMean(k, known_)),
                  false);
    }
}

int TableLine(const toml::table* t, int fallback) {
    return t && t->source().begin.line > 0 ? static_cast<int>(t->source().begin.line) : fallback;
}

// A missing section still yields a usable Table: its accessors find nothing and callers get their
// defaults, so a handler needs no special case for it.
Table Section(Table& parent, const std::string& key) {
    const toml::table* t = parent.SubTable(key);
    return Table(parent.Reader(), t, "[" + key + "]", TableLine(t, 1));
}

namespace {

// Decodes one UTF-8 character without validating it. For the bytes C3 A9, (0x03 << 6) | 0x29 gives
// 0xE9. Bytes past the end count as 0, so a sequence cut short does not read outside the text.
uint32_t CodePointAt(const std::string& text, size_t i) {
    const auto byte = [&](size_t k) {
        return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
    };
    unsigned c = byte(i);
    // The lead bytes are tested from the highest down, because 0xF0 would also pass the two tests
    // below.
    if (c >= 0xF0) return ((c & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) |
                          ((byte(i + 2) & 0x3Fu) << 6) | (byte(i + 3) & 0x3Fu);
    if (c >= 0xE0) return ((c & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
    if (c >= 0xC0) return ((c & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
    return c;
}

}  // namespace

// Tracks whether the scan is in code, a comment or one of four kinds of string, and returns the
// first character beyond ASCII found in code. Lines and columns start at 1, and columns count
// characters, not bytes.
std::optional<RefusedCharacter> CharacterTheReaderRefuses(const std::string& text) {
    enum class In { Code, Comment, Basic, Literal, MultiBasic, MultiLiteral } in = In::Code;
    int line = 1;
    int column = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const auto startsWith = [&](const char* token) { return text.compare(i, std::strlen(token), token) == 0; };
        if (c == '\n') {
            // A newline ends a comment. It also ends a one-line string, which TOML does not let
            // run on, so an unclosed quote cannot hide the rest of the file. Multi-line strings
            // continue.
            if (in == In::Comment || in == In::Basic || in == In::Literal) in = In::Code;
            ++line;
            column = 1;
            continue;
        }
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: same column
        switch (in) {
            case In::Code:
                if (c >= 0x80) return RefusedCharacter{line, column, CodePointAt(text, i)};
                // Three quotes are tested before one; otherwise """ would read as an empty string
                // followed by an opening quote. Two of the three are stepped over here and the
                // loop steps over the last.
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
                // The character after a backslash is skipped, so \" does not close the string. A
                // backslash before a newline is left alone so that the newline still reaches the
                // line count.
                if (c == '\\' && i + 1 < text.size() && text[i + 1] != '\n') { ++i; ++column; }
                else if (in == In::Basic && c == '"') in = In::Code;
                else if (in == In::MultiBasic && startsWith("\"\"\"")) { in = In::Code; i += 2; column += 2; }
                break;
            // Literal strings have no escapes: in 'C:\' the backslash is plain text and the second
            // quote closes the string.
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
    char code[16];
    // Pads to at least four digits, so 0xE9 shows as U+00E9. Even a full 32-bit value needs only
    // 11 bytes with its terminator.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(refused.CodePoint));
    return std::string("The file holds ") + code +
           " outside a string or comment, where TOML allows only ASCII; put it in a quoted "
           "text or remove it.";
}

}  // namespace veltpack
