// `veltpack build --sign`: a signed installer that osslsigncode and veltpack
// both accept, whose uninstaller comes out signed too, with the password
// kept off every command line and out of every message; and the same
// through a signing command of the user's.
#include "signing/signing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "archive/pe_section.h"
#include "archive/uninstaller_image.h"
#include "core/stream.h"
#include "host/support/synthetic_pe.h"
#include "commands/cli.h"
#include "commands/examine.h"
#include "pe/pe_image.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Goes unquoted into the shell commands below, so it must stay free of blanks and characters the
// shell treats specially. The leak checks search messages and arguments for this exact text.
const char kPassword[] = "c0rrect-horse";

// Code starts at a value that no test expects, so a run that never set it cannot pass for a
// result.
struct CliRun {
    int Code = -1;
    std::string Out, Err;
};

// Runs the command line inside the test process and captures both streams, so the messages can be
// searched afterwards.
CliRun Cli(std::vector<std::string> args) {
    args.insert(args.begin(), "veltpack");
    std::vector<const char*> argv;
    // The pointers refer to the strings in args, so args must not change between this loop and the
    // end of the call. That is why the program name is inserted before it.
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    CliRun r;
    r.Code = veltpack::RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
    r.Out = out.str();
    r.Err = err.str();
    return r;
}

// A file that cannot be opened gives empty bytes, not an error, so callers first assert that the
// step which writes it succeeded, or check the content.
Bytes Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Binary mode keeps "\r\n" as given. The temporary stream closes at the end of the statement, so
// the file is complete when a tool opens it next.
void WriteText(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

bool HaveProgram(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns the raw status of std::system, which is fit only for comparing with 0. The redirection
// is added at the end of the command and thus covers its last part.
int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// A scratch folder with a project, a stub and a self-signed certificate in
// a PKCS#12 file protected by kPassword.
class Signing : public testing::Test {
  protected:
    // The process id keeps test programs that run at once apart, and the counter does the same for
    // the tests within one process.
    void SetUp() override {
        static int counter = 0;
        dir_ = fs::temp_directory_path() /
               ("velt-signing-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(dir_);
        // A real stub is used when the variable names a regular file. Otherwise a synthetic one
        // takes its place, so the tests also run where no stub has been built.
        const char* stub = std::getenv("VELT_STUB_EXE");
        if (stub && *stub && fs::is_regular_file(stub)) {
            fs::copy_file(stub, Path("stub.exe"));
        } else {
            const Bytes b = testsupport::SyntheticStub();
            std::ofstream(Path("stub.exe"), std::ios::binary)
                .write(reinterpret_cast<const char*>(b.data()),
                       static_cast<std::streamsize>(b.size()));
        }
        WriteText(Path("hello.txt"), "hello\n");
        WriteText(
            Path("project.toml"),
            "[product]\nname = \"Signed\"\nversion = \"1.0\"\n[[files]]\nsource = \"hello.txt\"\n");
        ::setenv("VELT_TEST_SIGN_PASSWORD", kPassword, 1);
        ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    }
    // The environment belongs to the process, so what stays set would reach the next test; a
    // leftover VELTPACK_OSSLSIGNCODE would make it run the fake signer. This also runs after a
    // failed ASSERT.
    void TearDown() override {
        ::unsetenv("VELT_TEST_SIGN_PASSWORD");
        ::unsetenv("SOURCE_DATE_EPOCH");
        ::unsetenv("VELTPACK_OSSLSIGNCODE");
        fs::remove_all(dir_);
    }
    fs::path Path(const std::string& name) const { return dir_ / name; }

    // The certificate (cert.pem) and cert.p12; false when openssl fails.
    bool MakeCertificate() {
        const std::string d = dir_.string();
        // The export reads key.pem and cert.pem, so the certificate comes first and && skips the
        // export when that fails. -nodes leaves the key unencrypted, so only cert.p12 needs the
        // password.
        return Shell(
                   "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=VeltTest -keyout " +
                   d + "/key.pem -out " + d + "/cert.pem") == 0 &&
               Shell("openssl pkcs12 -export -inkey " + d + "/key.pem -in " + d +
                     "/cert.pem -out " + d + "/cert.p12 -passout pass:" + kPassword) == 0;
    }

    // The tests do not create the folders plain, signed or again, so the build has to make the
    // output's folder itself.
    CliRun Build(const std::string& output, std::vector<std::string> extra) {
        std::vector<std::string> args = {
            "build",  Path("project.toml").string(), "-o", Path(output).string(),
            "--stub", Path("stub.exe").string(),     "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Cli(args);
    }
    // The value is the name of a variable or the path of a file, not the password, so the password
    // is not among the arguments of the build.
    std::vector<std::string> SignWith(const std::string& passwordOption,
                                      const std::string& value) const {
        return {"--sign", "--certificate", Path("cert.p12").string(), passwordOption, value};
    }

    fs::path dir_;
};

// The uninstaller image the stub builds from the installer at `path`,
// through the stub's own code, with the patch its settings carry.
Bytes UninstallerOf(const fs::path& path) {
    const veltpack::ExaminedInstaller examined = veltpack::ExamineInstaller(path, false);
    EXPECT_TRUE(examined.HasSettings);
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded above
    // and the function leaves before it reads the missing settings.
    if (!examined.HasSettings) return {};
    const Bytes installer = Read(path);
    MemoryReader file(installer.data(), static_cast<int32_t>(installer.size()));
    // Filled in by the search and then used to build the image, so the two calls have to come in
    // this order on the same reader.
    SectionFacts facts;
    EXPECT_EQ(FindArchiveSection(file, static_cast<uint32_t>(installer.size()), facts).Outcome,
              SectionSearch::Found);
    String image;
    EXPECT_EQ(
        BuildUninstallerImage(file, facts, false, 0, examined.Context->UninstallerPatch, image), 0);
    // Copied by length, since the image is binary and holds zero bytes.
    return Bytes(image.Data(), image.Data() + image.Length());
}

// Writes the lowest byte first whatever the host's byte order, as PE headers need it: 0x01020304
// is stored as 04 03 02 01.
void Store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(Signing, TheInstallerAndTheUninstallerItWritesAreSignedAndVerify) {
    if (!HaveProgram("osslsigncode") || !HaveProgram("openssl")) {
        GTEST_SKIP() << "osslsigncode or openssl is not installed (scripts/setup.sh installs them)";
    }
    ASSERT_TRUE(MakeCertificate());
    // The unsigned build is the reference against which the signed installer and its uninstaller
    // are compared.
    ASSERT_EQ(Build("plain/setup.exe", {}).Code, 0);
    CliRun r = Build("signed/setup.exe", SignWith("--password-env", "VELT_TEST_SIGN_PASSWORD"));
    ASSERT_EQ(r.Code, 0) << r.Err;

    // The certificate is self-signed, so it serves as its own authority here.
    EXPECT_EQ(Shell("osslsigncode verify -CAfile " + Path("cert.pem").string() + " -in " +
                    Path("signed/setup.exe").string()),
              0);
    CliRun verify = Cli({"verify", Path("signed/setup.exe").string()});
    EXPECT_EQ(verify.Code, 0) << verify.Out << verify.Err;
    // The exit code alone would not show that verify noticed the signature, so its message is
    // checked as well.
    EXPECT_NE(verify.Out.find("signing set only its checksum and certificate entry"),
              std::string::npos)
        << verify.Out;

    // (Same file name: the default volume name comes from it.)
    // The installer's certificate table ends the file.
    const Bytes plain = Read(Path("plain/setup.exe"));
    const Bytes signedBytes = Read(Path("signed/setup.exe"));
    const auto [tableAt, tableSize] = veltpack::CertificateTable(signedBytes);
    EXPECT_GT(tableAt, plain.size());  // behind the uninstaller's signature
    // Widened before the addition, so the sum is taken in 64 bits and cannot wrap around to a
    // matching size.
    EXPECT_EQ(uint64_t{tableAt} + tableSize, signedBytes.size());
    // The field at 0x3C holds the offset of the PE signature; its 4 bytes and the 20 of the file
    // header lead to the optional header. In PE32 CheckSum lies 64 bytes into that, and the
    // certificate entry at 96 + 4 * 8 = 128.
    const uint32_t optional = LoadU32(&plain[0x3C]) + 24;
    EXPECT_NE(LoadU32(&signedBytes[optional + 64]), 0u) << "osslsigncode sets the CheckSum";

    // The uninstaller the stub's own code makes of it is signed and
    // verifies: the unsigned build's uninstaller, CheckSum and security
    // entry aside, with its own certificate table behind it and none of the
    // installer's.
    const Bytes fromPlain = UninstallerOf(Path("plain/setup.exe"));
    const Bytes fromSigned = UninstallerOf(Path("signed/setup.exe"));
    const auto [ownAt, ownSize] = veltpack::CertificateTable(fromSigned);
    // The certificate table starts at the next multiple of 8: an image of 1001 bytes gets its
    // table at 1008, one of 1000 bytes at 1000.
    EXPECT_EQ(ownAt, (fromPlain.size() + 7) & ~size_t{7});
    ASSERT_EQ(uint64_t{ownAt} + ownSize, fromSigned.size());
    for (size_t i = 0; i < fromPlain.size(); ++i) {
        // Four bytes of CheckSum, and eight for the offset and size of the certificate table. The
        // header offset was read from the plain installer, so the uninstaller must have its
        // headers at the same place.
        const bool signature = (i >= optional + 64 && i < optional + 68) ||
                               (i >= optional + 128 && i < optional + 136);
        if (!signature) {
            // ASSERT stops at the first differing byte; a shift would otherwise report nearly
            // every byte after it.
            ASSERT_EQ(fromSigned[i], fromPlain[i]) << "byte " << i;
        }
    }
    EXPECT_NE(LoadU32(&fromSigned[optional + 64]), 0u);
    // The image exists only in memory so far, and osslsigncode verifies files.
    std::ofstream(Path("uninstall.exe"), std::ios::binary)
        .write(reinterpret_cast<const char*>(fromSigned.data()),
               static_cast<std::streamsize>(fromSigned.size()));
    EXPECT_EQ(Shell("osslsigncode verify -CAfile " + Path("cert.pem").string() + " -in " +
                    Path("uninstall.exe").string()),
              0)
        << "the uninstaller's signature does not verify";

    // With SOURCE_DATE_EPOCH the signing time is fixed and the build repeats;
    // a wrong password fails.
    ASSERT_EQ(Build("again/setup.exe", SignWith("--password-file", Path("cert.pem").string())).Code,
              1);
    // The line end is not part of the password, so signing succeeds only if it is removed on
    // reading.
    WriteText(Path("password.txt"), std::string(kPassword) + "\n");
    ASSERT_EQ(
        Build("again/setup.exe", SignWith("--password-file", Path("password.txt").string())).Code,
        0);
    // Equal to the byte, although the password came from a file this time and from the environment
    // before.
    EXPECT_EQ(Read(Path("again/setup.exe")), signedBytes);
}

// With the payload behind the archive in the file, the uninstaller image
// carries it, and the installer made again around the signature packs its
// settings to another size: the image is signed again until it is the one
// the installer writes.
TEST_F(Signing, TheUninstallerIsSignedAlsoWhenThePayloadFollowsTheArchive) {
    if (!HaveProgram("osslsigncode") || !HaveProgram("openssl")) {
        GTEST_SKIP() << "osslsigncode or openssl is not installed (scripts/setup.sh installs them)";
    }
    ASSERT_TRUE(MakeCertificate());
    std::string data;
    // A fixed sequence of noise that hardly packs, so the payload stays large, and the same on
    // each run because it starts from 1. The multiplication wraps around, which is defined for
    // unsigned values.
    for (uint32_t x = 1; data.size() < 200000; x = x * 1103515245u + 12345u) {
        data += static_cast<char>(x >> 16);
    }
    WriteText(Path("big.bin"), data);
    // Replaces the project from SetUp.
    WriteText(Path("project.toml"), "[product]\nname = \"Signed\"\n[output]\npayload_from_file = "
                                    "true\n[[files]]\nsource = \"big.bin\"\n");
    CliRun r = Build("signed/setup.exe", SignWith("--password-env", "VELT_TEST_SIGN_PASSWORD"));
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(Cli({"verify", Path("signed/setup.exe").string()}).Code, 0);
    const Bytes uninstaller = UninstallerOf(Path("signed/setup.exe"));
    // The packed size is not known exactly, so half of the data, 100000 bytes, is the lower limit.
    ASSERT_GT(uninstaller.size(), data.size() / 2);  // the payload rides along
    std::ofstream(Path("uninstall.exe"), std::ios::binary)
        .write(reinterpret_cast<const char*>(uninstaller.data()),
               static_cast<std::streamsize>(uninstaller.size()));
    EXPECT_EQ(Shell("osslsigncode verify -CAfile " + Path("cert.pem").string() + " -in " +
                    Path("uninstall.exe").string()),
              0);
}

// A signing command in place of the certificate signs the installer and the
// uninstaller image alike; one that fails, or changes more than a signature,
// stops the build with nothing written.
TEST_F(Signing, ASigningCommandSignsTheInstallerAndItsUninstaller) {
    if (!HaveProgram("osslsigncode") || !HaveProgram("openssl")) {
        GTEST_SKIP() << "osslsigncode or openssl is not installed (scripts/setup.sh installs them)";
    }
    ASSERT_TRUE(MakeCertificate());
    // The build expects the signed file under the name it put in for {}, while osslsigncode writes
    // to a second file, so mv brings the result back. The fixed time makes two runs give the same
    // bytes.
    const std::string command = "osslsigncode sign -pkcs12 " + Path("cert.p12").string() +
                                " -pass " + kPassword +
                                " -h sha256 -time 1700000000 -in {} -out {}.signed >/dev/null "
                                "&& mv {}.signed {}";
    CliRun r = Build("signed/setup.exe", {"--sign-command", command});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string ca = " -CAfile " + Path("cert.pem").string() + " -in ";
    EXPECT_EQ(Shell("osslsigncode verify" + ca + Path("signed/setup.exe").string()), 0);
    const Bytes uninstaller = UninstallerOf(Path("signed/setup.exe"));
    std::ofstream(Path("uninstall.exe"), std::ios::binary)
        .write(reinterpret_cast<const char*>(uninstaller.data()),
               static_cast<std::streamsize>(uninstaller.size()));
    EXPECT_EQ(Shell("osslsigncode verify" + ca + Path("uninstall.exe").string()), 0);
    // The command repeats, so the build does.
    ASSERT_EQ(Build("again/setup.exe", {"--sign-command", command}).Code, 0);
    EXPECT_EQ(Read(Path("again/setup.exe")), Read(Path("signed/setup.exe")));

    // In the first command {} stands behind a shell comment sign: the build finds its placeholder
    // and the shell ignores it. The second one exits with 0, so only a comparison of the bytes can
    // catch the one it appends.
    const std::pair<std::string, const char*> bad[] = {
        {"echo the key is locked >&2; exit 3 # {}", "the key is locked"},
        {"printf x >> {}", "changed more of the uninstaller than the signature"},
    };
    for (const auto& [failing, says] : bad) {
        SCOPED_TRACE(failing);
        CliRun f = Build("failed/setup.exe", {"--sign-command", failing});
        EXPECT_EQ(f.Code, 1);
        EXPECT_NE(f.Err.find(says), std::string::npos) << f.Err;
        EXPECT_FALSE(fs::exists(Path("failed/setup.exe")));
    }
    // Without {} the command could not be told which file to sign. That is a mistake in the
    // options and gives 2, while a signing command that fails gives 1.
    CliRun noPlace = Build("failed/setup.exe", {"--sign-command", "mytool sign"});
    EXPECT_EQ(noPlace.Code, 2);
    EXPECT_NE(noPlace.Err.find("needs {}"), std::string::npos) << noPlace.Err;
}

// The password reaches the tool on its standard input only; a failing tool
// is reported without it and leaves nothing behind.
TEST_F(Signing, ThePasswordStaysOffTheCommandLineAndOutOfMessages) {
    // The fake tool does not read the certificate, so any content will do and neither openssl nor
    // osslsigncode is needed.
    WriteText(Path("cert.p12"), "not really a certificate");
    const fs::path tool = Path("fake-signer.sh");
    // The script writes its arguments to one file, one to a line, and its standard input to
    // another, then fails with a message of its own. This shows by which way the password arrived.
    WriteText(tool, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + Path("arguments").string() +
                        "\"\ncat > \"" + Path("input").string() +
                        "\"\necho 'Failed to read PKCS#12 file' >&2\nexit 1\n");
    ::chmod(tool.c_str(), 0700);
    ::setenv("VELTPACK_OSSLSIGNCODE", tool.c_str(), 1);
    // Only the first line counts, without its "\r\n", so both sources must hand the tool the same
    // input.
    WriteText(Path("password.txt"), std::string(kPassword) + "\r\nsecond line\n");

    const std::pair<const char*, std::string> sources[] = {
        {"--password-env", "VELT_TEST_SIGN_PASSWORD"},
        {"--password-file", Path("password.txt").string()},
    };
    for (const auto& [option, value] : sources) {
        SCOPED_TRACE(option);
        // Removed so that the second round cannot pass on the arguments recorded in the first.
        fs::remove(Path("arguments"));
        CliRun r = Build("setup.exe", SignWith(option, value));
        EXPECT_EQ(r.Code, 1);
        EXPECT_NE(r.Err.find("Failed to read PKCS#12 file"), std::string::npos) << r.Err;
        EXPECT_EQ(r.Err.find(kPassword), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(Path("setup.exe")));
        const Bytes arguments = Read(Path("arguments"));
        const std::string args(arguments.begin(), arguments.end());
        // One argument to a line, so this finds -readpass directly followed by "-", which has the
        // tool read the password from standard input. If the tool was not run, the text is empty
        // and the check fails.
        EXPECT_NE(args.find("-readpass\n-\n"), std::string::npos) << args;
        EXPECT_EQ(args.find(kPassword), std::string::npos) << args;
        const Bytes input = Read(Path("input"));
        // The password is followed by a single line end, whichever source it came from.
        EXPECT_EQ(std::string(input.begin(), input.end()), std::string(kPassword) + "\n");
    }
}

TEST_F(Signing, MistakesAreRefusedBeforeAnythingIsWritten) {
    WriteText(Path("cert.p12"), "x");
    // Code 2 stands for options that are missing or do not go together, 1 for options that fit but
    // name something that is not there. Message is only the word that must appear, so the rest of
    // the wording is free to change.
    const struct {
        const char* What;
        std::vector<std::string> Args;
        int Code;
        const char* Message;
    } cases[] = {
        {"no certificate", {"--sign"}, 2, "--certificate"},
        {"certificate without --sign", {"--certificate", Path("cert.p12").string()}, 2, "--sign"},
        {"both password sources",
         {"--sign", "--certificate", Path("cert.p12").string(), "--password-env", "X",
          "--password-file", Path("cert.p12").string()},
         2,
         "excludes"},
        {"unset variable", SignWith("--password-env", "VELT_TEST_UNSET_VARIABLE"), 1,
         "VELT_TEST_UNSET_VARIABLE"},
        {"missing certificate",
         {"--sign", "--certificate", Path("missing.p12").string()},
         1,
         "missing.p12"},
    };
    ::unsetenv("VELT_TEST_UNSET_VARIABLE");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        CliRun r = Build("setup.exe", c.Args);
        EXPECT_EQ(r.Code, c.Code) << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
        EXPECT_FALSE(fs::exists(Path("setup.exe")));
    }
    // An installer that checks its own program part would refuse to run once
    // signed.
    WriteText(Path("project.toml"),
              "[product]\nname = \"Signed\"\n[installer]\ncheck_stub = true\n"
              "[[files]]\nsource = \"hello.txt\"\n");
    // The options are in order this time. The refusal comes from the project's setting and
    // therefore gives 1.
    CliRun r = Build("setup.exe", SignWith("--password-env", "VELT_TEST_SIGN_PASSWORD"));
    EXPECT_EQ(r.Code, 1);
    EXPECT_NE(r.Err.find("check_stub"), std::string::npos) << r.Err;
    EXPECT_FALSE(fs::exists(Path("setup.exe")));
}

// A tool that returns success but changes the installer beyond the
// signature is caught.
TEST(SignInstaller, ATamperingToolIsRefused) {
    // The tool is passed in as a function, so this test needs no signing program and can change
    // any single byte it likes.
    const Bytes installer =
        veltpack::AppendArchiveSection(testsupport::SyntheticStub(), Bytes(64, 7));
    // The file is there only so that the options name an existing certificate; the tool below
    // never opens it.
    const fs::path cert =
        fs::temp_directory_path() / ("velt-sign-cert-" + std::to_string(::getpid()));
    WriteText(cert, "x");
    veltpack::SigningOptions options;
    options.Certificate = cert;
    // Makes a tool that flips one bit at the given offset and adds what looks like a signature: 16
    // filler bytes at the end, with the certificate entry pointing to them.
    auto tool = [&](size_t changed) {
        // The offset is captured by value, because the outer function's parameter is gone by the
        // time the tool runs. The installer outlives the calls and is captured by reference.
        return [&, changed](const std::vector<std::string>& args, const std::string&) {
            Bytes out = installer;
            const uint32_t optional = LoadU32(&out[0x3C]) + 24;
            out[changed] ^= 1;
            Store32(&out[optional + 128], static_cast<uint32_t>(installer.size()));
            Store32(&out[optional + 132], 16);
            out.resize(installer.size() + 16, 0xAA);
            // The tool writes its result to the path in its last argument, so SignInstaller has to
            // keep the output there.
            const std::string path = args[args.size() - 1];
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(out.data()),
                       static_cast<std::streamsize>(out.size()));
            // Success is reported whatever was changed, so the refusal can come only from
            // comparing the result with the installer.
            return veltpack::ToolResult{0, ""};
        };
    };
    const uint32_t optional = LoadU32(&installer[0x3C]) + 24;
    // Offset 64 is in CheckSum, which signing may change. Offset 60 lies just before it in the
    // same header, and the last byte of the installer is far behind it; a single flipped bit in
    // either must be refused.
    EXPECT_NO_THROW(veltpack::SignInstaller(installer, options, tool(optional + 64)));
    EXPECT_THROW(veltpack::SignInstaller(installer, options, tool(optional + 60)),
                 veltpack::ArchiveBuildError);
    EXPECT_THROW(veltpack::SignInstaller(installer, options, tool(installer.size() - 1)),
                 veltpack::ArchiveBuildError);
    fs::remove(cert);
}

}  // namespace
