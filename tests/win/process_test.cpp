// Running command lines and opening files through the shell, against real
// child processes: the probe beside the test executable and the command
// interpreter.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files_support.h"
#include "platform/environment.h"

namespace {

using files_test::ExecutableDirectory;
using files_test::GetFile;
using files_test::PathExists;
using files_test::PutFile;

// Wine's ntdll exports wine_get_version and the one in Windows does not, so finding the name is
// enough; the function is never called.
bool UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The quotes keep a directory with spaces together as one program name. Callers append the
// arguments after a space.
std::string Probe() {
    return "\"" + ExecutableDirectory() + "\\process_probe.exe\"";
}

// Waits for a file that a child writes on its own time; false after `ms`.
bool WaitForFile(const std::string& path, DWORD ms = 15000) {
    DWORD start = GetTickCount();
    while (!PathExists(path)) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32 ms.
        if (GetTickCount() - start > ms) return false;
        Sleep(20);
    }
    return true;
}

// A probe report split into its lines: directory, flags, show state, arguments.
std::vector<std::string> ReportLines(const std::string& path) {
    std::string text = GetFile(path);
    std::vector<std::string> lines;
    size_t start = 0;
    // Only text closed by CR LF becomes a line. "a\r\nb\r\n" gives "a" (end 1, next start 3) and
    // "b" (end 4, next start 6), then the search fails and the loop ends; an unterminated rest
    // would be dropped.
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// Paths compare without regard to case.
std::string Lower(std::string text) {
    // Changes ASCII letters only; every other byte stays as it is.
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The current directory, restored at the end of the test.
class CurrentDirectoryGuard {
  public:
    // The current directory belongs to the whole process, so a test declares the guard before its
    // first SetCurrentDirectoryA.
    CurrentDirectoryGuard() {
        char path[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, path);
        saved_ = path;
    }
    // Runs as well when a failed ASSERT leaves the test early, and before the fixture's teardown,
    // because the guard is a local of the test body. Windows does not remove a directory that is
    // still some process's current one.
    ~CurrentDirectoryGuard() { SetCurrentDirectoryA(saved_.c_str()); }

  private:
    std::string saved_;
};

class ProcessTest : public files_test::ScratchTest {};

// ---- Run command line ---------------------------------------------------------

TEST_F(ProcessTest, EmptyCommandLineFailsWithoutSystemCall) {
    // The cast gives both list elements one type; a bare nullptr beside "" would not let the
    // compiler deduce it.
    for (const char* line : {static_cast<const char*>(nullptr), ""}) {
        // A marker value: finding it unchanged afterwards shows that nothing on the way set the
        // last error.
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(RunCommandLine(line, WaitForExit), kRunFailed);
        EXPECT_EQ(GetLastError(), 0xDEADBEEFu);
    }
}

TEST_F(ProcessTest, ProgramThatDoesNotExistFailsWithTheSystemsError) {
    // Two ways to name a program: a quoted full path with an argument, and a bare name that is
    // left to the system's search.
    const std::string lines[] = {"\"" + In("missing.exe") + "\" /x", "velt-no-such-program.exe"};
    for (const std::string& line : lines) {
        for (uint32_t options : {0u, uint32_t(WaitForExit | KeepResponsive)}) {
            // Cleared on each pass, so the error left by the pass before cannot satisfy the check.
            SetLastError(0);
            EXPECT_EQ(RunCommandLine(line.c_str(), options), kRunFailed) << line;
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND)) << line;
        }
    }
}

TEST_F(ProcessTest, ExitCodesAreAnsweredWhenWaitedFor) {
    // The text is copied into a std::string in the same statement, so it does not depend on how
    // long the returned object lives.
    const std::string cmd = CommandInterpreter().CStr();
    ASSERT_FALSE(cmd.empty());
    // The codes are unsigned: 3000000000 lies above the largest int32_t, 2147483647, and must come
    // back unchanged.
    struct Case {
        std::string line;
        uint32_t code;
    } cases[] = {
        {cmd + " /c exit 7", 7},
        {cmd + " /c exit 0", 0},
        {Probe() + " exit 259", 259},  // STILL_ACTIVE as an exit code is still an exit code
        {Probe() + " exit 3000000000", 3000000000u},
        {Probe() + " exit 12 400", 12},
    };
    // Neither the way of waiting nor the hidden window may change the exit code, so each line runs
    // under three sets of options.
    for (const Case& c : cases) {
        EXPECT_EQ(RunCommandLine(c.line.c_str(), WaitForExit), c.code) << c.line;
        EXPECT_EQ(RunCommandLine(c.line.c_str(), WaitForExit | KeepResponsive), c.code) << c.line;
        EXPECT_EQ(RunCommandLine(c.line.c_str(), WaitForExit | RunHidden | KeepResponsive), c.code)
            << c.line;
    }
}

TEST_F(ProcessTest, WithoutWaitingTheProgramRunsOnItsOwn) {
    // Each probe writes its report only after 1.5 s: an answer before that
    // was not waited for.
    std::vector<std::string> reports;
    // None of these sets contains WaitForExit; KeepResponsive alone must not cause a wait. The
    // option value in the file name keeps the three reports apart.
    for (uint32_t options : {0u, uint32_t(KeepResponsive), uint32_t(RunHidden)}) {
        std::string report = In("late-" + std::to_string(options) + ".txt");
        std::string line = Probe() + " report \"" + report + "\" 1500";
        DWORD start = GetTickCount();
        EXPECT_EQ(RunCommandLine(line.c_str(), options), kRunNotWaited) << options;
        // The limit lies 300 ms below the probe's delay, so a call that waited for the probe
        // cannot pass.
        EXPECT_LT(GetTickCount() - start, 1200u) << options;
        EXPECT_FALSE(PathExists(report)) << options;
        reports.push_back(report);
    }
    // Checked in a second loop so that the three delays overlap instead of adding up. It also
    // rules out that kRunNotWaited merely hid a program that never ran.
    for (const std::string& report : reports) {
        EXPECT_TRUE(WaitForFile(report)) << "the program was not started: " << report;
    }
}

TEST_F(ProcessTest, ShowStateAndWorkingDirectoryReachTheChild) {
    CurrentDirectoryGuard guard;
    std::string current = In("current");
    std::string work = In("work dir");
    // The two directories differ, so the report shows whether the child took the directory given
    // or, for a null one, inherited the current one.
    ASSERT_TRUE(CreateDirectoryA(current.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
    ASSERT_TRUE(SetCurrentDirectoryA(current.c_str()));

    struct Case {
        uint32_t options;
        const char* directory;
        std::string expectedDirectory;
        bool hidden;
    } cases[] = {
        {WaitForExit, nullptr, current, false},
        {WaitForExit | RunHidden, nullptr, current, true},
        {WaitForExit | RunHidden | KeepResponsive, work.c_str(), work, true},
        {WaitForExit | KeepResponsive, work.c_str(), work, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string report = In("report-" + std::to_string(++n) + ".txt");
        std::string line = Probe() + " report \"" + report + "\"";
        // Every case waits for the exit, so the report can be read at once without WaitForFile.
        ASSERT_EQ(RunCommandLine(line.c_str(), c.options, c.directory), 0u) << n;
        std::vector<std::string> lines = ReportLines(report);
        ASSERT_GE(lines.size(), 3u) << n;
        EXPECT_EQ(Lower(lines[0]), Lower(c.expectedDirectory)) << n;
        DWORD flags = std::stoul(lines[1]);
        if (c.hidden) {
            // The show state in the startup data counts only when this flag is set, which is why
            // it is compared for the hidden cases alone.
            EXPECT_TRUE(flags & STARTF_USESHOWWINDOW) << n;
            EXPECT_EQ(lines[2], std::to_string(SW_HIDE)) << n;
        } else {
            // The system's default show state: none is asked for.
            EXPECT_FALSE(flags & STARTF_USESHOWWINDOW) << n;
        }
    }
}

// ---- Waiting while the windows stay alive -----------------------------------------

// A window of the test that counts what it is sent while the test waits.
class CountingWindow {
  public:
    CountingWindow() {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = Proc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = "VeltProcessTestWindow";
        // The class is not unregistered, so for a second window in the same process this call
        // fails and the first registration serves.
        RegisterClassA(&windowClass);
        window_ = CreateWindowA("VeltProcessTestWindow", "process test", WS_OVERLAPPEDWINDOW, 10,
                                10, 200, 120, nullptr, nullptr, windowClass.hInstance, nullptr);
        // Proc finds its object through this pointer, so the object must stay at its address while
        // the window lives. Messages sent during CreateWindowA arrive before it is set.
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ShowWindow(window_, SW_SHOWNORMAL);
        UpdateWindow(window_);
        // The messages from creating and showing the window are handled first and the counters
        // cleared after, so a test counts only what comes later.
        Drain();
        paints = closes = pokes = 0;
    }
    ~CountingWindow() {
        DestroyWindow(window_);
        Drain();
    }
    HWND Handle() const { return window_; }
    // Everything still queued, WM_QUIT included, so later tests start clean.
    static void Drain() {
        // PeekMessageA also returns true for WM_QUIT, where GetMessageA would return 0, so the
        // loop takes it out and carries on.
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }

    // Plain integers are enough: the system runs Proc on the thread that created the window, which
    // is also the one that reads the counters.
    int paints = 0;
    int closes = 0;
    int pokes = 0;

  private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Null until the constructor has stored the pointer; hence the test before each count.
        auto* self = reinterpret_cast<CountingWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        switch (message) {
            case WM_PAINT: {
                PAINTSTRUCT paint;
                // BeginPaint marks the window as painted. Without it the system would keep
                // producing WM_PAINT and Drain would never end.
                BeginPaint(window, &paint);
                EndPaint(window, &paint);
                if (self) ++self->paints;
                return 0;
            }
            case WM_CLOSE:
                if (self) ++self->closes;
                return 0;  // counted, not closed
            case WM_APP:
                if (self) ++self->pokes;
                // Differs from the 0 that DefWindowProcA gives for this message, so a sender can
                // tell that this procedure answered.
                return 0x5E17;
            default:
                return DefWindowProcA(window, message, wParam, lParam);
        }
    }

    HWND window_ = nullptr;
};

TEST_F(ProcessTest, KeepResponsiveServesTheWindowsWhileABatchRuns) {
    CountingWindow window;
    ASSERT_NE(window.Handle(), nullptr) << "no display?";
    // The batch runs the probe, which paints, sends and asks the test to
    // close and quit, then keeps running for 600 ms.
    std::string batch = In("wait.bat");
    char handle[32];
    // Window handles have only 32 significant bits, also in 64-bit programs, so unsigned long
    // loses nothing.
    std::snprintf(handle, sizeof handle, "%lx",
                  static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window.Handle())));
    // The exit stands on a line of its own because %ERRORLEVEL% is expanded when its line is read,
    // after the probe has ended. It hands the probe's code on as the batch's result.
    PutFile(batch, "@" + Probe() + " poke " + handle + " 600 5000\r\n@exit %ERRORLEVEL%\r\n");
    std::string line = std::string(CommandInterpreter().CStr()) + " /e:10000 /c \"" + batch + "\"";

    DWORD start = GetTickCount();
    uint32_t result = RunCommandLine(line.c_str(), WaitForExit | KeepResponsive | RunHidden);
    DWORD elapsed = GetTickCount() - start;

    EXPECT_EQ(result, 40u) << "the window did not answer while the batch ran";
    EXPECT_EQ(window.pokes, 1);
    // A lower bound only, since the system decides how many WM_PAINT messages it makes.
    EXPECT_GE(window.paints, 1) << "the window was not painted during the wait";
    // WM_CLOSE and WM_QUIT were dispatched and did not end the wait.
    EXPECT_EQ(window.closes, 1);
    // A wait cut short by WM_QUIT would come back before the probe's 600 ms were over.
    EXPECT_GE(elapsed, 600u);
}

TEST_F(ProcessTest, WithoutKeepResponsiveTheWindowsWaitForTheChild) {
    CountingWindow window;
    ASSERT_NE(window.Handle(), nullptr) << "no display?";
    char handle[32];
    std::snprintf(handle, sizeof handle, "%lx",
                  static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window.Handle())));
    std::string line = Probe() + " poke " + handle + " 0 1500";
    // The same probe command ends with 41 here and with 40 when the window answers.
    EXPECT_EQ(RunCommandLine(line.c_str(), WaitForExit), 41u);
    // Read before the window's destructor drains the queue. Messages from another process reach
    // Proc only when this thread fetches messages, so zero shows that the wait fetched none.
    EXPECT_EQ(window.pokes, 0);
    EXPECT_EQ(window.closes, 0);
}

// ---- Opening through the shell -------------------------------------------------------

TEST_F(ProcessTest, ShellOpenOfNoFileIsAnInvalidParameter) {
    for (const char* file : {static_cast<const char*>(nullptr), ""}) {
        SetLastError(0);
        EXPECT_FALSE(OpenWithShell(file, nullptr, nullptr, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        SetLastError(0);
        EXPECT_FALSE(OpenBesideInstaller(file));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
}

TEST_F(ProcessTest, ShellOpenFailsWithoutAssociationOrFile) {
    std::string unknown = In("notes.velt-no-association");
    // The file exists, so the failure comes from its unknown extension and not from a missing
    // file.
    PutFile(unknown, "x");
    // Windows leaves ERROR_NO_ASSOCIATION (1155); Wine, which then tries to
    // start the file as a program, ERROR_BAD_EXE_FORMAT (193).
    DWORD noAssociation = UnderWine() ? ERROR_BAD_EXE_FORMAT : ERROR_NO_ASSOCIATION;
    struct Case {
        std::string file;
        const char* verb;
        DWORD error;
    } cases[] = {
        {unknown, nullptr, noAssociation},
        {unknown, "open", noAssociation},
        {In("missing.txt"), nullptr, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_FALSE(OpenWithShell(c.file.c_str(), nullptr, Scratch().c_str(), c.verb)) << c.file;
        EXPECT_EQ(GetLastError(), c.error) << c.file;
    }
}

TEST_F(ProcessTest, ShellOpensAProgramWithParametersInTheDirectory) {
    // Without quotes, unlike Probe(), because the shell takes the file and its parameters
    // separately.
    std::string probe = ExecutableDirectory() + "\\process_probe.exe";
    int n = 0;
    for (const char* verb : {static_cast<const char*>(nullptr), "open"}) {
        std::string report = In("shell-" + std::to_string(++n) + ".txt");
        std::string parameters = "report \"" + report + "\"";
        SetLastError(0xDEADBEEF);
        ASSERT_TRUE(OpenWithShell(probe.c_str(), parameters.c_str(), Scratch().c_str(), verb));
        EXPECT_EQ(GetLastError(), 0u) << "success clears the last error";
        ASSERT_TRUE(WaitForFile(report));
        std::vector<std::string> lines = ReportLines(report);
        // Three fixed lines and two arguments. The quoted path arrives as one argument, without
        // its quotes.
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(Lower(lines[0]), Lower(Scratch()));
        EXPECT_EQ(lines[3], "report");
        EXPECT_EQ(Lower(lines[4]), Lower(report));
    }
}

TEST_F(ProcessTest, OpenBesideTheInstallerLooksInTheProgramsDirectory) {
    CurrentDirectoryGuard guard;
    ASSERT_TRUE(SetCurrentDirectoryA(Scratch().c_str()));
    // The probe, started without parameters, reports to the file this names.
    std::string report = In("beside.txt");
    ASSERT_TRUE(SetEnvironmentVariableA("VELT_PROBE_REPORT", report.c_str()));
    // A file of that name in the current directory must not be the one opened.
    PutFile(In("process_probe.exe"), "not a program");

    bool opened = OpenBesideInstaller("process_probe.exe");
    // Removed before the first ASSERT, so that a failure cannot leave it to probes started later.
    // A child receives its copy of the environment when it is created.
    SetEnvironmentVariableA("VELT_PROBE_REPORT", nullptr);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(WaitForFile(report));
    std::vector<std::string> lines = ReportLines(report);
    ASSERT_GE(lines.size(), 1u);
    // The child must also run in the program's directory, although the current directory is the
    // scratch one.
    EXPECT_EQ(Lower(lines[0]), Lower(ExecutableDirectory()));

    EXPECT_FALSE(OpenBesideInstaller("velt-no-such-file.exe"));
}

}  // namespace
