// The installer's manifest and version resource as Windows reads them, and
// a signed installer that installs and leaves a signed uninstaller.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/stub_run.h"
#include "project/build.h"
#include "project/project.h"
#include "pe/resources.h"
#include "signing/signing.h"

namespace {

namespace fs = std::filesystem;
using e2e::ScratchFile;
using e2e::ScratchInstallation;

// The manifest that Windows finds in `path` through the resource functions.
std::string LoadedManifest(const std::string& path) {
    // Mapped as a data file, the image runs no code and needs no imports resolved, so an installer
    // can be inspected without being started. A failed load comes back as text in parentheses,
    // which matches none of the searches in the tests and shows the error code when the text is
    // printed.
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return "(not loadable: " + std::to_string(GetLastError()) + ")";
    std::string text = "(no manifest)";
    // Type 24 is RT_MANIFEST, and id 1 is where Windows looks for the manifest of a program it
    // starts.
    if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
        HGLOBAL loaded = LoadResource(module, found);
        const char* data = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
        // The resource is not a terminated string, so its length comes from SizeofResource. The
        // copy has to be made before FreeLibrary unmaps the data.
        if (data) text.assign(data, SizeofResource(module, found));
    }
    FreeLibrary(module);
    return text;
}

// A text of the version resource as VerQueryValue gives it.
std::string QueriedVersionText(const std::string& path, const std::string& key) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    if (size == 0) return "(no version resource)";
    std::vector<char> info(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, info.data())) return "(unreadable)";
    char* value = nullptr;
    UINT length = 0;
    // The string table is named by language and code page in hex: 0409 is US English and 04E4 is
    // 1252. Texts stored under another pair would not be found by this query.
    const std::string query = "\\StringFileInfo\\040904E4\\" + key;
    if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
        return "(no " + key + ")";
    }
    // `value` points into `info`, so the text is copied out before the buffer is released.
    return std::string(value);
}

// Reads the stub anew on each call, so a caller may patch its bytes without affecting the next
// one.
std::vector<uint8_t> StubBytes() {
    return e2e::ReadBytes(e2e::StubPath());
}

TEST(StubManifest, WindowsFindsTheLevelAndTextsTheBuilderSet) {
    // The stub as built asks for administrator rights.
    EXPECT_NE(LoadedManifest(e2e::StubPath()).find("level=\"requireAdministrator\""),
              std::string::npos);
    // Both levels differ from the one the stub is built with, so finding them proves that the
    // patch took effect. They also differ in length, 9 and 16 characters against the 20 of
    // requireAdministrator.
    for (const char* level : {"asInvoker", "highestAvailable"}) {
        SCOPED_TRACE(level);
        std::vector<uint8_t> stub = StubBytes();
        veltpack::SetExecutionLevel(stub, level);
        veltpack::VersionTexts texts;
        texts.ProductName = std::string("Level ") + level;
        texts.ProductVersion = "4.5.6";
        veltpack::SetVersionTexts(stub, texts);
        ScratchFile file(std::string("manifest-") + level);
        // The installer is built after both patches, so the checks below cover the finished file
        // and not just the patched stub.
        const veltpack::InstallerImage image = veltpack::BuildInstaller(
            stub, e2e::ContentsWith(e2e::TestSettings()), veltpack::InstallerOptions());
        ASSERT_TRUE(e2e::WriteBytes(file.Path(), image.Bytes));

        const std::string manifest = LoadedManifest(file.Path());
        EXPECT_NE(manifest.find(std::string("level=\"") + level + "\""), std::string::npos)
            << manifest;
        // Changing the level must leave the rest of the manifest in place, here the dependency on
        // the common controls.
        EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
        EXPECT_EQ(QueriedVersionText(file.Path(), "ProductName"), texts.ProductName);
        EXPECT_EQ(QueriedVersionText(file.Path(), "ProductVersion"), "4.5.6");
    }
}

// --- Signing through the build machine's osslsigncode ------------------------------------

// Wine's translation of a Windows path to the build machine's path.
std::string UnixPath(const std::string& windowsPath) {
    using Translate = char*(CDECL*)(const WCHAR*);
    // Only Wine's kernel32 exports this function, so it is looked up by name, once. On Windows
    // itself the pointer stays null and the result is an empty string, which the signing test uses
    // to skip.
    static Translate translate = reinterpret_cast<Translate>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (!translate) return std::string();
    std::wstring wide(windowsPath.begin(), windowsPath.end());
    char* unix = translate(wide.c_str());
    if (!unix) return std::string();
    std::string out = unix;
    // Wine allocates the returned path on the process heap, so it is freed there and not with
    // free().
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the signing tool on the build machine: Wine starts Unix programs
// but gives no exit code for them, so a shell script runs the tool with its
// input and output in files and leaves its exit status in a marker file,
// which this waits for. Windows paths among the arguments are translated.
class HostTool {
  public:
    // The folder must already exist. The file names in it are fixed, so two runs in the same
    // folder must not overlap.
    explicit HostTool(const std::string& folder) : folder_(folder) {}

    veltpack::ToolResult operator()(const std::vector<std::string>& arguments,
                                    const std::string& input) const {
        veltpack::ToolResult result;
        const std::string script = folder_ + "\\sign.sh", in = folder_ + "\\input",
                          log = folder_ + "\\log", marker = folder_ + "\\sign-status";
        // The temporary stream is closed at the end of the statement, so the input is complete on
        // disk before the script starts.
        std::ofstream(in, std::ios::binary) << input;
        std::string command = "/usr/bin/osslsigncode";
        // The first argument is the program's name, which the absolute path above replaces.
        for (size_t i = 1; i < arguments.size(); ++i) {
            const std::string& a = arguments[i];
            // Only paths with a drive count: C:\x and C:/x are translated, while -in or verify
            // pass through as they are.
            const bool path = a.size() > 2 && a[1] == ':' && (a[2] == '\\' || a[2] == '/');
            command += " " + ShellQuoted(path ? UnixPath(a) : a);
        }
        // The status is written under a .part name and then renamed, so the marker appears only
        // with its content and the waiting loop cannot read it half written. The echo must
        // directly follow the tool, because $? holds the status of the last command.
        std::ofstream(script, std::ios::binary)
            << command << " < " << ShellQuoted(UnixPath(in)) << " > " << ShellQuoted(UnixPath(log))
            << " 2>&1\necho $? > " << ShellQuoted(UnixPath(marker) + ".part") << "\nmv "
            << ShellQuoted(UnixPath(marker) + ".part") << " " << ShellQuoted(UnixPath(marker))
            << "\n";
        std::string line = "/bin/sh " + UnixPath(script);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process)) {
            return result;
        }
        // The handles are not needed further, since the wait below watches the marker file and not
        // the process.
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        // Waits at most 600 times 100 ms, about a minute.
        for (int waited = 0;
             waited < 600 && GetFileAttributesA(marker.c_str()) == INVALID_FILE_ATTRIBUTES;
             ++waited) {
            Sleep(100);
        }
        {
            // Closed before the files go, so that a second run finds no marker
            // of this one.
            std::ifstream status(marker);
            // After a timeout there is no marker to read, and -1 keeps that from passing as
            // success.
            if (!(status >> result.Status)) result.Status = -1;
            std::ifstream output(log);
            result.Output.assign(std::istreambuf_iterator<char>(output),
                                 std::istreambuf_iterator<char>());
        }
        if (result.Status != 0) result.Output += "\n(ran: " + command + ")";
        DeleteFileA(in.c_str());
        DeleteFileA(marker.c_str());
        return result;
    }

  private:
    std::string folder_;
};

// A folder of its own under the temporary directory, removed at the end.
class ScratchFolder {
  public:
    // GetTempPathA ends its result with a backslash, so the name follows directly. The process id
    // keeps test processes running at the same time apart.
    explicit ScratchFolder(const std::string& tag) {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + "velt-e2e-" + tag + "-" + std::to_string(GetCurrentProcessId());
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~ScratchFolder() { e2e::RemoveTree(path_); }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

TEST(SignedInstaller, InstallsAndLeavesASignedUninstallerThatVerifies) {
    // Wine by default maps drive Z: to the Unix root, which makes the tool's file visible to the
    // Windows call.
    if (UnixPath("C:\\").empty() ||
        GetFileAttributesA("Z:\\usr\\bin\\osslsigncode") == INVALID_FILE_ATTRIBUTES) {
        GTEST_SKIP() << "not under Wine with the build machine's osslsigncode";
    }
    ScratchFolder folder("signed");
    const std::string dir = folder.Path();
    // A self-signed certificate, made with the build machine's openssl.
    {
        ScratchFile script("signed-cert", ".sh");
        const std::string d = ShellQuoted(UnixPath(dir));
        // The && chain stops at the first failing command, so the status written is that of the
        // step that failed. The key is left unencrypted by -nodes, so the export needs no password
        // to read it.
        std::ofstream(script.Path(), std::ios::binary)
            << "cd " << d << " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 "
            << "-subj /CN=VeltTest -keyout key.pem -out cert.pem >/dev/null 2>&1 && "
            << "openssl pkcs12 -export -inkey key.pem -in cert.pem -out cert.p12 -passout "
               "pass:e2e-secret >/dev/null 2>&1\necho $? > status.part; mv status.part status\n";
        std::string line = "/bin/sh " + UnixPath(script.Path());
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        ASSERT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &process));
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        const std::string status = dir + "\\status";
        for (int i = 0; i < 600 && GetFileAttributesA(status.c_str()) == INVALID_FILE_ATTRIBUTES;
             ++i) {
            Sleep(100);
        }
        std::ifstream in(status);
        int code = -1;
        ASSERT_TRUE(in >> code);
        ASSERT_EQ(code, 0) << "openssl failed";
    }

    // The project, built as `veltpack build --sign` builds it.
    ScratchInstallation installation("signed");
    std::ofstream(dir + "\\hello.txt", std::ios::binary) << "hello\r\n";
    std::ofstream(dir + "\\project.toml", std::ios::binary)
        << "[product]\nname = \"Signed\"\nversion = \"1.0\"\n"
        << "[[files]]\nsource = \"hello.txt\"\n";
    veltpack::Project project = veltpack::LoadProject(fs::u8path(dir + "\\project.toml"), {});
    installation.Describe(project.Settings);
    project.Settings.UninstallerName = "remove.exe";
    // Without uninstall support there would be no uninstaller to sign, so the test stops here.
    ASSERT_TRUE(project.Settings.Flags & kFlagUninstallSupport);
    const veltpack::BuiltInstaller built = veltpack::BuildProject(project, StubBytes());
    // The signing options carry the name of the variable, not the password. Its value must match
    // the one the certificate was exported with above.
    _putenv("VELT_E2E_SIGN_PASSWORD=e2e-secret");
    veltpack::SigningOptions signing;
    signing.Certificate = fs::u8path(dir + "\\cert.p12");
    signing.PasswordVariable = "VELT_E2E_SIGN_PASSWORD";
    std::vector<uint8_t> signedBytes;
    try {
        // As `veltpack build --sign` does: the uninstaller image signed first,
        // the installer made again around its signature, then signed itself.
        const std::vector<uint8_t> arranged = veltpack::WithSignedUninstaller(
            built.Installer.Bytes, signing,
            [&](const std::vector<uint8_t>& headers) {
                // Works on a copy and a fresh stub, so the second build differs from the first in
                // its input only by the signed headers.
                veltpack::Project again = project;
                again.UninstallerHeaders = headers;
                return veltpack::BuildProject(again, StubBytes()).Installer.Bytes;
            },
            HostTool(dir));
        // The installer has to be signed last: its signature covers the bytes around the
        // uninstaller's, and any later change would invalidate it.
        signedBytes = veltpack::SignInstaller(arranged, signing, HostTool(dir));
    } catch (const std::exception& e) {
        FAIL() << e.what();
    }
    // The pair is the offset and size of the certificate table; size zero means no signature.
    ASSERT_NE(veltpack::CertificateTable(signedBytes).second, 0u);
    const std::string installer = dir + "\\setup.exe";
    ASSERT_TRUE(e2e::WriteBytes(installer, signedBytes));

    ASSERT_TRUE(e2e::ExpectInstallsSilently(
        installer, e2e::Quoted(installer) + " /a " + installation.DirectorySwitch(), installation,
        30000));
    EXPECT_TRUE(GetFileAttributesA(installation.File("hello.txt").c_str()) !=
                INVALID_FILE_ATTRIBUTES);

    // The uninstaller the installer wrote carries its own signature, which
    // verifies, and none of the installer's; it still has the installer's
    // manifest and uninstalls.
    const std::string uninstaller = installation.File("remove.exe");
    const std::vector<uint8_t> image = e2e::ReadBytes(uninstaller);
    // Stops on a missing or cut-off file before its headers are parsed.
    ASSERT_GT(image.size(), 0x200u);
    const auto [tableAt, tableSize] = veltpack::CertificateTable(image);
    EXPECT_GT(tableSize, 0u);
    // The table must end exactly at the end of the file: at 0x5000 with size 0x600, the image has
    // 0x5600 bytes. The sum is made in 64 bits so that it cannot wrap.
    EXPECT_EQ(uint64_t{tableAt} + tableSize, image.size());
    // Even with its own signature, the uninstaller must be smaller than the installer without one.
    EXPECT_LT(image.size(), signedBytes.size() - veltpack::CertificateTable(signedBytes).second);
    // The certificate is self-signed, so it serves as its own authority for the check.
    const veltpack::ToolResult verified = HostTool(dir)(
        {"osslsigncode", "verify", "-CAfile", dir + "\\cert.pem", "-in", uninstaller}, "");
    EXPECT_EQ(verified.Status, 0) << verified.Output;
    EXPECT_NE(LoadedManifest(uninstaller).find("level=\"requireAdministrator\""),
              std::string::npos);
    EXPECT_TRUE(e2e::ExpectSilentEnd(
        uninstaller, e2e::Quoted(uninstaller) + " /a /u:\"" + installation.ProductName() + "\"",
        30000));
    // The file seen after installing must be gone again, which shows that the uninstaller did its
    // work and did not merely end.
    EXPECT_EQ(GetFileAttributesA(installation.File("hello.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
