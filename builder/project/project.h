// The project file: a TOML description of an installer, read into the
// settings, the payload files and the payload's storage (build.h then builds
// it into an installer and its volume files).
//
// Every mistake is reported with the file, the line and a sentence that says
// what to do; reading collects all of them before it gives up, and nothing
// is written unless the whole project is sound. docs/project-file.md is the
// user's guide to the keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pe/icons.h"
#include "project/diagnostics.h"
#include "project/languages.h"
#include "writer/payload_writer.h"
#include "writer/settings_writer.h"

namespace veltpack {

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
    // The program's icon, for the installer and its uninstaller; empty: the
    // stub's own.
    std::vector<IconImage> Icon;
    // Set: the bytes the uninstaller patch writes over the uninstaller's
    // headers, from its CheckSum to its security entry (those of a signed
    // uninstaller image); else they clear both.
    std::vector<uint8_t> UninstallerHeaders;
    // The build variables in effect, by name.
    std::map<std::string, std::string> Variables;
    std::vector<Diagnostic> Warnings;
};

struct LoadOptions {
    // Seconds since 1970: the time used where the builder must invent one,
    // and the latest time a payload file gets (later ones are clamped to it).
    std::optional<int64_t> SourceDateEpoch;
    // Replaces [output] file.
    std::optional<std::filesystem::path> Output;
    // Build variables given on the command line; they win over the
    // project's [variables].
    std::map<std::string, std::string> Variables;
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

}  // namespace veltpack
