// The project file: a TOML description of an installer, read into the
// settings, the payload files and the payload's storage, then built into an
// installer and its volume files.
//
// Every mistake is reported with the file, the line and a sentence that says
// what to do; reading collects all of them before it gives up, and nothing
// is written unless the whole project is sound. docs/project-file.md is the
// user's guide to the keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "project/languages.h"
#include "writer/payload_writer.h"
#include "writer/settings_writer.h"

namespace veltpack {

struct Diagnostic {
    std::string File;  // as the user named it; empty: no file
    int Line = 0;      // 0: the file as a whole
    int Column = 0;
    std::string Message;
    bool IsWarning = false;

    // "file:line:column: error: message"
    std::string Text() const;
};

// A project that cannot be built; Diagnostics holds every error found (and
// the warnings met on the way).
class ProjectError : public std::runtime_error {
public:
    explicit ProjectError(std::vector<Diagnostic> diagnostics);
    const std::vector<Diagnostic>& Diagnostics() const { return diagnostics_; }

private:
    std::vector<Diagnostic> diagnostics_;
};

// One payload file as planned: where its bytes come from and its record,
// whose Data is read when the installer is built.
struct PlannedFile {
    std::filesystem::path Source;
    PayloadFile Record;
    int SetLine = 0;  // the [[files]] entry it comes from
};

struct Project {
    std::filesystem::path File;       // the project file
    std::filesystem::path Directory;  // relative paths in it are taken from here
    std::filesystem::path Output;     // the installer to write
    veltpack::Settings Settings;      // the payload's own fields are set by Payload
    std::vector<PlannedFile> Files;   // in payload order
    PayloadBuild Payload;
    std::optional<uint32_t> PayloadInInstaller;  // set: bytes of payload the installer carries
    std::vector<std::string> Languages;  // names in UTF-8, in table order
    // The level the installer's manifest requests from Windows: "asInvoker",
    // "highestAvailable" or "requireAdministrator".
    std::string ExecutionLevel = "requireAdministrator";
    std::vector<Diagnostic> Warnings;
};

struct LoadOptions {
    // Seconds since 1970: the time used where the builder must invent one,
    // and the latest time a payload file gets (later ones are clamped to it).
    std::optional<int64_t> SourceDateEpoch;
    // Replaces [output] file.
    std::optional<std::filesystem::path> Output;
};

// SOURCE_DATE_EPOCH from the environment; a value that is not a number is
// an error.
LoadOptions LoadOptionsFromEnvironment();

// Reads and checks the project. Throws ProjectError.
Project LoadProject(const std::filesystem::path& file, const LoadOptions& options);

// Reads a language file (name, optional base table, strings). Problems go
// to `diagnostics`; the table holds what could be read.
LanguageTable ReadLanguageFile(const std::filesystem::path& file, const std::string& shownName,
                               std::vector<Diagnostic>& diagnostics);

// The known name closest to a mistyped one, when one is close enough to be
// meant ("titel_color" -> "title_color").
std::optional<std::string> ClosestName(const std::string& name,
                                       const std::vector<std::string>& known);

// --- Building -----------------------------------------------------------------------------

// Reports how far the build is: a step and how much of it is done, of how
// much. "Reading files" counts files; "Packing" counts payload bytes (0 of 1
// first, then bytes, at least once per MiB and at the end); "Assembling", for
// a payload stored without packing, goes from 0 of 1 to 1 of 1.
using BuildProgress = std::function<void(const std::string& step, uint64_t done, uint64_t total)>;

// The installer and its volumes in memory. Reads the payload files and
// throws ArchiveBuildError when one cannot be read or the result cannot be
// built.
BuiltInstaller BuildProject(const Project& project, const std::vector<uint8_t>& stub,
                            const BuildProgress& progress = {});

struct WrittenFiles {
    std::filesystem::path Installer;
    std::vector<std::filesystem::path> Volumes;
};

// Writes the volumes and the installer, each to a temporary file first;
// they are moved into place, the installer last, only when all are written,
// so that a failure leaves no half-written file and no mixed set.
WrittenFiles WriteBuild(const std::filesystem::path& output, const BuiltInstaller& built);

}  // namespace veltpack
