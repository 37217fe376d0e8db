// A child program for the process tests.
//
//   process_probe exit CODE [DELAY-MS]
//       waits DELAY-MS, then ends with CODE (decimal, up to 4294967295).
//   process_probe report FILE [DELAY-MS]
//       waits DELAY-MS, then writes how it was started to FILE, one value a
//       line: current directory, STARTUPINFO dwFlags, wShowWindow, and the
//       arguments after the program name; ends with 0.
//   process_probe
//       the same report, to the file named by the variable VELT_PROBE_REPORT
//       (for starts through the shell without parameters).
//   process_probe poke HWND DELAY-MS TIMEOUT-MS
//       invalidates the window HWND (hexadecimal), sends it WM_APP with a
//       time limit, posts WM_CLOSE to it and WM_QUIT to its thread, waits
//       DELAY-MS and ends with 40 when WM_APP was answered with 0x5E17,
//       41 when not.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr LRESULT kPokeAnswer = 0x5E17;

int Report(const char* file, int argc, char** argv, int firstArgument) {
    if (!file || !*file) return 2;
    char directory[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, directory);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    std::string text = std::string(directory) + "\r\n" + std::to_string(startup.dwFlags) + "\r\n" +
                       std::to_string(startup.wShowWindow) + "\r\n";
    for (int i = firstArgument; i < argc; ++i) text += std::string(argv[i]) + "\r\n";
    // Written under another name and renamed, so a reader never sees half a report.
    std::string partial = std::string(file) + ".partial";
    FILE* out = std::fopen(partial.c_str(), "wb");
    if (!out) return 3;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return MoveFileExA(partial.c_str(), file, MOVEFILE_REPLACE_EXISTING) ? 0 : 3;
}

DWORD Number(const char* text, int base) {
    return static_cast<DWORD>(std::strtoul(text, nullptr, base));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 1) {
        char file[MAX_PATH] = {};
        GetEnvironmentVariableA("VELT_PROBE_REPORT", file, MAX_PATH);
        return Report(file, argc, argv, 1);
    }
    std::string mode = argv[1];
    if (mode == "exit" && argc >= 3) {
        if (argc >= 4) Sleep(Number(argv[3], 10));
        ExitProcess(Number(argv[2], 10));
    }
    if (mode == "report" && argc >= 3) {
        if (argc >= 4) Sleep(Number(argv[3], 10));
        return Report(argv[2], argc, argv, 1);
    }
    if (mode == "poke" && argc == 5) {
        HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(Number(argv[2], 16)));
        InvalidateRect(window, nullptr, TRUE);
        DWORD_PTR answer = 0;
        bool answered =
            SendMessageTimeoutA(window, WM_APP, 0, 0, SMTO_NORMAL, Number(argv[4], 10), &answer) &&
            answer == static_cast<DWORD_PTR>(kPokeAnswer);
        PostMessageA(window, WM_CLOSE, 0, 0);
        PostThreadMessageA(GetWindowThreadProcessId(window, nullptr), WM_QUIT, 0, 0);
        Sleep(Number(argv[3], 10));
        return answered ? 40 : 41;
    }
    return 2;
}
