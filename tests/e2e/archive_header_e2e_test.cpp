// Installers built from the real stub by the builder library: the loader maps
// the appended section, each damaged header ends in its fatal box, and a valid
// header with valid settings is accepted without a word.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/corrupt.h"
#include "e2e/installer_factory.h"
#include "e2e/stub_run.h"
#include "lib/archive_writer.h"

namespace {

using e2e::CorruptText;
using e2e::ExpectFatalBox;
using e2e::ExpectSilentEnd;
using e2e::Quoted;
using e2e::ScratchFile;
using e2e::StubPath;
using veltpack::ArchiveOverrides;
using veltpack::InstallerImage;
using veltpack::InstallerOptions;
using veltpack::PayloadPlacement;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 29 + (i >> 9));
    return b;
}

// A settings block the stub accepts, so that only the header decides; the
// file sizes lie at the ends of the valid range (none: the settings start
// right behind the fixed fields). The payload is opaque bytes: the stub reads
// no further than the settings today. `placement` says where the settings
// tell the stub to read the payload from.
veltpack::ArchiveContents Contents(size_t payloadSize = 64,
                                   PayloadPlacement placement = PayloadPlacement::InSection,
                                   bool files = true) {
    veltpack::Settings settings = e2e::TestSettings();
    settings.PayloadFromFile = placement == PayloadPlacement::InFile ? 1 : 0;
    std::vector<uint32_t> sizes;
    if (files) sizes = {0, 0x40000000u, 17};
    return e2e::ContentsWith(settings, Pattern(payloadSize, 0x33), sizes);
}

// Builds an installer from the stub beside the test program and writes it to `file`.
InstallerImage Build(const ScratchFile& file, const veltpack::ArchiveContents& contents,
                     const InstallerOptions& options) {
    return veltpack::BuildInstallerFile(StubPath(), contents, options, file.Path());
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
    InstallerImage image = Build(file, Contents(300000), options);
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
    Build(file, Contents(), options);
    const std::string text = c.Code ? CorruptText(c.Code) : RefusedVersionText(c.Version);
    EXPECT_TRUE(ExpectFatalBox(file.Path(), Quoted(file.Path()), text));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, DamagedArchiveHeader,
    testing::Values(
        HeaderCase{"Magic", [](ArchiveOverrides& o) { o.Magic = 0xA4F23DE4u; }, kCorruptMagic, ""},
        HeaderCase{"Version1701", [](ArchiveOverrides& o) { o.Version = 1701; }, 0, "17.0"},
        HeaderCase{"Version1750", [](ArchiveOverrides& o) { o.Version = 1750; }, 0, "17.5"},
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

struct ValidCase {
    const char* Name;
    PayloadPlacement Placement;
    size_t Payload;
    uint32_t Version;
    bool Files = true;  // false: FileCount 0
};

void PrintTo(const ValidCase& c, std::ostream* out) {
    *out << c.Name;
}

class ValidArchiveHeader : public testing::TestWithParam<ValidCase> {};

// Until the installation sequence exists, an accepted header with valid
// settings ends the run through the exit path: no window, exit code 1.
TEST_P(ValidArchiveHeader, RunsToTheEndSilently) {
    const ValidCase& c = GetParam();
    ScratchFile file(std::string("valid-") + c.Name);
    InstallerOptions options;
    options.Placement = c.Placement;
    options.Overrides.Version = c.Version;
    InstallerImage image = Build(file, Contents(c.Payload, c.Placement, c.Files), options);
    if (!c.Files) {
        EXPECT_EQ(image.SettingsOffset, 36u);
    }
    EXPECT_TRUE(ExpectSilentEnd(file.Path(), Quoted(file.Path())));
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
