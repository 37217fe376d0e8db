// Reading a project's TOML: where the diagnostics of one file go, a table
// with the keys asked of it (a key nobody asks for is a mistake), the texts
// that messages are made of, and the characters the TOML library must not
// be given. Shared by the project's readers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "project/diagnostics.h"
#include "sources/source_files.h"

namespace veltpack {

std::string Quote(const std::string& s);

// Where the diagnostics of one file go.
struct Reading {
    std::string FileName;  // as shown
    std::filesystem::path Directory;
    std::vector<Diagnostic>* Out = nullptr;

    void Report(int line, int column, std::string message, bool warning) const {
        Out->push_back({FileName, line, column, std::move(message), warning});
    }
    void Error(const toml::node& at, std::string message) const {
        Report(static_cast<int>(at.source().begin.line), static_cast<int>(at.source().begin.column),
               std::move(message), false);
    }
    void Error(int line, std::string message) const { Report(line, 0, std::move(message), false); }
    void Warning(int line, std::string message) const { Report(line, 0, std::move(message), true); }
    bool HasErrors() const {
        return std::any_of(Out->begin(), Out->end(), [](const Diagnostic& d) { return !d.IsWarning; });
    }
    std::filesystem::path Resolve(const std::string& path) const {
        return ResolvePath(Directory, path);
    }
};

int LineOf(const toml::node& node);
// "a text", "a whole number", ...: what a value is, for messages.
const char* TypeName(const toml::node& node);

// "; did you mean "title"?" for a close known name, else "".
std::string DidYouMean(const std::string& name, const std::vector<std::string>& known);
// "a", "b" or "c"
std::string JoinNames(const std::vector<std::string>& names, const char* last = "or");
// "; did you mean "font"? It takes "a", "b" or "c"." or "; it takes ...".
std::string Alternatives(const std::string& name, const std::vector<std::string>& names,
                         const std::string& lead, const char* last = "or");

// One table of the project with the keys asked of it: every accessor names
// a key the table may hold, and Finish reports the keys nobody asked for.
class Table {
public:
    Table(const Reading& reading, const toml::table* table, std::string name, int line)
        : r_(reading), table_(table), name_(std::move(name)), line_(line) {}

    bool Present() const { return table_ != nullptr; }
    const toml::table* Raw() const { return table_; }
    int Line() const { return line_; }
    const std::string& Name() const { return name_; }
    const Reading& Reader() const { return r_; }

    // `key` in [table]
    std::string Where(const std::string& key) const { return "`" + key + "` in " + name_; }

    const toml::node* Get(const std::string& key);
    bool Has(const std::string& key) const { return table_ && table_->get(key); }
    int LineOfKey(const std::string& key) const;

    std::optional<std::string> Text(const std::string& key);
    std::string Text(const std::string& key, const std::string& fallback) {
        return Text(key).value_or(fallback);
    }
    std::optional<bool> Bool(const std::string& key);
    bool Bool(const std::string& key, bool fallback) { return Bool(key).value_or(fallback); }
    std::optional<int64_t> Integer(const std::string& key, int64_t min, int64_t max);

    // A text or a list of texts, each with its line.
    std::vector<std::pair<std::string, int>> TextList(const std::string& key);
    // The entries of an array of tables ([[key]]); also accepts one table.
    std::vector<const toml::table*> Tables(const std::string& key);
    const toml::table* SubTable(const std::string& key);

    // Keys of the table nobody asked for are mistakes.
    void Finish() const;

private:
    const Reading& r_;
    const toml::table* table_;
    std::string name_;
    int line_;
    std::vector<std::string> known_;
};

int TableLine(const toml::table* t, int fallback);

// A child table of `parent` read as a Table named [name].
Table Section(Table& parent, const std::string& key);

// TOML allows characters beyond ASCII only inside strings and comments. The
// TOML library's whitespace test has no answer for many of them (it reaches
// a point it declares unreachable), so a file holding one anywhere else is
// refused before it is parsed, with the place and the reason.
struct RefusedCharacter {
    int Line = 0;
    int Column = 0;
    uint32_t CodePoint = 0;
};
std::optional<RefusedCharacter> CharacterTheReaderRefuses(const std::string& text);
std::string RefusedCharacterText(const RefusedCharacter& refused);

}  // namespace veltpack
