// Build variables: ${name} replaced in the project's texts from -D and
// [variables], each mistake at its line, and the record of the values the
// installer carries behind its settings.
#include "project/variables.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "project/code_page.h"
#include "project/project.h"

namespace {

namespace fs = std::filesystem;
using veltpack::Diagnostic;
using veltpack::LoadOptions;
using veltpack::Project;
using veltpack::ProjectError;

// A project folder of its own, removed together with the object. The two text files are there
// because kProject builds its source path from a variable, so that "pro" and "lite" both name a
// real file.
class Folder {
public:
    Folder() {
        // The process id keeps test processes running side by side apart, the counter several
        // folders within one process.
        static int counter = 0;
        dir_ = fs::temp_directory_path() /
               ("veltpack-vars-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(dir_ / "files");
        std::ofstream(dir_ / "files" / "pro.txt") << "pro";
        std::ofstream(dir_ / "files" / "lite.txt") << "lite";
    }
    ~Folder() { fs::remove_all(dir_); }

    fs::path Write(const std::string& text) const {
        const fs::path p = dir_ / "project.toml";
        // The temporary stream is closed at the end of the statement, so the text is written out
        // before Load reads it. Binary mode keeps the line ends as given, and a second call
        // replaces the first project.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    Project Load(const std::string& text, const std::map<std::string, std::string>& given) const {
        LoadOptions options;
        options.Variables = given;
        return veltpack::LoadProject(Write(text), options);
    }
    // Joins the diagnostics of a failed load, one after the other. A project that loads counts as
    // a test failure here, and the empty result then fails the caller's search as well.
    std::string Errors(const std::string& text,
                       const std::map<std::string, std::string>& given = {}) const {
        try {
            Load(text, given);
        } catch (const ProjectError& e) {
            std::string all;
            for (const Diagnostic& d : e.Diagnostics()) all += d.Text() + "\n";
            return all;
        }
        ADD_FAILURE() << "the project loaded:\n" << text;
        return {};
    }

private:
    fs::path dir_;
};

const char kProject[] = R"([product]
name = "Hello ${edition}"
version = "${version}"

[variables]
edition = "Standard"
channel = "stable"

[background]
taskbar_text = "${edition} $${not-a-variable} ${channel}"

[[files]]
source = "files/${file}.txt"
)";

TEST(BuildVariables, ReplaceInEveryTextTheCommandLineOverTheDefaults) {
    Folder f;
    // `version` and `file` have no default and must be given; `edition` is given over its default
    // "Standard", and `channel` keeps "stable". In taskbar_text "$$" yields a single "$", and the
    // braces after it are not looked up.
    const Project p = f.Load(kProject, {{"version", "2.4.0"}, {"edition", "Pro"}, {"file", "pro"}});
    EXPECT_EQ(veltpack::FromInstallerText(p.Settings.ProductName), "Hello Pro");
    EXPECT_EQ(veltpack::FromInstallerText(p.Settings.ProductVersion), "2.4.0");
    EXPECT_EQ(veltpack::FromInstallerText(p.Settings.TaskbarText), "Pro ${not-a-variable} stable");
    ASSERT_EQ(p.Files.size(), 1u);
    EXPECT_EQ(p.Files[0].Source.filename(), "pro.txt");
    const std::map<std::string, std::string> values = {
        {"channel", "stable"}, {"edition", "Pro"}, {"file", "pro"}, {"version", "2.4.0"}};
    EXPECT_EQ(p.Variables, values);
    EXPECT_TRUE(p.Warnings.empty());

    // The record behind the settings reads back as the values; without
    // values there is none, and a block without one reads as none.
    std::vector<uint8_t> block = {0x97, 0x2B, 0xE8, 0xD3};
    // The record goes behind four other bytes, and the reader gets the whole block without being
    // told where the record begins.
    const std::vector<uint8_t> record = veltpack::VariableRecord(values);
    block.insert(block.end(), record.begin(), record.end());
    EXPECT_EQ(veltpack::ReadVariableRecord(block), values);
    EXPECT_TRUE(veltpack::VariableRecord({}).empty());
    EXPECT_TRUE(veltpack::ReadVariableRecord({0x97, 0x2B, 0xE8, 0xD3}).empty());
    std::vector<uint8_t> cut(record.begin() + 3, record.end());  // a length past its start
    EXPECT_TRUE(veltpack::ReadVariableRecord(cut).empty());
}

TEST(BuildVariables, MistakesAreNamedAtTheirLine) {
    Folder f;
    // These are the values kProject needs, so the cases that append an [uninstall] section fail on
    // the appended text alone.
    const std::map<std::string, std::string> all = {{"version", "1"}, {"file", "lite"}};
    struct Case {
        std::string text;
        std::map<std::string, std::string> given;
        const char* says;
    };
    const std::vector<Case> cases = {
        {kProject, {{"file", "pro"}},
         ":3:11: error: `version` in [product] refers to the build variable \"${version}\", "
         "which has no value; give it one with -D version=VALUE or in [variables]."},
        {kProject, {{"version", "1"}},
         ":13:10: error: `source` in [[files]] number 1 refers to the build variable \"${file}\""},
        {std::string(kProject) + "[uninstall]\nkey = \"${versoin}\"\n", all,
         ":15:7: error: `key` in [uninstall] refers to the build variable \"${versoin}\", which "
         "has no value; give it one with -D versoin=VALUE or in [variables]; did you mean "
         "\"version\"?"},
        {std::string(kProject) + "[uninstall]\nkey = \"a ${version\"\n", all,
         ":15:7: error: The text of `key` in [uninstall] has a \"${\" without its \"}\""},
        {"[variables]\nedition = 3\n[product]\nname = \"x\"\n", {},
         ":2: error: `edition` in [variables] must be a text in quotes, not a whole number."},
        {"[variables]\n\"2x\" = \"a\"\n[product]\nname = \"x\"\n", {},
         ":2: error: \"2x\" in [variables] cannot be a variable's name"},
    };
    for (const Case& c : cases) {
        const std::string errors = f.Errors(c.text, c.given);
        // Only a part is searched for, so text before the line number and further diagnostics do
        // not matter.
        EXPECT_NE(errors.find(c.says), std::string::npos) << c.says << "\n" << errors;
    }

    // A value nobody refers to is likely a misspelt name.
    const Project p = f.Load(kProject, {{"version", "1"}, {"file", "lite"}, {"editon", "x"}});
    // The misspelt "editon" does not stop the load: `edition` still has its default, and only the
    // warning shows the mistake.
    ASSERT_EQ(p.Warnings.size(), 1u);
    EXPECT_NE(p.Warnings[0].Message.find("-D editon is given, but no text of the project refers"),
              std::string::npos)
        << p.Warnings[0].Message;
}

TEST(BuildVariables, DefinitionsFromTheCommandLine) {
    std::string problem;
    auto d = veltpack::ParseDefinition("version=2.4.0=rc", &problem);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->first, "version");
    EXPECT_EQ(d->second, "2.4.0=rc");  // the first "=" divides
    d = veltpack::ParseDefinition("empty=", &problem);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->second, "");
    // Refused are a definition without "=", one with nothing before it, and names that start with
    // a digit or contain a blank or "${a}". The message must mention -D, so that the user can tell
    // which option is meant.
    for (const char* bad : {"version", "=1", "2x=1", "a b=1", "${a}=1"}) {
        EXPECT_FALSE(veltpack::ParseDefinition(bad, &problem)) << bad;
        EXPECT_NE(problem.find("-D "), std::string::npos) << problem;
    }
}

}  // namespace
