// Installers built from the real stub by the builder library: the loader maps
// the appended section, each damaged header ends in its fatal box, the
// FileSizes limit is the header's at one side and the payload's at the other,
// and a valid header with valid settings runs its installation to the end.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/corrupt.h"
#include "archive/payload.h"
#include "e2e/debug_output.h"
#include "e2e/installer_factory.h"
#include "e2e/stub_run.h"
#include "writer/archive_writer.h"
#include "writer/payload_writer.h"

namespace {

using e2e::CorruptText;
using e2e::ExpectFatalBox;
using e2e::Quoted;
using e2e::ScratchFile;
using e2e::ScratchInstallation;
using veltpack::ArchiveOverrides;
using veltpack::InstallerImage;
using veltpack::InstallerOptions;
using veltpack::PayloadFile;
using veltpack::PayloadPlacement;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 29 + (i >> 9));
    return b;
}

// A settings block the stub accepts, so that only the header decides, and
// file sizes at the ends of the valid range. The payload is opaque bytes:
// these installers are only mapped or refused at their header, so it is
// never read.
veltpack::ArchiveContents Contents(size_t payloadSize = 64) {
    return e2e::ContentsWith(e2e::TestSettings(), Pattern(payloadSize, 0x33), {0, 0x40000000u, 17});
}

std::string RefusedVersionText(const char* builder) {
    return std::string("The installer version (17.0) does not match the version of VELT (") +
           builder + ").  Close all applications and reinstall VELT.";
}

// The loader maps the archive section where the header says: the bytes at
// module base + VirtualAddress of the installer, mapped as an image, are the
// archive the builder wrote, in a section that ends the image.
TEST(ArchiveSection, LoaderMapsIt) {
    ScratchFile file("mapped");
    InstallerOptions options;
    InstallerImage image = e2e::BuildInstaller(file, Contents(300000), options);
    const veltpack::SectionPlacement& s = image.Section;
    std::vector<uint8_t> expected(image.Bytes.begin() + s.PointerToRawData,
                                  image.Bytes.begin() + s.PointerToRawData + s.VirtualSize);

    HMODULE module = LoadLibraryExA(file.Path().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr) << "LoadLibraryExA failed with " << GetLastError();
    const uint8_t* base = reinterpret_cast<const uint8_t*>(module);
    MEMORY_BASIC_INFORMATION info = {};
    ASSERT_NE(VirtualQuery(base + s.VirtualAddress, &info, sizeof info), 0u);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_EQ(info.Protect & 0xFF, static_cast<DWORD>(PAGE_READONLY));
    EXPECT_EQ(std::memcmp(base + s.VirtualAddress, expected.data(), expected.size()), 0);
    // The loader's SizeOfImage ends with the section.
    const IMAGE_NT_HEADERS32* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    EXPECT_EQ(nt->OptionalHeader.SizeOfImage, s.VirtualAddress + s.SizeOfRawData);
    FreeLibrary(module);
}

struct HeaderCase {
    const char* Name;
    std::function<void(ArchiveOverrides&)> Damage;
    int Code;             // the corruption code; 0: the refused-version box
    const char* Version;  // the builder version the refused-version box shows
};

// ctest lists each case under this name.
void PrintTo(const HeaderCase& c, std::ostream* out) {
    *out << c.Name;
}

class DamagedArchiveHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(DamagedArchiveHeader, ShowsItsFatalBox) {
    const HeaderCase& c = GetParam();
    ScratchFile file(std::string("header-") + c.Name);
    InstallerOptions options;
    c.Damage(options.Overrides);
    e2e::BuildInstaller(file, Contents(), options);
    const std::string text = c.Code ? CorruptText(c.Code) : RefusedVersionText(c.Version);
    EXPECT_TRUE(ExpectFatalBox(file.Path(), Quoted(file.Path()), text, e2e::kExitDamaged));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, DamagedArchiveHeader,
    testing::Values(
        HeaderCase{"Magic", [](ArchiveOverrides& o) { o.Magic = 0xA4F23DE4u; }, kCorruptMagic, ""},
        HeaderCase{"Version1701", [](ArchiveOverrides& o) { o.Version = 1701; }, 0, "17.0"},
        HeaderCase{"Version1750", [](ArchiveOverrides& o) { o.Version = 1750; }, 0, "17.5"},
        HeaderCase{"Version1801", [](ArchiveOverrides& o) { o.Version = 1801; }, 0, "18.0"},
        HeaderCase{"SettingsSizeZero", [](ArchiveOverrides& o) { o.SettingsSize = 0; },
                   kCorruptSettingsSize, ""},
        HeaderCase{"SettingsSizeTooLarge", [](ArchiveOverrides& o) { o.SettingsSize = 52428800; },
                   kCorruptSettingsSize, ""},
        HeaderCase{"SectionDataSizeNegative", [](ArchiveOverrides& o) { o.SectionDataSize = -1; },
                   kCorruptSectionDataSize, ""},
        HeaderCase{"FileCountNegative", [](ArchiveOverrides& o) { o.FileCount = -1; },
                   kCorruptFileCount, ""},
        HeaderCase{"FileSizeAboveLimit",
                   [](ArchiveOverrides& o) {
                       o.FileSizes = std::vector<uint32_t>{1, 0x40000001u};
                   },
                   kCorruptFileSize, ""},
        HeaderCase{"FileSizeAllOnes",
                   [](ArchiveOverrides& o) { o.FileSizes = std::vector<uint32_t>{0xFFFFFFFFu}; },
                   kCorruptFileSize, ""},
        HeaderCase{"PayloadSizeNegative", [](ArchiveOverrides& o) { o.PayloadSize = -1; },
                   kCorruptPayloadSize, ""},
        // The first failing check in field order decides.
        HeaderCase{"SectionDataSizeBeforeFileCount",
                   [](ArchiveOverrides& o) {
                       o.SectionDataSize = -1;
                       o.FileCount = -1;
                   },
                   kCorruptSectionDataSize, ""}),
    [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.Name); });

// Sound payload files: an empty one (the low end of the FileSizes range) and
// `size` bytes in a subdirectory.
std::vector<PayloadFile> PayloadFiles(size_t size) {
    std::vector<PayloadFile> files(2);
    files[0].Name = "empty.dat";
    files[1].Name = "data\\payload.bin";
    files[1].Data = Pattern(size, 0x5A);
    return files;
}

// Builds an installer of `files` and `settings` (described to agree with
// the payload first) from the stub beside the test program into `file`, the
// whole payload in the installer where `placement` says, the header's
// Version `version`.
InstallerImage BuildWithPayload(const ScratchFile& file, veltpack::Settings settings,
                                const std::vector<PayloadFile>& files, PayloadPlacement placement,
                                uint32_t version = 1700) {
    veltpack::PayloadBuild build;
    build.Placement = placement;
    veltpack::DescribePayload(build, settings);
    veltpack::EncodedPayload payload = veltpack::EncodePayload(files);
    InstallerOptions options;
    options.Placement = placement;
    options.Overrides.Version = version;
    return e2e::BuildInstaller(file, e2e::ContentsWith(settings, payload.Stored, payload.FileSizes), options);
}

struct LimitCase {
    const char* Name;
    uint32_t StoredSize;  // the FileSizes entry of the payload's last file
    int Code;
    DWORD ExitCode;  // damaged: both are found before the files are placed
};

void PrintTo(const LimitCase& c, std::ostream* out) {
    *out << c.Name;
}

class FileSizeLimit : public testing::TestWithParam<LimitCase> {};

// The header refuses an entry above 0x40000000 before anything is installed;
// one of 0x40000000 passes it, and only the record, whose data would run past
// the payload's end, is refused, when the records are checked before the
// first file is placed. The automatic run shows no box: the message goes to
// the debugger output.
TEST_P(FileSizeLimit, IsTheHeadersOrThePayloads) {
    const LimitCase& c = GetParam();
    ScratchInstallation installation(std::string("limit-") + c.Name);
    const ScratchFile& file = installation.Installer();
    veltpack::Settings settings = e2e::TestSettings();
    installation.Describe(settings);
    const veltpack::EncodedPayload payload = veltpack::EncodePayload(PayloadFiles(64));
    InstallerOptions options;
    options.Overrides.FileSizes = payload.FileSizes;
    options.Overrides.FileSizes->back() = c.StoredSize;
    e2e::BuildInstaller(file, e2e::ContentsWith(settings, payload.Stored, payload.FileSizes), options);
    EXPECT_TRUE(e2e::ExpectFatalWithoutBox(file.Path(), installation.AutomaticRun(),
                                           CorruptText(c.Code), c.ExitCode));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, FileSizeLimit,
    testing::Values(LimitCase{"AtTheLimit", 0x40000000u, kCorruptRecordPastEnd, e2e::kExitDamaged},
                    LimitCase{"AboveTheLimit", 0x40000001u, kCorruptFileSize, e2e::kExitDamaged}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.Name); });

struct ValidCase {
    const char* Name;
    PayloadPlacement Placement;
    size_t Payload;  // bytes of the payload's file with data
    uint32_t Version;
    bool Files = true;  // false: FileCount 0, PayloadSize 0
};

void PrintTo(const ValidCase& c, std::ostream* out) {
    *out << c.Name;
}

class ValidArchiveHeader : public testing::TestWithParam<ValidCase> {};

// An accepted header with valid settings runs the installation: in
// automatic mode, without a window, to the end, with every payload file
// placed under the installation directory as it was stored.
TEST_P(ValidArchiveHeader, InstallsItsPayload) {
    const ValidCase& c = GetParam();
    ScratchInstallation installation(std::string("valid-") + c.Name);
    veltpack::Settings settings = e2e::TestSettings();
    installation.Describe(settings);
    const std::vector<PayloadFile> files =
        c.Files ? PayloadFiles(c.Payload) : std::vector<PayloadFile>();
    const InstallerImage image =
        BuildWithPayload(installation.Installer(), settings, files, c.Placement, c.Version);
    if (!c.Files) {
        // No FileSizes table: the settings start right behind the fixed fields.
        EXPECT_EQ(image.SettingsOffset, 36u);
    }
    if (c.Placement == PayloadPlacement::InFile) {
        // The payload runs on past the section's raw data: only the file gives it whole.
        EXPECT_LT(image.Section.SizeOfRawData,
                  image.PayloadOffset + static_cast<uint32_t>(image.Header.PayloadSize));
    }
    ASSERT_TRUE(installation.InstallsSilently());
    for (const PayloadFile& f : files) {
        SCOPED_TRACE(f.Name);
        const std::string placed = installation.File(f.Name);
        EXPECT_NE(GetFileAttributesA(placed.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(e2e::ReadBytes(placed), f.Data);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Headers, ValidArchiveHeader,
    testing::Values(ValidCase{"Small", PayloadPlacement::InSection, 64, 1700},
                    ValidCase{"OlderBuilder", PayloadPlacement::InSection, 64, 1650},
                    ValidCase{"NoFiles", PayloadPlacement::InSection, 0, 1700, false},
                    ValidCase{"LargeInSection", PayloadPlacement::InSection, 300000, 1700},
                    ValidCase{"LargeInFile", PayloadPlacement::InFile, 300000, 1700}),
    [](const testing::TestParamInfo<ValidCase>& info) { return std::string(info.param.Name); });

}  // namespace
