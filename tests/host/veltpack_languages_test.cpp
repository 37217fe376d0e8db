// The builder's language tables: the built-in tables against the rules the
// installer's formatting sets, the placeholder check, the code page, and
// language files written and read back.
#include "project/languages.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "project/code_page.h"
#include "project/project.h"

namespace {

using veltpack::BuiltInLanguage;
using veltpack::BuiltInLanguageNames;
using veltpack::CheckPlaceholders;
using veltpack::kStringCount;
using veltpack::PlaceholderFinding;

namespace fs = std::filesystem;

TEST(VeltpackLanguages, BuiltInTablesAreCompleteAndPassEveryCheck) {
    const std::vector<std::string> names = BuiltInLanguageNames();
    // The exact list and order are pinned here, so adding, renaming or reordering a built-in
    // language means changing this line as well.
    ASSERT_EQ(names, (std::vector<std::string>{"English", "Deutsch", "Français"}));
    for (const std::string& name : names) {
        std::optional<veltpack::LanguageTable> table = BuiltInLanguage(name);
        ASSERT_TRUE(table) << name;
        EXPECT_EQ(table->Name, name);
        // The size is asserted, not just expected, because the loop below indexes `Strings` up to
        // `kStringCount - 1`; a shorter table would be read past its end.
        ASSERT_EQ(table->Strings.size(), static_cast<size_t>(kStringCount));
        for (int n = 0; n < kStringCount; ++n) {
            const std::string& text = table->Strings[static_cast<size_t>(n)];
            if (!veltpack::RoleOfString(n).MayBeEmpty) {
                EXPECT_FALSE(text.empty()) << name << " string " << n;
            }
            // Not even a warning: every placeholder the installer fills is used.
            for (const PlaceholderFinding& f : CheckPlaceholders(n, text)) {
                ADD_FAILURE() << name << " string " << n << ": " << f.Text;
            }
            std::string problem;
            // `problem` is streamed only when the conversion fails, so a failure names the
            // language, the string number and the reason together.
            EXPECT_TRUE(veltpack::ToInstallerText(text, &problem)) << name << " " << n << ": " << problem;
        }
    }
    // English aliases, any letter case.
    EXPECT_EQ(BuiltInLanguage("german")->Name, "Deutsch");
    EXPECT_EQ(BuiltInLanguage("FRENCH")->Name, "Français");
    EXPECT_FALSE(BuiltInLanguage("Klingon"));
}

TEST(VeltpackLanguages, PlaceholdersMustMatchWhatTheInstallerPasses) {
    struct Case {
        int number;
        const char* text;
        int errors;    // 0 or 1
        int warnings;  // 0 or 1
        // A part of the message that must turn up in the joined findings. With "" the check is
        // always met, since an empty string is found at position 0, so those rows rest on their
        // counts alone.
        const char* says;
    };
    // Placeholders are matched by position and type, not merely by presence. "Drive %c: disk %d"
    // holds both that string 26 takes, but swapped: it counts as one error, not two, and gives no
    // warning. "Insert disk %d" has the first one right and lacks the second, which is only a
    // warning. A width such as "%5d" or "%-20s" keeps the type and passes, while "%*s" would take
    // an extra argument and is an error.
    const Case cases[] = {
        {26, "Disk %d in drive %c:", 0, 0, ""},
        {26, "Drive %c: disk %d", 1, 0, "placeholder 1 is \"%c\" where \"%d\" (the disk number) belongs"},
        {26, "Insert disk %d", 0, 1, "leaves out \"%c\" (the drive letter)"},
        {13, "Damaged (%s)", 1, 0, "\"%d\" (the error code)"},
        {13, "", 0, 0, ""},  // empty: the installer's own text is used
        {13, "Damaged.", 0, 1, "leaves out \"%d\""},
        {13, "Error %5d", 0, 0, ""},
        {16, "Drive %c: is missing (100%%)", 0, 0, ""},
        {19, "%s needed on %c:, %s free", 0, 0, ""},
        {19, "%s needed on %s, %s free", 1, 0, "placeholder 2"},
        {10, "%s and %s", 1, 0, "has 2 placeholders but the installer fills in 1"},
        {12, "%ls", 1, 0, "\"%ls\" is not a placeholder the installer fills"},
        {38, "%-20s", 0, 0, ""},
        {38, "%*s", 1, 0, "not a placeholder"},
        {61, "%n", 1, 0, "not a placeholder"},
        {61, "Not on %", 1, 0, "ends inside the placeholder \"%\""},
        // Status lines are formatted with nothing to fill in.
        {8, "Preparing: 100%", 1, 0, "fills in nothing here"},
        {8, "50 %d done", 1, 0, "fills in none"},
        {29, "Unpacking 100%%", 0, 0, ""},
        // A shown text takes a percent sign as it is.
        {1, "Welcome to 100% of <product> %s", 0, 0, ""},
    };
    for (const Case& c : cases) {
        std::vector<PlaceholderFinding> found = CheckPlaceholders(c.number, c.text);
        int errors = 0;
        int warnings = 0;
        std::string all;
        for (const PlaceholderFinding& f : found) {
            (f.IsError ? errors : warnings)++;
            all += f.Text + "\n";
        }
        // The counts are compared exactly, so a row also fails when one mistake is reported twice,
        // or as both an error and a warning.
        EXPECT_EQ(errors, c.errors) << c.number << " \"" << c.text << "\": " << all;
        EXPECT_EQ(warnings, c.warnings) << c.number << " \"" << c.text << "\": " << all;
        EXPECT_NE(all.find(c.says), std::string::npos) << c.number << " \"" << c.text << "\": " << all;
        // Whatever the error, its text must also tell the translator how to write a literal
        // percent sign. Warnings are not held to this.
        if (errors) {
            EXPECT_NE(all.find("\"%%\" for a percent sign"), std::string::npos) << all;
        }
    }
}

TEST(VeltpackLanguages, TextsGoToTheInstallersCodePage) {
    std::string problem;
    // The expected literal is split after \xE7 because a hex escape takes in every hex digit that
    // follows, and the "a" of "ais" is one. The dash and the euro sign become the single bytes
    // 0x96 and 0x80.
    EXPECT_EQ(*veltpack::ToInstallerText("Français – 5 €", &problem), "Fran\xE7" "ais \x96 5 \x80");
    EXPECT_FALSE(veltpack::ToInstallerText("Łódź", &problem));
    EXPECT_NE(problem.find("\"Ł\" (U+0141)"), std::string::npos) << problem;
    EXPECT_NE(problem.find("Windows-1252"), std::string::npos) << problem;
    // In UTF-8 the byte 0xE9 opens a three-byte sequence, and here the text ends straight after
    // it.
    EXPECT_FALSE(veltpack::ToInstallerText("caf\xE9", &problem));  // Latin-1, not UTF-8
    EXPECT_NE(problem.find("not UTF-8"), std::string::npos) << problem;
    // The length is passed explicitly because building the string from the literal alone would
    // stop at the NUL. A NUL inside a text must be refused, which is also why the loop below
    // starts at 1.
    EXPECT_FALSE(veltpack::ToInstallerText(std::string("a\0b", 3), &problem));

    // Every byte the code page defines comes back from UTF-8 unchanged.
    for (int b = 1; b < 256; ++b) {
        // Windows-1252 assigns no character to these five values, so they have no round trip to
        // check.
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(veltpack::ToInstallerText(veltpack::FromInstallerText(byte), nullptr), byte) << b;
    }

    // A lone \n, a lone \r and a \r\n each become one \r\n. The pair \n\r between d and e also
    // counts as one break, while \n\n before f stays two, so blank lines survive.
    EXPECT_EQ(veltpack::WithCrLf("a\nb\rc\r\nd\n\re\n\nf"), "a\r\nb\r\nc\r\nd\r\ne\r\n\r\nf");
}

// The process id keeps test runs going on at the same time apart, and the tag keeps the tests of
// one run apart. A directory that already exists is accepted as it is; removing it is left to the
// caller.
fs::path TempDir(const std::string& tag) {
    fs::path dir = fs::temp_directory_path() /
                   ("veltpack-lang-" + tag + "-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir;
}

TEST(VeltpackLanguages, LanguageFilesReadBackAsWritten) {
    const fs::path dir = TempDir("roundtrip");
    for (const std::string& name : BuiltInLanguageNames()) {
        const veltpack::LanguageTable table = *BuiltInLanguage(name);
        const fs::path file = dir / "lang.toml";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read back. Each language overwrites the one before.
        std::ofstream(file, std::ios::binary) << veltpack::LanguageFileText(table, "");
        std::vector<veltpack::Diagnostic> diagnostics;
        const veltpack::LanguageTable back = veltpack::ReadLanguageFile(file, "lang.toml", diagnostics);
        // Any diagnostic at all fails the test, so a written file has to read back without
        // complaint as well as with equal strings.
        for (const veltpack::Diagnostic& d : diagnostics) ADD_FAILURE() << d.Text();
        EXPECT_EQ(back.Name, table.Name);
        EXPECT_EQ(back.Strings, table.Strings) << name;
        // Each text knows its line, for messages.
        EXPECT_GT(back.Origins[26].Line, back.Origins[25].Line);
    }
    fs::remove_all(dir);
}

TEST(VeltpackLanguages, LanguageFileMistakesAreNamed) {
    const fs::path dir = TempDir("broken");
    struct Case {
        const char* text;
        int line;
        const char* says;
    };
    // The first row is the only one without a `base`, and the one where missing texts are the
    // complaint. Only string 0 is given; the message lists twelve numbers and sums up the rest, 12
    // + 61 = 73 in all.
    const Case cases[] = {
        {"name = \"Mine\"\n[strings]\n0 = \"Title\"\n", 2,
         "no text for strings 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 and 61 more"},
        {"name = \"Mine\"\nbase = \"Elvish\"\n", 2, "`base` is \"Elvish\", which is not a built-in"},
        {"name = \"Mine\"\nbase = \"English\"\n[strings]\n79 = \"x\"\n", 4,
         "\"79\" in [strings] is not a string number"},
        {"name = \"Mine\"\nbase = \"English\"\n[strings]\n5 = 5\n", 4, "must be a text in quotes"},
        {"base = \"English\"\n", 1, "has no `name`"},
        {"name = \"Mine\"\nbase = \"English\"\nstrngs = {}\n", 3,
         "Unknown key \"strngs\" in the language file; did you mean \"strings\"?"},
        {"name = \"Mine\"\nbase = \"English\"\n[strings\n", 3, "fix the TOML syntax there"},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / "mine.toml";
        std::ofstream(file, std::ios::binary) << c.text;
        std::vector<veltpack::Diagnostic> diagnostics;
        // The name for messages differs from the path on disk on purpose: the check on `File`
        // below shows that diagnostics carry the name passed in, not the temporary path.
        veltpack::ReadLanguageFile(file, "lang/mine.toml", diagnostics);
        // This must stop the test when nothing was reported, as the checks below read
        // `diagnostics[0]`. Only that first entry is compared; further ones may follow it.
        ASSERT_FALSE(diagnostics.empty()) << c.text;
        EXPECT_EQ(diagnostics[0].File, "lang/mine.toml");
        EXPECT_EQ(diagnostics[0].Line, c.line) << diagnostics[0].Text();
        EXPECT_NE(diagnostics[0].Message.find(c.says), std::string::npos) << diagnostics[0].Text();
    }
    fs::remove_all(dir);
}

}  // namespace
