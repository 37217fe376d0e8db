// The installer's language tables as the builder makes them: what each
// string number is for and which placeholders the installer fills into it,
// the built-in English, German and French tables, the checks a table must
// pass, and a language file to start a translation from.
//
// Texts are held in UTF-8 while a project is read and converted to
// Windows-1252, the code page the installer shows them in (code_page.h),
// when the settings are made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltpack {

// String numbers 0 to kStringCount - 1; each language carries all of them.
constexpr int kStringCount = 79;

// What the installer passes for one "%" placeholder.
enum class ArgumentKind {
    Number,     // %d (also %i %u %x %X %o)
    Character,  // %c
    Text,       // %s
};

struct StringArgument {
    ArgumentKind Kind;
    const char* Meaning;  // "the drive letter"
};

// How the installer uses a text.
enum class StringUse {
    Shown,      // shown as it is: a "%" is just a percent sign
    Formatted,  // used as a printf format with Arguments (none for status lines): "%%" is a percent sign
};

struct StringRole {
    int Number = 0;
    const char* Role = "";
    StringUse Use = StringUse::Shown;
    std::vector<StringArgument> Arguments;
    // May be empty without harm (the installer then uses a built-in text, or
    // shows nothing).
    bool MayBeEmpty = false;
};

// The role of string `number` (0 to kStringCount - 1).
const StringRole& RoleOfString(int number);

// "%d" (the disk number), then "%c" (the drive letter)
std::string DescribeArguments(const StringRole& role);

// The volume prompt's number. Its "<volume>" is filled in when a project is
// built: every "<volume>" of string 26 becomes `baseName` (a "%" doubled, as
// the text is a format); other strings come back as they are.
constexpr int kVolumePromptString = 26;
std::string WithVolumeName(int number, std::string text, const std::string& baseName);

// One language's table, texts in UTF-8. Origins tells where each text came
// from, for messages ("built-in English", or a file and line).
struct TextOrigin {
    std::string File;  // empty: a built-in table
    int Line = 0;
};

struct LanguageTable {
    std::string Name;  // as shown in the language dialog
    std::vector<std::string> Strings = std::vector<std::string>(kStringCount);
    std::vector<TextOrigin> Origins = std::vector<TextOrigin>(kStringCount);
};

// The built-in tables' names: English, Deutsch, Français.
std::vector<std::string> BuiltInLanguageNames();
// A built-in table by its name or an English alias ("German", "French"),
// letter case ignored; none for another name.
std::optional<LanguageTable> BuiltInLanguage(std::string_view name);

// What is wrong with the placeholders of one text. Errors are texts the
// installer would misformat (a placeholder it does not fill, or one of the
// wrong kind or in the wrong place, which could show garbage or end the
// installer); warnings are placeholders left out that the installer would
// fill. Each sentence follows "language X, string N: " and says what to do.
struct PlaceholderFinding {
    bool IsError = true;
    std::string Text;
};
std::vector<PlaceholderFinding> CheckPlaceholders(int number, std::string_view text);

// A language file for `table`: its name, an optional base table, and every
// string with a comment that says what it is for and which placeholders it
// takes; the starting point of a translation.
std::string LanguageFileText(const LanguageTable& table, const std::string& base);

}  // namespace veltpack
