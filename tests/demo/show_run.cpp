// The demo's window on the stub and on what an installation leaves behind.
//
//   velt_show.exe box SHOT.bmp CODE [ARGUMENT...]
//       starts velt-stub.exe (next to this program) with the arguments, waits
//       for its box, prints the box's caption and text, saves a picture of the
//       screen, presses OK, prints the exit code and checks that it is CODE.
//   velt_show.exe registration NAME [CLASS...]
//       prints every value of the uninstall key NAME, whether the product's
//       own key (its "ProductRegistry") is there, and the default value of
//       each HKEY_CLASSES_ROOT key CLASS (".ext", "Type.Name").
//   velt_show.exe shortcuts
//       prints every shortcut on the desktops and in the Start Menus (the
//       user's and everybody's), one line each with its target, sorted.
//   velt_show.exe uninstall NAME [CLASS...]
//       runs the key's "QuietUninstallString" as it stands, waits for the
//       uninstaller to end with exit code 0, then checks that the key, the product's key and
//       the CLASS keys are gone, and waits for the uninstaller, its folder,
//       the installation folder and the removal script in the temporary
//       folder to go too (they are deleted after the uninstaller has ended).
//
// Exit code 0 when everything is as it should be; otherwise 1, with what
// went wrong on standard error.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/robot/robot.h"
#include "e2e/stub_run.h"

namespace {

const char kUninstallKeys[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Saves the whole screen as a 24-bit BMP file.
bool SaveScreen(const char* path) {
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    SelectObject(memory, old);

    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) & ~3u);
    std::string pixels(stride * static_cast<DWORD>(height), '\0');
    GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), &pixels[0],
              reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    bool ok = std::fwrite(&file, sizeof file, 1, out) == 1 &&
              std::fwrite(&info, sizeof info, 1, out) == 1 &&
              std::fwrite(pixels.data(), pixels.size(), 1, out) == 1;
    return std::fclose(out) == 0 && ok;
}

// `text` with CR LF and LF as line breaks, every line indented.
void PrintIndented(const std::string& text) {
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            std::printf("    %s\n", line.c_str());
            line.clear();
        } else {
            line += c == '\t' ? ' ' : c;
        }
    }
    std::printf("    %s\n", line.c_str());
}

// The system's text for an error code, on one line.
std::string ErrorText(DWORD code) {
    char buffer[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   buffer, sizeof buffer, nullptr);
    std::string text = buffer;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return "error " + std::to_string(code) + (text.empty() ? "" : ": " + text);
}

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string Parent(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// --- box -----------------------------------------------------------------------------------

int ShowBox(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: velt_show.exe box SHOT.bmp CODE [ARGUMENT...]\n");
        return 2;
    }
    const unsigned long expected = std::strtoul(argv[3], nullptr, 10);
    std::string commandLine = e2e::Quoted(e2e::StubPath());
    for (int i = 4; i < argc; ++i) commandLine += std::string(" ") + argv[i];
    std::printf("> %s\n", commandLine.c_str());

    robot::Child child;
    HWND box = nullptr;
    std::string text;
    testing::AssertionResult step = child.Start("", commandLine);
    if (step) step = child.WaitForDialog("FATAL ERROR", &box);
    if (step) step = child.ReadText(box, robot::kMessageBoxTextId, &text);
    if (!step) {
        std::fprintf(stderr, "%s\n", step.message());
        return 1;
    }
    std::printf("  box \"%s\":\n", robot::WindowText(box).c_str());
    PrintIndented(text);
    if (!SaveScreen(argv[2])) std::fprintf(stderr, "  (could not save %s)\n", argv[2]);

    DWORD exitCode = 0;
    step = child.Click(box, IDOK);
    if (step) step = child.WaitForExit(&exitCode);
    if (!step) {
        std::fprintf(stderr, "%s\n", step.message());
        return 1;
    }
    std::printf("  exit code %lu\n\n", static_cast<unsigned long>(exitCode));
    if (exitCode != expected) {
        std::fprintf(stderr, "velt_show: exit code %lu, expected %lu\n",
                     static_cast<unsigned long>(exitCode), expected);
        return 1;
    }
    return 0;
}

// --- registration --------------------------------------------------------------------------

struct Value {
    std::string Name;
    DWORD Type = 0;
    std::vector<BYTE> Data;

    std::string Text() const {
        if (Type == REG_SZ || Type == REG_EXPAND_SZ) {
            std::string s(Data.begin(), Data.end());
            while (!s.empty() && s.back() == '\0') s.pop_back();
            // Line breaks (a batch's) written out, so that a value keeps to its line.
            std::string shown;
            for (char c : s) {
                shown += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n")
                                                                : std::string(1, c);
            }
            return shown;
        }
        if (Type == REG_DWORD && Data.size() == 4) {
            DWORD v = 0;
            std::copy(Data.begin(), Data.end(), reinterpret_cast<BYTE*>(&v));
            return std::to_string(static_cast<long>(v));
        }
        std::string hex;
        char byte[4];
        for (BYTE b : Data) {
            std::snprintf(byte, sizeof byte, "%02x", b);
            hex += byte;
        }
        return hex;
    }
};

bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Every value of `path` in enumeration order; false when the key cannot be opened.
bool ReadValues(HKEY root, const std::string& path, std::vector<Value>* values, LONG* error) {
    HKEY key = nullptr;
    *error = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key);
    if (*error != ERROR_SUCCESS) return false;
    for (DWORD i = 0;; ++i) {
        char name[16384];
        DWORD nameLength = sizeof name;
        DWORD type = 0, size = 0;
        LONG r = RegEnumValueA(key, i, name, &nameLength, nullptr, &type, nullptr, &size);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS) {
            *error = r;
            RegCloseKey(key);
            return false;
        }
        Value v;
        v.Name = std::string(name, nameLength);
        v.Type = type;
        v.Data.resize(size);
        // RegQueryValueEx reads the value as Windows' own list of programs does.
        r = RegQueryValueExA(key, v.Name.c_str(), nullptr, &v.Type, v.Data.data(), &size);
        if (r != ERROR_SUCCESS) {
            *error = r;
            RegCloseKey(key);
            return false;
        }
        v.Data.resize(size);
        values->push_back(v);
    }
    RegCloseKey(key);
    return true;
}

std::string Find(const std::vector<Value>& values, const char* name) {
    for (const Value& v : values) {
        if (lstrcmpiA(v.Name.c_str(), name) == 0) return v.Text();
    }
    return std::string();
}

const char* TypeName(DWORD type) {
    switch (type) {
        case REG_SZ: return "text";
        case REG_EXPAND_SZ: return "expandable";
        case REG_DWORD: return "number";
        default: return "binary";
    }
}

// The default value of HKEY_CLASSES_ROOT\<name>, or "(no default value)".
std::string ClassDefault(const std::string& name) {
    char data[1024] = {};
    LONG size = sizeof data;
    if (RegQueryValueA(HKEY_CLASSES_ROOT, name.c_str(), data, &size) != ERROR_SUCCESS ||
        data[0] == '\0') {
        return "(no default value)";
    }
    return std::string("\"") + data + "\"";
}

int ShowRegistration(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: velt_show.exe registration NAME [CLASS...]\n");
        return 2;
    }
    const std::string path = std::string(kUninstallKeys) + argv[2];
    std::vector<Value> values;
    LONG error = 0;
    if (!ReadValues(HKEY_LOCAL_MACHINE, path, &values, &error)) {
        std::fprintf(stderr, "velt_show: the uninstall key HKLM\\%s cannot be read (%s)\n",
                     path.c_str(), ErrorText(static_cast<DWORD>(error)).c_str());
        return 1;
    }
    std::printf("  uninstall key HKLM\\%s:\n", path.c_str());
    size_t width = 0;
    for (const Value& v : values) width = std::max(width, v.Name.size());
    for (const Value& v : values) {
        std::printf("    %-*s  %-10s %s\n", static_cast<int>(width), v.Name.c_str(),
                    TypeName(v.Type), v.Text().c_str());
    }
    int result = 0;
    if (Find(values, "QuietUninstallString").empty()) {
        std::fprintf(stderr, "velt_show: the key has no QuietUninstallString\n");
        result = 1;
    }
    const std::string product = Find(values, "ProductRegistry");
    if (!product.empty()) {
        const bool there = KeyExists(HKEY_LOCAL_MACHINE, "Software\\" + product);
        std::printf("  product key HKLM\\Software\\%s: %s\n", product.c_str(),
                    there ? "present" : "MISSING");
        if (!there) result = 1;
    }
    for (int i = 3; i < argc; ++i) {
        const bool there = KeyExists(HKEY_CLASSES_ROOT, argv[i]);
        std::printf("  HKCR\\%s: %s\n", argv[i], there ? ClassDefault(argv[i]).c_str() : "MISSING");
        if (!there) result = 1;
    }
    return result;
}

// --- shortcuts -----------------------------------------------------------------------------

// The target and arguments of a shortcut, read through the shell's link object.
std::string LinkTarget(const std::string& path) {
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link)))) {
        return "(the shell's link object is not available)";
    }
    std::string result = "(unreadable)";
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t wide[MAX_PATH] = {};
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
        if (SUCCEEDED(file->Load(wide, STGM_READ))) {
            char target[MAX_PATH] = {};
            char arguments[1024] = {};
            link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
            link->GetArguments(arguments, sizeof arguments);
            result = target;
            if (arguments[0]) result += std::string(" ") + arguments;
        }
        file->Release();
    }
    link->Release();
    return result;
}

void CollectLinks(const std::string& directory, const std::string& shown,
                  std::vector<std::string>* lines) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = directory + "\\" + name;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            CollectLinks(path, shown + "\\" + name, lines);
        } else if (name.size() > 4 && lstrcmpiA(name.c_str() + name.size() - 4, ".lnk") == 0) {
            lines->push_back(shown + "\\" + name + " -> " + LinkTarget(path));
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

int ShowShortcuts() {
    struct Place {
        int Folder;
        const char* Shown;
    };
    // The Startup folders lie inside the Programs folders, so they are walked there.
    const Place places[] = {
        {CSIDL_DESKTOPDIRECTORY, "Desktop"},
        {CSIDL_COMMON_DESKTOPDIRECTORY, "Desktop (all users)"},
        {CSIDL_STARTMENU, "Start Menu"},
        {CSIDL_COMMON_STARTMENU, "Start Menu (all users)"},
    };
    CoInitialize(nullptr);
    std::vector<std::string> lines;
    for (const Place& place : places) {
        char folder[MAX_PATH] = {};
        if (SHGetFolderPathA(nullptr, place.Folder, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
            continue;
        }
        CollectLinks(folder, place.Shown, &lines);
    }
    CoUninitialize();
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    return 0;
}

// --- uninstall -----------------------------------------------------------------------------

// The removal scripts the uninstaller leaves in the temporary folder.
std::vector<std::string> RemovalScripts() {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string(temp) + "VeltUnins-*.bat").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(std::string(temp) + found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

int Uninstall(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: velt_show.exe uninstall NAME [CLASS...]\n");
        return 2;
    }
    const std::string name = argv[2];
    const std::string path = std::string(kUninstallKeys) + name;
    std::vector<Value> values;
    LONG error = 0;
    if (!ReadValues(HKEY_LOCAL_MACHINE, path, &values, &error)) {
        std::fprintf(stderr, "velt_show: the uninstall key HKLM\\%s cannot be read (%s)\n",
                     path.c_str(), ErrorText(static_cast<DWORD>(error)).c_str());
        return 1;
    }
    const std::string command = Find(values, "QuietUninstallString");
    const std::string installDirectory = Find(values, "InstallLocation");
    const std::string product = Find(values, "ProductRegistry");
    const std::string startMenu = Find(values, "ProductStartMenu");
    if (command.empty()) {
        std::fprintf(stderr, "velt_show: HKLM\\%s has no QuietUninstallString\n", path.c_str());
        return 1;
    }
    // The uninstaller is the command's first word, quoted when it holds blanks.
    std::string uninstaller;
    if (command[0] == '"') {
        uninstaller = command.substr(1, command.find('"', 1) - 1);
    } else {
        uninstaller = command.substr(0, command.find(' '));
    }
    const std::vector<std::string> scriptsBefore = RemovalScripts();
    // The product's Start Menu folder, when the installation made one.
    std::string startMenuFolder;
    char programs[MAX_PATH] = {};
    if (!startMenu.empty() &&
        SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs) == S_OK &&
        Exists(std::string(programs) + "\\" + startMenu)) {
        startMenuFolder = std::string(programs) + "\\" + startMenu;
    }

    std::printf("> %s\n", command.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::string line = command;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "velt_show: the uninstaller cannot be started (%s)\n",
                     ErrorText(GetLastError()).c_str());
        return 1;
    }
    CloseHandle(process.hThread);
    const DWORD started = GetTickCount();
    if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "velt_show: the uninstaller did not end within two minutes\n");
        TerminateProcess(process.hProcess, 1);
        CloseHandle(process.hProcess);
        return 1;
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    std::printf("  ended after %lu ms with exit code %lu\n",
                static_cast<unsigned long>(GetTickCount() - started),
                static_cast<unsigned long>(exitCode));

    int result = 0;
    if (exitCode != 0) {
        std::fprintf(stderr, "velt_show: the uninstaller ended with exit code %lu, expected 0\n",
                     static_cast<unsigned long>(exitCode));
        result = 1;
    }
    auto report = [&](const std::string& what, bool gone) {
        std::printf("  %-66s %s\n", what.c_str(), gone ? "gone" : "STILL THERE");
        if (!gone) {
            std::fprintf(stderr, "velt_show: %s was not removed\n", what.c_str());
            result = 1;
        }
    };
    report("uninstall key " + name, !KeyExists(HKEY_LOCAL_MACHINE, path));
    if (!product.empty()) {
        report("product key HKLM\\Software\\" + product,
               !KeyExists(HKEY_LOCAL_MACHINE, "Software\\" + product));
    }
    for (int i = 3; i < argc; ++i) {
        report(std::string("HKCR\\") + argv[i], !KeyExists(HKEY_CLASSES_ROOT, argv[i]));
    }
    if (!startMenuFolder.empty()) {
        report("Start Menu folder " + startMenu, !Exists(startMenuFolder));
    }

    // The uninstaller cannot delete its own file while it runs: a script it
    // started does, once the process has ended. Wait for it a little.
    struct Watched {
        std::string Shown;
        std::string Path;
    };
    std::vector<Watched> watched = {{"uninstaller " + uninstaller, uninstaller}};
    if (Parent(uninstaller) != installDirectory) {
        watched.push_back({"its folder " + Parent(uninstaller), Parent(uninstaller)});
    }
    if (!installDirectory.empty()) {
        watched.push_back({"installation folder " + installDirectory, installDirectory});
    }
    auto scriptsLeft = [&] {
        std::vector<std::string> left;
        for (const std::string& s : RemovalScripts()) {
            if (std::find(scriptsBefore.begin(), scriptsBefore.end(), s) == scriptsBefore.end()) {
                left.push_back(s);
            }
        }
        return left;
    };
    const DWORD ended = GetTickCount();
    for (;;) {
        bool all = scriptsLeft().empty();
        for (const Watched& w : watched) all = all && !Exists(w.Path);
        if (all || GetTickCount() - ended > 20000) break;
        Sleep(50);
    }
    std::printf("  after the uninstaller ended, within %lu ms:\n",
                static_cast<unsigned long>(GetTickCount() - ended));
    for (const Watched& w : watched) report(w.Shown, !Exists(w.Path));
    const std::vector<std::string> left = scriptsLeft();
    report("its removal script in the temporary folder", left.empty());
    for (const std::string& s : left) std::fprintf(stderr, "velt_show:   left: %s\n", s.c_str());
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Unbuffered, so that what goes wrong (on standard error) shows in its place.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "box") return ShowBox(argc, argv);
    if (verb == "registration") return ShowRegistration(argc, argv);
    if (verb == "shortcuts") return ShowShortcuts();
    if (verb == "uninstall") return Uninstall(argc, argv);
    std::fprintf(stderr,
                 "usage: velt_show.exe box SHOT.bmp [ARGUMENT...]\n"
                 "       velt_show.exe registration NAME [CLASS...]\n"
                 "       velt_show.exe shortcuts\n"
                 "       velt_show.exe uninstall NAME [CLASS...]\n");
    return 2;
}
