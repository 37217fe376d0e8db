// The project file: what each key puts into the settings and the payload
// plan, and the message for each kind of mistake, with its file and line.
#include "project/project.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/os_version.h"
#include "core/settings_flags.h"
#include "host/support/synthetic_pe.h"
#include "project/build.h"

namespace {

namespace fs = std::filesystem;
using veltpack::Diagnostic;
using veltpack::LoadOptions;
using veltpack::Project;
using veltpack::ProjectError;

// A project folder of its own, removed at the end.
class ProjectDir {
public:
    // The process id keeps test programs that run at the same time apart, and the counter keeps
    // apart the folders made within one process, so two objects alive together, as in the link
    // test, get different paths.
    ProjectDir() {
        static int counter = 0;
        dir_ = fs::temp_directory_path() /
               ("veltpack-project-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(dir_);
    }
    // remove_all deletes a symbolic link itself and does not go through it, so the links that
    // tests plant in this folder leave their targets alone.
    ~ProjectDir() { fs::remove_all(dir_); }

    const fs::path& Path() const { return dir_; }
    // The name may hold folders, as in "app/doc/deep/more.txt", because the missing parents are
    // made first. Binary mode keeps each byte as given, which the line-end and bitmap checks rely
    // on. The stream is a temporary, so the file is flushed and closed before the path is
    // returned. An existing file of that name is replaced.
    fs::path Write(const std::string& name, const std::string& text) const {
        const fs::path p = dir_ / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // Each call writes project.toml again, so one ProjectDir can serve a whole table of cases: the
    // project text changes while the files beside it stay. Relative paths in the project are meant
    // from this folder.
    Project Load(const std::string& project, const LoadOptions& options = {}) const {
        return veltpack::LoadProject(Write("project.toml", project), options);
    }
    // The diagnostics of a project that must fail.
    std::vector<Diagnostic> Errors(const std::string& project) const {
        // Only ProjectError is caught; another exception ends the test. If the load succeeds, the
        // failure is recorded without stopping, and the empty list makes the caller's own checks
        // fail too.
        try {
            Load(project);
        } catch (const ProjectError& e) {
            return e.Diagnostics();
        }
        ADD_FAILURE() << "the project loaded:\n" << project;
        return {};
    }

private:
    fs::path dir_;
};

const char kName[] = "[product]\nname = \"Hello\"\n";

// One project sets keys in nearly every table, mostly to something other than the default, so a
// key that is dropped or stored in the wrong field shows up. The checks follow the order of
// settings, flag words, languages, payload plan and file record.
TEST(VeltpackProject, KeysBecomeTheSettingsTheyName) {
    ProjectDir d;
    d.Write("bin/app.exe", "MZ program");
    d.Write("license.txt", "Line one\nLine two\n");
    const Project p = d.Load(R"(
[product]
name = "Hello"
version = "2.5"
publisher = "Acme"
registry_key = "Acme/Hello"
sixty_four_bit = true
extends = "Hello Base"

[output]
file = "out/hello-setup.exe"
volume_name = "disk"
first_volume_number = 7
max_size = "1.5 KB"
compression = "best"
payload_from_file = true

[installer]
automatic = true
password = "s3cret"
administrator = "recommended"
exclude_os = ["windows-95", "windows-me"]
welcome = false
cancel = false
final_message = false
progress_position = "bottom-right"
minimum_phase_time = 250
check_stub = true

[reinstall]
allow = false
ask = false
compare_versions = true
minimum_version = "2.0"

[directories]
default = "Acme/Hello"
let_user_choose = false
confirm = true
allow_network = false
add_to_path = true

[writing]
verify = true
show_names = false

[log]
always = true

[background]
show = false
full_screen = true
top_color = "#102030"
title_position = "bottom"
title_shadow = 0
keep_for_uninstaller = false

[pages]
license = "license.txt"
copy_license = true

[uninstall]
key = "HelloKey"
subdirectory = "_uninst"
program = "Remove.exe"
automatic = true
shortcut_on_desktop = true
time = 2024-05-01 12:30:00

[[uninstall.value]]
name = "HelpLink"
data = "https://example.org"

[[uninstall.value]]
name = "Size"
type = "number"
data = "123"

[shortcuts]
all_users = true

[[shortcut]]
target = "%InstallDir%/app.exe"
arguments = "/start"
desktop = true
keep = true

[[association]]
extension = ".hlo"
type = "Hello.Doc"
keep_existing_type = true
description = "Hello document"
command = '"%InstallDir%\app.exe" "%1"'
default_verb = false
language = "Deutsch"

[batch]
pre_install = "echo one\necho two"
pre_install_hidden = true
uninstall_last = "echo bye"

[[delete]]
files = "%InstallDir%/*.old"
min_size = 1000
at_restart = true

[[delete]]
files = "%InstallDir%/*.bak"
modified_until = 2020-02-29

[languages]
use = ["English", "German"]

[strings.English]
0 = "Hello Setup"

[[files]]
source = "bin/*.exe"
kind = "install-if-newer"
version = "2.5.1"
when = "if-missing"
permanent = true
attributes = ["read-only", "hidden"]
destination = "tools/"

[raw]
flags_set = 0x40000000
flags2_clear = 0x1
)");
    const veltpack::Settings& s = p.Settings;
    // The relative `file` is resolved against the folder of the project file and not the current
    // directory, and its forward slash is accepted.
    EXPECT_EQ(p.Output, (d.Path() / "out" / "hello-setup.exe").lexically_normal());
    EXPECT_EQ(s.ProductName, "Hello");
    EXPECT_EQ(s.ProductVersion, "2.5");
    EXPECT_EQ(s.Publisher, "Acme");
    EXPECT_EQ(s.ProductRegistry, "Acme\\Hello");  // paths take either slash
    EXPECT_EQ(s.MasterProductKey, "Hello Base");
    EXPECT_EQ(s.TaskbarText, "Hello");              // the product's name by default
    EXPECT_EQ(s.Password, "s3cret");
    EXPECT_EQ(s.AdminRequirement, 2);
    EXPECT_EQ(s.OsExclusionMask, OsWindows95 | OsWindowsMe);
    EXPECT_EQ(s.ProgressPosition, 6u);
    EXPECT_EQ(s.MinimumPhaseTime, 250);
    EXPECT_EQ(s.MinimumUpgradeVersion, "2.0");
    EXPECT_EQ(s.DefaultDirectory, "Acme\\Hello");
    // "#102030" is red 0x10, green 0x20 and blue 0x30. With red lowest, the number reads 0x302010.
    EXPECT_EQ(s.TopColor, 0x302010u);  // COLORREF: red in the low byte
    EXPECT_EQ(s.TitlePosition, 5);
    EXPECT_EQ(s.TitleShadow, 0);
    ASSERT_EQ(s.LicenseTexts.size(), 1u);
    // The file was written with bare line feeds; the stored text has a carriage return before each
    // one, including the last.
    EXPECT_EQ(s.LicenseTexts[0], "Line one\r\nLine two\r\n");
    EXPECT_EQ(s.UninstallKeyName, "HelloKey");
    EXPECT_EQ(s.UninstallSubdirectory, "_uninst");
    EXPECT_EQ(s.UninstallerName, "Remove.exe");
    EXPECT_EQ(s.UninstallerTime.Year, 2024);
    EXPECT_EQ(s.UninstallerTime.Hour, 12);
    EXPECT_EQ(s.UninstallerTime.Minute, 30);
    ASSERT_EQ(s.UninstallValues.size(), 2u);
    // The first value gives no type and gets 1; the second asks for "number" and gets 4, although
    // its data is written as a text in both cases.
    EXPECT_EQ(s.UninstallValues[0].Type, 1);
    EXPECT_EQ(s.UninstallValues[1].Type, 4);
    EXPECT_EQ(s.ShortcutMode, 1);
    ASSERT_EQ(s.Shortcuts.size(), 1u);
    EXPECT_EQ(s.Shortcuts[0].Target, "%InstallDir%\\app.exe");
    EXPECT_EQ(s.Shortcuts[0].Arguments, "/start");
    EXPECT_EQ(s.Shortcuts[0].OnDesktop, 1);
    // The entry says nothing about the start menu, so this is the default; `desktop` adds a second
    // place and does not replace it.
    EXPECT_EQ(s.Shortcuts[0].InStartMenu, 1);
    EXPECT_EQ(s.Shortcuts[0].Kept, 1);
    ASSERT_EQ(s.FileAssociations.size(), 1u);
    // The expected type has a "!" in front of the name the project gives, in an entry that sets
    // keep_existing_type. The verb is not given either and comes out as "open", while default_verb
    // = false leaves the options at 0.
    EXPECT_EQ(s.FileAssociations[0].FileType, "!Hello.Doc");
    EXPECT_EQ(s.FileAssociations[0].Verb, "open");
    EXPECT_EQ(s.FileAssociations[0].Options, 0u);
    EXPECT_EQ(s.FileAssociations[0].Language, "Deutsch");
    // The project sits in a raw C++ literal, so the \n reaches the TOML parser as an escape and
    // becomes a line feed there. It is then stored as a carriage return and line feed. No line end
    // is added after the last command.
    EXPECT_EQ(s.PreInstallBatch, "echo one\r\necho two");
    EXPECT_EQ(s.UninstallBatch2, "echo bye");
    ASSERT_EQ(s.FileDeletions.size(), 2u);
    EXPECT_EQ(s.FileDeletions[0].Specification, "%InstallDir%\\*.old");
    // Each deletion holds one condition, with its operand kept as text: min_size = 1000 becomes
    // condition 5 with "1000", and modified_until becomes condition 3 with the date as it was
    // written. Only the first entry asks for a restart, hence flag 0x2 there and 0 in the second.
    EXPECT_EQ(s.FileDeletions[0].Condition, 5);
    EXPECT_EQ(s.FileDeletions[0].ConditionValue, "1000");
    EXPECT_EQ(s.FileDeletions[0].Flags, 0x2u);
    EXPECT_EQ(s.FileDeletions[1].Condition, 3);
    EXPECT_EQ(s.FileDeletions[1].ConditionValue, "2020-02-29");
    EXPECT_EQ(s.FileDeletions[1].Flags, 0u);

    // The whole word is compared, so a bit too many fails as surely as a bit too few.
    // kFlagChooseDirectory and kFlagKeepBackground, which are on by default, must be gone here
    // because let_user_choose and keep_for_uninstaller are false. 0x40000000 comes from flags_set
    // in [raw]. On failure the exclusive-or prints just the bits that differ.
    const uint32_t flagsOn = kFlagNoReinstall | kFlagUninstallSupport | kFlagAlwaysWriteLog |
                             kFlagAutomatic | kFlagAutomaticUninstall | kFlagAddToPath |
                             kFlagMasterProduct | kFlagVerifyWrites | kFlagNoCancel |
                             kFlagNoFinalMessage | kFlagHidePreInstallBatch |
                             kFlagNoInstalledQuestion | kFlagNoBackgroundWindow |
                             kFlagConfirmDirectory | 0x40000000u;
    EXPECT_EQ(s.Flags, flagsOn) << std::hex << (s.Flags ^ flagsOn);
    const uint32_t flags2On = kFlag2DesktopUninstaller | kFlag2CompareVersions |
                              kFlag2NoNetworkDirectory | kFlag2FullScreen | kFlag2NoWelcome |
                              kFlag2UpgradeWarning | kFlag2WriteLicenseFiles | kFlag2SixtyFourBit |
                              kFlag2QuietFileStatus;  // check_stub cleared by [raw]
    EXPECT_EQ(s.Flags2, flags2On) << std::hex << (s.Flags2 ^ flags2On);

    // The project asks for "German", and the list holds the language's own name "Deutsch". The
    // order is that of `use`, and it fixes the second index into Strings below.
    ASSERT_EQ(s.LanguageNames, (std::vector<std::string>{"English", "Deutsch"}));
    // Strings is indexed by string number first and by language second. [strings.English] replaces
    // string 0 for English alone, so the German column keeps its built-in text with the
    // placeholder.
    EXPECT_EQ(s.Strings[0][0], "Hello Setup");
    EXPECT_EQ(s.Strings[0][1], "Installation von <product>");
    // This source is UTF-8, where the umlaut takes two bytes, so the first search must find
    // nothing. In Windows-1252 it is the single byte 0xF6. The literal is split after \xF6 because
    // a hex escape takes in every hex digit that follows, and the "c" of "chten" is one.
    EXPECT_EQ(s.Strings[1][1].find("Möchten"), std::string::npos);  // stored in Windows-1252
    EXPECT_NE(s.Strings[1][1].find("M\xF6" "chten"), std::string::npos);

    EXPECT_TRUE(p.Payload.Encoding.Packed);
    EXPECT_EQ(p.Payload.Encoding.Level, veltpack::PackLevel::Best);
    EXPECT_EQ(p.Payload.Placement, veltpack::PayloadPlacement::InFile);
    EXPECT_EQ(p.Payload.Volumes.BaseName, "disk");
    EXPECT_EQ(p.Payload.Volumes.FirstVolumeNumber, 7u);
    // "1.5 KB" counts 1024 bytes to the KB, and 1.5 * 1024 = 1536. The one key limits the volumes
    // and the installer file alike, so both fields must hold it.
    EXPECT_EQ(p.Payload.Volumes.MaxVolumeSize, 1536u);
    EXPECT_EQ(p.Payload.MaxInstallerSize, 1536u);

    ASSERT_EQ(p.Files.size(), 1u);
    const veltpack::PayloadFile& f = p.Files[0].Record;
    EXPECT_EQ(f.Name, "app.exe");
    EXPECT_EQ(f.Kind, 9u);
    EXPECT_EQ(f.Label, "2.5.1");
    EXPECT_EQ(f.FileFlags, 0xCu | 0x20u);
    // Read-only is 1 and hidden is 2 among the Windows file attributes, so the two together make
    // 3.
    EXPECT_EQ(f.Attributes, 0x3u);
    EXPECT_EQ(f.Destination, "tools\\");
    EXPECT_TRUE(f.LastWriteTime.HasDate());
}

// With only a name and one file set given, both flag words are compared whole. A default that gets
// switched on or off by accident therefore fails here, even if no other test uses its key.
TEST(VeltpackProject, DefaultsMakeAPlainInteractiveInstaller) {
    ProjectDir d;
    d.Write("a.txt", "a");
    const Project p = d.Load(std::string(kName) + "[[files]]\nsource = \"a.txt\"\n");
    const veltpack::Settings& s = p.Settings;
    EXPECT_EQ(s.Flags, kFlagUninstallSupport | kFlagChooseDirectory | kFlagKeepBackground);
    EXPECT_EQ(s.Flags2, 0u);
    EXPECT_EQ(s.UninstallerName, "Uninstall.exe");
    EXPECT_EQ(s.LanguageNames, std::vector<std::string>{"English"});
    // The table has its full length even though the project changes no string, so an index below
    // kStringCount is valid.
    EXPECT_EQ(s.Strings.size(), static_cast<size_t>(veltpack::kStringCount));
    EXPECT_FALSE(s.UninstallerTime.HasDate());  // nothing invented without SOURCE_DATE_EPOCH
    EXPECT_EQ(p.Output, d.Path() / "setup.exe");
    // Without `volume_name` the base name comes from the output file without its extension, here
    // "setup" from the default "setup.exe". The volume prompt and the skipping of earlier output
    // in the tests below follow from the same name.
    EXPECT_EQ(p.Payload.Volumes.BaseName, "setup");
    EXPECT_TRUE(p.Payload.Encoding.Packed);
    // 0xFFFFFFFF means that the project gave no attributes. Zero could not say that, as it would
    // read as a file with no attributes set.
    EXPECT_EQ(p.Files[0].Record.Attributes, 0xFFFFFFFFu);  // left alone
    EXPECT_TRUE(p.Warnings.empty());
}

// The built-in volume prompt names the volume file as the installer forms
// it ("%s%d.VLT" of the base name and the number) in every built-in
// language; a prompt the project writes itself stays as written.
TEST(VeltpackProject, BuiltInVolumePromptNamesTheVolumeFile) {
    // Three sources of the prompt are tried: the base name taken from the output file, a
    // volume_name with a percent sign, and a text from the project. The prompt is itself a format
    // string, so "100%part" has to become "100%%part" to print as one percent sign, while the %d
    // and %c after it stay open for the volume number and the drive.
    ProjectDir d;
    d.Write("a.txt", "a");
    const std::string files = "[[files]]\nsource = \"a.txt\"\n";
    const struct {
        const char* Name;
        std::string Project;
        std::vector<std::string> Prompts;  // string 26 of each language
    } cases[] = {
        {"named after the installer",
         std::string(kName) +
             "[output]\nfile = \"demo-setup.exe\"\n[languages]\n"
             "use = [\"English\", \"Deutsch\"]\n" +
             files,
         {"Please insert the disk with the file demo-setup%d.VLT in drive %c:, or copy that file "
          "into the installer's folder, and click OK.",
          "Bitte legen Sie den Datentr\xE4ger mit der Datei demo-setup%d.VLT in Laufwerk %c: ein "
          "oder kopieren Sie diese Datei in den Ordner des Installationsprogramms, und klicken Sie "
          "auf OK."}},
        {"a percent sign of the name doubled",
         std::string(kName) + "[output]\nvolume_name = \"100%part\"\n" + files,
         {"Please insert the disk with the file 100%%part%d.VLT in drive %c:, or copy that file "
          "into the installer's folder, and click OK."}},
        {"the project's own text",
         std::string(kName) + "[strings.English]\n26 = \"Disk %d, drive %c:\"\n" + files,
         {"Disk %d, drive %c:"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const Project p = d.Load(c.Project);
        // The whole list is compared, so the number of languages is checked as well: two prompts
        // in the first case, one in each of the others.
        EXPECT_EQ(p.Settings.Strings[26], c.Prompts);
        EXPECT_TRUE(p.Warnings.empty());
        // The lead-in of a repeated prompt fits a missing file as well as a wrong one.
        EXPECT_EQ(p.Settings.Strings[30][0],
                  "The file was not found there, or it is not the right one.");
    }
}

// Each name is followed into the encoding and back through EncodingName, so the two directions
// cannot drift apart unnoticed. A value missing from the list must then be refused.
TEST(VeltpackProject, CompressionChoosesTheEncoding) {
    struct Case {
        const char* Name;
        bool Packed;
        bool Lzma;
        veltpack::PackLevel Level;
    };
    // "best" and "lzma" share a level and differ only in the Lzma flag, while "none" and "fast"
    // differ only in Packed. All three fields are needed to tell the four apart.
    const Case cases[] = {{"none", false, false, veltpack::PackLevel::Fast},
                          {"fast", true, false, veltpack::PackLevel::Fast},
                          {"best", true, false, veltpack::PackLevel::Best},
                          {"lzma", true, true, veltpack::PackLevel::Best}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ProjectDir d;
        d.Write("a.txt", "a");
        const Project p = d.Load(std::string(kName) + "[output]\ncompression = \"" + c.Name +
                                 "\"\n[[files]]\nsource = \"a.txt\"\n");
        EXPECT_EQ(p.Payload.Encoding.Packed, c.Packed);
        EXPECT_EQ(p.Payload.Encoding.Lzma, c.Lzma);
        EXPECT_EQ(p.Payload.Encoding.Level, c.Level);
        EXPECT_STREQ(veltpack::EncodingName(p.Payload.Encoding), c.Name);
    }
    ProjectDir d;
    d.Write("a.txt", "a");
    try {
        d.Load(std::string(kName) + "[output]\ncompression = \"xz\"\n[[files]]\nsource = \"a.txt\"\n");
        ADD_FAILURE() << "an unknown compression was taken";
    } catch (const veltpack::ProjectError& e) {
        ASSERT_EQ(e.Diagnostics().size(), 1u);
        // The unknown "xz" must be answered with the values that do exist. Finding "lzma" in its
        // quotes shows that the message lists them.
        EXPECT_NE(e.Diagnostics()[0].Message.find("\"lzma\""), std::string::npos)
            << e.Diagnostics()[0].Message;
    }
}

// A build written from its parts (the payload in memory once) is the same,
// byte for byte, as one assembled in memory, volumes included, for every
// encoding and with the payload in the section or read from the file.
TEST(VeltpackProject, ABuildWrittenFromItsPartsIsTheAssembledOne) {
    // Reads a file back as raw bytes. Binary mode matters because the result is compared with
    // images in memory down to the last byte.
    auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    };
    const std::vector<uint8_t> stub = testsupport::SyntheticStub();
    // Four encodings and two placements make eight builds, each in a folder of its own, so no
    // volume left from one can be taken for a volume of the next. The empty placement leaves the
    // default in force.
    for (const char* compression : {"none", "fast", "best", "lzma"}) {
        for (const char* placement : {"", "payload_in_volumes = true\n"}) {
            SCOPED_TRACE(std::string(compression) + " " + placement);
            ProjectDir d;
            std::string text;
            // 7919 shares no factor with 1000, so the numbers run 0, 919, 838 and on through all
            // values below 1000 before repeating. That gives 26,670 bytes of text in three equal
            // rounds, which packs well. The largest product, 2999 * 7919, is under 24 million and
            // fits an int.
            for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
            d.Write("files/a.txt", text);
            std::string noise(40000, '\0');
            uint32_t x = 12345;
            // A fixed seed gives the same bytes on every run. The multiplication wraps at 32 bits,
            // which is defined for unsigned numbers, and the top byte is taken because the low
            // bits of such a generator repeat after a short time. The noise hardly packs: 40,000
            // bytes stay well above the limit of 20 KB, so volumes are needed with each encoding.
            for (char& c : noise) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
            d.Write("files/b.bin", noise);
            const Project p =
                d.Load(std::string(kName) + "[output]\ncompression = \"" + compression +
                       "\"\nmax_size = \"20 KB\"\n" + placement + "[[files]]\nsource = \"files/*\"\n");
            const veltpack::BuiltInstaller whole = veltpack::BuildProject(p, stub);
            // The last argument is what separates the two builds. With false, Installer.Bytes
            // stays empty, and the image has to be put together by InstallerBytes or written out
            // by WriteBuild; both ways are compared with the assembled image below.
            const veltpack::BuiltInstaller parts = veltpack::BuildProject(p, stub, {}, false);
            // Without volumes the loop further down would compare nothing and still pass, so the
            // test stops here if the limit did not split the payload.
            ASSERT_FALSE(whole.Volumes.empty());
            EXPECT_TRUE(parts.Installer.Bytes.empty());
            EXPECT_EQ(veltpack::InstallerBytes(parts), whole.Installer.Bytes);
            EXPECT_EQ(veltpack::InstallerSize(parts), whole.Installer.Bytes.size());
            // The two builds go into separate folders because their volume files have the same
            // names, and the second would otherwise overwrite the first.
            const auto a = veltpack::WriteBuild(d.Path() / "whole" / "setup.exe", whole);
            const auto b = veltpack::WriteBuild(d.Path() / "parts" / "setup.exe", parts);
            EXPECT_EQ(read(b.Installer), whole.Installer.Bytes);
            // This has to be an ASSERT: the loop runs over the volumes of the first build and uses
            // the same index for the second.
            ASSERT_EQ(a.Volumes.size(), b.Volumes.size());
            for (size_t i = 0; i < a.Volumes.size(); ++i) {
                EXPECT_EQ(read(b.Volumes[i]), read(a.Volumes[i])) << a.Volumes[i];
                // The size a volume reports before it is written must equal the size of the file
                // on disk.
                EXPECT_EQ(read(a.Volumes[i]).size(), parts.Volumes[i].Size());
            }
        }
    }
}

TEST(VeltpackProject, EveryMistakeIsNamedWithItsLine) {
    ProjectDir d;
    d.Write("files/a.txt", "a");
    d.Write("files/b.txt", "b");
    struct Case {
        std::string text;
        int line;
        const char* says;
    };
    const std::string files = "[[files]]\nsource = \"files/*\"\n";
    const std::vector<Case> cases = {
        {"[product\nname = \"x\"\n", 1, "fix the TOML syntax there"},
        {"[product]\nversion = \"1\"\n", 1, "no product name; add name = \"My Program\""},
        {"[prodcut]\nname = \"x\"\n", 1, "Unknown key \"prodcut\" in the project file; did you mean \"product\"?"},
        {std::string(kName) + "[background]\ntitel_color = \"#FFFFFF\"\n", 4,
         "Unknown key \"titel_color\" in [background]; did you mean \"title_color\"?"},
        {std::string(kName) + "[directories]\nlet_user_choose = \"yes\"\n", 4,
         "`let_user_choose` in [directories] must be true or false, not a text"},
        {std::string(kName) + "[background]\ntop_color = \"blue\"\n", 4, "write a colour as \"#RRGGBB\""},
        {std::string(kName) + "[background]\nbitmap_size = 150\n", 4, "it must be from 0 to 100"},
        {std::string(kName) + "[background]\nbitmap = \"none.bmp\"\n", 4,
         "The background bitmap \"none.bmp\" cannot be read"},
        {std::string(kName) + "[background]\nbitmap = \"files/a.txt\"\n", 4, "it is not a BMP file"},
        {std::string(kName) + "[installer]\nicon = \"none.ico\"\n", 4,
         "The icon \"none.ico\" of `icon` in [installer] cannot be used: it cannot be read"},
        {std::string(kName) + "[installer]\nicon = \"files/a.txt\"\n", 4,
         "cannot be used: it is not an icon file (.ico)"},
        {std::string(kName) + "[uninstall]\ndisplay_icon = \"x.ico\"\n[[uninstall.value]]\n"
                              "name = \"DisplayIcon\"\ndata = \"y.ico\"\n",
         4, "both set the entry's icon; keep one of them"},
        {std::string(kName) + "[[files]]\nsource = \"files/*\"\nkind = \"fonts\"\n", 5,
         "\"fonts\" is not a value of `kind` in [[files]] 1; did you mean \"font\"?"},
        {std::string(kName) + "[[files]]\nsource = \"nothing/*.txt\"\n", 4, "matches no files"},
        {std::string(kName) + "[[files]]\nsource = \"files\"\n", 4, "is a folder; write \"files/**\""},
        {std::string(kName) + "[[files]]\nsource = \"files/c.txt\"\n", 4, "does not exist"},
        {std::string(kName) + "[[files]]\nsource = \"files/*\"\ndestination = \"one.txt\"\n", 5,
         "would give all 2 files the same name"},
        {std::string(kName) + "[[files]]\nsource = \"files/a.txt\"\nkind = \"font\"\n", 3,
         "has no `font_name`"},
        {std::string(kName) + "[[files]]\nsource = \"files/a.txt\"\nversion = \"1.0\"\n", 5,
         "does not apply to files of kind \"install\""},
        {std::string(kName) + "[[files]]\nsource = \"files/a.txt\"\nkind = \"system\"\n"
                              "desktop_shortcut = true\n", 6, "Shortcuts are made for files of the kinds"},
        {std::string(kName) + "[uninstall]\nenabled = false\n[[files]]\nsource = \"files/a.txt\"\n"
                              "kind = \"shared\"\n", 5, "need uninstall support"},
        {std::string(kName) + files + files, 5, "is in the payload twice (also from the set at line 3)"},
        {std::string(kName) + "[pages]\nlicense = [\"gone.txt\"]\n", 4, "The page \"gone.txt\" in `license`"},
        {std::string(kName) + "[installer]\npassword = \"" + std::string(65, 'p') + "\"\n", 4,
         "at most 64"},
        {std::string(kName) + "[installer]\nexclude_os = [\"windows-xq\"]\n", 4,
         "did you mean \"windows-xp\"?"},
        {"[product]\nname = \"Łódź\"\n", 2, "U+0141"},
        {"[product]\nname = \"x\"\n\xCB\x80 = 1\n", 3, "U+02C0 outside a string or comment"},
        {"[product]\nname = \"x\"\nversion = 1.0 \xEF\xBB\xBD\n", 3, "U+FEFD outside a string or comment"},
        {std::string(kName) + "[strings.English]\n26 = \"Disk %s please\"\n", 4,
         "Language \"English\", string 26: placeholder 1 is \"%s\" where \"%d\" (the disk number) belongs"},
        {std::string(kName) + "[strings.English]\n79 = \"x\"\n", 4, "is not a string number"},
        {std::string(kName) + "[strings.Deutsch]\n0 = \"x\"\n", 3,
         "[strings.Deutsch] changes a language the installer does not carry"},
        {std::string(kName) + "[languages]\nuse = [\"Klingon\"]\n", 4,
         "\"Klingon\" in `use` of [languages] is neither a built-in language"},
        {std::string(kName) + "[languages]\nuse = [\"English\", \"english\"]\n", 4, "twice"},
        {std::string(kName) + "[[association]]\nextension = \".x\"\ncommand = \"x\"\nlanguage = \"Deutsch\"\n",
         6, "not one of the installer's languages (\"English\")"},
        {std::string(kName) + "[[delete]]\nfiles = \"*.x\"\nsize = 5\nmodified_on = 2020-01-01\n", 5,
         "has both `modified_on` and `size`"},
        {std::string(kName) + "[[delete]]\nfiles = \"~~THE END~~\"\n", 4, "ends the installer's list"},
        {std::string(kName) + "[[delete]]\nmodified_on = \"yesterday\"\nfiles = \"x\"\n", 4,
         "must be a date, written without quotes"},
        {std::string(kName) + "[output]\nmax_size = \"big\"\n", 4, "must be a size above 0"},
        {std::string(kName) + "[output]\nvolume_name = \"a:b\"\n", 4, "which Windows does not allow"},
        {std::string(kName) + "[uninstall]\nprogram = \"bin\\\\un.exe\"\n", 4, "give a plain file name"},
        {std::string(kName) + "[uninstall]\ntime = 2024-01-01\n", 4, "needs a time of day as well"},
        {std::string(kName) + "[raw]\nflags_set = 0x20\n", 4, "set packing with `compression`"},
        {std::string(kName) + "[[shortcut]]\nname = \"x\"\n", 3, "has no `target`"},
    };
    for (const Case& c : cases) {
        const std::vector<Diagnostic> found = d.Errors(c.text);
        bool matched = false;
        std::string all;
        // One mistake may bring further messages, so it is enough that some error has both the
        // line and the text. All the messages are collected so that a failure shows what came
        // instead.
        for (const Diagnostic& e : found) {
            all += e.Text() + "\n";
            if (!e.IsWarning && e.Line == c.line && e.Message.find(c.says) != std::string::npos) {
                matched = true;
                // Checked only for the matching error: it must carry the full path of the project
                // file and not just its name.
                EXPECT_EQ(e.File, (d.Path() / "project.toml").u8string());
                // One sentence that says what to do: it ends with a full stop or question mark.
                EXPECT_TRUE(e.Message.back() == '.' || e.Message.back() == '?') << e.Message;
            }
        }
        EXPECT_TRUE(matched) << "expected line " << c.line << ": " << c.says << "\nfor:\n"
                             << c.text << "\ngot:\n" << all;
    }
}

// Other messages quote the faulty value to help the reader; for a password that would put the
// secret into a console or build log. The password used here has letters outside Windows-1252, so
// it is refused and a message has to be written about it.
TEST(VeltpackProject, APasswordIsNeverQuotedInMessages) {
    ProjectDir d;
    const std::vector<Diagnostic> found =
        d.Errors(std::string(kName) + "[installer]\npassword = \"Zażółć\"\n");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].Line, 4);
    EXPECT_NE(found[0].Message.find("choose another"), std::string::npos) << found[0].Message;
    // The pieces are searched one by one, because quoting a single offending letter would already
    // give away part of the password. The "ó" does exist in Windows-1252, and it must stay out all
    // the same.
    for (const char* part : {"Za", "ż", "ó", "ł", "ć"}) {
        EXPECT_EQ(found[0].Message.find(part), std::string::npos) << found[0].Message;
    }
}

TEST(VeltpackProject, AllMistakesAreReportedAtOnce) {
    ProjectDir d;
    const std::vector<Diagnostic> found = d.Errors(
        "[product]\nnme = \"x\"\n[background]\nshow = 1\ntop_color = \"red\"\n");
    std::vector<int> lines;
    for (const Diagnostic& e : found) {
        if (!e.IsWarning) lines.push_back(e.Line);
    }
    // Sorted because the order of the messages is not what is tested. The exact list also means
    // that no line is reported twice and that no further error appears.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 4, 5}));
}

// The files cover the ways an entry can be picked or left out: exclusion by pattern and by path,
// hidden names, deeper folders, and output of an earlier build lying beside the project.
TEST(VeltpackProject, FileSetsTakeTheirFilesInNameOrder) {
    ProjectDir d;
    d.Write("app/bin/tool.exe", "t");
    d.Write("app/bin/zeta.dll", "z");
    d.Write("app/bin/a.dll", "a");
    d.Write("app/doc/guide.txt", "g");
    d.Write("app/doc/old.bak", "o");
    d.Write("app/doc/deep/more.txt", "m");
    d.Write("app/.hidden/secret.txt", "s");
    d.Write("app/.dotfile", "d");
    // The project names no output, so it would write setup.exe with volumes named setup and a
    // number. These two must not be packed into the next installer, although the pattern "*" of
    // the third set matches them.
    d.Write("setup.exe", "an earlier build");
    d.Write("setup2.VLT", "its volume");
    // The first set goes down into subfolders with "**". In the second, "*" stays within one
    // folder, so deep/more.txt is not taken, and `base` makes the names start inside app, where
    // the pattern alone would drop the folder. The third sees only the top folder. An exclusion
    // without a folder, "*.bak", works at a deeper level too, while "bin/zeta.dll" is meant from
    // app.
    const Project p = d.Load(std::string(kName) + R"(
[[files]]
source = "app/**"
exclude = ["*.bak", "bin/zeta.dll"]

[[files]]
source = ["app/bin/*.dll", "app/doc/*.txt"]
base = "app"
kind = "install-if-newer"

[[files]]
source = "*"
kind = "install-if-newer"
destination = "top\\"
)");
    std::vector<std::string> names;
    for (const veltpack::PlannedFile& f : p.Files) names.push_back(f.Record.Name);
    // The sets keep the order of the project, and sorting happens within each. bin\a.dll may come
    // twice because its sets have different kinds; two sets of the same kind are refused in
    // EveryMistakeIsNamedWithItsLine.
    EXPECT_EQ(names, (std::vector<std::string>{
                         // app/**: names start inside app, hidden entries and exclusions left out
                         "bin\\a.dll", "bin\\tool.exe", "doc\\deep\\more.txt", "doc\\guide.txt",
                         // two patterns under one base, sorted together
                         "bin\\a.dll", "bin\\zeta.dll", "doc\\guide.txt",
                         // the project file, but not the installer's own output
                         "project.toml"}));
    EXPECT_EQ(p.Files[0].Source, d.Path() / "app" / "bin" / "a.dll");
}

// Windows reserves names such as NUL and COM1 in any folder and also with an extension, so
// "com1.log" is refused like the bare "NUL". Both files can be created on the host where this test
// runs, which is why the check has to happen when the project is loaded.
TEST(VeltpackProject, AFileNamedLikeADeviceIsRefusedWithItsPath) {
    ProjectDir d;
    d.Write("app/ok.txt", "k");
    d.Write("app/logs/com1.log", "c");
    d.Write("app/NUL", "n");
    const std::vector<Diagnostic> found = d.Errors(std::string(kName) + "[[files]]\nsource = \"app/**\"\n");
    std::string all;
    for (const Diagnostic& e : found) all += e.Message + "\n";
    ASSERT_EQ(found.size(), 2u) << all;
    // The quote at the end belongs to the search: it shows that the message gives the path up to
    // the file name and stops there.
    for (const char* file : {"app/logs/com1.log\"", "app/NUL\""}) {
        EXPECT_NE(all.find(file), std::string::npos) << file << "\n" << all;
    }
    EXPECT_NE(all.find("device name"), std::string::npos) << all;
    EXPECT_EQ(all.find("ok.txt"), std::string::npos) << all;
}

// Keeps the order of the plan and does not sort, so comparing the result also checks the order in
// which files are taken.
std::vector<std::string> Names(const Project& p) {
    std::vector<std::string> names;
    for (const veltpack::PlannedFile& f : p.Files) names.push_back(f.Record.Name);
    return names;
}

// Four links are planted: a file and a folder outside the project, a file inside it, and a folder
// link back to its own parent. The project is loaded without x, with it, and with follow_links
// set.
TEST(VeltpackProject, ALinkOutOfTheProjectIsRefusedUnlessLinksAreFollowed) {
    ProjectDir d;
    ProjectDir outside;  // another folder: what a planted link points to
    const fs::path secret = outside.Write("secret.txt", "not for the installer");
    outside.Write("tree/more.txt", "m");
    d.Write("files/a.txt", "a");
    d.Write("other/b.txt", "b");
    fs::create_symlink(secret, d.Path() / "files" / "x");
    fs::create_symlink(d.Path() / "other" / "b.txt", d.Path() / "files" / "inside");
    fs::create_directory_symlink(outside.Path() / "tree", d.Path() / "files" / "linked");
    // A folder link back up: a walk through it would never end.
    fs::create_directory_symlink(d.Path() / "files", d.Path() / "files" / "loop");

    for (const char* source : {"files/**", "files/x"}) {
        SCOPED_TRACE(source);
        const std::vector<Diagnostic> found =
            d.Errors(std::string(kName) + "[[files]]\nsource = \"" + source + "\"\n");
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].Line, 4);
        EXPECT_NE(found[0].Message.find((d.Path() / "files" / "x").generic_u8string()),
                  std::string::npos)
            << found[0].Message;
        // The message has to show where the link leads as well as the link. The expected path is
        // made canonical because the temporary folder may itself be reached through a link.
        EXPECT_NE(found[0].Message.find(fs::canonical(secret).generic_u8string()), std::string::npos)
            << found[0].Message;
        EXPECT_NE(found[0].Message.find("follow_links"), std::string::npos) << found[0].Message;
    }

    // Links within the project are taken; folder links are not entered.
    fs::remove(d.Path() / "files" / "x");
    EXPECT_EQ(Names(d.Load(std::string(kName) + "[[files]]\nsource = \"files/**\"\n")),
              (std::vector<std::string>{"a.txt", "inside"}));

    // Followed: the outside file, the linked folder, and the loop once.
    fs::create_symlink(secret, d.Path() / "files" / "x");
    const Project followed = d.Load(std::string(kName) +
                                    "[output]\nfollow_links = true\n[[files]]\nsource = \"files/**\"\n");
    // "linked" is entered now and its file takes the link's name as its folder. "loop" leads to a
    // folder already being walked and adds no names, so a.txt is not listed again as loop\a.txt.
    EXPECT_EQ(Names(followed),
              (std::vector<std::string>{"a.txt", "inside", "linked\\more.txt", "x"}));
}

// The given time works as an upper limit for file times and fills in a time that the project
// leaves open. Files older than it keep their own, so a fresh checkout does not change the
// installer while real old dates survive.
TEST(VeltpackProject, SourceDateEpochIsTheLatestTimeAndTheInventedOne) {
    ProjectDir d;
    const fs::path old = d.Write("old.txt", "o");
    const fs::path young = d.Write("young.txt", "y");
    struct utimbuf times {};
    times.actime = times.modtime = 1000000000;  // 2001
    ASSERT_EQ(::utime(old.c_str(), &times), 0);
    times.actime = times.modtime = 2000000000;  // 2033
    ASSERT_EQ(::utime(young.c_str(), &times), 0);

    LoadOptions options;
    options.SourceDateEpoch = 1500000000;  // 2017
    // The pattern "*.txt" keeps project.toml, which has the current time, out of the plan. Name
    // order puts old.txt first: its 2001 stays, and the 2033 of young.txt is cut down to 2017.
    const Project p = d.Load(std::string(kName) + "[[files]]\nsource = \"*.txt\"\n", options);
    ASSERT_EQ(p.Files.size(), 2u);
    EXPECT_EQ(p.Files[0].Record.LastWriteTime.Year, 2001);
    EXPECT_EQ(p.Files[1].Record.LastWriteTime.Year, 2017);
    EXPECT_EQ(p.Settings.UninstallerTime.Year, 2017);
    EXPECT_TRUE(p.Settings.UninstallerTime.HasTime());

    // A value that is not a number must stop the build; ignoring it would quietly give an
    // installer that differs from run to run.
    setenv("SOURCE_DATE_EPOCH", "soon", 1);
    EXPECT_THROW(veltpack::LoadOptionsFromEnvironment(), ProjectError);
    setenv("SOURCE_DATE_EPOCH", "1500000000", 1);
    EXPECT_EQ(veltpack::LoadOptionsFromEnvironment().SourceDateEpoch, 1500000000);
    // The environment belongs to the whole process, so the variable is taken away again before
    // other tests run.
    unsetenv("SOURCE_DATE_EPOCH");
}

// Stores the value with the low byte first, as BMP headers need it: 0x11223344 becomes 44 33 22
// 11. The string must already reach at least four bytes past `at`, since nothing is appended.
void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

TEST(VeltpackProject, BitmapsWithLongHeadersAreCutToTheOneTheInstallerReads) {
    // A 2x1 bitmap of 32 bits per pixel with bit-field masks and a 124-byte
    // header, as painting programs write it.
    std::string bmp(14 + 124 + 8, '\0');
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The file header takes 14 bytes: the total size stands at 2 and the start of the pixels at
    // 10, here 14 + 124 = 138. The information header begins at 14 with its own length, followed
    // by width, height, planes and bits per pixel. The last two are 16 bits wide, so one byte is
    // enough over the zeros already there.
    Put32(bmp, 2, static_cast<uint32_t>(bmp.size()));
    Put32(bmp, 10, 14 + 124);
    Put32(bmp, 14, 124);
    Put32(bmp, 18, 2);
    Put32(bmp, 22, 1);
    bmp[26] = 1;
    bmp[28] = 32;
    Put32(bmp, 30, 3);  // bit fields
    // The masks stand 40 bytes into the long header, at 14 + 40 = 54. That is directly behind the
    // part a short header would have, so cutting the header leaves them in the right place.
    Put32(bmp, 54, 0x00FF0000);
    Put32(bmp, 58, 0x0000FF00);
    Put32(bmp, 62, 0x000000FF);
    Put32(bmp, 138, 0x11223344);
    Put32(bmp, 142, 0x55667788);

    ProjectDir d;
    d.Write("bg.bmp", bmp);
    const Project p = d.Load(std::string(kName) + "[background]\nbitmap = \"bg.bmp\"\n");
    const std::vector<uint8_t>& packed = p.Settings.BackgroundBitmap;
    // The 14-byte file header is dropped, the information header is cut from 124 to 40 bytes, the
    // three masks of 4 bytes follow and then two pixels of 4 bytes: 60 in all. The ASSERT protects
    // the fixed indexes below.
    ASSERT_EQ(packed.size(), 40u + 12u + 8u);
    EXPECT_EQ(packed[0], 40);                     // the information header
    // Offset 16 is the compression field that stood at 30 in the file, less the 14 bytes of the
    // file header.
    EXPECT_EQ(packed[16], 3);                     // still bit fields: the masks follow it
    // The red mask 0x00FF0000 is stored as 00 00 FF 00, so its only set byte is the third.
    EXPECT_EQ(packed[40 + 2], 0xFF);              // the red mask
    // The pixels begin at 40 + 12 = 52, and the first one, 0x11223344, starts with its low byte
    // 0x44.
    EXPECT_EQ(packed[52], 0x44);                  // then the pixels
    EXPECT_EQ(p.Settings.BitmapSize, 100u);       // a bitmap is shown whole unless told
}

TEST(VeltpackProject, DoubtfulSettingsDrawWarnings) {
    ProjectDir d;
    const Project p = d.Load(std::string(kName) + R"(
[uninstall]
enabled = false
key = "x"
[[shortcut]]
target = "x.exe"
start_menu = false
[strings.English]
13 = "The installer is damaged."
)");
    std::string all;
    for (const Diagnostic& w : p.Warnings) {
        EXPECT_TRUE(w.IsWarning);
        all += w.Text() + "\n";
    }
    // The search starts with the colon before the line number, so ":6:" cannot match the end of a
    // larger number such as 16.
    EXPECT_NE(all.find(":6: warning: `key` in [uninstall] has no effect"), std::string::npos) << all;
    EXPECT_NE(all.find(":7: warning: [[shortcut]] 1 makes no shortcut"), std::string::npos) << all;
    EXPECT_NE(all.find(":11: warning: Language \"English\", string 13: the text leaves out \"%d\""),
              std::string::npos)
        << all;
}

// `scope` decides the user bit and, unless execution_level is given, the level in the manifest as
// well. The last case shows that it does not work the other way: asking for "asInvoker" alone
// leaves the installation machine-wide.
TEST(VeltpackProject, ScopeSetsTheBitAndTheManifestLevel) {
    ProjectDir d;
    struct {
        const char* installer;
        bool userScope;
        const char* level;
    } cases[] = {
        {"", false, "requireAdministrator"},
        {"scope = \"machine\"\n", false, "requireAdministrator"},
        {"scope = \"user\"\n", true, "asInvoker"},
        {"scope = \"user\"\nexecution_level = \"asInvoker\"\n", true, "asInvoker"},
        {"execution_level = \"asInvoker\"\n", false, "asInvoker"},
    };
    for (const auto& c : cases) {
        // In the first case the table stays empty, which gives the same result as writing scope =
        // "machine".
        const Project p = d.Load(std::string(kName) + "[installer]\n" + c.installer);
        EXPECT_EQ((p.Settings.Flags2 & kFlag2UserScope) != 0, c.userScope) << c.installer;
        EXPECT_EQ(p.ExecutionLevel, c.level) << c.installer;
    }
}

// What a per-user installation cannot do is refused at its own line.
TEST(VeltpackProject, AUserScopeRefusesWhatNeedsTheMachine) {
    ProjectDir d;
    d.Write("files/a.txt", "a");
    d.Write("files/b.txt", "b");
    const std::string user = std::string(kName) + "[installer]\nscope = \"user\"\n";
    struct Case {
        std::string text;
        int line;
        const char* says;
    };
    const std::vector<Case> cases = {
        {user + "execution_level = \"requireAdministrator\"\n", 5, "`execution_level` is"},
        {user + "[directories]\ngrant_rights = true\n", 6, "`grant_rights` in [directories]"},
        {user + "[shortcuts]\nall_users = true\n", 6, "`all_users` in [shortcuts]"},
        {user + "[directories]\ndefault = '%ProgramsDir%\\Hello'\n", 6, "names %ProgramsDir%"},
        {user + "[directories]\ndefault = '<os>\\Hello'\n", 6, "names <os>"},
        {user + "[directories]\nshared = '%commondir%\\Acme'\n", 6, "names %CommonDir%"},
        {user + "[[files]]\nsource = \"files/*\"\nkind = \"shared\"\n", 5,
         "kind \"shared\" are counted in the machine's shared-file list"},
        {user + "[[files]]\nsource = \"files/a.txt\"\nkind = \"font\"\nfont_name = \"A\"\n", 5,
         "fonts folder for all users"},
        {user + "[[files]]\nsource = \"files/a.txt\"\nkind = \"system\"\n", 5,
         "Windows system folder"},
        {user + "[[files]]\nsource = \"files/a.txt\"\nkind = \"com-server\"\n", 5,
         "Windows system folder"},
        {user + "[[files]]\nsource = \"files/a.txt\"\nkind = \"type-library\"\n", 5,
         "Windows system folder"},
        {user + "[[files]]\nsource = \"files/a.txt\"\ndestination = '%WinDir%\\'\n", 5,
         "`destination` names %WinDir%"},
        {user + "[[files]]\nsource = \"files/a.txt\"\ndestination = '%DesktopAllDir%\\'\n", 5,
         "`destination` names %DesktopAllDir%"},
        {std::string(kName) + "[raw]\nflags2_set = 0x80000\n", 4, "set `scope` in [installer]"},
        {std::string(kName) + "[installer]\nscope = \"everybody\"\n", 4, "is not a value of `scope`"},
    };
    for (const Case& c : cases) {
        const std::vector<Diagnostic> found = d.Errors(c.text);
        // Counted here, where the larger table of mistakes only asks for a match, so a message
        // repeated for the same line fails.
        int matched = 0;
        std::string all;
        for (const Diagnostic& e : found) {
            all += e.Text() + "\n";
            if (!e.IsWarning && e.Line == c.line && e.Message.find(c.says) != std::string::npos) {
                ++matched;
            }
        }
        // One message per file set, not one per file.
        EXPECT_EQ(matched, 1) << "expected line " << c.line << ": " << c.says << "\nfor:\n"
                              << c.text << "\ngot:\n" << all;
    }
    // The same folders and kinds are fine for a machine-wide installation,
    // and a per-user one may use the user's own folders.
    d.Load(std::string(kName) + "[[files]]\nsource = \"files/a.txt\"\nkind = \"system\"\n"
                                "[directories]\ndefault = '%ProgramsDir%\\Hello'\n");
    d.Load(user + "[directories]\ndefault = '%UserProgramsDir%\\Acme\\Hello'\n"
                  "[[files]]\nsource = \"files/a.txt\"\ndestination = '%AppDataDir%\\Hello\\'\n");
}

// A machine-wide installer whose shortcuts go to one user's folders is allowed but draws a
// warning. The first three cases reach it through a [[shortcut]], a file set and the uninstaller.
// The others escape it through all_users, through the user scope, or by making no shortcut.
TEST(VeltpackProject, MachineShortcutsForOneUserDrawAWarning) {
    ProjectDir d;
    d.Write("app.exe", "MZ");
    struct {
        std::string text;
        int line;  // 0: no warning
    } cases[] = {
        {std::string(kName) + "[[shortcut]]\ntarget = \"x.exe\"\n", 3},
        {std::string(kName) + "[[files]]\nsource = \"app.exe\"\ndesktop_shortcut = true\n", 3},
        {std::string(kName) + "[uninstall]\nshortcut_in_start_menu = true\n", 4},
        {std::string(kName) + "[shortcuts]\nall_users = true\n[[shortcut]]\ntarget = \"x.exe\"\n", 0},
        {std::string(kName) + "[installer]\nscope = \"user\"\n[[shortcut]]\ntarget = \"x.exe\"\n", 0},
        {std::string(kName) + "[[files]]\nsource = \"app.exe\"\n", 0},
    };
    for (const auto& c : cases) {
        const Project p = d.Load(c.text);
        int found = 0;
        for (const Diagnostic& w : p.Warnings) {
            // Other warnings are passed over, so a new one elsewhere does not disturb this test.
            if (w.Message.find("shortcuts go into the folders of the user who installs it") !=
                std::string::npos) {
                ++found;
                EXPECT_EQ(w.Line, c.line) << c.text;
            }
        }
        // The count has to be exactly one where a line is given, so the warning may not be
        // repeated; 0 as the line means that it must not appear at all.
        EXPECT_EQ(found, c.line ? 1 : 0) << c.text;
    }
}

}  // namespace
