// The program's icon as Windows reads it: the stub's own, and a project's
// icon in the installer and in the uninstaller it writes, with the entry in
// the list of installed programs naming the icon the project gave.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/stub_run.h"
#include "project/build.h"
#include "project/project.h"

namespace {

namespace fs = std::filesystem;
using e2e::ScratchInstallation;

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One 16x16 image of 32 bits per pixel, every pixel `colour` (0xAARRGGBB).
std::vector<uint8_t> IconImage(uint32_t colour) {
    std::vector<uint8_t> image(40 + 16 * 16 * 4 + 16 * 4, 0);
    Put32(image, 0, 40);
    Put32(image, 4, 16);
    Put32(image, 8, 32);  // the colour bits and the mask
    image[12] = 1;        // planes
    image[14] = 32;       // bits per pixel
    for (size_t i = 0; i < 16 * 16; ++i) Put32(image, 40 + i * 4, colour);
    return image;
}

// An .ico file of that one image.
std::vector<uint8_t> IconFile(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> file = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0};
    file.resize(22, 0);
    Put32(file, 14, static_cast<uint32_t>(image.size()));
    Put32(file, 18, 22);
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

// The images of icon group 1 as the resource functions give them, each
// also turned into an icon by the system; empty when there is none.
std::vector<std::vector<uint8_t>> LoadedIcon(const std::string& path, bool* usable) {
    std::vector<std::vector<uint8_t>> images;
    *usable = false;
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return images;
    HRSRC group = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(14));
    const uint8_t* g = group ? static_cast<const uint8_t*>(LockResource(LoadResource(module, group)))
                             : nullptr;
    if (g && SizeofResource(module, group) >= 6) {
        const int count = g[4] | g[5] << 8;
        *usable = count > 0;
        for (int i = 0; i < count; ++i) {
            const uint8_t* e = g + 6 + i * 14;
            const int id = e[12] | e[13] << 8;
            HRSRC icon = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3));
            if (!icon) {
                *usable = false;
                continue;
            }
            const DWORD size = SizeofResource(module, icon);
            auto* bits = static_cast<uint8_t*>(LockResource(LoadResource(module, icon)));
            images.emplace_back(bits, bits + size);
            HICON made = CreateIconFromResourceEx(bits, size, TRUE, 0x00030000, 0, 0, 0);
            if (made) {
                DestroyIcon(made);
            } else {
                *usable = false;
            }
        }
    }
    FreeLibrary(module);
    return images;
}

std::string UninstallValue(const std::string& product, const char* name) {
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product;
    char value[1024] = {};
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS) {
        return "(missing)";
    }
    return value;
}

TEST(ProgramIcon, TheStubHasOneAndAProjectsIconReachesTheUninstaller) {
    bool usable = false;
    EXPECT_EQ(LoadedIcon(e2e::StubPath(), &usable).size(), 2u);  // 32x32 and 16x16
    EXPECT_TRUE(usable);

    ScratchInstallation installation("icon");
    const std::string dir = installation.Directory() + "-project";
    CreateDirectoryA(dir.c_str(), nullptr);
    const std::vector<uint8_t> image = IconImage(0xFF20C040u);
    ASSERT_TRUE(e2e::WriteBytes(dir + "\\app.ico", IconFile(image)));
    std::ofstream(dir + "\\hello.txt", std::ios::binary) << "hello\r\n";
    std::ofstream(dir + "\\project.toml", std::ios::binary)
        << "[product]\nname = \"Icon\"\n[installer]\nicon = \"app.ico\"\n"
        << "[uninstall]\nprogram = \"remove.exe\"\ndisplay_icon = '%InstallDir%\\hello.exe,0'\n"
        << "[[files]]\nsource = \"hello.txt\"\n";
    veltpack::Project project = veltpack::LoadProject(fs::u8path(dir + "\\project.toml"), {});
    installation.Describe(project.Settings);
    const veltpack::BuiltInstaller built =
        veltpack::BuildProject(project, e2e::ReadBytes(e2e::StubPath()));
    const std::string installer = dir + "\\setup.exe";
    ASSERT_TRUE(e2e::WriteBytes(installer, built.Installer.Bytes));

    std::vector<std::vector<uint8_t>> icon = LoadedIcon(installer, &usable);
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_TRUE(icon[0] == image);
    EXPECT_TRUE(usable);

    // The installer with its new resource section runs, and the uninstaller
    // it writes carries the same icon and runs too.
    ASSERT_TRUE(e2e::ExpectInstallsSilently(
        installer, e2e::Quoted(installer) + " /a " + installation.DirectorySwitch(), installation,
        30000));
    const std::string uninstaller = installation.File("remove.exe");
    icon = LoadedIcon(uninstaller, &usable);
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_TRUE(icon[0] == image);
    EXPECT_TRUE(usable);
    EXPECT_EQ(UninstallValue(installation.ProductName(), "DisplayIcon"),
              installation.Directory() + "\\hello.exe,0");
    EXPECT_TRUE(e2e::ExpectSilentEnd(
        uninstaller, e2e::Quoted(uninstaller) + " /a /u:\"" + installation.ProductName() + "\"",
        30000));
    EXPECT_EQ(GetFileAttributesA(installation.File("hello.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    e2e::RemoveTree(dir);
}

}  // namespace
