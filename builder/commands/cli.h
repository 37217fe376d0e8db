// The veltpack command line: build, inspect, verify, extract, init and
// strings, with the exit codes below. The tool's main() only calls RunCli,
// so that tests run the commands as a user does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace veltpack {

// The exit codes of every command; scripts may rely on the numbers.
enum class ExitCode : int {
    Ok = 0,              // done; verify: every check passed (warnings allowed)
    Failure = 1,         // the command could not do its work: a file it needs, no stub, a write
    Usage = 2,           // the command line is wrong
    ProjectInvalid = 3,  // build: the project file has mistakes, listed on standard error
    NotAnInstaller = 4,  // inspect, verify, extract: the file cannot be read or carries no archive
    Damaged = 5,         // inspect, verify, extract: a check failed; the installer would stop
    VolumeMissing = 6,   // inspect, verify, extract: a volume file is missing or wrong
    InternalError = 70,  // a fault of veltpack itself
};

// Runs one command line (argv[0] is the program). Results go to `out`,
// diagnostics and progress to `err`.
int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The progress line of `veltpack build` on standard error: a bar, the share
// done, the step and its count, redrawn in place (carriage return, no line
// feed) only when its text changes, and wiped by Clear or at the end. With
// `terminal` false it writes nothing: the line helps someone watching, and
// would litter a log. RunCli enables it, without -q, when standard output
// and standard error (std::cout and std::cerr) are both a terminal.
class ProgressLine {
public:
    ProgressLine(std::ostream& err, bool terminal) : err_(err), enabled_(terminal) {}
    ~ProgressLine() { Clear(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `done` of `total`; a total of 0 or 1 is a step without measure. The
    // "Packing" step counts bytes.
    void Show(const std::string& step, uint64_t done, uint64_t total);
    void Clear();

    // The text Show draws.
    static std::string Text(const std::string& step, uint64_t done, uint64_t total);

private:
    std::ostream& err_;
    bool enabled_;
    std::string shown_;
};

// The project file that `veltpack init` writes.
std::string StarterProjectText(const std::string& productName);

// The stub to build with: `option` (from --stub), else VELT_STUB_EXE, else
// velt-stub.exe beside the veltpack program (`programDirectory`) or in the
// win32 build folder next to it. `looked` lists the places tried.
std::optional<std::filesystem::path> FindStub(const std::optional<std::filesystem::path>& option,
                                              const std::filesystem::path& programDirectory,
                                              std::vector<std::string>* looked);

}  // namespace veltpack
