#include "commands/cli.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include "archive/archive_header.h"
#include "commands/examine.h"
#include "core/settings_flags.h"
#include "project/languages.h"
#include "project/project.h"
#include "signing/signing.h"

#ifndef VELT_VERSION
#define VELT_VERSION "0.0.0"
#endif

namespace fs = std::filesystem;

namespace veltpack {

namespace {

int Code(ExitCode c) { return static_cast<int>(c); }

std::string Count(uint64_t v) {
    std::string digits = std::to_string(v);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(static_cast<size_t>(i), ",");
    }
    return digits;
}

std::string VersionText() {
    char archive[16];
    std::snprintf(archive, sizeof archive, "%u.%02u", kArchiveVersion / 100, kArchiveVersion % 100);
    return std::string("veltpack ") + VELT_VERSION + " (writes installer archives of version " +
           archive + ")";
}

fs::path ProgramDirectory(const char* argv0) {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (n > 0 && n < MAX_PATH) return fs::path(buffer).parent_path();
#else
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.parent_path();
#endif
    return argv0 ? fs::absolute(fs::path(argv0)).parent_path() : fs::current_path();
}

// Whether someone watches the command at a terminal: standard output and
// standard error both go to one. A run whose output is captured (a log, a
// pipe, a build server) is scripted and gets no progress line.
bool OnTerminal(std::ostream& out, std::ostream& err) {
    if (&out != &std::cout || &err != &std::cerr) return false;
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0 && _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stdout)) != 0 && isatty(fileno(stderr)) != 0;
#endif
}

// What `veltpack build` made: the installer, the files it carries, the
// payload as the records take it and as it is stored, packed or not, the
// volume files and the languages.
void PrintBuildSummary(const Project& project, const BuiltInstaller& built,
                       const WrittenFiles& written, std::ostream& out) {
    uint64_t fileBytes = 0;
    for (uint32_t size : built.Payload.FileSizes) fileBytes += size;
    const uint64_t records = built.Payload.Unpacked.size();
    const uint64_t stored = built.Payload.Stored.size();
    const uint64_t inInstaller = std::min<uint64_t>(built.Installer.PayloadInInstaller, stored);

    out << "Built " << written.Installer.u8string() << ": " << Count(built.Installer.Bytes.size())
        << " bytes\n";
    out << "  files      " << project.Files.size() << (project.Files.size() == 1 ? " file, " : " files, ")
        << Count(fileBytes) << " bytes\n";
    if (built.Payload.Packed && records > 0) {
        char ratio[16];
        std::snprintf(ratio, sizeof ratio, "%.1f%%",
                      100.0 * static_cast<double>(stored) / static_cast<double>(records));
        out << "  payload    " << Count(records) << " bytes, packed to " << Count(stored)
            << " bytes stored (" << ratio << ", "
            << (project.Payload.Encoding.Level == PackLevel::Best ? "best" : "fast") << ")\n";
    } else {
        out << "  payload    " << Count(records) << " bytes, stored without packing\n";
    }
    if (written.Volumes.empty()) {
        out << "  volumes    none: the installer carries the whole payload\n";
    } else {
        out << "  volumes    ";
        for (size_t i = 0; i < written.Volumes.size(); ++i) {
            out << (i ? ", " : "") << written.Volumes[i].filename().u8string() << " ("
                << Count(built.Volumes[i].Bytes.size()) << " bytes)";
        }
        out << "\n             " << Count(stored - inInstaller)
            << " bytes of the payload; the installer carries " << Count(inInstaller) << "\n";
    }
    out << "  languages  ";
    for (size_t i = 0; i < project.Languages.size(); ++i) {
        out << (i ? ", " : "") << project.Languages[i];
    }
    out << "\n";
}

void PrintDiagnostics(const std::vector<Diagnostic>& diagnostics, std::ostream& err) {
    for (const Diagnostic& d : diagnostics) err << d.Text() << "\n";
}

// --- Commands ------------------------------------------------------------------------------

struct BuildArgs {
    std::string Project;
    std::string Output;
    std::string Stub;
    bool Quiet = false;
    bool Sign = false;
    std::string Certificate;
    std::string PasswordVariable;
    std::string PasswordFile;
    std::string Timestamp;
};

int Build(const BuildArgs& a, const fs::path& programDirectory, std::ostream& out,
          std::ostream& err) {
    if (a.Sign && a.Certificate.empty()) {
        err << "veltpack: --sign needs --certificate with the PKCS#12 file to sign with.\n";
        return Code(ExitCode::Usage);
    }
    Project project;
    try {
        LoadOptions options = LoadOptionsFromEnvironment();
        if (!a.Output.empty()) options.Output = fs::u8path(a.Output);
        project = LoadProject(fs::u8path(a.Project), options);
    } catch (const ProjectError& e) {
        PrintDiagnostics(e.Diagnostics(), err);
        const size_t errors = std::count_if(e.Diagnostics().begin(), e.Diagnostics().end(),
                                            [](const Diagnostic& d) { return !d.IsWarning; });
        err << "veltpack: " << errors << (errors == 1 ? " mistake" : " mistakes")
            << " in the project; nothing was written.\n";
        return Code(ExitCode::ProjectInvalid);
    }
    PrintDiagnostics(project.Warnings, err);
    if (a.Sign && (project.Settings.Flags2 & kFlag2CheckStub)) {
        err << "veltpack: --sign cannot be used with `check_stub = true` in [installer]: the "
               "signature changes the headers that check covers, and the installer would "
               "refuse to run. Nothing was written.\n";
        return Code(ExitCode::Failure);
    }

    std::vector<std::string> looked;
    const std::optional<fs::path> stub =
        FindStub(a.Stub.empty() ? std::nullopt : std::optional<fs::path>(fs::u8path(a.Stub)),
                 programDirectory, &looked);
    if (!stub) {
        err << "veltpack: no installer stub found (looked for ";
        for (size_t i = 0; i < looked.size(); ++i) err << (i ? ", " : "") << looked[i];
        err << "); give its path with --stub, or set VELT_STUB_EXE.\n";
        return Code(ExitCode::Failure);
    }

    ProgressLine progress(err, !a.Quiet && OnTerminal(out, err));
    WrittenFiles written;
    BuiltInstaller built;
    try {
        const std::vector<uint8_t> stubBytes = ReadFileBytes(*stub, "stub");
        built = BuildProject(project, stubBytes,
                             [&](const std::string& step, uint64_t done, uint64_t total) {
                                 progress.Show(step, done, total);
                             });
        if (a.Sign) {
            progress.Show("Signing", 0, 1);
            SigningOptions signing;
            signing.Certificate = fs::u8path(a.Certificate);
            signing.PasswordVariable = a.PasswordVariable;
            if (!a.PasswordFile.empty()) signing.PasswordFile = fs::u8path(a.PasswordFile);
            signing.TimestampUrl = a.Timestamp;
            signing.SigningTime = LoadOptionsFromEnvironment().SourceDateEpoch;
            if (const char* tool = std::getenv("VELTPACK_OSSLSIGNCODE"); tool && *tool) {
                signing.Tool = tool;
            }
            built.Installer.Bytes = SignInstaller(built.Installer.Bytes, signing);
        }
        progress.Show("Writing", 0, 1);
        written = WriteBuild(project.Output, built);
        progress.Clear();
    } catch (const ArchiveBuildError& e) {
        progress.Clear();
        err << "veltpack: " << e.what() << " Nothing was written.\n";
        return Code(ExitCode::Failure);
    } catch (const fs::filesystem_error& e) {
        progress.Clear();
        err << "veltpack: " << e.what() << "\n";
        return Code(ExitCode::Failure);
    }
    if (a.Quiet) return Code(ExitCode::Ok);

    PrintBuildSummary(project, built, written, out);
    return Code(ExitCode::Ok);
}

int ResultCode(const ExaminedInstaller& e) {
    switch (e.Result) {
        case Examined::Complete: return Code(ExitCode::Ok);
        case Examined::Unreadable:
        case Examined::NoArchive: return Code(ExitCode::NotAnInstaller);
        case Examined::Damaged: return Code(ExitCode::Damaged);
        case Examined::VolumeMissing: return Code(ExitCode::VolumeMissing);
    }
    return Code(ExitCode::InternalError);
}

int Inspect(const std::string& path, bool json, bool strings, std::ostream& out) {
    const ExaminedInstaller e = ExamineInstaller(fs::u8path(path), false);
    if (json) {
        out << InstallerJson(e);
    } else {
        PrintInstaller(e, strings, out);
    }
    return ResultCode(e);
}

int Verify(const std::string& path, std::ostream& out) {
    const ExaminedInstaller e = ExamineInstaller(fs::u8path(path), false);
    out << path << "\n";
    PrintChecks(e, out);
    switch (e.Result) {
        case Examined::Complete: out << "The installer is sound.\n"; break;
        case Examined::VolumeMissing:
            out << "The installer cannot finish: put its volume files beside it.\n";
            break;
        case Examined::Damaged:
            out << "The installer is damaged and would stop; build it again.\n";
            break;
        default: break;
    }
    return ResultCode(e);
}

int Extract(const std::string& path, const std::string& directory, std::ostream& out,
            std::ostream& err) {
    const ExaminedInstaller e = ExamineInstaller(fs::u8path(path), true);
    if (!e.HasPayload) {
        PrintChecks(e, err);
        err << "veltpack: the files cannot be extracted.\n";
        return ResultCode(e) == 0 ? Code(ExitCode::Damaged) : ResultCode(e);
    }
    out << "Extracting " << e.Files.size() << " files to " << directory << "\n";
    const ExtractResult result = ExtractFiles(e, fs::u8path(directory), out);
    for (const std::string& p : result.Problems) err << "veltpack: " << p << "\n";
    if (!result.Problems.empty()) return Code(ExitCode::Failure);
    return ResultCode(e);
}

int Init(const std::string& directory, const std::string& name, std::ostream& out,
         std::ostream& err) {
    const fs::path dir = fs::u8path(directory);
    const fs::path project = dir / "project.toml";
    std::error_code ec;
    if (fs::exists(project, ec)) {
        err << "veltpack: " << project.u8string()
            << " already exists; choose another folder, or remove it first.\n";
        return Code(ExitCode::Failure);
    }
    fs::create_directories(dir / "files", ec);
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
        if (!f) {
            err << "veltpack: " << path.u8string() << " cannot be written.\n";
            return Code(ExitCode::Failure);
        }
    }
    out << "Created " << project.u8string() << " with files/readme.txt and license.txt.\n"
        << "Build it with:  veltpack build " << project.u8string() << "\n";
    return Code(ExitCode::Ok);
}

int Strings(const std::string& language, const std::string& base, std::ostream& out,
            std::ostream& err) {
    std::optional<LanguageTable> table = BuiltInLanguage(language);
    if (!table) {
        err << "veltpack: \"" << language << "\" is not a built-in language; the built-in ones are ";
        const std::vector<std::string> names = BuiltInLanguageNames();
        for (size_t i = 0; i < names.size(); ++i) err << (i ? ", " : "") << names[i];
        err << ".\n";
        return Code(ExitCode::Usage);
    }
    if (!base.empty() && !BuiltInLanguage(base)) {
        err << "veltpack: --base \"" << base << "\" is not a built-in language.\n";
        return Code(ExitCode::Usage);
    }
    out << LanguageFileText(*table, base);
    return Code(ExitCode::Ok);
}

const char kFooter[] = R"(Examples:
  veltpack init hello                    a starter project in the folder hello
  veltpack build hello/project.toml      build the installer it describes
  veltpack build app.toml -o out/setup.exe --stub velt-stub.exe
  veltpack inspect setup.exe             everything the installer carries
  veltpack inspect setup.exe --json      the same for scripts
  veltpack verify setup.exe              check every checksum and the volume files
  veltpack extract setup.exe unpacked    write the payload files without installing
  veltpack strings Deutsch > my.toml     a language file to start a translation from

Exit codes:
  0  done; verify: the installer is sound
  1  the command could not do its work (a missing file, no stub, a failed write)
  2  the command line is wrong
  3  build: the project file has mistakes (listed with file and line)
  4  the file cannot be read or is not an installer
  5  the installer is damaged: a check failed
  6  a volume file is missing or wrong
 70  a fault of veltpack itself

The project file is described in docs/project-file.md.)";

// Sizes in the progress line: bytes up to 10 KiB, then KiB, MiB, GiB with
// one decimal.
std::string ProgressSize(uint64_t bytes) {
    if (bytes < 10 * 1024) return Count(bytes) + " bytes";
    const char* units[] = {"KB", "MB", "GB"};
    double v = static_cast<double>(bytes) / 1024;
    int u = 0;
    while (v >= 1024 && u < 2) {
        v /= 1024;
        ++u;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", v, units[u]);
    return text;
}

}  // namespace

std::string ProgressLine::Text(const std::string& step, uint64_t done, uint64_t total) {
    if (total <= 1) return step + (done == 0 ? "..." : "");
    done = std::min(done, total);
    const uint64_t width = 30;
    const uint64_t filled = done * width / total;
    const bool bytes = step == "Packing";
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3u%%", static_cast<unsigned>(done * 100 / total));
    return "[" + std::string(filled, '#') + std::string(width - filled, ' ') + "] " + percent +
           "  " + step + " " + (bytes ? ProgressSize(done) : std::to_string(done)) + " of " +
           (bytes ? ProgressSize(total) : std::to_string(total));
}

void ProgressLine::Show(const std::string& step, uint64_t done, uint64_t total) {
    if (!enabled_) return;
    const std::string line = Text(step, done, total);
    if (line == shown_) return;
    // Blanks over what is left of a longer line before.
    err_ << "\r" << line
         << std::string(shown_.size() > line.size() ? shown_.size() - line.size() : 0, ' ')
         << std::flush;
    shown_ = line;
}

void ProgressLine::Clear() {
    if (!enabled_ || shown_.empty()) return;
    err_ << "\r" << std::string(shown_.size(), ' ') << "\r" << std::flush;
    shown_.clear();
}

std::optional<fs::path> FindStub(const std::optional<fs::path>& option,
                                 const fs::path& programDirectory, std::vector<std::string>* looked) {
    std::vector<fs::path> candidates;
    if (option) {
        candidates.push_back(*option);
    } else {
        if (const char* env = std::getenv("VELT_STUB_EXE"); env && *env) {
            candidates.push_back(fs::u8path(env));
        }
        candidates.push_back(programDirectory / "velt-stub.exe");
        candidates.push_back(programDirectory.parent_path() / "win32" / "velt-stub.exe");
    }
    for (const fs::path& c : candidates) {
        if (looked) looked->push_back(c.u8string());
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c;
        if (option) break;  // a stub named on the command line must be that one
    }
    return std::nullopt;
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app("veltpack: builds Velt installers from a project file, and looks into built "
                 "installers.",
                 "veltpack");
    app.set_version_flag("--version", VersionText());
    app.footer(kFooter);
    app.require_subcommand(1);
    app.failure_message([](const CLI::App* a, const CLI::Error& e) {
        std::string text = std::string("veltpack: ") + e.what() + "\n";
        text += "Run \"" + a->get_name() + " --help\" for the commands and their options.\n";
        return text;
    });

    BuildArgs build;
    CLI::App* buildCommand = app.add_subcommand("build", "Build the installer a project file describes.");
    buildCommand->add_option("PROJECT", build.Project, "the project file (TOML)")->required();
    buildCommand->add_option("-o,--output", build.Output,
                             "the installer to write (instead of [output] file)");
    buildCommand->add_option("--stub", build.Stub,
                             "the installer stub (default: VELT_STUB_EXE, else velt-stub.exe "
                             "beside veltpack)");
    buildCommand->add_flag("-q,--quiet", build.Quiet, "no progress and no summary");
    CLI::Option* sign = buildCommand->add_flag(
        "--sign", build.Sign, "sign the installer with osslsigncode (needs --certificate)");
    buildCommand
        ->add_option("--certificate", build.Certificate,
                     "with --sign: the PKCS#12 file (.p12, .pfx) with the certificate and key")
        ->needs(sign);
    CLI::Option* passwordVariable =
        buildCommand
            ->add_option("--password-env", build.PasswordVariable,
                         "with --sign: the environment variable that holds the certificate's "
                         "password")
            ->needs(sign);
    buildCommand
        ->add_option("--password-file", build.PasswordFile,
                     "with --sign: a file whose first line is the certificate's password")
        ->needs(sign)
        ->excludes(passwordVariable);
    buildCommand
        ->add_option("--timestamp", build.Timestamp,
                     "with --sign: the URL of an RFC 3161 time-stamp server")
        ->needs(sign);
    buildCommand->footer(
        "Example: veltpack build examples/full/project.toml -o dist/setup.exe\n"
        "Signed:  SIGN_PASS=... veltpack build app.toml --sign --certificate "
        "me.p12 --password-env SIGN_PASS\n"
        "The project file is described in docs/project-file.md.\n");

    std::string installer;
    bool json = false;
    bool strings = false;
    CLI::App* inspectCommand =
        app.add_subcommand("inspect", "Show everything an installer carries.");
    inspectCommand->add_option("INSTALLER", installer, "the installer")->required();
    inspectCommand->add_flag("--json", json, "print JSON for scripts");
    inspectCommand->add_flag("--strings", strings, "list every string of every language");
    inspectCommand->footer("Example: veltpack inspect setup.exe --json > setup.json\n");

    CLI::App* verifyCommand = app.add_subcommand(
        "verify", "Check an installer as it checks itself: every checksum, every file, the "
                  "volume files beside it.");
    verifyCommand->add_option("INSTALLER", installer, "the installer")->required();
    verifyCommand->footer("Example: veltpack verify setup.exe && echo sound\n"
                          "Exit codes: 0 sound, 4 not an installer, 5 damaged, 6 a volume file "
                          "missing or wrong.\n");

    std::string directory;
    CLI::App* extractCommand =
        app.add_subcommand("extract", "Write an installer's files into a folder, without running it.");
    extractCommand->add_option("INSTALLER", installer, "the installer")->required();
    extractCommand->add_option("DIR", directory, "the folder to write them to")->required();
    extractCommand->footer("Example: veltpack extract setup.exe unpacked\n"
                           "Files for folders other than the installation folder go into "
                           "@shared, @fonts, @system or @<path variable>.\n");

    std::string initDirectory;
    std::string initName;
    CLI::App* initCommand =
        app.add_subcommand("init", "Start a project: a commented project file and sample files.");
    initCommand->add_option("DIR", initDirectory, "the folder for the project")->required();
    initCommand->add_option("--name", initName, "the product's name (default: the folder's name)");
    initCommand->footer("Example: veltpack init hello --name \"Hello World\"\n");

    std::string language = "English";
    std::string base;
    CLI::App* stringsCommand = app.add_subcommand(
        "strings", "Print a language file with every string, to start a translation from.");
    stringsCommand->add_option("LANGUAGE", language, "a built-in language (default: English)");
    stringsCommand->add_option("--base", base,
                               "name this built-in language as the file's base, for strings it "
                               "leaves out");
    stringsCommand->footer("Example: veltpack strings English --base English > lang/mine.toml\n");

    // A mistyped command, named as such (the parser would only say that a
    // command is missing).
    if (argc > 1 && argv[1][0] != '-') {
        const std::string command = argv[1];
        std::vector<std::string> names;
        for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
        if (std::find(names.begin(), names.end(), command) == names.end()) {
            err << "veltpack: \"" << command << "\" is not a command";
            const std::optional<std::string> best = ClosestName(command, names);
            if (best) err << "; did you mean \"" << *best << "\"?";
            err << "\nThe commands are ";
            for (size_t i = 0; i < names.size(); ++i) {
                err << (i ? (i + 1 == names.size() ? " and " : ", ") : "") << names[i];
            }
            err << "; run \"veltpack --help\" for more.\n";
            return Code(ExitCode::Usage);
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, out, err);
        return code == 0 ? Code(ExitCode::Ok) : Code(ExitCode::Usage);
    }

    try {
        const fs::path programDirectory = ProgramDirectory(argc > 0 ? argv[0] : nullptr);
        if (buildCommand->parsed()) return Build(build, programDirectory, out, err);
        if (inspectCommand->parsed()) return Inspect(installer, json, strings, out);
        if (verifyCommand->parsed()) return Verify(installer, out);
        if (extractCommand->parsed()) return Extract(installer, directory, out, err);
        if (initCommand->parsed()) return Init(initDirectory, initName, out, err);
        if (stringsCommand->parsed()) return Strings(language, base, out, err);
    } catch (const std::exception& e) {
        err << "veltpack: " << e.what() << "\n";
        return Code(ExitCode::InternalError);
    }
    return Code(ExitCode::Usage);
}

std::string StarterProjectText(const std::string& productName) {
    std::string name;
    for (char c : productName) {
        if (c == '"' || c == '\\') name += '\\';
        name += c;
    }
    return R"(# A Velt installer project. Build it with:  veltpack build project.toml
# Every key is described in the user's guide (docs/project-file.md);
# relative paths are taken from this file's folder.

[product]
name = ")" + name + R"("                 # shown in titles and messages as <product>
version = "1.0"
publisher = ""                   # also the first part of the Start Menu folder

[output]
file = "setup.exe"               # the installer to write
compression = "fast"             # "fast", "best" or "none"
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
