// Installers for the end-to-end tests: copies of the stub beside the test
// program that carry an archive with a real settings block, and the run that
// a valid archive ends in while the stub stops after reading its settings.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/stub_run.h"
#include "lib/archive_writer.h"
#include "lib/settings_writer.h"

namespace e2e {

// The product name of TestSettings.
extern const char kTestProductName[];

// Settings the stub accepts: the writer's defaults (one language "English"
// with one empty string, a volume base name) and kTestProductName.
veltpack::Settings TestSettings();

// The checksum of the block's unpacked bytes, which a sound block carries as
// its key; damage included.
uint32_t UnpackedChecksum(const veltpack::Settings& settings);

// Archive contents with `settings` as the scrambled, packed settings block and
// `payload` as the stored payload of files with the sizes `fileSizes`.
veltpack::ArchiveContents ContentsWith(const veltpack::Settings& settings,
                                       std::vector<uint8_t> payload = {},
                                       std::vector<uint32_t> fileSizes = {});

// Builds an installer from the stub beside the test program into `file`.
veltpack::InstallerImage BuildInstaller(const ScratchFile& file,
                                        const veltpack::ArchiveContents& contents,
                                        const veltpack::InstallerOptions& options = {});
veltpack::InstallerImage BuildInstaller(const ScratchFile& file, const veltpack::Settings& settings,
                                        const veltpack::InstallerOptions& options = {});

// Starts `application` with `commandLine` and expects it to end by itself
// with exit code 1 and nothing on screen: any box or dialog would keep the
// child running past the deadline, and the failure then shows what it was.
testing::AssertionResult ExpectSilentEnd(const std::string& application,
                                         const std::string& commandLine,
                                         DWORD timeoutMs = 10000);

}  // namespace e2e
