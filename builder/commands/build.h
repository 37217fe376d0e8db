// `veltpack build`: the project read and checked, the installer built from
// it (and signed, when asked), written and summed up; with the progress line
// shown meanwhile and the search for the stub to build with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace veltpack {

// The command's options, as the command line gives them.
struct BuildArgs {
    std::string Project;
    std::string Output;
    std::string Stub;
    bool Quiet = false;
    std::string Compression;  // in place of [output] compression: none, fast, best or lzma
    bool Sign = false;
    std::string Certificate;
    std::string PasswordVariable;
    std::string PasswordFile;
    std::string Timestamp;
    std::vector<std::string> Defines;  // "name=value" of each -D
    std::string SignCommand;           // signs "{}" in place, instead of a certificate
};

// Builds the project `args.Project` names. A stub not named is looked for
// beside the program in `programDirectory` (see FindStub).
int RunBuild(const BuildArgs& args, const std::filesystem::path& programDirectory,
             std::ostream& out, std::ostream& err);

// The progress line of `veltpack build` on standard error: a bar, the share
// done, the step and its count, redrawn in place (carriage return, no line
// feed) only when its text changes, and wiped by Clear or at the end. With
// `terminal` false it writes nothing: the line helps someone watching, and
// would litter a log. RunBuild enables it, without -q, when standard output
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

// The stub to build with: `option` (from --stub), else VELT_STUB_EXE, else
// velt-stub.exe beside the veltpack program (`programDirectory`), in the
// win32 build folder next to it, or in lib/velt/ beside its bin/ (where the
// packages install it). `looked` lists the places tried.
std::optional<std::filesystem::path> FindStub(const std::optional<std::filesystem::path>& option,
                                              const std::filesystem::path& programDirectory,
                                              std::vector<std::string>* looked);

}  // namespace veltpack
