// libFuzzer target over the builder's project reader. The input is written
// as a project file beside a small folder of files and read; every mistake
// must come back as a ProjectError with a message. Any other exception, a
// crash or an out-of-bounds read is a finding.
//
// The reader may name files anywhere on the machine; inputs that could send
// it outside its folder (absolute paths, "..", a home directory) are skipped,
// so that a run never walks the whole file system.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "project/project.h"

namespace {

namespace fs = std::filesystem;

const fs::path& ProjectFolder() {
    static const fs::path folder = [] {
        fs::path dir = fs::temp_directory_path() / ("velt-project-fuzz-" + std::to_string(getpid()));
        fs::create_directories(dir / "files" / "sub");
        std::ofstream(dir / "files" / "readme.txt") << "Read me.\r\n";
        std::ofstream(dir / "files" / "sub" / "data.bin") << std::string(300, 'x');
        std::ofstream(dir / "license.txt") << "License text.\n";
        return dir;
    }();
    return folder;
}

bool ReachesOutside(const std::string& text) {
    for (const char* marker : {"..", "\"/", "'/", "\\", ":/", "~", "\"\"\"/", "'''/"}) {
        if (text.find(marker) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    if (ReachesOutside(text)) return 0;
    const fs::path file = ProjectFolder() / "project.toml";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    veltpack::LoadOptions options;
    options.SourceDateEpoch = 1700000000;
    options.Output = ProjectFolder() / "out" / "setup.exe";
    try {
        veltpack::Project project = veltpack::LoadProject(file, options);
        (void)project;
    } catch (const veltpack::ProjectError& error) {
        if (std::string(error.what()).empty()) __builtin_trap();
    }
    return 0;
}
