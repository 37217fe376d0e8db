// Signing a built installer with osslsigncode (see signing.h): the tool run
// as a child process with the password on its standard input, and its
// result checked against what a signature may change.
#include "signing/signing.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "archive/uninstaller_image.h"
#include "core/stream.h"
#include "pe/pe_image.h"

#ifdef _WIN32
#include <process.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace veltpack {

namespace {

// Since this never returns, callers need no return statement after it. SignImage catches the same
// exception type when it examines the tool's result.
[[noreturn]] void Fail(const std::string& text) {
    throw ArchiveBuildError(text);
}

// Positions in the PE32 optional header.
constexpr uint32_t kCheckSumOffset = 64;
// The directory entries start at 96 and take 8 bytes each; the security entry has index 4, so it
// stands at 128.
constexpr uint32_t kSecurityEntryOffset = 96 + 4 * 8;

// Returns the file offset of the optional header, having made sure that the checksum and the
// security entry lie inside the image. Code that indexes with the two offsets above relies on this
// check.
uint32_t OptionalHeader(const std::vector<uint8_t>& image) {
    if (image.size() < 0x40 || image[0] != 'M' || image[1] != 'Z') {
        Fail("The file to sign is not a Windows executable.");
    }
    const uint32_t pe = LoadU32(&image[0x3C]);
    // The optional header follows the 4-byte signature and the 20-byte file header. The sum is
    // made in 64 bits so that a huge offset in the file cannot wrap and pass the size check.
    const uint64_t optional = uint64_t{pe} + 24;
    // The size test has to stay first, since the two reads after it depend on it. The count of
    // directory entries at 92 must exceed 4 for the security entry to exist.
    if (optional + kSecurityEntryOffset + 8 > image.size() || LoadU16(&image[optional]) != 0x10B ||
        LoadU32(&image[optional + 92]) <= 4) {
        Fail("The file to sign is not a PE32 image with a security directory entry.");
    }
    return static_cast<uint32_t>(optional);
}

// A folder only this process uses, removed with everything in it when the
// signing is over.
class ScratchFolder {
  public:
    ScratchFolder() {
        // Shared by all folders of the process, so that two signings at once get different names.
        static std::atomic<unsigned> counter{0};
        const fs::path base = fs::temp_directory_path();
#ifdef _WIN32
        const long id = static_cast<long>(::_getpid());
#else
        const long id = static_cast<long>(::getpid());
#endif
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path p =
                base / ("veltpack-sign-" + std::to_string(id) + "-" + std::to_string(counter++));
            std::error_code ec;
            // create_directory gives false for a folder that already exists, so one left by
            // another process is not taken over; the next number is tried.
            if (fs::create_directory(p, ec)) {
                fs::permissions(p, fs::perms::owner_all, ec);
                path_ = p;
                return;
            }
        }
        Fail("No folder for signing can be made in " + base.u8string() + ".");
    }
    // Also runs when Fail throws in the middle of a signing. Errors are dropped, since a
    // destructor must not throw.
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would delete the same folder a second time, perhaps while the other object still uses
    // it.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const fs::path& Path() const {
        return path_;
    }

  private:
    fs::path path_;
};

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closed before the test, so that a failure to write out the last buffered bytes is noticed
    // too.
    out.close();
    if (!out) Fail("The file " + path.u8string() + " cannot be written for signing.");
}

// None means the file could not be opened; an empty file gives an empty vector.
std::optional<std::vector<uint8_t>> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

// The file offset and the size of the certificate table. Unlike the other directory entries, this
// one holds a position in the file and not an address in memory. Both are 0 in an unsigned image.
std::pair<uint32_t, uint32_t> CertificateTable(const std::vector<uint8_t>& image) {
    const uint32_t optional = OptionalHeader(image);
    return {LoadU32(&image[optional + kSecurityEntryOffset]),
            LoadU32(&image[optional + kSecurityEntryOffset + 4])};
}

#ifndef _WIN32
// Runs the program with `input` on its standard input and collects its standard output and error
// together. If the pipes or the child cannot be made, the result goes back as ToolResult
// initialises it.
ToolResult RunTool(const std::vector<std::string>& arguments, const std::string& input) {
    ToolResult result;
    int in[2], out[2];
    if (arguments.empty() || ::pipe(in) != 0) return result;
    if (::pipe(out) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return result;
    }
    // Made before the fork, so the child has nothing to allocate before it starts the program. The
    // pointers lead into `arguments`, and execvp needs the null at the end.
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    // The pipe ends become the child's standard streams and the originals are closed. A child that
    // kept the writing end of its own input would never see that input end.
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        ::execvp(argv[0], argv.data());
        // Reached only if execvp failed. _exit skips the exit handlers and buffered output copied
        // from the parent, and 127 is what the parent turns into -1 below.
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (child < 0) {
        ::close(in[1]);
        ::close(out[0]);
        return result;
    }
    // A tool that ends without reading its input must not end veltpack.
    struct sigaction ignore = {}, previous = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    // write may take only part of the data, so the loop goes on from `done`. If the tool has
    // closed its input, write now returns an error and the loop ends.
    for (size_t done = 0; done < input.size();) {
        const ssize_t n = ::write(in[1], input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(in[1]);
    ::sigaction(SIGPIPE, &previous, nullptr);
    char buffer[4096];
    // Ends when the last writing end is closed, which is why the parent gave up its own copy after
    // the fork. It must come before waitpid, as a tool blocked on a full pipe would never exit.
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.Output.append(buffer, static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    // A shell also exits with 127 for a command it cannot find, so a signing command that does not
    // exist is reported as not started too. A child ended by a signal leaves Status at its initial
    // value.
    if (::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        result.Status = WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
    }
    return result;
}
#else
ToolResult RunTool(const std::vector<std::string>&, const std::string&) {
    ToolResult result;
    result.Output = "this veltpack cannot start the signing tool; sign with the Linux veltpack";
    return result;
}
#endif

// The environment variable goes before the file. A variable that is set but empty gives an empty
// password, which is not the same as none: SignImage then still passes it to the tool.
std::optional<std::string> SigningPassword(const SigningOptions& options) {
    if (!options.PasswordVariable.empty()) {
        const char* value = std::getenv(options.PasswordVariable.c_str());
        if (!value) {
            Fail("The environment variable " + options.PasswordVariable +
                 " that should hold the certificate's password is not set.");
        }
        return std::string(value);
    }
    if (!options.PasswordFile.empty()) {
        std::optional<std::vector<uint8_t>> bytes = ReadFile(options.PasswordFile);
        if (!bytes) {
            Fail("The password file " + options.PasswordFile.u8string() + " cannot be read.");
        }
        std::string text(bytes->begin(), bytes->end());
        // Only the first line counts, so the line end an editor adds does not become part of the
        // password.
        const size_t end = text.find_first_of("\r\n");
        if (end != std::string::npos) text.resize(end);
        return text;
    }
    return std::nullopt;
}

namespace {

// The image signed by the shell command, in place in `path`.
ToolResult RunCommand(const std::string& command, const fs::path& path, const ToolRunner& run) {
    // Inside single quotes the shell takes everything literally except the quote itself, so each
    // one in the path closes the quoting, adds an escaped quote and opens it again: it's becomes
    // 'it'\''s'.
    std::string quoted = "'";
    for (char c : path.u8string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    std::string line;
    for (size_t i = 0; i < command.size(); ++i) {
        // Every {} in the command is replaced, not just the first. The extra step of `i` passes
        // over the closing brace.
        if (command.compare(i, 2, "{}") == 0) {
            line += quoted;
            ++i;
        } else {
            line += command[i];
        }
    }
    return run({"/bin/sh", "-c", line}, std::string());
}

}  // namespace

// Checks the image and the options, lets the tool work on a copy in a scratch folder, and returns
// the result only if it is the same image with a signature added. Every failure leaves through
// Fail, and `image` itself is not changed.
std::vector<uint8_t> SignImage(const std::vector<uint8_t>& image, const SigningOptions& options,
                               const ToolRunner& run) {
    const uint32_t optional = OptionalHeader(image);
    // The comparison at the end expects the certificate table right behind the image's own bytes,
    // which holds only if there was none before.
    if (CertificateTable(image) != std::pair<uint32_t, uint32_t>(0, 0)) {
        Fail("The installer is signed already.");
    }
    const bool command = !options.Command.empty();
    if (command && options.Command.find("{}") == std::string::npos) {
        Fail("The signing command " + options.Command + " has no {} for the file to sign.");
    }
    if (!command && !fs::is_regular_file(options.Certificate)) {
        Fail("The certificate file " + options.Certificate.u8string() +
             " cannot be found; give a PKCS#12 file (.p12 or .pfx) with --certificate.");
    }
    // A signing command has to bring its own credentials; the password options are not even looked
    // at, so an unset variable does no harm there.
    const std::optional<std::string> password =
        command ? std::nullopt : SigningPassword(options);

    ScratchFolder scratch;
    const fs::path unsignedPath = scratch.Path() / "unsigned.exe";
    // A command signs the file in place, so its result is read from the path it was given. If it
    // does nothing, the unchanged file is refused below for having no signature.
    const fs::path signedPath = command ? unsignedPath : scratch.Path() / "signed.exe";
    WriteFile(unsignedPath, image);
    const std::string toolName = command ? "the signing command" : options.Tool;
    ToolResult result;
    if (command) {
        result = RunCommand(options.Command, unsignedPath, run);
    } else {
        std::vector<std::string> arguments = {
            options.Tool, "sign", "-pkcs12", options.Certificate.u8string(), "-h", "sha256"};
        // The "-" makes the tool read the password from its standard input, which keeps it out of
        // the argument list that other processes can see.
        if (password) {
            arguments.push_back("-readpass");
            arguments.push_back("-");
        }
        if (!options.TimestampUrl.empty()) {
            arguments.push_back("-ts");
            arguments.push_back(options.TimestampUrl);
        }
        if (options.SigningTime) {
            arguments.push_back("-time");
            arguments.push_back(std::to_string(*options.SigningTime));
        }
        arguments.insert(arguments.end(),
                         {"-in", unsignedPath.u8string(), "-out", signedPath.u8string()});
        result = run(arguments, password ? *password + "\n" : std::string());
    }
    // Asked before the general failure below, so that a missing tool gets advice on installing it
    // and not just an exit status.
    if (result.Status == -1) {
        Fail(command ? "The signing command cannot be started." + std::string(result.Output.empty() ? "" : " " + Trimmed(result.Output) + ".")
                     : "The signing tool " + options.Tool +
                           " cannot be started; install osslsigncode (scripts/setup.sh does)." +
                           (result.Output.empty() ? "" : " " + Trimmed(result.Output) + "."));
    }
    // Read while the scratch folder still exists; only these bytes outlive it.
    std::optional<std::vector<uint8_t>> signedBytes = ReadFile(signedPath);
    if (result.Status != 0 || !signedBytes) {
        std::string said;
        std::string output = Trimmed(result.Output);
        // Indents each line of the tool's output by four spaces, to set it apart from the message
        // around it.
        for (size_t start = 0; start < output.size();) {
            size_t end = output.find('\n', start);
            if (end == std::string::npos) end = output.size();
            said += "    " + output.substr(start, end - start) + "\n";
            start = end + 1;
        }
        Fail("Signing failed; " + toolName + " says:\n" + said + "(exit status " +
             std::to_string(result.Status) + ").");
    }

    // Only the CheckSum and the security directory entry may have changed in
    // front of the certificate table, which must follow the image's bytes
    // (padded to 8) and end the file.
    const std::vector<uint8_t>& s = *signedBytes;
    // Rounds up to a multiple of 8: 1001 becomes 1008, and 1000 stays.
    const uint64_t front = (image.size() + 7) & ~uint64_t{7};
    std::pair<uint32_t, uint32_t> table{0, 0};
    // A result that is no longer a PE32 image makes CertificateTable throw. The table then stays
    // 0, 0, which cannot match `front`, so it ends in the same message as other unsound results.
    try {
        table = CertificateTable(s);
    } catch (const ArchiveBuildError&) {
    }
    const auto [tableAt, tableSize] = table;
    // The size test also keeps the two loops below inside `s`. The sum is made in 64 bits so that
    // a large table size cannot wrap and match by chance.
    bool sound = s.size() > front && tableAt == front && uint64_t{tableAt} + tableSize == s.size();
    for (size_t i = 0; sound && i < image.size(); ++i) {
        // `optional` was found in the unsigned image. It holds for the signed one as well, because
        // the header bytes that lead to it must be equal here.
        const bool mayChange =
            (i >= optional + kCheckSumOffset && i < optional + kCheckSumOffset + 4) ||
            (i >= optional + kSecurityEntryOffset && i < optional + kSecurityEntryOffset + 8);
        if (!mayChange && s[i] != image[i]) sound = false;
    }
    // The bytes that pad the image up to the table must be zero.
    for (size_t i = image.size(); sound && i < front; ++i) sound = s[i] == 0;
    if (!sound) {
        Fail("The signing tool changed more of the " +
             std::string(LocateArchiveSection(image).Search.Outcome == SectionSearch::Found
                             ? "installer"
                             : "uninstaller") +
             " than the signature, or left no signature; the result was not used.");
    }
    return s;
}

// SignImage would accept any unsigned PE32 file, so the search for an archive comes first and
// refuses programs that are not installers.
std::vector<uint8_t> SignInstaller(const std::vector<uint8_t>& installer,
                                   const SigningOptions& options, const ToolRunner& run) {
    const LocatedSection located = LocateArchiveSection(installer);
    if (located.Search.Outcome != SectionSearch::Found) {
        Fail(
            "The file to sign carries no installation archive; sign only installers veltpack "
            "built.");
    }
    return SignImage(installer, options, run);
}

// Makes, in memory, the uninstaller image that belongs to this installer, with the header patch
// computed from the installer's own bytes. WithSignedUninstaller uses it both to get the image to
// sign and to check the one a rebuilt installer gives.
std::vector<uint8_t> UninstallerImageOf(const std::vector<uint8_t>& installer) {
    const LocatedSection located = LocateArchiveSection(installer);
    const std::optional<HeaderPatch> header = UnsignedHeaderPatch(installer);
    if (located.Search.Outcome != SectionSearch::Found || !header) {
        Fail("The installer's uninstaller cannot be made: it carries no archive section.");
    }
    UninstallerPatch patch;
    patch.Offset = static_cast<int32_t>(header->Offset);
    patch.Bytes.Assign(reinterpret_cast<const char*>(header->Bytes.data()),
                       static_cast<int32_t>(header->Bytes.size()));
    MemoryReader file(installer.data(), static_cast<int32_t>(installer.size()));
    String image;
    if (BuildUninstallerImage(file, located.Facts, false, 0, patch, image) != 0) {
        Fail("The installer's uninstaller cannot be made from it.");
    }
    const uint8_t* at = reinterpret_cast<const uint8_t*>(image.Data());
    // Copied out, since `image` is a local and its data goes with it.
    return std::vector<uint8_t>(at, at + image.Length());
}

// Signs the uninstaller, has the installer rebuilt around the changed header bytes, and appends
// the signature to it. `rebuild` receives those bytes and must return a complete installer, from
// which an uninstaller image can be made again.
std::vector<uint8_t> WithSignedUninstaller(
    const std::vector<uint8_t>& installer, const SigningOptions& options,
    const std::function<std::vector<uint8_t>(const std::vector<uint8_t>& headers)>& rebuild,
    const ToolRunner& run) {
    // The installer made again holds other settings, which may pack to
    // another size; where the payload follows the archive in the file, the
    // uninstaller image carries it and moves with it. Then the new image is
    // signed in its turn, until the image signed is the one the installer
    // writes.
    std::vector<uint8_t> image = UninstallerImageOf(installer);
    for (int round = 0; round < 4; ++round) {
        const std::vector<uint8_t> signedImage = SignImage(image, options, run);
        // The unsigned image tells where the header bytes lie and how many there are; their signed
        // content is then taken from the same range of signedImage.
        const std::optional<HeaderPatch> header = UnsignedHeaderPatch(image);
        if (!header) Fail("The uninstaller image has no security directory entry.");
        const auto from = signedImage.begin() + header->Offset;
        std::vector<uint8_t> out =
            rebuild(std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(header->Bytes.size())));
        std::vector<uint8_t> written = UninstallerImageOf(out);
        // A signature holds only for the exact bytes it was made over. If the rebuilt installer
        // gives another image, this round's signature is dropped and the new image is signed.
        if (written != image) {
            image = std::move(written);
            continue;
        }
        // What lies behind the image's own length in the signed copy is the padding and the
        // certificate table. `image` and `written` are equal here, so this is the part the rebuilt
        // installer lacks.
        out.insert(out.end(), signedImage.begin() + static_cast<std::ptrdiff_t>(image.size()),
                   signedImage.end());
        // The installer's own signature must follow the uninstaller's directly,
        // or the uninstaller would carry the padding in between.
        if (out.size() % 8 != 0) {
            Fail("The uninstaller's signature does not end at an 8-byte boundary of the "
                 "installer.");
        }
        return out;
    }
    // Reached after four rounds without two equal images; the limit keeps a size that moves back
    // and forth from looping for ever.
    Fail("The uninstaller image kept changing as the installer was made again around its "
         "signature.");
}

}  // namespace veltpack
