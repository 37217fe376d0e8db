// A [[files]] set's sources: patterns matched with and without regard to
// letter case, and a folder the walk cannot read stopping the set instead
// of leaving its files out.
#include "sources/file_set.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sources/patterns.h"

namespace {

namespace fs = std::filesystem;

TEST(FilePatterns, LetterCaseCountsOnlyWhereTheSystemsNamesDo) {
    struct Case {
        const char* pattern;
        const char* path;
        bool exact;   // as Linux names compare
        bool folded;  // as Windows names compare
    };
    const Case cases[] = {
        {"*.txt", "README.TXT", false, true},
        {"docs/*.Txt", "DOCS/a.tXT", false, true},
        {"[a-c]*.dll", "Core.DLL", false, true},
        {"[A-C]*", "core", false, true},
        {"[!a]*", "Apple", true, false},  // a negated set folds too
        {"?x.md", "AX.MD", false, true},
        {"**/*.ini", "Conf/Sub/App.INI", false, true},
        {"*.txt", "a.txt", true, true},
        {"*.txt", "a.txt.bak", false, false},
        {"*.TXT", ".hidden.txt", false, false},  // hidden names stay out either way
    };
    for (const Case& c : cases) {
        const std::vector<std::string> pattern = veltpack::SplitPath(c.pattern);
        const std::vector<std::string> path = veltpack::SplitPath(c.path);
        EXPECT_EQ(veltpack::MatchPath(pattern, 0, path, 0, false), c.exact) << c.pattern << " " << c.path;
        EXPECT_EQ(veltpack::MatchPath(pattern, 0, path, 0, true), c.folded) << c.pattern << " " << c.path;
    }
}

class SourceTree {
public:
    SourceTree() {
        dir_ = fs::temp_directory_path() / ("veltpack-fileset-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "app" / "locked");
        fs::create_directories(dir_ / "app" / ".cache");
        std::ofstream(dir_ / "app" / "main.txt") << "m";
        std::ofstream(dir_ / "app" / "locked" / "inner.txt") << "i";
        std::ofstream(dir_ / "app" / ".cache" / "c.txt") << "c";
        // Everyone may reach the tree; the two folders are closed to all.
        fs::permissions(dir_, fs::perms::all);
        fs::permissions(dir_ / "app", fs::perms::all);
        fs::permissions(dir_ / "app" / "locked", fs::perms::none);
        fs::permissions(dir_ / "app" / ".cache", fs::perms::none);
    }
    ~SourceTree() {
        fs::permissions(dir_ / "app" / "locked", fs::perms::owner_all);
        fs::permissions(dir_ / "app" / ".cache", fs::perms::owner_all);
        fs::remove_all(dir_);
    }
    const fs::path& Path() const { return dir_; }

private:
    fs::path dir_;
};

struct Expanded {
    std::vector<std::string> Names;
    std::vector<std::string> Problems;
};

Expanded Expand(const fs::path& dir, const std::string& pattern) {
    veltpack::FileSetSources set;
    set.SetName = "[[files]] 1";
    set.Directory = dir;
    set.Patterns = {{pattern, 7}};
    Expanded result;
    for (const veltpack::SourceFile& f : veltpack::ExpandFileSet(
             set, [&](int line, const std::string& m) {
                 result.Problems.push_back(std::to_string(line) + ": " + m);
             })) {
        std::string name;
        for (const std::string& p : f.Parts) name += (name.empty() ? "" : "/") + p;
        result.Names.push_back(name);
    }
    return result;
}

// Runs `check` as a user the folder's permissions hold back: root reads
// every folder, so as root the check runs in a child that has given up
// root for the "nobody" user.
void AsUnprivileged(const std::function<void()>& check) {
    if (::geteuid() != 0) {
        check();
        return;
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        check();
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "could not give up root";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check failed in the unprivileged child";
}

TEST(FileSets, AFolderThatCannotBeReadIsAMistakeNamingIt) {
    SourceTree tree;
    AsUnprivileged([&] {
        // Entered: the set stops, naming the folder and the pattern's line.
        Expanded deep = Expand(tree.Path(), "app/**");
        ASSERT_EQ(deep.Problems.size(), 1u);
        EXPECT_NE(deep.Problems[0].find("7: The folder \"" + (tree.Path() / "app" / "locked").string() +
                                        "\" of `source` \"app/**\" in [[files]] 1 cannot be read"),
                  std::string::npos)
            << deep.Problems[0];

        // Not entered (a pattern that stays in the top folder, a hidden
        // folder nobody names): nothing is missing, nothing is said.
        Expanded flat = Expand(tree.Path(), "app/*.txt");
        EXPECT_TRUE(flat.Problems.empty()) << flat.Problems[0];
        EXPECT_EQ(flat.Names, std::vector<std::string>({"main.txt"}));
    });
}

}  // namespace
