// Signing a built installer with osslsigncode (Authenticode, SHA-256).
//
// The signature goes on last, over the installer with its archive section in
// place: osslsigncode sets the optional header's CheckSum and the security
// directory entry and appends the certificate table to the end of the file.
// Nothing else changes, which SignImage checks. The stub's uninstaller image
// takes the tail bytes behind the archive section up to the installer's own
// certificate table, and its header patch writes the CheckSum and the
// security entry. So the uninstaller is signed first (WithSignedUninstaller):
// its image as the stub will make it is signed, its certificate table goes
// into the tail and the signed headers into the patch; without that the
// patch clears both and the uninstaller comes out plainly unsigned.
//
// A signing command of the user's may stand in for osslsigncode and the
// certificate: it signs a file in place, and its result is checked alike.
//
// The password of the PKCS#12 file comes from an environment variable or a
// file and reaches the tool on its standard input, never on a command line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace veltpack {

struct SigningOptions {
    std::filesystem::path Certificate;   // PKCS#12 file with the certificate and its key
    std::string PasswordVariable;        // environment variable holding the password; or
    std::filesystem::path PasswordFile;  // a file holding it (its first line)
    std::string TimestampUrl;            // RFC 3161 server; empty: no time stamp
    std::optional<int64_t> SigningTime;  // seconds since 1970 (SOURCE_DATE_EPOCH); none: now
    std::string Tool = "osslsigncode";   // the program, found through PATH
    // In place of the certificate: a shell command that signs the file whose
    // path stands for "{}" in it, in place (a hardware key's or a signing
    // service's tool). Empty: osslsigncode with Certificate.
    std::string Command;
};

// What one run of the signing tool gave.
struct ToolResult {
    int Status = -1;     // the exit status; -1 when it could not be started
    std::string Output;  // what it wrote to standard output and standard error
};

// Runs `arguments` (the program first) with `input` on standard input.
using ToolRunner =
    std::function<ToolResult(const std::vector<std::string>& arguments, const std::string& input)>;

// Runs the tool as a child process (on Linux; elsewhere it reports that the
// tool cannot be run).
ToolResult RunTool(const std::vector<std::string>& arguments, const std::string& input);

// The options' password: the variable's value or the file's first line.
// Throws ArchiveBuildError when the variable is not set or the file cannot be
// read; none when neither is given.
std::optional<std::string> SigningPassword(const SigningOptions& options);

// The signed image: `image` with its CheckSum and security entry set and
// the certificate table behind it (the image padded to 8 bytes first).
// Throws ArchiveBuildError when the image is signed already, the
// certificate cannot be read, the tool or command fails or changes more
// than the signature may change.
std::vector<uint8_t> SignImage(const std::vector<uint8_t>& image, const SigningOptions& options,
                               const ToolRunner& run = RunTool);

// The signed installer: SignImage for an installer veltpack built (one
// that carries an archive section).
std::vector<uint8_t> SignInstaller(const std::vector<uint8_t>& installer,
                                   const SigningOptions& options, const ToolRunner& run = RunTool);

// The installer, to be signed next, arranged so that the uninstaller it
// writes comes out signed: the uninstaller image is computed as the
// installer will write it and signed; `rebuild` makes the installer again
// with the given uninstaller header bytes (the signed image's CheckSum to
// security entry, as the uninstaller patch writes them), and the signature
// is appended behind its archive, where the uninstaller takes it along.
// The installer's own signature, appended later, is left behind by the
// uninstaller. Throws ArchiveBuildError as SignImage does.
std::vector<uint8_t> WithSignedUninstaller(
    const std::vector<uint8_t>& installer, const SigningOptions& options,
    const std::function<std::vector<uint8_t>(const std::vector<uint8_t>& headers)>& rebuild,
    const ToolRunner& run = RunTool);

// The uninstaller image an installer writes (the stub's own construction),
// with the header patch its build gives it. Throws ArchiveBuildError when
// the installer has no archive section or the image cannot be made.
std::vector<uint8_t> UninstallerImageOf(const std::vector<uint8_t>& installer);

// Where the certificate table of a PE32 image lies (the security directory
// entry): offset and size, both 0 when the image is unsigned. Throws
// ArchiveBuildError when the headers cannot be read.
std::pair<uint32_t, uint32_t> CertificateTable(const std::vector<uint8_t>& image);

}  // namespace veltpack
