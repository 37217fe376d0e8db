// `veltpack extract`: the payload files of a built installer written into a
// folder, without running it.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "commands/examine.h"

namespace veltpack {

// Where extract puts a file under its folder: the path the installer would
// give it, relative to the installation folder, with the other folders as
// "@shared", "@fonts", "@system" and "@<variable>" beside it. Empty when
// the path would leave the folder.
std::string ExtractedPath(const ExaminedFile& file, const InstallContext& context);

struct ExtractResult {
    size_t Written = 0;
    std::vector<std::string> Problems;
};

// Writes every payload file of an examined installer (examined with
// keepData) under `directory` with its time; reports each file on `log`.
ExtractResult ExtractFiles(const ExaminedInstaller& installer,
                           const std::filesystem::path& directory, std::ostream& log);

// The command: the files of the installer at `path` into `directory`, each
// named on `out`; problems go to `err`.
int RunExtract(const std::string& path, const std::string& directory, std::ostream& out,
               std::ostream& err);

}  // namespace veltpack
