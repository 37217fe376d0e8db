// `veltpack extract`: the payload files of an examined installer written
// under a folder, each where the installer would put it (see extract.h).
#include "commands/extract.h"

#include <utime.h>

#include <cctype>
#include <ctime>
#include <fstream>

#include "commands/display.h"
#include "core/path_variable_rules.h"
#include "core/record_name_rules.h"
#include "project/code_page.h"

namespace fs = std::filesystem;

namespace veltpack {

namespace {

// Turns payload records into relative paths and writes their bytes there. A path is first built
// with backslashes and with "@@" names for the target folders, then split into components and
// rebuilt with forward slashes; an empty result means that the file is refused. The writer checks
// once more that the target lies below the folder and passes no link before it creates folders,
// writes the data and sets the time. Refusals and failed writes are collected while the other
// files go on, and the command turns them into its exit code.
int Code(ExitCode c) { return static_cast<int>(c); }

// `at` must not exceed s.size(): the subtraction is unsigned and would wrap to a huge length.
bool StartsWithNoCase(const std::string& s, size_t at, const std::string& prefix) {
    if (s.size() - at < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[at + i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

// Extraction folders are written "@@name" while a path is worked out; "@@"
// alone is the installation folder.
std::string ReplaceVariables(const std::string& text, const std::string& uninstallDirectory) {
    // One pass from left to right. Inserted text is not scanned again, so a placeholder inside
    // uninstallDirectory stays as it is.
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '%') {
            for (int v = 0; v < kPathVariableCount; ++v) {
                const std::string placeholder = PathVariablePlaceholder(static_cast<PathVariable>(v));
                if (!StartsWithNoCase(text, i, placeholder)) continue;
                // Drops the first and last character of the placeholder, so that a variable with
                // no case of its own below becomes "@@" plus its bare name.
                const std::string name = placeholder.substr(1, placeholder.size() - 2);
                const PathVariable variable = static_cast<PathVariable>(v);
                out += variable == PathVariable::InstallDir     ? "@@"
                       : variable == PathVariable::UninstallDir ? uninstallDirectory
                       : variable == PathVariable::SharedDir    ? "@@shared"
                       : variable == PathVariable::FontDir      ? "@@fonts"
                       : variable == PathVariable::SystemDir    ? "@@system"
                                                                : "@@" + name;
                i += placeholder.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

// The installer's "make absolute" on the extraction folders.
std::string Absolute(const std::string& path, const std::string& against) {
    // The order of these tests matters: "\\server\share" also begins with a single backslash and
    // must be recognized as a network path before that test.
    if (path.compare(0, 2, "@@") == 0) return path;
    // One of the two backslashes stays as the separator: "\\server\share" gives
    // "@@network\server\share".
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') return "@@network" + path.substr(1);
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        const std::string rest = path.substr(2);
        // Both "c:\data" and "c:data" give "@@drive-C\data"; a bare "c:" gives "@@drive-C".
        return "@@drive-" + std::string(1, static_cast<char>(std::toupper(path[0]))) +
               (rest.empty() || rest[0] == '\\' ? rest : "\\" + rest);
    }
    if (!path.empty() && path[0] == '\\') return "@@install-drive" + path;
    return against + "\\" + path;
}

// A component of the path below the extraction folder that every system
// stores as a plain name in that folder: no colon (a drive or a stream on
// Windows), no control character, and none that the record name rule refuses.
bool IsPlainComponent(const std::string& part) {
    for (char ch : part) {
        // Plain char may be signed, and a byte of 0x80 or more would then count as below 0x20.
        const unsigned char u = static_cast<unsigned char>(ch);
        if (ch == ':' || u < 0x20 || u == 0x7F) return false;
    }
    return !UnsafeNameComponent(part.data(), static_cast<int32_t>(part.size()));
}

// Whether a folder or file on the way to `target` below `directory` exists
// as a link, which a write would follow out of the folder.
bool PassesThroughLink(const fs::path& directory, const fs::path& target) {
    // Starts at the folder but tests only what lies below it, so the folder the user named may
    // itself be a link.
    fs::path at = directory;
    for (const fs::path& part : target.lexically_relative(directory)) {
        at /= part;
        std::error_code ec;
        // symlink_status looks at the link itself, where status would follow it and report its
        // target.
        const fs::file_status s = fs::symlink_status(at, ec);
        if (ec || !fs::exists(s)) return false;
        if (fs::is_symlink(s)) return true;
    }
    return false;
}

}  // namespace

std::string ExtractedPath(const ExaminedFile& f, const InstallContext& c) {
    // A name the installer refuses is never written.
    if (UnsafeRecordName(f.Name.data(), static_cast<int32_t>(f.Name.size()))) return "";
    const std::string subdirectory = Std(c.UninstallSubdirectory);
    const std::string uninstall = subdirectory.empty() ? "@@" : Absolute(subdirectory, "@@");
    std::string name = f.Name;
    std::string destination = f.Destination;
    // A destination without a backslash is a new name, not a folder: "b.txt" for the record
    // "a.txt" renames the file and leaves the folder to the branches below.
    if (!destination.empty() && destination.find('\\') == std::string::npos) {
        name = destination;
        destination.clear();
    }
    std::string path;
    if (!destination.empty()) {
        // Variables are replaced first, because Absolute takes a leading "@@" as the sign of a
        // finished path.
        path = Absolute(ReplaceVariables(destination, uninstall), f.Kind == 1 ? "@@shared" : "@@");
        // A trailing backslash marks a folder, which receives the last part of the name: "docs\"
        // with "src\a.txt" gives "@@\docs\a.txt".
        if (path.back() == '\\') {
            const size_t slash = name.find_last_of('\\');
            path += slash == std::string::npos ? name : name.substr(slash + 1);
        }
    } else if (f.FileFlags & 0x40) {
        path = uninstall + "\\" + name;
    } else {
        const char* folder = f.Kind == 1 ? "@@shared" : f.Kind == 4 ? "@@fonts"
                             : (f.Kind >= 6 && f.Kind <= 8) ? "@@system"
                                                             : "@@";
        path = std::string(folder) + "\\" + name;
    }

    // Into components below the extraction folder; ".." may not climb out.
    std::vector<std::string> parts;
    std::string current;
    auto flush = [&]() -> bool {
        if (current.empty() || current == ".") {
        } else if (current == "..") {
            // parts[0] is the base folder and must stay: "a\..\b" comes out as "b", while "..\b"
            // finds nothing to remove and refuses the whole path.
            if (parts.size() <= 1) return false;
            parts.pop_back();
        } else if (!IsPlainComponent(current)) {
            return false;
        } else {
            parts.push_back(current);
        }
        current.clear();
        return true;
    };
    // Each branch above yields a path that begins with "@@", so there are two characters to drop.
    const std::string rest = path.substr(2);  // after "@@"
    const size_t first = rest.find('\\');
    parts.push_back(rest.substr(0, first));  // "" for the installation folder
    // Runs one step past the last character so that the final component is flushed too.
    for (size_t i = first == std::string::npos ? rest.size() : first + 1; i <= rest.size(); ++i) {
        if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
            if (!flush()) return "";
        } else {
            current += rest[i];
        }
    }
    // "@@shared\a\b.txt" becomes "@shared/a/b.txt", and "@@\b.txt" becomes "b.txt".
    std::string out = parts[0].empty() ? "" : "@" + parts[0];
    for (size_t i = 1; i < parts.size(); ++i) out += (out.empty() ? "" : "/") + parts[i];
    // Only the base folder is left, as after "docs\..", so there is no file to name.
    if (parts.size() < 2) return "";
    return out;
}

ExtractResult ExtractFiles(const ExaminedInstaller& e, const fs::path& directory, std::ostream& log) {
    ExtractResult result;
    for (const ExaminedFile& f : e.Files) {
        const std::string relative = FromInstallerText(ExtractedPath(f, *e.Context));
        if (relative.empty()) {
            result.Problems.push_back("\"" + Printable(Shown(f.Name)) +
                                      "\" would be written outside the folder; skipped");
            continue;
        }
        // The path is made of plain components; it must still come out below
        // the folder and reach it through no link.
        const fs::path target = (directory / fs::u8path(relative)).lexically_normal();
        // Compares the normalized texts without touching the disk. A result that starts with ".."
        // lies outside the folder.
        const fs::path inside = target.lexically_relative(directory.lexically_normal());
        if (inside.empty() || inside.is_absolute() || inside.has_root_name() ||
            *inside.begin() == "..") {
            result.Problems.push_back("\"" + Printable(Shown(f.Name)) +
                                      "\" would be written outside the folder; skipped");
            continue;
        }
        if (PassesThroughLink(directory.lexically_normal(), target)) {
            result.Problems.push_back("\"" + target.u8string() +
                                      "\" is reached through a link; skipped");
            continue;
        }
        std::error_code ec;
        // An error is not examined here: the stream below then fails to open and the file is
        // reported as not written.
        fs::create_directories(target.parent_path(), ec);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(f.Data.data()), static_cast<std::streamsize>(f.Data.size()));
        // Closing flushes the buffer, so a full disk shows in the stream's state before it is
        // tested.
        out.close();
        if (!out) {
            result.Problems.push_back("\"" + target.u8string() + "\" cannot be written");
            continue;
        }
        // The time the installer gives the file, read as local time.
        if (f.LastWriteTime.HasDate()) {
            std::tm tm{};
            // tm counts years from 1900 and months from 0: March 2001 is 101 and 2. Without a time
            // the clock fields stay 0, which is midnight.
            tm.tm_year = f.LastWriteTime.Year - 1900;
            tm.tm_mon = f.LastWriteTime.Month - 1;
            tm.tm_mday = f.LastWriteTime.Day;
            if (f.LastWriteTime.HasTime()) {
                tm.tm_hour = f.LastWriteTime.Hour;
                tm.tm_min = f.LastWriteTime.Minute;
                tm.tm_sec = f.LastWriteTime.Second;
            }
            // A negative value lets mktime work out whether summer time applied on that date.
            tm.tm_isdst = -1;
            const std::time_t when = std::mktime(&tm);
            if (when != static_cast<std::time_t>(-1)) {
                struct utimbuf times {};
                times.actime = when;
                times.modtime = when;
                ::utime(target.string().c_str(), &times);
            }
        }
        log << "  " << relative << "\n";
        ++result.Written;
    }
    return result;
}

int RunExtract(const std::string& path, const std::string& directory, std::ostream& out,
            std::ostream& err) {
    // `true` keeps the contents of the files in memory, from where ExtractFiles writes them.
    const ExaminedInstaller e = ExamineInstaller(fs::u8path(path), true);
    if (!e.HasPayload) {
        PrintChecks(e, err);
        err << "veltpack: the files cannot be extracted.\n";
        // Nothing was extracted, so a result code of 0 must not reach the caller as success.
        return ResultCode(e) == 0 ? Code(ExitCode::Damaged) : ResultCode(e);
    }
    out << "Extracting " << e.Files.size() << " files to " << directory << "\n";
    const ExtractResult result = ExtractFiles(e, fs::u8path(directory), out);
    for (const std::string& p : result.Problems) err << "veltpack: " << p << "\n";
    // A skipped or unwritten file outweighs the examination's own code; the files already written
    // stay in place.
    if (!result.Problems.empty()) return Code(ExitCode::Failure);
    return ResultCode(e);
}

}  // namespace veltpack
