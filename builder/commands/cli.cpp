// The command line (see cli.h): the commands' options and help, a mistyped
// command named as such, and the dispatch to the command run.
#include "commands/cli.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include <CLI/CLI.hpp>

#include "archive/archive_header.h"
#include "commands/build.h"
#include "commands/examine.h"
#include "commands/extract.h"
#include "commands/init.h"
#include "commands/inspect.h"
#include "project/project.h"

#ifndef VELT_VERSION
// Used only when the build does not define VELT_VERSION itself.
#define VELT_VERSION "0.0.0"
#endif

namespace fs = std::filesystem;

namespace veltpack {

namespace {

int Code(ExitCode c) { return static_cast<int>(c); }

// The archive version is one number with two decimal places folded in: 605 would print as "6.05".
// The %02u keeps the zero, without which it would read "6.5".
std::string VersionText() {
    char archive[16];
    std::snprintf(archive, sizeof archive, "%u.%02u", kArchiveVersion / 100, kArchiveVersion % 100);
    return std::string("veltpack ") + VELT_VERSION + " (writes installer archives of version " +
           archive + ")";
}

// The folder is asked of the system first, because argv[0] may be a bare name found through PATH
// and would then resolve against the current directory. RunBuild searches for the stub starting
// from this folder.
fs::path ProgramDirectory(const char* argv0) {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    // A return value of 0 is a failure, and one equal to MAX_PATH means the path was cut off. Both
    // go on to the argv[0] fallback, since a shortened path would name a wrong folder.
    if (n > 0 && n < MAX_PATH) return fs::path(buffer).parent_path();
#else
    std::error_code ec;
    // Where there is no /proc/self/exe the call sets `ec` instead of throwing, and argv[0] is
    // used.
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return self.parent_path();
#endif
    return argv0 ? fs::absolute(fs::path(argv0)).parent_path() : fs::current_path();
}

// The exit codes are written out here by hand, and those for verify again in its own footer. A
// change to ExitCode has to be carried into both texts.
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

}  // namespace

// Declares the commands with their options bound to local variables, catches a mistyped command,
// lets the parser fill the variables and runs the one command parsed. The result comes back as a
// return value and text goes to the streams passed in; nothing here ends the process, so tests can
// call it like any function. The bound variables have to stay alive until the command has run.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app("veltpack: builds Velt installers from a project file, and looks into built "
                 "installers.",
                 "veltpack");
    // The parser handles --version, like --help, by throwing, so both arrive in the ParseError
    // handler below although nothing went wrong.
    app.set_version_flag("--version", VersionText());
    app.footer(kFooter);
    // Exactly one command has to be given. The sharing of `installer` and the dispatch at the end
    // both count on this.
    app.require_subcommand(1);
    // The parser's own error text gets the program's prefix and a pointer to the help. app.exit
    // passes the top-level app, so the hint names veltpack even when the mistake is in a command's
    // option.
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
    // The check turns an unknown name into a usage error during parsing. RunBuild dereferences the
    // looked-up encoding without testing it, so a name added here must also be known to
    // EncodingNamed.
    buildCommand
        ->add_option("--compression", build.Compression,
                     "the payload's packing, in place of [output] compression: none, fast, "
                     "best or lzma")
        ->check(CLI::IsMember({"none", "fast", "best", "lzma"}));
    // An option bound to a vector would otherwise take all the plain arguments after it: in `-D
    // edition=pro app.toml` the project file would end up as a second definition.
    // allow_extra_args(false) limits each -D to one value, and take_all keeps the values of all
    // repetitions.
    buildCommand->add_option("-D,--define", build.Defines,
                             "NAME=VALUE: a build variable, written ${NAME} in the project's "
                             "texts (repeatable)")
        ->allow_extra_args(false)
        ->take_all();
    // The pointer is kept so that the certificate, password and time-stamp options can be tied to
    // this flag.
    CLI::Option* sign = buildCommand->add_flag(
        "--sign", build.Sign, "sign the installer with osslsigncode (needs --certificate)");
    // needs works in one direction: --certificate without --sign is an error of the parser. The
    // reverse, --sign without a certificate, is tested in RunBuild, because a sign command may
    // stand in for the certificate.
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
    // The password comes from one source only: giving both --password-env and --password-file is
    // refused, so no order of preference between them is needed.
    buildCommand
        ->add_option("--password-file", build.PasswordFile,
                     "with --sign: a file whose first line is the certificate's password")
        ->needs(sign)
        ->excludes(passwordVariable);
    buildCommand
        ->add_option("--timestamp", build.Timestamp,
                     "with --sign: the URL of an RFC 3161 time-stamp server")
        ->needs(sign);
    // Not tied to --sign, since RunBuild takes a sign command alone as the wish to sign. RunBuild
    // also checks that it contains {}.
    buildCommand->add_option("--sign-command", build.SignCommand,
                             "sign with this shell command instead of a certificate file; {} "
                             "stands for the file it signs in place (the installer and its "
                             "uninstaller)");
    buildCommand->footer(
        "Example: veltpack build examples/full/project.toml -o dist/setup.exe\n"
        "Variables: veltpack build app.toml -D version=2.4.0 -D edition=pro\n"
        "Signed:  SIGN_PASS=... veltpack build app.toml --sign --certificate "
        "me.p12 --password-env SIGN_PASS\n"
        "         veltpack build app.toml --sign-command 'mytool sign --in-place {}'\n"
        "The project file is described in docs/project-file.md.\n");

    // inspect, verify and extract all bind their INSTALLER to this one variable, which works
    // because a single run parses only one of them.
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

    // Without --name the name stays empty and is handed to RunInit like that.
    std::string initDirectory;
    std::string initName;
    CLI::App* initCommand =
        app.add_subcommand("init", "Start a project: a commented project file and sample files.");
    initCommand->add_option("DIR", initDirectory, "the folder for the project")->required();
    initCommand->add_option("--name", initName, "the product's name (default: the folder's name)");
    initCommand->footer("Example: veltpack init hello --name \"Hello World\"\n");

    // LANGUAGE is not required, so this value stands when it is left out. An empty `base` likewise
    // means that --base was not given.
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
        // With an empty filter get_subcommands returns every declared command; called without an
        // argument it would return the parsed ones, and none are parsed yet. Since the names come
        // from the declarations, a new command appears in this message by itself.
        for (const CLI::App* sub : app.get_subcommands({})) names.push_back(sub->get_name());
        if (std::find(names.begin(), names.end(), command) == names.end()) {
            err << "veltpack: \"" << command << "\" is not a command";
            const std::optional<std::string> best = ClosestName(command, names);
            if (best) err << "; did you mean \"" << *best << "\"?";
            err << "\nThe commands are ";
            for (size_t i = 0; i < names.size(); ++i) {
                // Nothing before the first name, " and " before the last, a comma before the
                // others: "build, inspect, verify, extract, init and strings".
                err << (i ? (i + 1 == names.size() ? " and " : ", ") : "") << names[i];
            }
            err << "; run \"veltpack --help\" for more.\n";
            return Code(ExitCode::Usage);
        }
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // app.exit prints help and version text to `out` and errors to `err`, and returns 0 for
        // the first two. The parser's other codes are its own numbers, so they are all turned into
        // Usage to keep to the exit codes listed in the help.
        const int code = app.exit(e, out, err);
        return code == 0 ? Code(ExitCode::Ok) : Code(ExitCode::Usage);
    }

    // The commands report the failures they expect through their return values. A std::exception
    // that gets past them is treated as a fault of the program and ends in InternalError, the code
    // FatalError also uses.
    try {
        const fs::path programDirectory = ProgramDirectory(argc > 0 ? argv[0] : nullptr);
        if (buildCommand->parsed()) return RunBuild(build, programDirectory, out, err);
        if (inspectCommand->parsed()) return RunInspect(installer, json, strings, out);
        if (verifyCommand->parsed()) return RunVerify(installer, out);
        if (extractCommand->parsed()) return RunExtract(installer, directory, out, err);
        if (initCommand->parsed()) return RunInit(initDirectory, initName, out, err);
        if (stringsCommand->parsed()) return RunStrings(language, base, out, err);
    } catch (const std::exception& e) {
        err << "veltpack: " << e.what() << "\n";
        return Code(ExitCode::InternalError);
    }
    // A successful parse leaves one command parsed, so one of the lines above has returned by now.
    // A command that is declared but not added to the dispatch would end up here and give a usage
    // error without any text.
    return Code(ExitCode::Usage);
}

}  // namespace veltpack
