// The demo's window on the stub: starts velt-stub.exe (next to this program)
// with the given arguments, waits for its box, prints the box's caption and
// text, saves a picture of the screen, presses OK and prints the exit code.
//
// Usage: velt_show.exe SHOT.bmp [ARGUMENT...]
#include <windows.h>

#include <cstdio>
#include <string>

#include "e2e/robot/robot.h"
#include "e2e/stub_run.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: velt_show.exe SHOT.bmp [ARGUMENT...]\n");
        return 2;
    }
    std::string commandLine = e2e::Quoted(e2e::StubPath());
    for (int i = 2; i < argc; ++i) commandLine += std::string(" ") + argv[i];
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
    if (!SaveScreen(argv[1])) std::fprintf(stderr, "  (could not save %s)\n", argv[1]);

    DWORD exitCode = 0;
    step = child.Click(box, IDOK);
    if (step) step = child.WaitForExit(&exitCode);
    if (!step) {
        std::fprintf(stderr, "%s\n", step.message());
        return 1;
    }
    std::printf("  exit code %lu\n\n", static_cast<unsigned long>(exitCode));
    return 0;
}
