// libFuzzer target over the builder's reading of a built installer, the one
// behind inspect, verify and extract: the input is written as an installer
// file and examined, then shown as text and JSON and given extraction paths.
// Every step must end with a result; the text shown carries no control
// character but line breaks, and no extraction path leaves its folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "commands/examine.h"
#include "commands/extract.h"
#include "commands/inspect.h"

namespace {

namespace fs = std::filesystem;

const fs::path& InstallerFile() {
    static const fs::path path =
        fs::temp_directory_path() / ("velt-installer-fuzz-" + std::to_string(::getpid())) / "setup.exe";
    static const bool made = fs::create_directories(path.parent_path()) || true;
    (void)made;
    return path;
}

bool LeavesFolder(const std::string& relative) {
    if (relative.empty()) return false;  // refused
    if (relative[0] == '/' || relative.find(':') != std::string::npos) return true;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(InstallerFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const veltpack::ExaminedInstaller e = veltpack::ExamineInstaller(InstallerFile(), true);
    std::ostringstream text;
    veltpack::PrintInstaller(e, true, text);
    veltpack::PrintChecks(e, text);
    for (char c : text.str()) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\n') || u == 0x7F) __builtin_trap();
    }
    (void)veltpack::InstallerJson(e);
    if (e.HasPayload && e.HasSettings) {
        for (const veltpack::ExaminedFile& f : e.Files) {
            if (LeavesFolder(veltpack::ExtractedPath(f, *e.Context))) __builtin_trap();
        }
    }
    return 0;
}
