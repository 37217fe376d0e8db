// `veltpack init` and `veltpack strings` (see init.h), and the starter
// project's text.
#include "commands/init.h"

#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "commands/exit_code.h"
#include "project/languages.h"

namespace fs = std::filesystem;

namespace veltpack {

namespace {

// Writes the first files of a new project, and prints a built-in language as a text to translate
// from. The project command stops when project.toml is already there; otherwise it adds just the
// files that do not exist yet. The language command checks both names before it prints, so a usage
// error leaves `out` empty.
int Code(ExitCode c) { return static_cast<int>(c); }

}  // namespace

int RunInit(const std::string& directory, const std::string& name, std::ostream& out,
            std::ostream& err) {
    const fs::path dir = fs::u8path(directory);
    const fs::path project = dir / "project.toml";
    std::error_code ec;
    // Only an existing project file stops the command; an existing sample or license file is kept
    // by the loop below.
    if (fs::exists(project, ec)) {
        err << "veltpack: " << project.u8string()
            << " already exists; choose another folder, or remove it first.\n";
        return Code(ExitCode::Failure);
    }
    // Creates `dir` as well, as the parent of "files". A failure is not examined here but shows as
    // a file that cannot be written.
    fs::create_directories(dir / "files", ec);
    // A path that ends in a slash, such as "demo/", has an empty filename, and the product is then
    // called "My Program".
    const std::string productName = name.empty() ? dir.filename().u8string() : name;
    const std::pair<fs::path, std::string> files[] = {
        {project, StarterProjectText(productName.empty() ? "My Program" : productName)},
        {dir / "files" / "readme.txt",
         "This file is installed by the starter project.\nReplace the files in this folder with "
         "your program's.\n"},
        {dir / "license.txt", "Replace this text with your program's license.\n"},
    };
    for (const auto& [path, text] : files) {
        if (fs::exists(path, ec)) continue;  // never overwrite the user's files
        std::ofstream f(path, std::ios::binary);
        f << text;
        // One test serves both cases, since inserting into a stream that did not open fails too.
        // Files written earlier in the loop remain.
        if (!f) {
            err << "veltpack: " << path.u8string() << " cannot be written.\n";
            return Code(ExitCode::Failure);
        }
    }
    out << "Created " << project.u8string() << " with files/readme.txt and license.txt.\n"
        << "Build it with:  veltpack build " << project.u8string() << "\n";
    return Code(ExitCode::Ok);
}

int RunStrings(const std::string& language, const std::string& base, std::ostream& out,
               std::ostream& err) {
    std::optional<LanguageTable> table = BuiltInLanguage(language);
    if (!table) {
        err << "veltpack: \"" << language << "\" is not a built-in language; the built-in ones are ";
        const std::vector<std::string> names = BuiltInLanguageNames();
        for (size_t i = 0; i < names.size(); ++i) err << (i ? ", " : "") << names[i];
        err << ".\n";
        return Code(ExitCode::Usage);
    }
    // An empty base means that none was given. The table found here is dropped; the lookup only
    // proves that the name exists.
    if (!base.empty() && !BuiltInLanguage(base)) {
        err << "veltpack: --base \"" << base << "\" is not a built-in language.\n";
        return Code(ExitCode::Usage);
    }
    out << LanguageFileText(*table, base);
    return Code(ExitCode::Ok);
}

std::string StarterProjectText(const std::string& productName) {
    std::string name;
    for (char c : productName) {
        // The name lands between double quotes in TOML, where a quote or a backslash needs a
        // backslash before it: A"B is written as A\"B.
        if (c == '"' || c == '\\') name += '\\';
        name += c;
    }
    // The raw string is interrupted three times to insert the escaped name. The last place lies in
    // a commented-out table, which thus has the right name once its "#" marks are removed.
    return R"(# A Velt installer project. Build it with:  veltpack build project.toml
# Every key is described in the user's guide (docs/project-file.md);
# relative paths are taken from this file's folder.

[product]
name = ")" + name + R"("                 # shown in titles and messages as <product>
version = "1.0"
publisher = ""                   # also the first part of the Start Menu folder

[output]
file = "setup.exe"               # the installer to write
compression = "fast"             # "fast", "best", "lzma" (smallest) or "none"
# max_size = "1.44 MB"           # split the payload into volume files of this size

[directories]
default = ")" + name + R"("              # under Program Files; "%InstallDir%" on the target
let_user_choose = true           # show the folder dialog

[pages]
license = ["license.txt"]        # license pages the user must accept

[uninstall]
enabled = true                   # register an uninstaller with Windows
program = "Uninstall.exe"
shortcut_in_start_menu = true

[shortcuts]
all_users = true                 # for everybody, as the installation is

[languages]
use = ["English"]                # also built in: "Deutsch", "Français"

# The files to install: one [[files]] table per set, with a pattern.
[[files]]
source = "files/**"              # everything under files/, names start inside it

# A shortcut in the Start Menu folder of the product.
# [[shortcut]]
# target = '%InstallDir%\app.exe'
# name = ")" + name + R"("
)";
}

}  // namespace veltpack
