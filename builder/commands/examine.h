// Looking into a built installer the way the installer itself does: the
// archive section, the header, the settings block, the payload with its
// volume files and every file record, each read by the installer's own
// portable readers, with the result of every check along the way. inspect,
// verify and extract of the command line are built on this; verify, which
// only prints the checks, is here too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "archive/archive_header.h"
#include "archive/install_context.h"
#include "archive/pe_section.h"
#include "commands/exit_code.h"
#include "core/date_time.h"
#include "core/string_table.h"
#include "pe/icons.h"

namespace veltpack {

enum class CheckStatus { Passed, Warning, Failed };

struct Check {
    std::string Name;    // "settings checksum"
    CheckStatus Status = CheckStatus::Passed;
    std::string Detail;  // what was found; for a failure, also what it means
    int Code = 0;        // the installer's corruption code, when it has one
};

// One payload file record, as read.
struct ExaminedFile {
    std::string Name;  // texts as stored (the installer's code page)
    uint32_t Kind = 0;
    uint32_t FileFlags = 0;
    uint32_t Attributes = 0;
    uint32_t Size = 0;
    uint32_t DataChecksum = 0;
    DateTime LastWriteTime;
    std::string Label;
    std::string ShortcutIcon;
    std::string Arguments;
    std::string Destination;
    std::string WorkingDirectory;
    std::vector<uint8_t> Data;  // only when asked for
};

struct ExaminedVolume {
    std::filesystem::path Path;
    uint64_t Size = 0;
};

// Why a run of the examination stopped, in the order the installer checks.
enum class Examined {
    Complete,      // everything was read (checks may still have warnings)
    Unreadable,    // the file could not be read
    NoArchive,     // a program without an archive section, e.g. the stub or an uninstaller
    Damaged,       // a check failed
    VolumeMissing  // the payload continues in a volume file that is missing or wrong
};

struct ExaminedInstaller {
    std::filesystem::path Path;
    uint64_t FileSize = 0;
    Examined Result = Examined::Complete;
    std::vector<Check> Checks;

    bool HasHeader = false;
    SectionFacts Facts;
    // The level its manifest asks of Windows; empty: no manifest, or none named.
    std::string ExecutionLevel;
    std::vector<IconImage> Icon;  // the images of its icon group 1
    ArchiveHeader Header;

    bool HasSettings = false;  // Context and Strings are filled
    std::unique_ptr<InstallContext> Context;
    std::unique_ptr<StringTable> Strings;
    std::map<std::string, std::string> Variables;  // the build variables it was built with

    bool HasPayload = false;  // Files is filled
    uint32_t PayloadUnpackedSize = 0;
    std::vector<ExaminedVolume> Volumes;
    std::vector<ExaminedFile> Files;
};

// Reads everything that can be read; never throws for a damaged installer,
// whose damage is in Checks and Result.
ExaminedInstaller ExamineInstaller(const std::filesystem::path& installer, bool keepData);

// The checks, one line each.
void PrintChecks(const ExaminedInstaller& installer, std::ostream& out);
// "ok", "warning" or "FAILED".
const char* StatusName(CheckStatus status);

// The command's exit code for what the examination found.
int ResultCode(const ExaminedInstaller& installer);

// `veltpack verify`: the checks of the installer at `path` and a verdict.
int RunVerify(const std::string& path, std::ostream& out);

// The kind's name in the project file ("install", "font", ...).
const char* KindName(uint32_t kind);

}  // namespace veltpack
