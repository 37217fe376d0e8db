// The project's [languages] and [strings], the language files they name,
// and the string tables made of them (ReadLanguageFile of project.h too).
#include <cstdlib>

#include "project/code_page.h"
#include "project/loader.h"

namespace fs = std::filesystem;

namespace veltpack {

// Turns the entries of `use` into tables. A built-in name is tried first, then a path ending in
// ".toml". Tables, TableLines and P.Languages are appended to together, because FinishLanguages
// looks up the line of Tables[i] in TableLines[i]. Strings changes the tables made here and
// FinishLanguages stores them, so the three must run in that order.
void Loader::Languages(Table& t) {
    std::vector<std::pair<std::string, int>> use = t.TextList("use");
    if (use.empty()) use.emplace_back("English", t.Line());
    for (const auto& [entry, line] : use) {
        LanguageTable table;
        if (std::optional<LanguageTable> builtIn = BuiltInLanguage(entry)) {
            table = *builtIn;
        } else if (entry.size() > 5 && entry.compare(entry.size() - 5, 5, ".toml") == 0) {
            // Messages name the file as the project file is named, so that
            // the path works from where veltpack was started.
            const std::string shown =
                (fs::u8path(R.FileName).parent_path() / fs::u8path(entry)).lexically_normal().u8string();
            table = ReadLanguageFile(R.Resolve(entry), shown, *R.Out);
        } else {
            // Also reached by ".TOML" in capitals and by a bare ".toml": the suffix is matched
            // exactly, and at least one character must stand before it.
            R.Error(line, Quote(entry) + " in `use` of [languages] is neither a built-in language (" +
                              JoinNames(BuiltInLanguageNames()) + ") nor a language file ending "
                                                                   "in \".toml\"" +
                              DidYouMean(entry, BuiltInLanguageNames()) + ".");
            continue;
        }
        // The table's name is compared, not the entry. "German" and "Deutsch" both give a table
        // named "Deutsch", so the second one is refused.
        if (std::find(P.Languages.begin(), P.Languages.end(), table.Name) != P.Languages.end()) {
            R.Error(line, "The language " + Quote(table.Name) + " is in `use` of [languages] "
                                                                "twice; keep one.");
            continue;
        }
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

namespace {

// String numbers as keys of a table, with the texts they give.
void ReadStringKeys(const Reading& r, const toml::table& strings, const std::string& where,
                    LanguageTable& table) {
    for (auto&& [key, node] : strings) {
        const std::string k(key.str());
        const int line = static_cast<int>(key.source().begin.line);
        char* end = nullptr;
        const long number = std::strtol(k.c_str(), &end, 10);
        // An empty key needs its own test, since strtol gives 0 for it and stops at its end, as
        // for a valid number. "12a" fails because strtol stops at the "a"; a number too large for
        // a long comes back as LONG_MAX and fails the range test.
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
        table.Strings[static_cast<size_t>(number)] = node.as_string()->get();
        // The origin is set together with the text. A line other than 0 is how ReadLanguageFile
        // knows that a string was given, and FinishLanguages reports problems of the text at this
        // place.
        table.Origins[static_cast<size_t>(number)] = {r.FileName, LineOf(node)};
    }
}

}  // namespace

void Loader::Strings(Table& t) {
    // [strings.<language>]: texts that replace those of a language in use.
    if (!t.Present()) return;
    // The tables are changed in place, so an override replaces a text whether it came from a
    // built-in table or a language file. Its origin then points into the project file.
    std::vector<std::string> names;
    for (LanguageTable& table : Tables) {
        names.push_back(table.Name);
        if (const toml::table* overrides = t.SubTable(table.Name)) {
            ReadStringKeys(R, *overrides, "[strings." + table.Name + "]", table);
        }
    }
    // Looks for tables that match no language in use. The name must be the table's own:
    // [strings.German] is reported here even when `use` holds "German", because that table is
    // named "Deutsch".
    for (auto&& [key, node] : *t.Raw()) {
        const std::string k(key.str());
        if (std::find(names.begin(), names.end(), k) != names.end()) continue;
        R.Report(static_cast<int>(key.source().begin.line), 0,
                 "[strings." + k + "] changes a language the installer does not carry" +
                     DidYouMean(k, names) + "; add it to `use` in [languages] or remove the table.",
                 false);
    }
}

// Builds the installer's string table as s.Strings[number][language], with the languages in the
// order of s.LanguageNames. Earlier content is dropped first.
void Loader::FinishLanguages() {
    Settings& s = P.Settings;
    s.LanguageNames.clear();
    s.Strings.assign(kStringCount, std::vector<std::string>());
    for (size_t i = 0; i < Tables.size(); ++i) {
        const LanguageTable& table = Tables[i];
        std::string problem;
        std::optional<std::string> name = ToInstallerText(table.Name, &problem);
        if (!name || String(name->c_str()).IsBlank()) {
            R.Error(TableLines[i], "The language name " + Quote(table.Name) + " cannot be used: " +
                                       (name ? std::string("it is blank") : problem) + ".");
        }
        // An entry is added even when the name was refused, so that the names stay in step with
        // the columns of s.Strings. The texts below follow the same rule.
        s.LanguageNames.push_back(name.value_or(""));
        for (int n = 0; n < kStringCount; ++n) {
            // The volume name goes in before the check, so that CheckPlaceholders sees the text as
            // the installer will format it.
            const std::string text =
                WithVolumeName(n, table.Strings[static_cast<size_t>(n)], VolumeBase);
            const TextOrigin& origin = table.Origins[static_cast<size_t>(n)];
            // Built-in texts are reported at the project's use of them.
            const std::string file = origin.File.empty() ? R.FileName : origin.File;
            const int line = origin.File.empty() ? TableLines[i] : origin.Line;
            const std::string lead = "Language " + Quote(table.Name) + ", string " +
                                     std::to_string(n) + ": ";
            for (const PlaceholderFinding& f : CheckPlaceholders(n, text)) {
                // Written to the list directly, because the file may be a language file, while R
                // reports under the project file's name.
                R.Out->push_back({file, line, 0, lead + f.Text, !f.IsError});
            }
            std::optional<std::string> converted = ToInstallerText(text, &problem);
            if (!converted) {
                R.Out->push_back({file, line, 0, lead + "the text cannot be used: " + problem + ".",
                                  false});
            }
            s.Strings[static_cast<size_t>(n)].push_back(WithCrLf(converted.value_or("")));
        }
    }
}

LanguageTable ReadLanguageFile(const fs::path& file, const std::string& shownName,
                               std::vector<Diagnostic>& diagnostics) {
    // Returns a table in every case; problems go only into `diagnostics`. After an early return
    // the table has the file's stem as its name and no texts, so the caller can still list it.
    LanguageTable table;
    table.Name = file.stem().u8string();
    Reading r{shownName, file.parent_path(), &diagnostics};
    std::string problem;
    std::optional<std::string> content = ReadTextFile(file, &problem);
    if (!content) {
        r.Error(0, "The language file cannot be read: " + problem + "; check the path (it is "
                   "taken from the project file's folder).");
        return table;
    }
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
            // Only the texts are copied. Their origins stay empty, so a problem in an inherited
            // text is reported at the project's `use` line. This must come before ReadStringKeys,
            // which overwrites the inherited texts with the file's own.
            table.Strings = b->Strings;
        }
    }
    const toml::table* strings = t.SubTable("strings");
    if (strings) ReadStringKeys(r, *strings, "[strings]", table);
    t.Finish();
    // An unknown `base` also skips this check, so that one mistake does not bring a second message
    // about missing strings.
    if (!base) {
        std::vector<std::string> missing;
        for (int n = 0; n < kStringCount; ++n) {
            // Tests the origin rather than the text: a string written as "" counts as given, while
            // one refused by ReadStringKeys counts as missing.
            if (table.Origins[static_cast<size_t>(n)].Line == 0 && !RoleOfString(n).MayBeEmpty) {
                missing.push_back(std::to_string(n));
            }
        }
        if (!missing.empty()) {
            std::string list;
            // Lists at most 12 numbers: with 15 missing, the first 12 are named and " and 3 more"
            // follows.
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

}  // namespace veltpack
