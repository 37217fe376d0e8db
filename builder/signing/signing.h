// Signing a built installer with osslsigncode (Authenticode, SHA-256).
//
// The signature goes on last, over the installer with its archive section in
// place: osslsigncode sets the optional header's CheckSum and the security
// directory entry and appends the certificate table to the end of the file.
// Nothing else changes, which SignInstaller checks. For the stub the
// certificate table is tail bytes behind the archive section: the uninstaller
// image keeps them, and the uninstaller patch that every build with uninstall
// support carries clears the security directory entry and the CheckSum, so
// the uninstaller comes out plainly unsigned.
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

// The signed installer. Throws ArchiveBuildError when the installer is not
// one veltpack built, is signed already, the certificate cannot be read, the
// tool fails or changes more than the signature may change.
std::vector<uint8_t> SignInstaller(const std::vector<uint8_t>& installer,
                                   const SigningOptions& options, const ToolRunner& run = RunTool);

// Where the certificate table of a PE32 image lies (the security directory
// entry): offset and size, both 0 when the image is unsigned. Throws
// ArchiveBuildError when the headers cannot be read.
std::pair<uint32_t, uint32_t> CertificateTable(const std::vector<uint8_t>& image);

}  // namespace veltpack
