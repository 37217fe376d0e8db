// Shared files, component registration and fonts through whole runs of the
// stub: the reference counts of two products that share a file and of a
// reinstallation, the "SharedFiles" and "ProductFonts" values they leave,
// COM servers built for the tests whose entry points leave marks in the
// registry, a type library made at run time, and a real TrueType font; and
// the uninstaller releasing and removing them again.
#include <gtest/gtest.h>
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stub_run.h"
#include "writer/payload_writer.h"
#include "platform/registry.h"
#include "win/file_times.h"
#include "win/registry_support.h"
#include "win/system_paths.h"

namespace {

using e2e::Exists;
using e2e::Quoted;
using e2e::ReadText;
using e2e::ScratchFile;
using e2e::ScratchInstallation;
using velt_tests::DeleteValue;
using velt_tests::Dword;
using velt_tests::GuidText;
using velt_tests::KeyExists;
using velt_tests::kMissing;
using velt_tests::kSharedDlls;
using velt_tests::StringValue;
using veltpack::PayloadBuild;
using veltpack::PayloadFile;
using veltpack::Settings;

// Key under HKEY_LOCAL_MACHINE that lists the installed fonts: the font's label is the value name
// and the file name is the data. The font test reads it and Leftovers cleans it.
const char kFonts[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
// Key under HKEY_CURRENT_USER where the test servers leave their marks, with the DLL's full path
// as the value name and "registered" or "unregistered" as the data.
const char kMarks[] = "Software\\Velt Tests\\Component Marks";
// Built from the byte's number, so the encoding of this source cannot change it. It closes the
// type library's entry in "SharedFiles".
const std::string kA9(1, static_cast<char>(0xA9));

// A file with this flag gives up its count at uninstallation but stays on disk, and a server with
// it stays registered.
constexpr uint32_t kFileFlagPermanent = 0x20;

// Reads a file that must lie beside the test executable.
std::vector<uint8_t> TestFile(const char* name) {
    return e2e::ReadBytes(e2e::ExecutableDirectory() + "\\" + name);
}

// --- The registry, read and cleaned through the system.

long long Count(const std::string& path) {
    // The tests expect -1 when there is no value, which a signed 64-bit result keeps apart from a
    // count of 0 and from the largest DWORD.
    return Dword(kSharedDlls, path);
}

// ASSERT_TRUE can only stand in a function returning void, and on failure it leaves this helper
// alone, so the calling test runs on with the failure recorded. Writing under HKEY_LOCAL_MACHINE
// normally needs an elevated process.
void SetCount(const std::string& path, DWORD count) {
    ASSERT_TRUE(velt_tests::SetNumber(HKEY_LOCAL_MACHINE, kSharedDlls, path, count));
}

// Gives kMissing where the product's uninstall key lacks the value.
std::string UninstallValue(const std::string& product, const char* name) {
    return StringValue(HKEY_LOCAL_MACHINE, velt_tests::UninstallKey(product), name);
}

// The path is the value name, so several copies of the same DLL each leave a mark of their own.
std::string Mark(const std::string& dll) {
    return StringValue(HKEY_CURRENT_USER, kMarks, dll);
}

// The bytes of an empty type library of version 1.0 with `guid`, made
// through the system in a scratch file.
std::vector<uint8_t> TypeLibraryBytes(const GUID& guid) {
    ScratchFile file("typelib", ".tlb");
    WCHAR wide[MAX_PATH] = {};
    // The type library call takes a wide path. The length of -1 converts the closing null too.
    MultiByteToWideChar(CP_ACP, 0, file.Path().c_str(), -1, wide, MAX_PATH);
    ICreateTypeLib2* library = nullptr;
    // An empty vector reports failure, and the caller must check for it.
    if (FAILED(CreateTypeLib2(SYS_WIN32, wide, &library))) return {};
    WCHAR name[] = L"VeltE2ELibrary";
    // The chain stops at the first failure, and saving comes last because it writes what was set
    // before. Version 1.0, locale 0 and SYS_WIN32 decide the registry path the component test
    // looks up: "\1.0\0\win32" below the library's key.
    bool made = SUCCEEDED(library->SetGuid(guid)) && SUCCEEDED(library->SetVersion(1, 0)) &&
                SUCCEEDED(library->SetLcid(0)) && SUCCEEDED(library->SetName(name)) &&
                SUCCEEDED(library->SaveAllChanges());
    // Released on success and on failure alike, and before the file is read back.
    library->Release();
    return made ? e2e::ReadBytes(file.Path()) : std::vector<uint8_t>();
}

// Removes what the runs may leave behind: counts, marks, type library keys,
// font entries and files, and the directory of the shared files.
struct Leftovers {
    std::string Directory;
    // Paths that are value names below the shared DLL key.
    std::vector<std::string> Counted;
    std::vector<std::string> Dlls;
    std::vector<std::string> TypeLibs;
    std::vector<std::string> Fonts;
    std::vector<std::string> FontFiles;

    // The process id keeps test processes running side by side out of each other's directory. The
    // directory is cleared but not created, so a test that needs it before installing must create
    // it.
    explicit Leftovers(const std::string& tag) {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        // GetTempPathA ends its result with a backslash, so none is added here.
        Directory = std::string(temp) + "velt-e2e-shared-" + tag + "-" +
                    std::to_string(GetCurrentProcessId());
        e2e::RemoveTree(Directory);
    }
    // Runs also when an ASSERT ends the test early. Each test declares its Leftovers first, so it
    // is destroyed last, after the installations and the listener.
    ~Leftovers() {
        for (const std::string& path : Counted) DeleteValue(HKEY_LOCAL_MACHINE, kSharedDlls, path);
        for (const std::string& dll : Dlls) DeleteValue(HKEY_CURRENT_USER, kMarks, dll);
        for (const std::string& key : TypeLibs) {
            RegistryKey::DeleteKeyByPath(HKEY_CLASSES_ROOT, key.c_str());
        }
        for (const std::string& font : Fonts) DeleteValue(HKEY_LOCAL_MACHINE, kFonts, font);
        for (const std::string& file : FontFiles) {
            // The font is unloaded before its file is deleted, since the system may hold the file
            // of a loaded font and refuse the deletion.
            RemoveFontResourceA(file.c_str());
            DeleteFileA(file.c_str());
        }
        e2e::RemoveTree(Directory);
    }
    // `name` in the shared directory, its count cleaned up afterwards.
    std::string Shared(const std::string& name) {
        // Noted before anything is installed, so a run that fails halfway is still cleaned up.
        Counted.push_back(Directory + "\\" + name);
        return Counted.back();
    }
};

// --- Installers.

Settings ProductSettings(const ScratchInstallation& installation, const std::string& shared) {
    Settings s = e2e::TestSettings();
    installation.Describe(s);
    // The flags are added with OR, which keeps the bits already set by the two calls above.
    s.Flags |= kFlagUninstallSupport | kFlagNoBackgroundWindow;
    s.Flags2 |= kFlag2NoWelcome;
    // Files of kind 1 with no destination of their own land here, as the reference count test
    // relies on.
    s.SharedDirectory = shared;
    s.UninstallerName = "Uninstall.exe";
    return s;
}

PayloadFile File(const std::string& name, uint32_t kind, std::vector<uint8_t> data,
                 const std::string& destination = "", uint32_t flags = 0) {
    PayloadFile f;
    f.Name = name;
    f.Kind = kind;
    f.Data = std::move(data);
    f.Destination = destination;
    f.FileFlags = flags;
    // A fixed time, so a test can place a copy that is surely newer, such as the one dated 2030.
    f.LastWriteTime = DateTime{2021, 3, 4, 5, 6, 7};
    return f;
}

std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Runs the product's uninstaller as its key says to run it quietly.
testing::AssertionResult RunsTheQuietUninstall(const std::string& product) {
    const std::string command = UninstallValue(product, "QuietUninstallString");
    // What stands before the first " /a " is the program. For "C:\X\Uninstall.exe" /a and more,
    // the quoted path is cut off here and loses its quotes below.
    const size_t switches = command.find(" /a ");
    if (command == kMissing || switches == std::string::npos) {
        return testing::AssertionFailure() << "no quiet uninstall command: " << command;
    }
    // The uninstaller's path, in quotes or not.
    std::string application = command.substr(0, switches);
    // The size check matters for a lone quote, which is both front and back: size minus 2 would
    // wrap around.
    if (application.size() > 1 && application.front() == '"' && application.back() == '"') {
        application = application.substr(1, application.size() - 2);
    }
    // The bare path names the program, while the command line is passed on whole, just as the
    // registry holds it.
    return e2e::ExpectSilentEnd(application, command, 30000);
}

// --- A top-level window of the test that counts WM_FONTCHANGE.

LRESULT CALLBACK CountFontChanges(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_FONTCHANGE) {
        // The count lives in the window's user data, so the callback needs no global variable.
        SetWindowLongPtrA(window, GWLP_USERDATA, GetWindowLongPtrA(window, GWLP_USERDATA) + 1);
    }
    return DefWindowProcA(window, message, w, l);
}

// The window must be top-level because broadcast messages do not reach message-only windows. It
// belongs to the thread that creates it, so Take and the destructor must run on that same thread.
class FontChangeListener {
  public:
    FontChangeListener() {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = CountFontChanges;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "VeltE2EFontChangeListener";
        // The result is not needed: if the class is already registered in this process, the window
        // is created from that registration.
        RegisterClassA(&windowClass);
        window_ = CreateWindowA(windowClass.lpszClassName, "listener", WS_OVERLAPPED, 0, 0, 10, 10,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
    }
    ~FontChangeListener() { DestroyWindow(window_); }
    // The announcements heard since the last call; posted ones wait in the
    // queue until now.
    long Take() {
        // PeekMessageA also delivers waiting sent messages straight to the window procedure, so
        // sent and posted announcements are both counted before the count is read.
        MSG message;
        while (PeekMessageA(&message, window_, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        long heard = static_cast<long>(GetWindowLongPtrA(window_, GWLP_USERDATA));
        // Back to zero, so the next call counts only what comes after this one.
        SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
        return heard;
    }
    // Must be checked before listening, as the constructor cannot report that no window was made.
    bool Ready() const { return window_ != nullptr; }

  private:
    HWND window_ = nullptr;
};

// --- Reference counts.

TEST(SharedFilesE2E, TwoProductsShareAFileAndAReinstallationKeepsTheCounts) {
    Leftovers left("counts");
    const std::string common = left.Shared("common.dat");
    const std::string own = left.Shared("own.dat");
    // A copy newer than the archive's is kept, but still counted.
    const std::string newer = left.Shared("newer.dat");
    // Created here because the newer copy has to be in place before the installation.
    ASSERT_TRUE(CreateDirectoryA(left.Directory.c_str(), nullptr));
    ASSERT_TRUE(e2e::WriteBytes(newer, Bytes("the system's newer copy")));
    // Later than the 2021 time File gives the archive's copy, which makes the installer keep this
    // one.
    ASSERT_TRUE(velt_tests::SetLocalWriteTime(newer, DateTime{2030, 1, 1, 0, 0, 0}));
    ScratchInstallation first("shared-first");
    ScratchInstallation second("shared-second");
    first.Build(ProductSettings(first, left.Directory), {File("common.dat", 1, Bytes("common"))});
    second.Build(ProductSettings(second, left.Directory),
                 {File("common.dat", 1, Bytes("common")), File("own.dat", 1, Bytes("own")),
                  File("newer.dat", 1, Bytes("older"))});

    ASSERT_TRUE(first.InstallsSilently());
    EXPECT_EQ(Count(common), 1);
    EXPECT_EQ(UninstallValue(first.ProductName(), "SharedFiles"), "\"" + common + "\"");
    ASSERT_TRUE(second.InstallsSilently());
    EXPECT_EQ(Count(common), 2);
    EXPECT_EQ(Count(own), 1);
    EXPECT_EQ(Count(newer), 1);
    EXPECT_EQ(ReadText(newer), "the system's newer copy");
    // Entries follow the payload's order, quoted and joined by semicolons. The kept newer copy is
    // listed too, because it was counted.
    EXPECT_EQ(UninstallValue(second.ProductName(), "SharedFiles"),
              "\"" + common + "\";\"" + own + "\";\"" + newer + "\"");

    // The first product again over itself: its old references go first.
    ASSERT_TRUE(e2e::ExpectSilentEnd(first.Installer().Path(), first.AutomaticRun(), 30000));
    // 2 less the old reference plus the new one is 2 again; without the release it would be 3.
    EXPECT_EQ(Count(common), 2);
    EXPECT_EQ(Count(own), 1);

    // Each uninstallation gives its references back; the last one removes.
    ASSERT_TRUE(RunsTheQuietUninstall(second.ProductName()));
    EXPECT_EQ(Count(common), 1);
    EXPECT_TRUE(Exists(common));
    // At zero the value itself is deleted, hence -1 and not 0.
    EXPECT_EQ(Count(own), -1);
    EXPECT_FALSE(Exists(own));
    EXPECT_EQ(Count(newer), -1);
    ASSERT_TRUE(RunsTheQuietUninstall(first.ProductName()));
    EXPECT_EQ(Count(common), -1);
    EXPECT_FALSE(Exists(common));
}

// --- COM servers and type libraries.

TEST(SharedFilesE2E, ComponentsAreRegisteredAtInstallationAndReleasedByTheUninstaller) {
    Leftovers left("components");
    const std::string kept = left.Shared("kept.dll");
    const std::string server = left.Shared("server.dll");
    const std::string busy = left.Shared("busy.dll");
    const std::string permanent = left.Shared("permanent.dll");
    const std::string plain = left.Shared("plain.dll");
    const std::string library = left.Shared("types.tlb");
    // Only the copies of the marking DLL can leave marks, so the other files are not listed.
    left.Dlls = {server, busy, permanent};
    GUID guid = {};
    // A fresh GUID for each run keeps the key clear of any library already registered.
    ASSERT_EQ(CoCreateGuid(&guid), S_OK);
    const std::string typeLibKey = "TypeLib\\" + GuidText(guid);
    left.TypeLibs = {typeLibKey};
    const std::vector<uint8_t> typeLib = TypeLibraryBytes(guid);
    ASSERT_FALSE(typeLib.empty());
    const std::vector<uint8_t> marks = TestFile("velt_com_marks.dll");
    ASSERT_FALSE(marks.empty());
    // Set before the installation, so this count goes from 2 to 3 and back to 2, never reaching
    // zero.
    SetCount(busy, 2);  // another product's references

    ScratchInstallation installation("shared-components");
    Settings s = ProductSettings(installation, left.Directory);
    // Kind 6 is counted without registration, kind 7 is registered as a COM server and kind 8 as a
    // type library. The content of kept.dll is mere text and could not be loaded as a DLL.
    installation.Build(s, {File("kept.dll", 6, Bytes("system file"), kept),
                    File("server.dll", 7, marks, server), File("busy.dll", 7, marks, busy),
                    File("permanent.dll", 7, marks, permanent, kFileFlagPermanent),
                    File("plain.dll", 7, TestFile("velt_no_entry.dll"), plain),
                    File("types.tlb", 8, typeLib, library)});
    ASSERT_TRUE(installation.InstallsSilently());

    // The character after each path tells the uninstaller what to do at the last reference: a
    // space keeps the file, "^" unregisters and deletes the server, and the 0xA9 byte does so for
    // a type library. The permanent server therefore gets a space although its kind is 7.
    EXPECT_EQ(UninstallValue(installation.ProductName(), "SharedFiles"),
              "\"" + kept + " \";\"" + server + "^\";\"" + busy + "^\";\"" + permanent + " \";\"" +
                  plain + "^\";\"" + library + kA9 + "\"");
    EXPECT_EQ(Count(kept), 1);
    EXPECT_EQ(Count(server), 1);
    EXPECT_EQ(Count(busy), 3);
    EXPECT_EQ(Count(permanent), 1);
    EXPECT_EQ(Count(library), 1);
    EXPECT_EQ(Mark(server), "registered");
    EXPECT_EQ(Mark(busy), "registered");
    EXPECT_EQ(Mark(permanent), "registered");
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, typeLibKey + "\\1.0\\0\\win32", ""), library);
    const std::string log = ReadText(installation.File("Install.LOG"));
    // A DLL without the entry point is logged as failed, yet the installation has still ended well
    // and counted the file.
    for (const std::string& line : {"Registering COM File \"" + server + "\"...OK\r\n",
                                    "Registering COM File \"" + plain +
                                        "\"...GetProcAddress(\"DllRegisterServer\") Failed\r\n",
                                    "Registering Type Library \"" + library + "\"...OK\r\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << robot::Quote(log);
    }

    ASSERT_TRUE(RunsTheQuietUninstall(installation.ProductName()));
    // The last reference: the value goes, the server is unregistered and
    // deleted, and so is the type library; kept files stay.
    for (const std::string& path : {kept, server, permanent, plain, library}) {
        EXPECT_EQ(Count(path), -1) << path;
    }
    EXPECT_EQ(Mark(server), "unregistered");
    EXPECT_FALSE(Exists(server));
    // The missing entry point does not stop the uninstaller from deleting this file.
    EXPECT_FALSE(Exists(plain));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, typeLibKey + "\\1.0"));
    EXPECT_FALSE(Exists(library));
    EXPECT_TRUE(Exists(kept));
    EXPECT_EQ(Mark(permanent), "registered");
    EXPECT_TRUE(Exists(permanent));
    // Still used by another product: one reference less, nothing else.
    EXPECT_EQ(Count(busy), 2);
    EXPECT_EQ(Mark(busy), "registered");
    EXPECT_TRUE(Exists(busy));
}

// --- Fonts.

TEST(SharedFilesE2E, FontIsRegisteredAnnouncedAndRemovedAgain) {
    Leftovers left("fonts");
    // The process id goes into both label and file name, so the test cannot touch a font that is
    // really installed.
    const std::string pid = std::to_string(GetCurrentProcessId());
    const std::string label = "Velt E2E Font " + pid;
    const std::string name = "velt-e2e-" + pid + ".ttf";
    const std::string placed = velt_tests::WindowsDirectory() + "\\Fonts\\" + name;
    left.Fonts = {label};
    left.FontFiles = {placed};
    const std::vector<uint8_t> font = TestFile("velt_test_font.ttf");
    ASSERT_FALSE(font.empty());

    ScratchInstallation installation("shared-fonts");
    // Kind 4 goes to the Windows font directory, though no destination is given.
    PayloadFile f = File(name, 4, font);
    f.Label = label;
    installation.Build(ProductSettings(installation, left.Directory), {f});

    FontChangeListener listener;
    ASSERT_TRUE(listener.Ready());
    // Drops announcements from before the installation, so the next count starts at zero.
    listener.Take();
    ASSERT_TRUE(installation.InstallsSilently());
    // At least one, not exactly one: other programs may announce font changes at the same time.
    EXPECT_GE(listener.Take(), 1);
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, kFonts, label), name);
    EXPECT_EQ(e2e::ReadBytes(placed), font);
    // Label and file name form a quoted pair, and a space follows the last one too.
    EXPECT_EQ(UninstallValue(installation.ProductName(), "ProductFonts"),
              "\"" + label + "\" \"" + name + "\" ");

    ASSERT_TRUE(RunsTheQuietUninstall(installation.ProductName()));
    // The earlier Take reset the count, so this announcement came after the installation was
    // checked.
    EXPECT_GE(listener.Take(), 1);
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, kFonts, label), kMissing);
    EXPECT_FALSE(Exists(placed));
}

}  // namespace
