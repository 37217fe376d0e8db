// A loaded project built into an installer and its volume files: the
// payload files read, the stub given the project's manifest level and
// version texts and the uninstaller patch, and the result written so that a
// failure leaves no half-written file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "project/project.h"
#include "writer/payload_writer.h"

namespace veltpack {

// Reports how far the build is: a step and how much of it is done, of how
// much. "Reading files" counts files; "Packing" counts payload bytes (0 of 1
// first, then bytes, at least once per MiB and at the end); "Assembling", for
// a payload stored without packing, goes from 0 of 1 to 1 of 1.
using BuildProgress = std::function<void(const std::string& step, uint64_t done, uint64_t total)>;

// The installer and its volumes. Reads the payload files and throws
// ArchiveBuildError when one cannot be read or the result cannot be built.
// With `assemble` false the installer and volumes are kept as parts and the
// stored payload (see BuildPayloadInstaller), which WriteBuild writes as they
// are, so that the payload is in memory only once.
BuiltInstaller BuildProject(const Project& project, const std::vector<uint8_t>& stub,
                            const BuildProgress& progress = {}, bool assemble = true);

struct WrittenFiles {
    std::filesystem::path Installer;
    std::vector<std::filesystem::path> Volumes;
};

// Writes the volumes and the installer, assembled or not, each to a temporary file first;
// they are moved into place, the installer last, only when all are written,
// so that a failure leaves no half-written file and no mixed set.
WrittenFiles WriteBuild(const std::filesystem::path& output, const BuiltInstaller& built);

}  // namespace veltpack
