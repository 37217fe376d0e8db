// The veltpack command line as a user runs it: every example built, then
// inspected, verified and extracted through the installer's own readers;
// two builds byte for byte; damage that verify must find; a broken project
// that writes nothing; init; and the password that is never shown.
#include "commands/cli.h"

#include <gtest/gtest.h>

#include "host/support/synthetic_pe.h"
#include "host/support/unsafe_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/archive_header.h"
#include "archive/lzma_block.h"
#include "commands/examine.h"
#include "core/checksum.h"
#include "commands/extract.h"
#include "pe/pe_image.h"
#include "project/project.h"
#include "writer/payload_writer.h"

namespace {

namespace fs = std::filesystem;
using veltpack::ExitCode;

// The outcome of one run of the command line: the exit code as a plain int and all that was
// written to each of the two streams, kept apart so that a test can tell a message on the error
// stream from normal output.
struct CliRun {
    int Code = 0;
    std::string Out;
    std::string Err;
};

// Runs the command line in this process through RunCli, with string streams in place of the
// terminal. The caller passes the arguments without the program name: {"build", "x.toml"} reaches
// RunCli as a count of 3 with "veltpack" first.
CliRun Cli(std::vector<std::string> args) {
    args.insert(args.begin(), "veltpack");
    std::vector<const char*> argv;
    // The pointers borrow from the strings in args, so they are taken after the insert above,
    // which may move the strings, and by reference, since c_str() of a copy would dangle.
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out;
    std::ostringstream err;
    CliRun r;
    r.Code = veltpack::RunCli(static_cast<int>(argv.size()), argv.data(), out, err);
    r.Out = out.str();
    r.Err = err.str();
    return r;
}

// Turns an exit code into an int, so that it compares directly with CliRun::Code.
int Code(ExitCode c) { return static_cast<int>(c); }

// Climbs three levels from this source: tests/host/veltpack_cli_test.cpp gives tests/host, then
// tests, then the root. Moving the file to another depth breaks this. If the compiler was given a
// relative path, the result is relative too, and the tests must then run from the directory it was
// compiled in.
fs::path RepositoryRoot() { return fs::path(__FILE__).parent_path().parent_path().parent_path(); }

// A folder of its own for one test, deleted with everything in it when the object goes out of
// scope, which includes the early return of a failed ASSERT. Keep it as a named local for as long
// as its files are needed.
class TempDir {
public:
    explicit TempDir(const std::string& tag) {
        // The process id keeps test processes that run at once apart. The counter keeps folders
        // apart within one process, where a test may use the same tag in each round of a loop.
        static int counter = 0;
        path_ = fs::temp_directory_path() / ("veltpack-cli-" + tag + "-" + std::to_string(::getpid()) +
                                             "-" + std::to_string(++counter));
        fs::create_directories(path_);
    }
    // remove_all deletes a symbolic link itself and not what it points to, so a test may leave
    // links to other folders in here.
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// Reads a whole file. One that cannot be opened comes back as an empty vector and not as an error,
// so a caller that must tell a missing file from an empty one has to check that it exists.
std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Replaces the whole content of a file, or creates it in a folder that already exists. The stream
// is a temporary, so the data is flushed and the file closed before the function returns and the
// next command reads it.
void WriteBytes(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                             static_cast<std::streamsize>(b.size()));
}
// Like WriteBytes, but for text, and it first makes the folders above the file. Binary mode writes
// the line ends as given, and the tests that expect an error at a certain line rely on the text
// staying as written.
void WriteText(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}


// The stub the suite builds (VELT_STUB_EXE), else a minimal PE32 image with
// four sections: enough for the builder and the installer's readers, which
// is all these tests run; they never start an installer.
fs::path Stub() {
    const char* env = std::getenv("VELT_STUB_EXE");
    // A variable that is unset, empty or does not name a regular file falls through to the
    // synthetic stub; a wrong path is not an error.
    if (env && *env && fs::is_regular_file(env)) return env;
    // Made on the first call that needs it and shared by the rest of the process, so the note is
    // printed once. The process id in the name keeps parallel test processes from overwriting or
    // deleting each other's stub.
    static const fs::path synthetic = [] {
        std::cout << "[ NOTE     ] VELT_STUB_EXE is not set: building with a synthetic stub\n";
        std::vector<uint8_t> b = testsupport::SyntheticStub();
        const fs::path p = fs::temp_directory_path() /
                           ("veltpack-cli-stub-" + std::to_string(::getpid()) + ".exe");
        WriteBytes(p, b);
        return p;
    }();
    // Deletes the synthetic stub at the end of the process. Statics are destroyed in reverse order
    // of construction, and this one is constructed after the path, so the path is still alive when
    // the destructor uses it.
    static const struct Remover {
        ~Remover() { fs::remove(synthetic); }
    } remover;
    return synthetic;
}

// A copy of an example, so that builds leave the sources alone.
fs::path CopyExample(const std::string& name, const fs::path& into) {
    // The copy lands in a subfolder named after the example, which leaves room beside it for the
    // outputs of a test.
    const fs::path to = into / name;
    fs::copy(RepositoryRoot() / "examples" / name, to, fs::copy_options::recursive);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(to)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".exe" || ext == ".VLT") fs::remove(e.path());  // a build of the sources
    }
    return to;
}

// The modification time in whole seconds; any fraction is dropped, so two files match if they
// agree to the second. If stat fails, the test is marked as failed and the zeroed struct gives 0.
int64_t MTime(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return static_cast<int64_t>(st.st_mtime);
}

TEST(VeltpackCli, HelpVersionAndMistakesOnTheCommandLine) {
    CliRun version = Cli({"--version"});
    EXPECT_EQ(version.Code, 0);
    EXPECT_NE(version.Out.find("veltpack "), std::string::npos);
    EXPECT_NE(version.Out.find("17.00"), std::string::npos);

    CliRun help = Cli({"--help"});
    EXPECT_EQ(help.Code, 0);
    for (const char* part : {"build", "inspect", "verify", "extract", "init", "Examples:",
                             "Exit codes:", "docs/project-file.md"}) {
        EXPECT_NE(help.Out.find(part), std::string::npos) << part;
    }
    CliRun buildHelp = Cli({"build", "--help"});
    EXPECT_EQ(buildHelp.Code, 0);
    EXPECT_NE(buildHelp.Out.find("--stub"), std::string::npos) << buildHelp.Out;

    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{}, {"bulid", "x.toml"}, {"build"}, {"inspect", "a", "b"},
          {"verify", "--jason", "x.exe"}}) {
        // The lines tried are: no arguments at all, a misspelled command, a missing operand, one
        // operand too many and an unknown option. Each must give the usage exit code and point to
        // --help on the error stream, not on the normal output.
        CliRun r = Cli(wrong);
        EXPECT_EQ(r.Code, Code(ExitCode::Usage)) << r.Out << r.Err;
        EXPECT_NE(r.Err.find("--help"), std::string::npos) << r.Err;
    }
    EXPECT_NE(Cli({"bulid", "x.toml"}).Err.find("\"bulid\" is not a command; did you mean \"build\"?"),
              std::string::npos);
}

// One build of an example and what the readers must find in it. The same example may appear twice
// with other options, as "full" does with LZMA compression.
struct ExampleCase {
    const char* Name;
    const char* Product;
    std::vector<std::string> Languages;
    // The number of volume files beside the installer. They are numbered from 2, so a value of 2
    // means setup2.VLT and setup3.VLT, and 0 means that the payload needs no further file.
    size_t Volumes;
    std::vector<std::string> Options;  // added to the build's command line
    // An LZMA build carries a version of its own in the archive header, so such a row has to name
    // it.
    uint32_t ArchiveVersion = kArchiveVersion;
};

// Takes each example through build, inspect, verify and extract, then builds it again. The
// expected file list comes from loading the project, not from a list kept here, so an example can
// gain files without a change to this test.
TEST(VeltpackCli, EveryExampleBuildsAndReadsBackWhole) {
    const ExampleCase examples[] = {
        {"minimal", "Hello", {"English"}, 0, {}, kArchiveVersion},
        {"full", "Velt Demo", {"English", "Deutsch", "Français", "Nederlands"}, 2, {}, kArchiveVersion},
        {"full", "Velt Demo", {"English", "Deutsch", "Français", "Nederlands"}, 2,
         {"--compression", "lzma"}, kLzmaArchiveVersion},
    };
    for (const ExampleCase& example : examples) {
        SCOPED_TRACE(example.Name);
        TempDir temp(example.Name);
        const fs::path project = CopyExample(example.Name, temp.Path()) / "project.toml";
        // Nothing creates the "out" folder beforehand; the build has to make it.
        const fs::path out = temp.Path() / "out" / "setup.exe";

        // The output path must stay at index 3 (build, project, -o, output), because the second
        // build below replaces that element and keeps the rest.
        std::vector<std::string> command = {"build", project.string(), "-o", out.string(),
                                            "--stub", Stub().string()};
        command.insert(command.end(), example.Options.begin(), example.Options.end());
        CliRun build = Cli(command);
        ASSERT_EQ(build.Code, 0) << build.Err;
        EXPECT_EQ(build.Err, "");  // the examples draw no warnings
        EXPECT_NE(build.Out.find("Built " + out.string()), std::string::npos) << build.Out;

        // inspect --json: what the installer reads is what the project says.
        CliRun inspect = Cli({"inspect", out.string(), "--json"});
        ASSERT_EQ(inspect.Code, 0) << inspect.Out;
        const nlohmann::json j = nlohmann::json::parse(inspect.Out);
        EXPECT_EQ(j["result"], "complete");
        EXPECT_EQ(j["header"]["version"], example.ArchiveVersion);
        EXPECT_EQ(j["settings"]["product_name"], example.Product);
        std::vector<std::string> languages;
        for (const auto& l : j["languages"]) {
            languages.push_back(l["name"]);
            // Each language must carry the full table of strings, not only those that the project
            // changes.
            EXPECT_EQ(l["strings"].size(), static_cast<size_t>(veltpack::kStringCount));
        }
        EXPECT_EQ(languages, example.Languages);
        EXPECT_EQ(j["volumes"].size(), example.Volumes);

        const veltpack::Project planned = veltpack::LoadProject(project, {});
        // The sizes must agree before the loop indexes both lists with the same i. The loop then
        // checks the order of the records as well as their content.
        ASSERT_EQ(j["files"].size(), planned.Files.size());
        for (size_t i = 0; i < planned.Files.size(); ++i) {
            const auto& f = j["files"][i];
            EXPECT_EQ(f["name"], planned.Files[i].Record.Name);
            EXPECT_EQ(f["kind"], planned.Files[i].Record.Kind);
            EXPECT_EQ(f["size"], fs::file_size(planned.Files[i].Source));
        }

        CliRun text = Cli({"inspect", out.string()});
        EXPECT_EQ(text.Code, 0);
        EXPECT_NE(text.Out.find(example.Product), std::string::npos);

        CliRun verify = Cli({"verify", out.string()});
        EXPECT_EQ(verify.Code, 0) << verify.Out;
        EXPECT_NE(verify.Out.find("The installer is sound."), std::string::npos) << verify.Out;

        // extract: the same bytes and times as the sources.
        const fs::path unpacked = temp.Path() / "unpacked";
        CliRun extract = Cli({"extract", out.string(), unpacked.string()});
        ASSERT_EQ(extract.Code, 0) << extract.Err;
        size_t extracted = 0;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(unpacked)) {
            if (e.is_regular_file()) ++extracted;
        }
        // The count catches a file that extract wrote but the project does not have. The loop
        // below catches one that is missing, as it looks for every planned file by name.
        EXPECT_EQ(extracted, planned.Files.size());
        for (const veltpack::PlannedFile& f : planned.Files) {
            // The expected path is the destination followed by the name, with slashes turned
            // round: "docs\" and "a.txt" give docs/a.txt. This plain join adds no "@shared" or
            // similar prefix and keeps any folder in the name, where ExtractedPath drops it if a
            // destination is given. An example with such files needs more here.
            std::string relative = f.Record.Name;
            for (char& c : relative) c = c == '\\' ? '/' : c;
            if (!f.Record.Destination.empty()) relative = f.Record.Destination + relative;
            for (char& c : relative) c = c == '\\' ? '/' : c;
            const fs::path written = unpacked / relative;
            // The existence check comes first and stops the test, since Bytes would read a missing
            // file as an empty one and the comparison would then say little about the cause.
            ASSERT_TRUE(fs::exists(written)) << written;
            EXPECT_EQ(Bytes(written), Bytes(f.Source)) << written;
            EXPECT_EQ(MTime(written), MTime(f.Source)) << written;
        }

        // The same project again gives the same bytes, volumes included.
        const fs::path again = temp.Path() / "again" / "setup.exe";
        // Only the output folder changes. The file name stays setup.exe, as the names of the
        // volumes compared below start with it.
        command[3] = again.string();
        ASSERT_EQ(Cli(command).Code, 0);
        EXPECT_EQ(Bytes(again), Bytes(out));
        // With two volumes n runs over 2 and 3. With none the loop does not run at all.
        for (size_t n = 2; n < 2 + example.Volumes; ++n) {
            const std::string volume = "setup" + std::to_string(n) + ".VLT";
            EXPECT_EQ(Bytes(again.parent_path() / volume), Bytes(out.parent_path() / volume)) << volume;
        }
        // The next number in the row must not exist: setup4.VLT for two volumes, setup2.VLT for
        // none. Without this, a build that wrote too many volumes would pass.
        EXPECT_FALSE(fs::exists(out.parent_path() / ("setup" + std::to_string(2 + example.Volumes) + ".VLT")));
    }
}

// Builds the full example into `dir` and returns the installer's path.
fs::path BuildFull(const fs::path& dir) {
    const fs::path project = CopyExample("full", dir) / "project.toml";
    const fs::path out = dir / "setup.exe";
    CliRun r = Cli({"build", project.string(), "-o", out.string(), "--stub", Stub().string(), "-q"});
    // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and so do not
    // compile in a function that returns a path. A caller still gets the path after a failed
    // build. The volumes setup2.VLT and setup3.VLT lie beside the installer.
    EXPECT_EQ(r.Code, 0) << r.Err;
    return out;
}

// Returns the first line of verify's report that contains FAILED, or an empty string if none does.
// The line is returned whole, with its two leading spaces and the name of the check, so callers
// can test its start. Later failures are not looked at.
std::string FailedCheck(const std::string& verifyOutput) {
    std::istringstream lines(verifyOutput);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find("FAILED") != std::string::npos) return line;
    }
    return "";
}

// Damages one sound installer in one way at a time and expects a certain exit code and a certain
// check to fail first. The original bytes of all three files are held in memory, so each case
// starts from a sound set.
TEST(VeltpackCli, VerifyFindsEveryKindOfDamage) {
    TempDir temp("damage");
    const fs::path installer = BuildFull(temp.Path());
    const std::vector<uint8_t> good = Bytes(installer);
    const fs::path volume2 = temp.Path() / "setup2.VLT";
    const fs::path volume3 = temp.Path() / "setup3.VLT";
    const std::vector<uint8_t> goodVolume2 = Bytes(volume2);
    const std::vector<uint8_t> goodVolume3 = Bytes(volume3);
    const veltpack::ExaminedInstaller e = veltpack::ExamineInstaller(installer, false);
    ASSERT_EQ(e.Result, veltpack::Examined::Complete);
    // Where the archive starts in the file. Offsets in the archive header count from here, so each
    // one has to be added to this value before it is used on the bytes of the file.
    const size_t section = e.Facts.PointerToRawData;
    const size_t settings = section + e.Header.SettingsOffset;

    struct Case {
        const char* what;
        // Changes the files on disk. The lambdas capture the locals of the test by reference and
        // so may only run while the test does.
        std::function<void()> damage;
        ExitCode code;
        const char* check;  // the check that fails
    };
    // Inverts one bit of one byte and leaves the length alone. An XOR always changes the byte,
    // where writing a fixed value might not, and at() throws if the offset lies past the end.
    auto flip = [](const fs::path& p, size_t at) {
        std::vector<uint8_t> b = Bytes(p);
        b.at(at) ^= 0x10;
        WriteBytes(p, b);
    };
    // The exit code tells two kinds of trouble apart. A volume that is absent, or whose first byte
    // no longer gives its number, counts as missing; one that is there under its number but has
    // been altered or cut counts as damaged.
    const Case cases[] = {
        {"a byte in the settings", [&] { flip(installer, settings + e.Header.SettingsSize / 2); },
         ExitCode::Damaged, "settings"},
        {"the first byte of the settings", [&] { flip(installer, settings); }, ExitCode::Damaged,
         "settings"},
        {"a byte in a volume's payload", [&] { flip(volume3, 10); }, ExitCode::Damaged,
         "volume digests"},
        {"two bytes of a volume swapped under its sums",
         [&] {
             std::vector<uint8_t> b = Bytes(volume2);
             // The search starts past the first four bytes, as the case below shows that a change
             // at offset 0 touches the volume's number. The two bytes are four apart and so hold
             // the same place in neighbouring 32-bit words: a sum over bytes or words stays the
             // same, and only a digest that depends on order notices. Equal pairs are skipped,
             // since swapping them would change nothing.
             size_t at = 4;
             while (at + 4 < b.size() && b[at] == b[at + 4]) ++at;
             // If all such pairs were equal there would be nothing to swap. A failed ASSERT leaves
             // only this lambda; the loop below goes on to run verify.
             ASSERT_LT(at + 4, b.size());
             std::swap(b[at], b[at + 4]);
             WriteBytes(volume2, b);
         },
         ExitCode::Damaged, "volume digests"},
        {"a volume's number", [&] { flip(volume2, 0); }, ExitCode::VolumeMissing, "volume files"},
        {"a missing volume", [&] { fs::remove(volume3); }, ExitCode::VolumeMissing, "volume files"},
        {"a cut volume", [&] { fs::resize_file(volume2, 100); }, ExitCode::Damaged,
         "volume digests"},
        {"the archive's mark", [&] { flip(installer, section); }, ExitCode::Damaged, "archive header"},
        {"the file cut short", [&] { fs::resize_file(installer, section + 64); }, ExitCode::Damaged,
         "archive section"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        CliRun r = Cli({"verify", installer.string()});
        EXPECT_EQ(r.Code, Code(c.code)) << r.Out;
        const std::string failed = FailedCheck(r.Out);
        // rfind with position 0 asks whether the line starts with the text. The space after the
        // name keeps a check from matching a longer name that begins with the same letters.
        EXPECT_EQ(failed.rfind("  " + std::string(c.check) + " ", 0), 0u) << r.Out;
        // All three files are written back whichever was touched. This also brings back a volume
        // that was removed and the full length of a file that was cut.
        WriteBytes(installer, good);
        WriteBytes(volume2, goodVolume2);
        WriteBytes(volume3, goodVolume3);
        // Proves that the restore is complete. It is an ASSERT because the next cases would
        // otherwise run on files that are already damaged and could pass for the wrong reason.
        ASSERT_EQ(Cli({"verify", installer.string()}).Code, 0);
    }

    // The installer of a payload held in the file itself: a flipped byte there.
    TempDir one("damage-minimal");
    const fs::path minimal = CopyExample("minimal", one.Path()) / "project.toml";
    const fs::path small = one.Path() / "small.exe";
    ASSERT_EQ(Cli({"build", minimal.string(), "-o", small.string(), "--stub", Stub().string(), "-q"}).Code, 0);
    const veltpack::ExaminedInstaller s = veltpack::ExamineInstaller(small, false);
    // The offset is the start of the archive section plus the payload's offset in it, plus 3 to
    // land inside the payload. The length and the headers stay as they were, so the payload check
    // is the one that has to notice.
    flip(small, s.Facts.PointerToRawData + s.Header.PayloadOffset + 3);
    CliRun r = Cli({"verify", small.string()});
    EXPECT_EQ(r.Code, Code(ExitCode::Damaged)) << r.Out;
    EXPECT_NE(FailedCheck(r.Out).find("error code 55"), std::string::npos) << r.Out;

    // An LZMA stream that does not decode, under a payload checksum that
    // agrees: the unpacking check fails with code 60.
    const fs::path lzma = one.Path() / "lzma.exe";
    ASSERT_EQ(Cli({"build", minimal.string(), "-o", lzma.string(), "--stub", Stub().string(), "-q",
                   "--compression", "lzma"})
                  .Code,
              0);
    const veltpack::ExaminedInstaller l = veltpack::ExamineInstaller(lzma, false);
    // The offsets below come from the parsed header, so the test stops here if the installer was
    // not read completely.
    ASSERT_EQ(l.Result, veltpack::Examined::Complete);
    std::vector<uint8_t> b = Bytes(lzma);
    const size_t payload = l.Facts.PointerToRawData + l.Header.PayloadOffset;
    // This has to come before the checksum is computed. Adding 1 always changes the byte, even
    // from 0xFF, which wraps to 0.
    b.at(payload + 4) += 1;  // the unpacked size
    const uint32_t sum = BlockChecksum(b.data() + payload, l.Header.PayloadSize);
    // The new sum replaces the stored one so that the checksum test passes and the failure can
    // come only from unpacking. memcpy is used because the field need not be aligned within the
    // vector.
    std::memcpy(b.data() + l.Facts.PointerToRawData + kPayloadChecksumOffset, &sum, 4);
    WriteBytes(lzma, b);
    r = Cli({"verify", lzma.string()});
    EXPECT_EQ(r.Code, Code(ExitCode::Damaged)) << r.Out;
    EXPECT_EQ(FailedCheck(r.Out).rfind("  payload unpacking ", 0), 0u) << r.Out;
    EXPECT_NE(FailedCheck(r.Out).find("error code 60"), std::string::npos) << r.Out;

    // The stub alone is no installer, nor is a text.
    EXPECT_EQ(Cli({"verify", Stub().string()}).Code, Code(ExitCode::NotAnInstaller));
    EXPECT_EQ(Cli({"verify", minimal.string()}).Code, Code(ExitCode::NotAnInstaller));
    // A path that does not exist gives the same exit code as a file of another kind.
    EXPECT_EQ(Cli({"inspect", (temp.Path() / "none.exe").string()}).Code, Code(ExitCode::NotAnInstaller));
}

// Sizes past the installer's limits, in sparse files that take no room: the
// build refuses them from the sizes alone, before it reads a byte.
TEST(VeltpackCli, APayloadTooLargeIsRefusedBeforeAnyFileIsRead) {
    struct Case {
        const char* Name;
        const char* Compression;
        // One file is made for each entry, of that many bytes.
        std::vector<uint64_t> Sizes;
        const char* Says;
    };
    // A 64-bit constant, so the products below are computed in 64 bits: 3 * 800 MiB is 2516582400,
    // which does not fit a signed 32-bit int.
    const uint64_t MiB = 1 << 20;
    // Each row goes past one limit only. A single file of 1073741825 bytes is one byte over 1 GiB.
    // Two of 600 MiB are each under that, but together make 1258291200, above 1073741790. Stored
    // files have the higher limit of 2147483647, which two of 800 MiB (1677721600) would not
    // reach, so that row has three.
    const Case cases[] = {
        {"one file above 1 GiB", "none", {1024 * MiB + 1}, "at most 1 GiB per file"},
        {"packed above 1 GiB", "lzma", {600 * MiB, 600 * MiB}, "holds at most 1073741790 bytes"},
        {"stored above 2 GiB", "none", {800 * MiB, 800 * MiB, 800 * MiB}, "holds at most 2147483647 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir temp("limits");
        for (size_t i = 0; i < c.Sizes.size(); ++i) {
            const fs::path f = temp.Path() / "big" / ("part" + std::to_string(i) + ".bin");
            // Creates the "big" folder and an empty file, which resize_file then grows to its
            // length without any data being written.
            WriteText(f, "");
            fs::resize_file(f, c.Sizes[i]);
        }
        WriteText(temp.Path() / "project.toml",
                  std::string("[product]\nname = \"Big\"\n[output]\ncompression = \"") +
                      c.Compression + "\"\n[[files]]\nsource = \"big/*\"\n");
        const fs::path out = temp.Path() / "big.exe";
        CliRun r = Cli({"build", (temp.Path() / "project.toml").string(), "-o", out.string(),
                        "--stub", Stub().string(), "-q"});
        EXPECT_NE(r.Code, 0);
        EXPECT_NE(r.Err.find(c.Says), std::string::npos) << r.Err;
        // The limit for one file has its own wording. The two limits on the total must also say
        // that no file was read.
        EXPECT_NE(r.Err.find(c.Sizes.size() == 1 ? "per file" : "No file was read."),
                  std::string::npos)
            << r.Err;
        EXPECT_FALSE(fs::exists(out));
    }
}

// The program part is altered in an installer that checks its own stub and in one that does not.
// Verify must report damage both times, with a different explanation. The case of signing is then
// tried on the unchecked installer.
TEST(VeltpackCli, AChangedProgramPartIsDamageUnlessOnlySigningChangedIt) {
    TempDir temp("stub");
    WriteText(temp.Path() / "a.txt", "a");
    for (bool checked : {false, true}) {
        WriteText(temp.Path() / "project.toml",
                  std::string("[product]\nname = \"S\"\n[installer]\ncheck_stub = ") +
                      (checked ? "true" : "false") + "\n[[files]]\nsource = \"a.txt\"\n");
        const fs::path out = temp.Path() / "s.exe";
        ASSERT_EQ(Cli({"build", (temp.Path() / "project.toml").string(), "-o", out.string(), "--stub",
                       Stub().string(), "-q"})
                      .Code,
                  0);
        const std::vector<uint8_t> built = Bytes(out);
        std::vector<uint8_t> b = built;
        // Byte 2 comes right after the "MZ" mark and well before the offset of the PE header at
        // 0x3C, so the file still reads as a program and only its content differs from what was
        // built.
        b[2] ^= 1;  // in the DOS header
        WriteBytes(out, b);
        CliRun r = Cli({"verify", out.string()});
        EXPECT_EQ(r.Code, Code(ExitCode::Damaged)) << r.Out;
        // With check_stub on, the report carries the error code of the installer's own check. With
        // it off, verify still compares the program part and says that the installer itself would
        // not.
        EXPECT_NE(r.Out.find(checked ? "error code 40" : "the installer does not check it, but"),
                  std::string::npos)
            << r.Out;
        if (checked) continue;

        // What signing sets: the CheckSum and the certificate entry. With
        // only those changed the program part is as built; with more, not.
        const std::optional<veltpack::HeaderPatch> patch = veltpack::UnsignedHeaderPatch(built);
        // The patch is dereferenced below, so the test must stop here if there is none.
        ASSERT_TRUE(patch);
        // Starts again from the bytes as built, not from b, which still has the changed DOS
        // header.
        std::vector<uint8_t> asSigned = built;
        // The patched range starts at the CheckSum and ends with the certificate entry. That entry
        // is 8 bytes, a 4-byte offset and a 4-byte size, so it begins 8 bytes before the end of
        // the range.
        const size_t entry = patch->Offset + patch->Bytes.size() - 8;
        asSigned[patch->Offset] = 0x5A;         // CheckSum
        asSigned[entry] = 0x10;                 // certificate table offset
        asSigned[entry + 4] = 0x20;             // and size
        WriteBytes(out, asSigned);
        r = Cli({"verify", out.string()});
        EXPECT_EQ(r.Code, 0) << r.Out;
        EXPECT_NE(r.Out.find("signing set only its checksum and certificate entry"),
                  std::string::npos)
            << r.Out;
        // The same byte as in the first part, now on top of the signing fields: the allowance
        // covers those fields and nothing beside them.
        asSigned[2] ^= 1;
        WriteBytes(out, asSigned);
        r = Cli({"verify", out.string()});
        EXPECT_EQ(r.Code, Code(ExitCode::Damaged)) << r.Out;
        EXPECT_NE(r.Out.find("beyond what signing changes"), std::string::npos) << r.Out;
    }
}

// Three builds that must fail for different reasons, a mistake in the project, a stub that is
// missing and an output path that cannot be made. An earlier setup.exe in the folder must survive
// all of them.
TEST(VeltpackCli, ABrokenProjectWritesNothing) {
    TempDir temp("broken");
    WriteText(temp.Path() / "a.txt", "a");
    const fs::path project = temp.Path() / "project.toml";
    WriteText(project, "[product]\nname = \"B\"\n[background]\ntop_color = \"red\"\n"
                       "[[files]]\nsource = \"a.txt\"\n");
    const fs::path out = temp.Path() / "setup.exe";
    WriteText(out, "the previous installer");
    // No -o is given, so the build picks the output path itself. The old setup.exe beside the
    // project holds a known text, which shows whether anything was written over it.
    CliRun r = Cli({"build", project.string(), "--stub", Stub().string()});
    EXPECT_EQ(r.Code, Code(ExitCode::ProjectInvalid));
    EXPECT_NE(r.Err.find(project.string() + ":4: error: `top_color` in [background] is \"red\""),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("1 mistake in the project; nothing was written."), std::string::npos) << r.Err;
    std::ifstream in(out);
    // The extra parentheses round the first argument are needed: without them the line would
    // declare a function named kept instead of a string.
    std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "the previous installer");
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(temp.Path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 3u);  // a.txt, project.toml, setup.exe: no temporary file left

    // A project that is sound but cannot be built (no stub) writes nothing either.
    WriteText(project, "[product]\nname = \"B\"\n[[files]]\nsource = \"a.txt\"\n");
    CliRun noStub = Cli({"build", project.string(), "--stub", (temp.Path() / "missing.exe").string()});
    // A plain failure and not ProjectInvalid, as the project is sound by now. A stub that is named
    // but absent must stop the build even where another could be found.
    EXPECT_EQ(noStub.Code, Code(ExitCode::Failure));
    EXPECT_NE(noStub.Err.find("no installer stub found"), std::string::npos) << noStub.Err;

    // Nor one whose output cannot be written.
    CliRun unwritable = Cli({"build", project.string(), "-o", (temp.Path() / "a.txt" / "s.exe").string(),
                             "--stub", Stub().string()});
    // The folder of the output would be a.txt, which is a regular file, so it cannot be created
    // whatever rights the test runs with.
    EXPECT_EQ(unwritable.Code, Code(ExitCode::Failure));
    EXPECT_NE(unwritable.Err.find("cannot be created"), std::string::npos) << unwritable.Err;
    std::ifstream again(out);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()),
              "the previous installer");
}

TEST(VeltpackCli, InitStartsAProjectThatBuilds) {
    TempDir temp("init");
    // The folder does not exist yet. Its name, space included, has to come back as the product
    // name of the built installer.
    const fs::path dir = temp.Path() / "My Tool";
    CliRun init = Cli({"init", dir.string()});
    ASSERT_EQ(init.Code, 0) << init.Err;
    CliRun build = Cli({"build", (dir / "project.toml").string(), "--stub", Stub().string()});
    ASSERT_EQ(build.Code, 0) << build.Err;
    // A project fresh from init must not draw warnings either, so the error stream is compared
    // with an empty string and not only the exit code.
    EXPECT_EQ(build.Err, "");
    const veltpack::ExaminedInstaller e = veltpack::ExamineInstaller(dir / "setup.exe", false);
    ASSERT_EQ(e.Result, veltpack::Examined::Complete);
    EXPECT_STREQ(e.Context->ProductName.CStr(), "My Tool");
    EXPECT_EQ(e.Context->LicenseTexts.Count(), 1);
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(e.Files.size(), 1u);
    EXPECT_EQ(e.Files[0].Name, "readme.txt");

    // A second init leaves the project alone.
    CliRun again = Cli({"init", dir.string()});
    EXPECT_EQ(again.Code, Code(ExitCode::Failure));
    EXPECT_NE(again.Err.find("already exists"), std::string::npos);
}

TEST(VeltpackCli, ThePasswordIsNeverShown) {
    TempDir temp("password");
    WriteText(temp.Path() / "a.txt", "a");
    WriteText(temp.Path() / "project.toml",
              "[product]\nname = \"P\"\n[installer]\npassword = \"Hunter2-Secret\"\n"
              "[[files]]\nsource = \"a.txt\"\n");
    const fs::path out = temp.Path() / "p.exe";
    CliRun build = Cli({"build", (temp.Path() / "project.toml").string(), "-o", out.string(), "--stub",
                     Stub().string()});
    ASSERT_EQ(build.Code, 0);
    CliRun text = Cli({"inspect", out.string(), "--strings"});
    CliRun json = Cli({"inspect", out.string(), "--json"});
    CliRun verify = Cli({"verify", out.string()});
    for (const CliRun* r : {&build, &text, &json, &verify}) {
        // Searches both streams of every command for the first part of the password only, so that
        // a shortened or partly masked form would be found too.
        EXPECT_EQ((r->Out + r->Err).find("Hunter2"), std::string::npos) << r->Out;
    }
    // The reader is still told that a password exists: in words in the text, as a true value in
    // the JSON.
    EXPECT_NE(text.Out.find("set (not shown)"), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(json.Out)["settings"]["password_set"], true);
    // It is in the installer all the same: the installer compares it.
    const veltpack::ExaminedInstaller e = veltpack::ExamineInstaller(out, false);
    EXPECT_STREQ(e.Context->Password.CStr(), "Hunter2-Secret");
}

// Calls ExtractedPath directly with one record at a time, so no installer is built. The expected
// value is the path below the extraction folder with forward slashes, or an empty string if the
// file must not be written.
TEST(VeltpackCli, ExtractPlacesFilesWhereTheInstallerWould) {
    InstallContext context;
    // The one field of the context that a case depends on: the record with flag 0x40 is expected
    // in this folder.
    context.UninstallSubdirectory = "Uninstall";
    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t flags;
        const char* destination;
        const char* expected;
    };
    const Case cases[] = {
        {"bin\\app.exe", 0, 0, "", "bin/app.exe"},
        {"bin\\app.exe", 0, 0, "tools\\", "tools/app.exe"},
        {"bin\\app.exe", 0, 0, "b.exe", "b.exe"},  // no backslash: a new name
        {"bin\\app.exe", 0, 0, "tools\\c.exe", "tools/c.exe"},
        {"app.dll", 1, 0, "", "@shared/app.dll"},
        {"app.dll", 1, 0, "lib\\", "@shared/lib/app.dll"},
        {"font.ttf", 4, 0, "", "@fonts/font.ttf"},
        {"x.dll", 7, 0, "", "@system/x.dll"},
        {"run.exe", 5, 0, "", "run.exe"},
        {"x.txt", 0, 0x40, "", "Uninstall/x.txt"},  // the uninstall folder is inside
        {"x.txt", 0, 0, "%InstallDir%\\docs\\", "docs/x.txt"},
        {"x.txt", 0, 0, "%CommonDir%\\Acme\\", "@CommonDir/Acme/x.txt"},
        {"x.txt", 0, 0, "C:\\Data\\", "@drive-C/Data/x.txt"},
        {"x.txt", 0, 0, "\\Top\\", "@install-drive/Top/x.txt"},
        {"x.txt", 0, 0, "a\\..\\b\\", "b/x.txt"},
        {"x.txt", 0, 0, "..\\..\\", ""},  // would leave the folder
        {"..\\x.txt", 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        veltpack::ExaminedFile f;
        f.Name = c.name;
        f.Kind = c.kind;
        f.FileFlags = c.flags;
        f.Destination = c.destination;
        EXPECT_EQ(veltpack::ExtractedPath(f, context), c.expected)
            << c.name << " kind " << c.kind << " to " << c.destination;
    }
}

// An installer whose payload holds every unsafe name and one sound file,
// written with the writer directly: the builder itself refuses such names.
fs::path CraftUnsafeInstaller(const fs::path& dir) {
    // The sound file is the first record and the unsafe ones follow in the order of kUnsafeNames.
    // The test that uses this installer relies on that order to work out the record numbers.
    std::vector<veltpack::PayloadFile> files(1);
    files[0].Name = "sub\\sound.txt";
    files[0].Data = {'o', 'k'};
    for (const testsupport::UnsafeName& u : testsupport::kUnsafeNames) {
        veltpack::PayloadFile f;
        f.Name = u.Name;
        f.Data = {'x'};
        files.push_back(f);
    }
    veltpack::Settings settings;
    settings.ProductName = "Crafted";
    const fs::path out = dir / "crafted.exe";
    veltpack::WriteInstallerAndVolumes(
        out, veltpack::BuildPayloadInstaller(Bytes(Stub()), settings, files, {}));
    return out;
}

TEST(VeltpackCli, UnsafeNamesAreReportedShownEscapedAndNeverExtracted) {
    TempDir temp("unsafe");
    const fs::path installer = CraftUnsafeInstaller(temp.Path());

    // verify: damaged, every unsafe record named with its reason.
    CliRun verify = Cli({"verify", installer.string()});
    EXPECT_EQ(verify.Code, Code(ExitCode::Damaged)) << verify.Out;
    const std::string failed = FailedCheck(verify.Out);
    EXPECT_EQ(failed.rfind("  file names ", 0), 0u) << verify.Out;
    for (size_t i = 0; i < std::size(testsupport::kUnsafeNames); ++i) {
        // Records are counted from 1 and the sound file is record 1, so entry 0 of kUnsafeNames is
        // record 2. The " (" after the number keeps "record 2" from matching "record 20". A raw
        // line break in a name would end the line that FailedCheck returns, so this also needs the
        // names to be escaped.
        EXPECT_NE(failed.find("record " + std::to_string(i + 2) + " ("), std::string::npos)
            << testsupport::kUnsafeNames[i].What << "\n" << failed;
    }
    EXPECT_NE(failed.find("error code 73"), std::string::npos) << failed;

    // No control character of a name reaches the terminal, in either command.
    CliRun inspect = Cli({"inspect", installer.string()});
    for (const std::string& text : {verify.Out, inspect.Out}) {
        // The raw escape byte must be absent and the line below looks for its printed form, so
        // dropping the character silently would fail as well.
        EXPECT_EQ(text.find('\x1b'), std::string::npos);
        EXPECT_NE(text.find("esc\\x1B[31mape.txt"), std::string::npos) << text;
    }
    // The two commands write a line break in a name differently: verify as \x0A, inspect as \n.
    EXPECT_NE(verify.Out.find("line\\x0Abreak.txt"), std::string::npos);
    EXPECT_NE(inspect.Out.find("line\\nbreak.txt"), std::string::npos) << inspect.Out;

    // extract: the sound file alone, below the folder; every other one refused.
    for (const std::string folder : {"out", "out/", "./out3"}) {
        SCOPED_TRACE(folder);
        const fs::path target = temp.Path() / folder;
        CliRun extract = Cli({"extract", installer.string(), target.string()});
        // The exit code is a failure although one file was extracted: refusing a record does not
        // stop the sound ones, but it is reported.
        EXPECT_EQ(extract.Code, Code(ExitCode::Failure)) << extract.Err;
        EXPECT_EQ(Bytes(target / "sub" / "sound.txt"), (std::vector<uint8_t>{'o', 'k'}));
        size_t written = 0;
        // The scan covers the whole temporary folder and not only the target, so a file that
        // climbed one level out would be counted too. The installer lies there as well and is left
        // out.
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(temp.Path())) {
            if (e.is_regular_file() && e.path().filename() != "crafted.exe") {
                ++written;
                EXPECT_EQ(e.path().filename(), "sound.txt") << e.path();
            }
        }
        EXPECT_EQ(written, 1u);
        EXPECT_EQ(extract.Err.find('\x1b'), std::string::npos);
        // Clears the result, since the next round scans the same temporary folder and again
        // expects exactly one file.
        fs::remove_all(target);
    }
    // From the target, two steps up lead beside the temporary folder, where the scan above does
    // not look.
    EXPECT_FALSE(fs::exists(temp.Path().parent_path() / "escape.txt"));
}

// Covers a link in the middle of a path and a link in place of the file itself. Both point into a
// second temporary folder, which must still be empty at the end.
TEST(VeltpackCli, ExtractNeverWritesThroughALinkInTheFolder) {
    TempDir temp("extract-link");
    TempDir elsewhere("extract-link-elsewhere");
    std::vector<veltpack::PayloadFile> files(2);
    files[0].Name = "sub\\a.txt";
    files[0].Data = {'a'};
    files[1].Name = "b.txt";
    files[1].Data = {'b'};
    const fs::path installer = temp.Path() / "setup.exe";
    veltpack::Settings settings;
    settings.ProductName = "Linked";
    veltpack::WriteInstallerAndVolumes(
        installer, veltpack::BuildPayloadInstaller(Bytes(Stub()), settings, files, {}));
    const fs::path target = temp.Path() / "out";
    fs::create_directories(target);
    fs::create_directory_symlink(elsewhere.Path(), target / "sub");
    // The file that this link points to does not exist. Opening the link for writing would create
    // it in the other folder, and the check for an empty folder would show that.
    fs::create_symlink(elsewhere.Path() / "b.txt", target / "b.txt");
    CliRun extract = Cli({"extract", installer.string(), target.string()});
    EXPECT_EQ(extract.Code, Code(ExitCode::Failure));
    EXPECT_NE(extract.Err.find("through a link"), std::string::npos) << extract.Err;
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
}

// The language is asked for by its English name and the file gives it by its own, "Deutsch". The
// comment on a formatted string must list the placeholders in their order, as a translator has to
// keep them.
TEST(VeltpackCli, StringsPrintsALanguageFile) {
    CliRun german = Cli({"strings", "German", "--base", "English"});
    EXPECT_EQ(german.Code, 0);
    EXPECT_NE(german.Out.find("name = \"Deutsch\""), std::string::npos);
    EXPECT_NE(german.Out.find("base = \"English\""), std::string::npos);
    EXPECT_NE(german.Out.find("(formatted: \"%d\" (the disk number) and then \"%c\" (the drive letter))"),
              std::string::npos)
        << german.Out;
    // An unknown language is a mistake of the command line, like a wrong option.
    EXPECT_EQ(Cli({"strings", "Klingon"}).Code, Code(ExitCode::Usage));
}

}  // namespace

namespace {

TEST(VeltpackCli, BuildVariablesGoIntoTheInstallerAndInspectShowsThem) {
    TempDir temp("variables");
    const fs::path project = temp.Path() / "project.toml";
    // The project gives edition the value "Lite" and leaves version without one. The build below
    // therefore shows both that -D wins over the [variables] table and that it can supply a value
    // the project lacks.
    WriteText(project, "[product]\nname = \"Tool ${edition}\"\nversion = \"${version}\"\n"
                       "[variables]\nedition = \"Lite\"\n[output]\nfile = \"setup-${version}.exe\"\n");
    // -D before the project file takes one value each, in both spellings.
    CliRun r = Cli({"build", "-D", "version=2.4.0", "-Dedition=Pro", project.string(), "--stub",
                    Stub().string(), "-q"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    // The variable is also replaced in the output name: setup-${version}.exe with 2.4.0 becomes
    // setup-2.4.0.exe, beside the project file.
    const fs::path built = temp.Path() / "setup-2.4.0.exe";
    ASSERT_TRUE(fs::exists(built));
    CliRun inspect = Cli({"inspect", built.string(), "--json"});
    ASSERT_EQ(inspect.Code, 0) << inspect.Err;
    const nlohmann::json j = nlohmann::json::parse(inspect.Out);
    EXPECT_EQ(j["settings"]["product_name"], "Tool Pro");
    EXPECT_EQ(j["settings"]["product_version"], "2.4.0");
    EXPECT_EQ(j["build_variables"], nlohmann::json({{"edition", "Pro"}, {"version", "2.4.0"}}));
    CliRun text = Cli({"inspect", built.string()});
    EXPECT_NE(text.Out.find("Build variables\n  edition                   Pro\n"
                            "  version                   2.4.0\n"),
              std::string::npos)
        << text.Out;
    EXPECT_EQ(Cli({"verify", built.string()}).Code, 0);

    // A bad definition is a mistake of the command line, and nothing is built.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"-D", "version"}, {"-D", "1=2"}, {"-D", "a=1", "-D", "a=2"}}) {
        std::vector<std::string> args = {"build", project.string(), "--stub", Stub().string(),
                                         "-o", (temp.Path() / "bad.exe").string()};
        // The definitions come after the project file this time. The three are a name without "=",
        // a name that starts with a digit and the same name given twice.
        args.insert(args.end(), bad.begin(), bad.end());
        CliRun b = Cli(args);
        EXPECT_EQ(b.Code, Code(ExitCode::Usage)) << b.Err;
        EXPECT_NE(b.Err.find("veltpack: -D "), std::string::npos) << b.Err;
    }
    CliRun missing = Cli({"build", project.string(), "--stub", Stub().string(), "-o",
                          (temp.Path() / "bad.exe").string()});
    EXPECT_EQ(missing.Code, Code(ExitCode::ProjectInvalid));
    EXPECT_NE(missing.Err.find("project.toml:3:11: error: `version` in [product] refers to the "
                               "build variable \"${version}\""),
              std::string::npos)
        << missing.Err;
    EXPECT_FALSE(fs::exists(temp.Path() / "bad.exe"));
}

}  // namespace

namespace {

// The manifest is read from the file as it is: a level holding bytes that are
// not UTF-8 (a lead byte before a plain letter) is shown, not a stop of the
// command, in the text and in valid JSON.
TEST(VeltpackCli, InspectShowsAManifestLevelThatIsNotUtf8) {
    TempDir temp("level-bytes");
    const fs::path project = temp.Path() / "project.toml";
    // The level is set so that the manifest is sure to hold a known text, which the test can find
    // in the built file and change in place.
    WriteText(project, "[product]\nname = \"N\"\n[installer]\nexecution_level = \"asInvoker\"\n");
    const fs::path out = temp.Path() / "setup.exe";
    ASSERT_EQ(Cli({"build", project.string(), "-o", out.string(), "--stub", Stub().string(), "-q"}).Code, 0);
    std::vector<uint8_t> b = Bytes(out);
    const std::string level = "asInvoker";
    auto at = std::search(b.begin(), b.end(), level.begin(), level.end());
    // Must stop the test if the text is not found, since the next line writes through the
    // iterator.
    ASSERT_NE(at, b.end());
    // One byte is replaced by another, so no size or offset in the file changes.
    at[2] = 0xC3;  // "as\xC3nvoker"
    WriteBytes(out, b);
    CliRun text = Cli({"inspect", out.string()});
    // The stray byte 0xC3 is shown as the character with that number, U+00C3, which UTF-8 writes
    // as the two bytes C3 83. The letters after it stay as they are.
    EXPECT_NE(text.Out.find("execution level           as\xC3\x83nvoker"), std::string::npos) << text.Out;
    CliRun json = Cli({"inspect", out.string(), "--json"});
    // With the last argument false, a parse error gives a discarded value and not an exception, so
    // the next line can print what the command wrote.
    const nlohmann::json j = nlohmann::json::parse(json.Out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << json.Out << json.Err;
    EXPECT_EQ(j["execution_level"], "as\xC3\x83nvoker");
}

// Builds a project that sets many enumerated options and checks that inspect gives the name of
// each value in the JSON, in some cases beside the raw number.
TEST(VeltpackCli, InspectNamesTheLevelAndEveryEnumeratedValue) {
    TempDir temp("names");
    WriteText(temp.Path() / "a.txt", "a");
    WriteText(temp.Path() / "b.txt", "b");
    const fs::path project = temp.Path() / "project.toml";
    // A raw string, so the double backslash reaches the project file as two characters, which TOML
    // reads as one.
    WriteText(project, R"([product]
name = "N"
[installer]
execution_level = "asInvoker"
administrator = "recommended"
progress_position = "bottom-right"
exclude_os = ["windows-95"]
[background]
bitmap_placement = "tile"
[[files]]
source = "a.txt"
[[files]]
source = "b.txt"
attributes = ["read-only", "hidden"]
when = "if-exists"
[[delete]]
files = "%InstallDir%\\old.txt"
min_size = 10
at_restart = true
[uninstall]
[[uninstall.value]]
name = "NoModify"
type = "number"
data = "1"
)");
    const fs::path out = temp.Path() / "setup.exe";
    CliRun b = Cli({"build", project.string(), "-o", out.string(), "--stub", Stub().string(), "-q"});
    ASSERT_EQ(b.Code, 0) << b.Err;
    CliRun text = Cli({"inspect", out.string()});
    EXPECT_NE(text.Out.find("execution level           asInvoker  (with the rights of its user"),
              std::string::npos)
        << text.Out;
    const nlohmann::json j = nlohmann::json::parse(Cli({"inspect", out.string(), "--json"}).Out);
    EXPECT_EQ(j["execution_level"], "asInvoker");
    const nlohmann::json& s = j["settings"];
    EXPECT_EQ(s["progress_position"], 6);
    EXPECT_EQ(s["progress_position_name"], "bottom-right");
    EXPECT_EQ(s["admin_requirement_name"], "recommended");
    EXPECT_EQ(s["stretch_mode_name"], "tile");
    EXPECT_EQ(s["os_exclusion_names"], nlohmann::json({"windows-95"}));
    // The project does not set this one; the expected name is that of the default.
    EXPECT_EQ(s["shortcut_mode_name"], "current-user");
    EXPECT_EQ(s["file_deletions"][0]["condition_name"], "min_size");
    EXPECT_EQ(s["file_deletions"][0]["flags_names"], nlohmann::json({"at-restart"}));
    // The list may hold other values, so the entry is looked up by name. Without the flag, a list
    // that lacked it would skip both checks and pass.
    bool noModify = false;
    for (const nlohmann::json& v : s["uninstall_values"]) {
        if (v["name"] != "NoModify") continue;
        noModify = true;
        EXPECT_EQ(v["type"], 4);
        EXPECT_EQ(v["type_name"], "number");
    }
    EXPECT_TRUE(noModify);
    // "Left alone" is said in words, beside the number that means it.
    EXPECT_EQ(j["files"][0]["attributes"], 0xFFFFFFFFu);
    EXPECT_EQ(j["files"][0]["attributes_names"], nlohmann::json({"keep"}));
    EXPECT_EQ(j["files"][1]["attributes_names"], nlohmann::json({"read-only", "hidden"}));
    EXPECT_EQ(j["files"][1]["file_flags_names"], nlohmann::json({"if-exists"}));
}

}  // namespace

namespace {

// The scope as the built installer carries it: the settings bit the stub
// reads and the manifest's level read back from the program's resources.
TEST(VeltpackCli, InspectShowsTheScope) {
    TempDir temp("scope");
    WriteText(temp.Path() / "a.txt", "a");
    // One row for each scope. The level is never set in the project, so the expected value has to
    // follow from the scope: machine asks for an administrator, user does not.
    struct {
        const char* installer;
        const char* scope;
        const char* level;
        const char* row;
    } cases[] = {
        {"", "machine", "requireAdministrator", "scope                     machine (for everybody"},
        {"scope = \"user\"\n", "user", "asInvoker",
         "scope                     user (for the current user alone"},
    };
    for (const auto& c : cases) {
        const fs::path project = temp.Path() / "project.toml";
        // The text of the row lands inside the [installer] table, so it has to come before
        // [[files]] opens another. Both rounds use the same paths, and the second build replaces
        // the first installer.
        WriteText(project, std::string("[product]\nname = \"N\"\n[installer]\n") + c.installer +
                               "[[files]]\nsource = \"a.txt\"\n");
        const fs::path out = temp.Path() / "setup.exe";
        CliRun b =
            Cli({"build", project.string(), "-o", out.string(), "--stub", Stub().string(), "-q"});
        ASSERT_EQ(b.Code, 0) << b.Err;
        CliRun text = Cli({"inspect", out.string()});
        EXPECT_NE(text.Out.find(c.row), std::string::npos) << text.Out;
        const nlohmann::json j = nlohmann::json::parse(Cli({"inspect", out.string(), "--json"}).Out);
        EXPECT_EQ(j["settings"]["scope"], c.scope);
        EXPECT_EQ(j["execution_level"], c.level);
        const nlohmann::json& names = j["settings"]["flags2_names"];
        // Compares two truth values, so the flag must be there for the user scope and must be
        // absent for the machine scope.
        EXPECT_EQ(std::find(names.begin(), names.end(), "user-scope") != names.end(),
                  std::string(c.scope) == "user");
    }
}

}  // namespace
