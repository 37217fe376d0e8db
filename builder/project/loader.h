// The reading of one project file: what is read so far, and a reader for
// each section, each in the file of its part of the project file:
//   product.cpp         [product], [output]
//   behaviour.cpp       [installer], [reinstall], [directories], [writing], [log]
//   screens.cpp         [background], [pages]
//   uninstall.cpp       [uninstall]
//   actions.cpp         [shortcuts], [[shortcut]], [[association]], [batch], [[delete]]
//   files.cpp           [[files]]
//   language_files.cpp  [languages], [strings] and the language files
//   load.cpp            [raw], the order of the sections, and the checks across them
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "project/languages.h"
#include "project/project.h"
#include "project/table.h"

namespace veltpack {

struct Loader {
    Reading R;
    const LoadOptions& Options;
    Project& P;
    std::vector<LanguageTable> Tables;
    std::vector<int> TableLines;
    std::string VolumeBase;
    std::set<std::filesystem::path> OwnOutputs;  // never taken into the payload
    bool FollowLinks = false;  // [output] follow_links
    // For the scope's checks across sections, which run once every section
    // is read: the lines of the keys concerned (0: not given).
    bool UserScope = false;      // [installer] scope = "user"
    int ScopeLine = 0;
    int ExecutionLevelLine = 0;
    int DefaultDirectoryLine = 0;
    int SharedDirectoryLine = 0;
    int GrantRightsLine = 0;
    int AllUsersLine = 0;        // all_users = true in [shortcuts]
    int FirstShortcutLine = 0;   // the first entry that makes a shortcut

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
    void CheckScope();

    void FileSet(Table& t);
    std::vector<std::string> PageTexts(Table& t, const std::string& key);
};

}  // namespace veltpack
