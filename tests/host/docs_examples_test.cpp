// The examples of the documentation: every ```toml block of docs/*.md is
// valid TOML, every one in the user's guide that is a complete project (it
// has a [product] table) builds, without a warning, from the files of
// examples/guide into an installer that verify finds sound, and every link
// from one document to another finds its file and heading.
#include "commands/cli.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "host/support/synthetic_pe.h"

namespace {

namespace fs = std::filesystem;

// Three parents lead from this source up to the root: the file itself, then host, then tests. The
// path comes from `__FILE__`, so moving this file to another depth changes the number of steps
// needed.
fs::path RepositoryRoot() { return fs::path(__FILE__).parent_path().parent_path().parent_path(); }

struct Block {
    std::string File;
    int Line = 0;  // of the opening fence
    std::string Text;
};

// The fenced blocks of `language` in a Markdown file, indented ones included.
std::vector<Block> FencedBlocks(const fs::path& file, const std::string& language) {
    std::ifstream in(file);
    std::vector<Block> blocks;
    std::string line;
    int number = 0;
    // Points into `blocks`, whose growth may move its elements. A block is added only while this
    // is null, so the pointer stays good until the closing fence.
    Block* open = nullptr;
    std::string indent;
    while (std::getline(in, line)) {
        ++number;
        const size_t start = line.find_first_not_of(' ');
        const std::string trimmed = start == std::string::npos ? "" : line.substr(start);
        // The fence must match exactly, so a fence of another language opens nothing, and its
        // closing fence is ignored because no block is open.
        if (!open && trimmed == "```" + language) {
            blocks.push_back({file.filename().string(), number, ""});
            open = &blocks.back();
            indent = line.substr(0, start);
        } else if (open && trimmed == "```") {
            open = nullptr;
        } else if (open) {
            // The opening fence's indent is cut off where the line has it. Under a fence indented
            // by two blanks, "  a = 1" becomes "a = 1", while an empty line stays as it is.
            open->Text += (line.rfind(indent, 0) == 0 ? line.substr(indent.size()) : line) + "\n";
        }
    }
    return blocks;
}

// The header must be the whole line: an indented one, or one with a comment after it, doesn't
// count.
bool IsProject(const Block& b) {
    std::istringstream lines(b.Text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "[product]") return true;
    }
    return false;
}

// Runs the command line inside this process, so environment variables set by a test reach it.
// `output` is overwritten with standard output followed by standard error.
int Veltpack(std::vector<std::string> args, std::string* output) {
    args.insert(args.begin(), "veltpack");
    std::vector<const char*> argv;
    // The pointers are taken only after the program name is inserted, since the insertion moves
    // the strings they point to.
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int code = veltpack::RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
    *output = out.str() + err.str();
    return code;
}

TEST(DocsExamples, EveryTomlBlockIsValidToml) {
    bool any = false;
    for (const fs::directory_entry& e : fs::directory_iterator(RepositoryRoot() / "docs")) {
        if (e.path().extension() != ".md") continue;
        for (const Block& b : FencedBlocks(e.path(), "toml")) {
            any = true;
            try {
                static_cast<void>(toml::parse(b.Text));
            } catch (const toml::parse_error& e) {
                ADD_FAILURE() << b.File << ":" << b.Line + e.source().begin.line << ": "
                              << e.description() << "\n" << b.Text;
            }
        }
    }
    EXPECT_TRUE(any);
}

// The anchor a Markdown heading gets: lower case, blanks as hyphens, other
// punctuation dropped.
std::string Anchor(const std::string& heading) {
    std::string anchor;
    for (char c : heading) {
        // The cast matters: `isalnum` is undefined for a negative `char`, which bytes outside
        // ASCII can be. "Build & verify" becomes "build--verify", as the sign is dropped and both
        // blanks turn into hyphens.
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') {
            anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c == ' ') {
            anchor += '-';
        }
    }
    return anchor;
}

std::vector<std::string> Anchors(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> anchors;
    std::string line;
    bool fenced = false;
    while (std::getline(in, line)) {
        // Inside a fenced block a line starting with '#' is a comment of the example, not a
        // heading.
        if (line.rfind("```", 0) == 0) fenced = !fenced;
        if (fenced || line.empty() || line[0] != '#') continue;
        const size_t text = line.find_first_not_of('#');
        if (text != std::string::npos && line[text] == ' ') anchors.push_back(Anchor(line.substr(text + 1)));
    }
    return anchors;
}

TEST(DocsExamples, EveryLinkBetweenTheDocumentsFindsItsHeading) {
    const fs::path docs = RepositoryRoot() / "docs";
    bool any = false;
    for (const fs::directory_entry& e : fs::directory_iterator(docs)) {
        if (e.path().extension() != ".md") continue;
        std::ifstream in(e.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Links of the form ](file.md#anchor), ](#anchor) and ](file.md).
        for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
            const size_t end = text.find(')', at);
            // For "](guide.md#setup)" found at 0, the bracket is at 16, so 14 characters are taken
            // from 2 on: "guide.md#setup".
            const std::string target = text.substr(at + 2, end - at - 2);
            if (target.find("://") != std::string::npos) continue;
            const size_t hash = target.find('#');
            const std::string file = target.substr(0, hash);
            // Targets that aren't Markdown have no headings to look up, so being there is enough.
            // An empty name means a heading of the same document.
            if (!file.empty() && fs::path(file).extension() != ".md") {
                EXPECT_TRUE(fs::exists(docs / file)) << e.path().filename() << ": " << target;
                continue;
            }
            any = true;
            const fs::path linked = file.empty() ? e.path() : docs / file;
            ASSERT_TRUE(fs::exists(linked)) << e.path().filename() << ": " << target;
            if (hash == std::string::npos) continue;
            const std::vector<std::string> anchors = Anchors(linked);
            EXPECT_NE(std::find(anchors.begin(), anchors.end(), target.substr(hash + 1)),
                      anchors.end())
                << e.path().filename() << ": " << target;
        }
    }
    EXPECT_TRUE(any);
}

TEST(DocsExamples, EveryProjectOfTheGuideBuildsSound) {
    const fs::path work =
        fs::temp_directory_path() / ("velt-docs-examples-" + std::to_string(::getpid()));
    // Copying fails on files that already exist, so leftovers under the same process id must go
    // first.
    fs::remove_all(work);
    fs::copy(RepositoryRoot() / "examples" / "guide", work, fs::copy_options::recursive);
    const std::vector<uint8_t> stub = testsupport::SyntheticStub();
    // The temporary stream closes at the end of the statement, so the stub is complete on disk
    // before a build reads it.
    std::ofstream(work / "stub.exe", std::ios::binary)
        .write(reinterpret_cast<const char*>(stub.data()), static_cast<std::streamsize>(stub.size()));

    int projects = 0;
    for (const Block& b : FencedBlocks(RepositoryRoot() / "docs" / "guide.md", "toml")) {
        if (!IsProject(b)) continue;
        ++projects;
        SCOPED_TRACE("guide.md:" + std::to_string(b.Line));
        const fs::path project = work / ("try" + std::to_string(b.Line) + ".toml");
        std::ofstream(project) << b.Text;
        // A password the example takes from the environment is set, as the
        // guide tells the reader to.
        toml::table parsed;
        try {
            parsed = toml::parse(b.Text);
        } catch (const toml::parse_error& e) {
            FAIL() << e.description();
        }
        // Without the table or the key this is empty, and the environment is left alone.
        const std::optional<std::string> variable =
            parsed["installer"]["password_env"].value<std::string>();
        if (variable) ::setenv(variable->c_str(), "opensesame", 1);

        const fs::path out = work / ("out" + std::to_string(b.Line)) / "setup.exe";
        std::string said;
        ASSERT_EQ(Veltpack({"build", project.string(), "-o", out.string(), "--stub",
                       (work / "stub.exe").string(), "-q"},
                      &said),
                  0)
            << said << b.Text;
        // Checked before verify runs, because that call replaces the text.
        EXPECT_EQ(said, "") << b.Text;  // no warnings
        EXPECT_EQ(Veltpack({"verify", out.string()}, &said), 0) << said;
        if (variable) ::unsetenv(variable->c_str());
    }
    // Without this the test would pass on a guide in which no project is found.
    EXPECT_GT(projects, 0);
    fs::remove_all(work);
}

}  // namespace
