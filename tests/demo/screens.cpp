// Pictures of every screen a user can meet, taken with the GUI robot for
// scripts/screenshots.sh. Each picture is the screen cut to the window it
// shows, saved as a 24-bit BMP file OUT\<name>.bmp; the script turns them
// into PNG files.
//
//   velt_screens.exe install OUT LANGUAGE INSTALLER VOLUMES PASSWORD
//       runs INSTALLER interactively in LANGUAGE (English, Deutsch): the
//       language dialog over the background, welcome, password, license,
//       readme, the directory dialog and two of its refusals, the
//       confirmation, the volume prompt (the volume files are copied from
//       the folder VOLUMES beside the installer only after it has asked
//       twice), the progress dialog with a file's status line, the cancel
//       question (answered No) and the final box. Then the uninstaller
//       from the product's uninstall key: its question, progress and end.
//       Pictures are named <code>-<screen>, the code "en" or "de".
//   velt_screens.exe errors OUT STUB DAMAGED
//       the stub without an archive, with a bad switch, and the damaged
//       installer DAMAGED: each box, named no-archive, bad-switch, damaged.
//
// Exit code 0 when every screen came and was saved; otherwise 1, with the
// step that failed and what was on screen on standard error.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "e2e/robot/robot.h"
#include "e2e/stub_run.h"
#include "project/code_page.h"
#include "project/languages.h"

namespace {

const char kProduct[] = "Velt Demo";

std::string g_out;
std::string g_code;
std::optional<veltpack::LanguageTable> g_table;

// Saves the screen's rectangle `r` as a 24-bit BMP file.
bool SaveRectangle(const RECT& r, const std::string& path) {
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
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
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    const bool ok = std::fwrite(&file, sizeof file, 1, out) == 1 &&
                    std::fwrite(&info, sizeof info, 1, out) == 1 &&
                    std::fwrite(pixels.data(), pixels.size(), 1, out) == 1;
    return std::fclose(out) == 0 && ok;
}

// The window as it stands once it has painted: a short pause lets the
// target finish drawing after it appeared or changed.
testing::AssertionResult Shoot(HWND window, const std::string& name, DWORD pause = 250) {
    Sleep(pause);
    RECT r = {};
    if (window) {
        GetWindowRect(window, &r);
    } else {
        r = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    const std::string file = g_out + "\\" + (g_code.empty() ? "" : g_code + "-") + name + ".bmp";
    if (!SaveRectangle(r, file)) return testing::AssertionFailure() << "cannot save " << file;
    std::printf("  %s\n", file.c_str());
    return testing::AssertionSuccess();
}

// String `n` of the language as the installer shows it.
std::string Text(int n) {
    std::string text = g_table->Strings[static_cast<size_t>(n)];
    for (size_t at; (at = text.find("<product>")) != std::string::npos;) {
        text.replace(at, 9, kProduct);
    }
    std::string problem;
    return veltpack::ToInstallerText(text, &problem).value_or(text);
}

// The next message box of the child that is not `other`.
testing::AssertionResult NextBox(robot::Child& child, HWND other, HWND* box) {
    const DWORD deadline = GetTickCount() + robot::kDefaultTimeoutMs;
    do {
        for (const robot::WindowInfo& w : robot::VisibleWindows(child.ProcessId())) {
            if (w.Class != "#32770" || w.Handle == other) continue;
            for (const robot::ControlInfo& c : w.Controls) {
                if (c.Id == robot::kMessageBoxTextId) {
                    *box = w.Handle;
                    return testing::AssertionSuccess();
                }
            }
        }
        Sleep(10);
    } while (static_cast<LONG>(GetTickCount() - deadline) < 0);
    return testing::AssertionFailure() << "no message box came\n" << child.Describe();
}

// Waits until `window` has gone.
void Gone(HWND window) {
    for (int i = 0; i < 500 && IsWindow(window) && IsWindowVisible(window); ++i) Sleep(10);
}

std::string RegistryText(HKEY root, const std::string& key, const char* name) {
    char value[2048] = {};
    DWORD size = sizeof value - 1;
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return std::string();
    const LONG got =
        RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(k);
    return got == ERROR_SUCCESS ? std::string(value) : std::string();
}

#define STEP(expression)                                                 \
    do {                                                                 \
        testing::AssertionResult step_ = (expression);                   \
        if (!step_) {                                                    \
            std::fprintf(stderr, "velt_screens: %s\n", step_.message()); \
            return 1;                                                    \
        }                                                                \
    } while (0)

int Install(const std::string& language, const std::string& installer, const std::string& volumes,
            const std::string& password) {
    g_table = veltpack::BuiltInLanguage(language);
    if (!g_table) {
        std::fprintf(stderr, "velt_screens: %s is no built-in language\n", language.c_str());
        return 2;
    }
    g_code = language == "Deutsch" ? "de" : "en";
    robot::Child child;
    STEP(child.Start(installer, e2e::Quoted(installer)));

    // The language dialog over the background: the whole screen.
    HWND dialog = nullptr;
    STEP(child.WaitForDialog("Choose Your Language", &dialog));
    STEP(child.Pick(dialog, 1017, g_table->Name));
    STEP(Shoot(nullptr, "language"));
    STEP(child.Click(dialog, 1001));

    HWND box = nullptr;
    STEP(child.WaitForNextDialog(Text(65), dialog, &box));
    STEP(Shoot(box, "welcome"));
    STEP(child.Click(box, IDYES));

    STEP(child.WaitForNextDialog(Text(75), box, &dialog));
    STEP(child.Type(dialog, 1019, password));
    STEP(Shoot(dialog, "password"));
    STEP(child.Click(dialog, 1001));

    HWND page = nullptr;
    STEP(child.WaitForNextDialog(Text(44), dialog, &page));
    STEP(Shoot(page, "license"));
    STEP(child.Click(page, 1001));
    STEP(child.WaitForNextDialog(Text(50), page, &dialog));
    STEP(Shoot(dialog, "readme"));
    STEP(child.Click(dialog, 1001));

    // The directory dialog, two of its refusals, and the proposed folder.
    STEP(child.WaitForNextDialog(Text(24), dialog, &dialog));
    const std::string proposed = robot::WindowText(GetDlgItem(dialog, 1015));
    STEP(Shoot(dialog, "directory"));
    const struct {
        const char* Typed;
        const char* Name;
    } refusals[] = {{"C:\\", "refusal-root"}, {"Velt Demo", "refusal-invalid"}};
    for (const auto& r : refusals) {
        STEP(child.Type(dialog, 1015, r.Typed));
        STEP(child.Click(dialog, 1001));
        STEP(NextBox(child, nullptr, &box));
        STEP(Shoot(box, r.Name));
        STEP(child.Click(box, IDOK));
        Gone(box);
        STEP(child.WaitForDialog(Text(24), &dialog));
    }
    STEP(child.Type(dialog, 1015, proposed));
    STEP(child.Click(dialog, 1001));
    STEP(NextBox(child, nullptr, &box));
    STEP(Shoot(box, "confirm"));
    STEP(child.Click(box, IDYES));

    // The volume files are missing: asked for twice, then supplied.
    HWND prompt = nullptr;
    STEP(child.WaitForNextDialog(Text(27), box, &prompt));
    HWND progress = nullptr;
    STEP(child.WaitForDialogWith(Text(54), 1011, &progress));
    STEP(Shoot(prompt, "volume"));
    STEP(child.Click(prompt, IDOK));
    HWND again = nullptr;
    STEP(child.WaitForNextDialog(Text(27), prompt, &again));
    STEP(Shoot(again, "volume-again"));
    WIN32_FIND_DATAA entry;
    const std::string folder = installer.substr(0, installer.find_last_of('\\'));
    HANDLE find = FindFirstFileA((volumes + "\\*.VLT").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "velt_screens: no volume files in %s\n", volumes.c_str());
        return 1;
    }
    do {
        CopyFileA((volumes + "\\" + entry.cFileName).c_str(),
                  (folder + "\\" + entry.cFileName).c_str(), FALSE);
    } while (FindNextFileA(find, &entry));
    FindClose(find);
    STEP(child.Click(again, IDOK));

    // A file's status line, then Cancel: the question, answered No.
    std::string status;
    for (DWORD deadline = GetTickCount() + 15000; GetTickCount() < deadline; Sleep(5)) {
        char text[1024] = {};
        GetWindowTextA(GetDlgItem(progress, 1011), text, sizeof text);
        status = text;
        if (status.find(" -> ") != std::string::npos && status.find("blob") != std::string::npos)
            break;
    }
    // Taken at once, while the files are placed (the short pause lets the
    // line reach the screen).
    STEP(Shoot(progress, "progress", 40));
    STEP(child.Click(progress, 1003));
    STEP(child.WaitForDialog(Text(20), &box));
    STEP(Shoot(box, "cancel-question"));
    STEP(child.Click(box, IDNO));

    STEP(child.WaitForNextDialog(Text(43), box, &box));
    STEP(Shoot(box, "final"));
    STEP(child.Click(box, IDOK));
    STEP(child.ExpectExit(0, 60000));
    std::printf("  status line shown: %s\n", status.c_str());

    // The uninstaller, as the system's list of programs starts it.
    const std::string key =
        std::string("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + kProduct;
    const std::string command = RegistryText(HKEY_LOCAL_MACHINE, key, "UninstallString");
    if (command.empty()) {
        std::fprintf(stderr, "velt_screens: no UninstallString in HKLM\\%s\n", key.c_str());
        return 1;
    }
    robot::Child uninstaller;
    STEP(uninstaller.Start("", command));
    STEP(uninstaller.WaitForDialogWith(Text(55), robot::kMessageBoxTextId, &box));
    STEP(Shoot(box, "uninstall-question"));
    STEP(uninstaller.Click(box, IDYES));
    // Taken as soon as it shows a status line: the removal is quick.
    STEP(uninstaller.WaitForDialogWith(Text(55), 1011, &progress, box));
    for (DWORD deadline = GetTickCount() + 5000; GetTickCount() < deadline; Sleep(5)) {
        if (GetWindowTextLengthA(GetDlgItem(progress, 1011)) > 0) break;
    }
    STEP(Shoot(progress, "uninstall-progress", 100));
    STEP(uninstaller.WaitForDialog(Text(15), &box));
    STEP(Shoot(box, "uninstall-end"));
    STEP(uninstaller.Click(box, IDOK));
    STEP(uninstaller.ExpectExit(0, 60000));
    // The folder goes once the uninstaller has ended; the next run finds it gone.
    for (int i = 0; i < 300 && GetFileAttributesA(proposed.c_str()) != INVALID_FILE_ATTRIBUTES;
         ++i) {
        Sleep(50);
    }
    return 0;
}

// One box of a run that ends with the error box; `name` the picture.
int ErrorBox(const std::string& commandLine, const std::string& name) {
    robot::Child child;
    HWND box = nullptr;
    STEP(child.Start("", commandLine));
    STEP(NextBox(child, nullptr, &box));
    STEP(Shoot(box, name));
    STEP(child.Click(box, IDOK));
    DWORD code = 0;
    STEP(child.WaitForExit(&code));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "install" && argc == 7) {
        g_out = argv[2];
        return Install(argv[3], argv[4], argv[5], argv[6]);
    }
    if (verb == "errors" && argc == 5) {
        g_out = argv[2];
        const std::string stub = e2e::Quoted(argv[3]);
        int failed = ErrorBox(stub, "no-archive");
        failed |= ErrorBox(stub + " /ab", "bad-switch");
        failed |= ErrorBox(e2e::Quoted(argv[4]), "damaged");
        return failed;
    }
    std::fprintf(stderr,
                 "usage: velt_screens.exe install OUT LANGUAGE INSTALLER VOLUMES PASSWORD\n"
                 "       velt_screens.exe errors OUT STUB DAMAGED\n");
    return 2;
}
