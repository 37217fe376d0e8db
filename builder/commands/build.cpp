// `veltpack build` (see build.h): loading, building, signing and writing, the
// summary of what was built, and the progress line.
#include "commands/build.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "commands/display.h"
#include "commands/exit_code.h"
#include "core/settings_flags.h"
#include "project/build.h"
#include "project/project.h"
#include "project/variables.h"
#include "signing/signing.h"
#include "writer/archive_writer.h"

namespace fs = std::filesystem;

namespace veltpack {

namespace {

// The commands return plain int for main to pass on, while ExitCode names the values; the cast
// here is the one place in this unit that joins the two.
int Code(ExitCode c) { return static_cast<int>(c); }

// Whether someone watches the command at a terminal: standard output and
// standard error both go to one. A run whose output is captured (a log, a
// pipe, a build server) is scripted and gets no progress line.
bool OnTerminal(std::ostream& out, std::ostream& err) {
    // isatty asks about the process's own stdout and stderr, so its answer says something about
    // `out` and `err` only when these are std::cout and std::cerr. The addresses are compared for
    // that reason: a caller that passes string streams gets false even when it runs in a terminal.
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
    // Summed in 64 bits because the single sizes are 32-bit: two files of 3 GiB each would already
    // overflow a uint32_t total.
    uint64_t fileBytes = 0;
    for (uint32_t size : built.Payload.FileSizes) fileBytes += size;
    const uint64_t records = built.Payload.UnpackedSize;
    const uint64_t stored = built.Payload.Stored.size();
    // Capped at the stored size so that `stored - inInstaller` below, an unsigned subtraction,
    // cannot wrap around to a huge number.
    const uint64_t inInstaller = std::min<uint64_t>(built.Installer.PayloadInInstaller, stored);

    // The size is asked of InstallerSize and not taken from Installer.Bytes, because an unsigned
    // build is written from its parts and not assembled in memory.
    out << "Built " << written.Installer.u8string() << ": " << Count(InstallerSize(built))
        << " bytes\n";
    out << "  files      " << project.Files.size() << (project.Files.size() == 1 ? " file, " : " files, ")
        << Count(fileBytes) << " bytes\n";
    // The test for records > 0 also guards the division for the ratio. With 1000 bytes of records
    // stored in 250, the line reads "packed to 250 bytes stored (25.0%, ...)": the share that is
    // left, not the share saved.
    if (built.Payload.Packed && records > 0) {
        char ratio[16];
        std::snprintf(ratio, sizeof ratio, "%.1f%%",
                      100.0 * static_cast<double>(stored) / static_cast<double>(records));
        out << "  payload    " << Count(records) << " bytes, packed to " << Count(stored)
            << " bytes stored (" << ratio << ", "
            << EncodingName(project.Payload.Encoding) << ")\n";
    } else {
        out << "  payload    " << Count(records) << " bytes, stored without packing\n";
    }
    if (written.Volumes.empty()) {
        out << "  volumes    none: the installer carries the whole payload\n";
    } else {
        out << "  volumes    ";
        // One index walks both lists: the path comes from what was written, the size from what was
        // built. WriteBuild therefore has to return the volume paths in the order of
        // built.Volumes, one for each.
        for (size_t i = 0; i < written.Volumes.size(); ++i) {
            out << (i ? ", " : "") << written.Volumes[i].filename().u8string() << " ("
                << Count(built.Volumes[i].Size()) << " bytes)";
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

// Prints warnings and errors alike, one to a line, in the order given; telling them apart and
// counting them is left to the caller.
void PrintDiagnostics(const std::vector<Diagnostic>& diagnostics, std::ostream& err) {
    for (const Diagnostic& d : diagnostics) err << d.Text() << "\n";
}

// Sizes in the progress line: bytes up to 10 KiB, then KiB, MiB, GiB with
// one decimal.
std::string ProgressSize(uint64_t bytes) {
    // 10239 is still shown as a byte count, while 10240 becomes "10.0 KB". A larger value is
    // divided until it falls below 1024 or the units run out: 5242880 gives 5120 KB, then "5.0
    // MB". The limit on u keeps it inside the three units, so 2 TiB shows as "2048.0 GB".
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

// Works in the order check options, load project, find stub, build, sign, write, sum up. Each
// stage returns its own exit code on failure, and WriteBuild is called only after building and
// signing have succeeded. Diagnostics go to `err`, the summary to `out`. Exceptions other than
// those caught here pass on to RunCli, which reports them as an internal error.
int RunBuild(const BuildArgs& a, const fs::path& programDirectory, std::ostream& out,
             std::ostream& err) {
    // A sign command is enough by itself to ask for signing; --sign is needed only with a
    // certificate. From here on the code looks at `sign`, not at a.Sign.
    const bool sign = a.Sign || !a.SignCommand.empty();
    if (sign && a.Certificate.empty() && a.SignCommand.empty()) {
        err << "veltpack: --sign needs --certificate with the PKCS#12 file to sign with, or "
               "--sign-command.\n";
        return Code(ExitCode::Usage);
    }
    // Checked before the project is loaded, so that a command with no place for the file name is
    // refused at once and not after a long build.
    if (!a.SignCommand.empty() && a.SignCommand.find("{}") == std::string::npos) {
        err << "veltpack: --sign-command needs {} where the file to sign goes, for example "
               "--sign-command 'mytool sign {}'.\n";
        return Code(ExitCode::Usage);
    }
    std::map<std::string, std::string> variables;
    for (const std::string& definition : a.Defines) {
        std::string problem;
        std::optional<std::pair<std::string, std::string>> d = ParseDefinition(definition, &problem);
        if (!d) {
            err << "veltpack: " << problem << "\n";
            return Code(ExitCode::Usage);
        }
        // insert leaves an existing entry alone and returns its position, which allows the
        // comparison with the first value. `-D a=1 -D a=1` passes as a harmless repeat; `-D a=1 -D
        // a=2` is refused, since neither value has a better claim.
        auto [at, added] = variables.insert(*d);
        if (!added && at->second != d->second) {
            err << "veltpack: -D " << d->first << " is given twice, as \"" << at->second
                << "\" and as \"" << d->second << "\"; give it once.\n";
            return Code(ExitCode::Usage);
        }
    }
    Project project;
    try {
        // The environment's options come first and the command line is laid over them, so -o wins.
        // An empty Output means the option was not given and leaves the loaded setting as it is.
        LoadOptions options = LoadOptionsFromEnvironment();
        options.Variables = variables;
        if (!a.Output.empty()) options.Output = fs::u8path(a.Output);
        project = LoadProject(fs::u8path(a.Project), options);
        // Set after loading, so that it replaces whatever the project file chose. The result is
        // dereferenced without a test: Compression must be empty or a name EncodingNamed knows,
        // which RunCli ensures by accepting only none, fast, best and lzma.
        if (!a.Compression.empty()) project.Payload.Encoding = *EncodingNamed(a.Compression);
    } catch (const ProjectError& e) {
        PrintDiagnostics(e.Diagnostics(), err);
        // The list can hold warnings beside the errors. All of them are printed, but only the
        // errors are counted as mistakes.
        const size_t errors = std::count_if(e.Diagnostics().begin(), e.Diagnostics().end(),
                                            [](const Diagnostic& d) { return !d.IsWarning; });
        err << "veltpack: " << errors << (errors == 1 ? " mistake" : " mistakes")
            << " in the project; nothing was written.\n";
        return Code(ExitCode::ProjectInvalid);
    }
    PrintDiagnostics(project.Warnings, err);
    if (sign && (project.Settings.Flags2 & kFlag2CheckStub)) {
        err << "veltpack: --sign cannot be used with `check_stub = true` in [installer]: the "
               "signature changes the headers that check covers, and the installer would "
               "refuse to run. Nothing was written.\n";
        return Code(ExitCode::Failure);
    }

    std::vector<std::string> looked;
    // An empty --stub becomes nullopt, which sends FindStub through its default places. `looked`
    // is filled as it searches and is used only for the message when nothing is found.
    const std::optional<fs::path> stub =
        FindStub(a.Stub.empty() ? std::nullopt : std::optional<fs::path>(fs::u8path(a.Stub)),
                 programDirectory, &looked);
    if (!stub) {
        err << "veltpack: no installer stub found (looked for ";
        for (size_t i = 0; i < looked.size(); ++i) err << (i ? ", " : "") << looked[i];
        err << "); give its path with --stub, or set VELT_STUB_EXE.\n";
        return Code(ExitCode::Failure);
    }

    // Declared outside the try block so that the handlers can wipe the line before they print. For
    // an exception not caught here the destructor wipes it during unwinding, before RunCli writes
    // its message.
    ProgressLine progress(err, !a.Quiet && OnTerminal(out, err));
    WrittenFiles written;
    BuiltInstaller built;
    try {
        const std::vector<uint8_t> stubBytes = ReadFileBytes(*stub, "stub");
        built = BuildProject(project, stubBytes,
                             [&](const std::string& step, uint64_t done, uint64_t total) {
                                 progress.Show(step, done, total);
                             },
                             // A build that is signed is signed in memory;
                             // any other is written from its parts.
                             /*assemble=*/sign);
        if (sign) {
            // A total of 1 marks a step without measure, so this draws "Signing..." with no bar.
            // "Writing" below does the same.
            progress.Show("Signing", 0, 1);
            SigningOptions signing;
            signing.Command = a.SignCommand;
            signing.Certificate = fs::u8path(a.Certificate);
            signing.PasswordVariable = a.PasswordVariable;
            if (!a.PasswordFile.empty()) signing.PasswordFile = fs::u8path(a.PasswordFile);
            signing.TimestampUrl = a.Timestamp;
            // Read from the environment again because the `options` used for loading ended with
            // their try block.
            signing.SigningTime = LoadOptionsFromEnvironment().SourceDateEpoch;
            // An empty variable counts as unset, and signing.Tool then keeps its default.
            if (const char* tool = std::getenv("VELTPACK_OSSLSIGNCODE"); tool && *tool) {
                signing.Tool = tool;
            }
            if (project.Settings.Flags & kFlagUninstallSupport) {
                // The uninstaller, signed first; its signature rides behind
                // the archive, and the installer is made again with the
                // signed uninstaller's headers in its patch.
                built.Installer.Bytes = WithSignedUninstaller(
                    built.Installer.Bytes, signing, [&](const std::vector<uint8_t>& headers) {
                        // A copy takes the signed headers, so `project` stays as it was loaded for
                        // the writing and the summary that follow.
                        Project again = project;
                        again.UninstallerHeaders = headers;
                        // The whole of `built` is replaced, not only the installer's bytes, so
                        // that the payload and volumes written and summed up later belong to the
                        // same build as the signed installer. No progress callback is passed for
                        // this second run.
                        built = BuildProject(again, stubBytes);
                        return built.Installer.Bytes;
                    });
            }
            // Has to come after the uninstaller's step: that step makes the installer anew, and a
            // signature put on before it would be lost.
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
    // Quiet drops the summary and, above, the progress line. Warnings have been printed by now and
    // are not affected.
    if (a.Quiet) return Code(ExitCode::Ok);

    PrintBuildSummary(project, built, written, out);
    return Code(ExitCode::Ok);
}

// With "Reading", 3 of 8, filled is 3 * 30 / 8 = 11 and the share 300 / 8 = 37, both rounded down:
// eleven '#', nineteen blanks, then " 37%  Reading 3 of 8". A full bar and 100% thus appear only
// when done reaches total. Without measure the text is "step..." at 0 and the bare step name after
// that.
std::string ProgressLine::Text(const std::string& step, uint64_t done, uint64_t total) {
    if (total <= 1) return step + (done == 0 ? "..." : "");
    // A count beyond the total would make `width - filled` wrap, as both are unsigned, and ask for
    // an enormous string. The clamp also keeps the percentage to three digits, which fit the
    // buffer.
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

// Callers may report as often as they like: as long as the rounded text stays the same, nothing is
// written to the terminal.
void ProgressLine::Show(const std::string& step, uint64_t done, uint64_t total) {
    if (!enabled_) return;
    const std::string line = Text(step, done, total);
    if (line == shown_) return;
    // Blanks over what is left of a longer line before.
    err_ << "\r" << line
         << std::string(shown_.size() > line.size() ? shown_.size() - line.size() : 0, ' ')
         << std::flush;
    // Kept without the padding blanks. They have already wiped the older text, so only this many
    // characters are left for the next Show or Clear to cover.
    shown_ = line;
}

// Forgets the text after wiping it, so a second call, such as the destructor's after an explicit
// Clear, writes nothing, and the next Show draws even if its text is the same as before.
void ProgressLine::Clear() {
    if (!enabled_ || shown_.empty()) return;
    err_ << "\r" << std::string(shown_.size(), ' ') << "\r" << std::flush;
    shown_.clear();
}

// Returns the first candidate that is a regular file. With an option given, that path is the sole
// candidate: a mistyped --stub fails instead of quietly building with another stub.
std::optional<fs::path> FindStub(const std::optional<fs::path>& option,
                                 const fs::path& programDirectory, std::vector<std::string>* looked) {
    std::vector<fs::path> candidates;
    if (option) {
        candidates.push_back(*option);
    } else {
        // The variable only puts its path in front of the default places. If it names a file that
        // isn't there, the search goes on to them.
        if (const char* env = std::getenv("VELT_STUB_EXE"); env && *env) {
            candidates.push_back(fs::u8path(env));
        }
        // For a program in /opt/velt/bin the places are /opt/velt/bin/velt-stub.exe,
        // /opt/velt/win32/velt-stub.exe and /opt/velt/lib/velt/velt-stub.exe, in that order.
        candidates.push_back(programDirectory / "velt-stub.exe");
        candidates.push_back(programDirectory.parent_path() / "win32" / "velt-stub.exe");
        // Installed: bin/veltpack beside lib/velt/ (the Linux packages).
        candidates.push_back(programDirectory.parent_path() / "lib" / "velt" / "velt-stub.exe");
    }
    for (const fs::path& c : candidates) {
        // Noted before the test, so the list includes the place that matched. A caller with no use
        // for it may pass null.
        if (looked) looked->push_back(c.u8string());
        // The error_code overload does not throw: a place that is missing or cannot be examined
        // counts as not found, and the next one is tried.
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c;
        if (option) break;  // a stub named on the command line must be that one
    }
    return std::nullopt;
}

}  // namespace veltpack
