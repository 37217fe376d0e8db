// Runs nobody watches and runs somebody interrupts, with installers built
// from the real stub: an automatic run never waits for a person (a bad
// switch, a missing volume, the restart question of a project that asks it
// in automatic mode, a close of its window), and it says in its log and in
// the debugger output what it did not show; a close of the background
// window or of the progress dialog is the cancel question, or is ignored
// where nothing can be cancelled, and never takes the windows away; the
// exit codes of a restart needed and of a restart started; and a switch
// quoted as a whole, the way programs pass an argument with blanks.
#include <gtest/gtest.h>
// windows.h first: the other system headers rely on it.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <atomic>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/settings_flags.h"
#include "e2e/debug_output.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stage.h"
#include "e2e/stub_run.h"
#include "e2e/system_snapshot.h"
#include "writer/payload_writer.h"

namespace {

using e2e::Exists;
using e2e::kExitBadCommandLine;
using e2e::kExitCancelled;
using e2e::kExitFatal;
using e2e::kExitRestartNeeded;
using e2e::kExitRestartStarted;
using e2e::kExitSuccess;
using e2e::Quoted;
using e2e::ReadText;
using e2e::Stage;
using e2e::UnshownEntry;
using veltpack::PayloadFile;
using veltpack::Settings;

const char kBackgroundClass[] = "VLT Window Class";
const char kProgressCaption[] = "S54";
const char kDoneText[] = "Installation complete";
const char kRestartQuestion[] = "Restart the computer now?";

std::vector<PayloadFile> TwoFiles() {
    std::vector<PayloadFile> files(2);
    files[0].Name = "first.txt";
    files[0].Data = std::vector<uint8_t>(3000, 'f');
    files[1].Name = "second.bin";
    files[1].Data = std::vector<uint8_t>(9000, 's');
    return files;
}

// The stage's product, its uninstaller and log in the installation
// directory; every string reads "S<n>" but for the volume prompt, the
// cancel question, the restart question and the report of a success.
Settings StageSettings(const Stage& stage) {
    Settings s = stage.ProductSettings();
    s.Flags |= kFlagAlwaysWriteLog | kFlagNoFinalMessage;
    s.UninstallSubdirectory.clear();
    s.Strings = e2e::NumberedStrings();
    e2e::SetVolumeStrings(s.Strings);
    s.Strings[37] = {kRestartQuestion};
    s.Strings[43] = {kDoneText};
    s.Strings[63] = {""};
    s.Strings[64] = {""};
    return s;
}

std::string Log(const Stage& stage) {
    return ReadText(stage.Installed("Install.LOG"));
}

// --- Automatic mode never waits for a person -------------------------------------------------

// The usage box is not shown: its text goes to the debugger output, also
// when /a follows the bad switch.
TEST(AutomaticRun, BadSwitchEndsWithoutTheUsageBox) {
    for (const char* arguments : {"/a /ab", "/ab /a", "-A x"}) {
        SCOPED_TRACE(arguments);
        const std::string message = std::string(arguments) == "-A x"
                                        ? "Unexpected command line parameter:\nx"
                                        : "Illegal command line atom:\nab";
        EXPECT_TRUE(e2e::ExpectFatalWithoutBox(e2e::StubPath(),
                                               Quoted(e2e::StubPath()) + " " + arguments,
                                               e2e::UsageText(message), kExitBadCommandLine));
    }
}

// No one can put a volume in place: the prompt is written to the log and
// the debugger output, and the run ends as a fatal error without placing a
// file.
TEST(AutomaticRun, MissingVolumeEndsTheRunAndTheLogSaysWhy) {
    Stage stage("auto-volume");
    const std::vector<PayloadFile> files = TwoFiles();
    veltpack::PayloadBuild build;
    veltpack::InstallerOptions options;
    e2e::SpreadOverVolumes(files, 1, 3, build, options);
    const veltpack::BuiltInstaller& built =
        stage.Build(StageSettings(stage), files, build, options);
    ASSERT_EQ(built.Volumes.size(), 1u);
    ASSERT_TRUE(DeleteFileA(stage.File(built.Volumes[0].Name).c_str()));

    std::string output;
    ASSERT_TRUE(
        e2e::ExpectEndWithDebugOutput(stage.Installer(), stage.CommandLine(), kExitFatal, &output));
    const std::string entry =
        UnshownEntry(e2e::kPromptCaption, e2e::VolumePrompt(false, stage.Installer()[0]),
                     "Cancel: automatic mode cannot wait for a volume");
    EXPECT_NE(output.find(entry), std::string::npos) << robot::Quote(output);
    // The directory the run made is gone again; the log is in the
    // temporary folder.
    EXPECT_FALSE(Exists(stage.Directory()));
    const std::string log = e2e::UndoneLogBlock(stage.Directory(), stage.Directory());
    EXPECT_NE(log.find(entry), std::string::npos) << robot::Quote(log);
    EXPECT_NE(log.find("Exit code: 1603\r\n"), std::string::npos)
        << robot::Quote(log);
}

// A project that asks the restart question in automatic mode (Flags2
// 0x200) gets the answer that changes least: no restart. The run ends as a
// success that needs a restart, and the log says what was not asked.
TEST(AutomaticRun, RestartQuestionIsAnsweredNoWithoutABox) {
    Stage stage("auto-restart");
    Settings s = StageSettings(stage);
    s.Flags |= kFlagRestartNeeded;
    s.Flags2 |= kFlag2RestartQuestionInAutomatic;
    stage.Build(s, TwoFiles());

    std::string output;
    ASSERT_TRUE(e2e::ExpectEndWithDebugOutput(stage.Installer(), stage.CommandLine(),
                                              kExitRestartNeeded, &output));
    const std::string entry = UnshownEntry("Question", kRestartQuestion, "No");
    EXPECT_NE(output.find(entry), std::string::npos) << robot::Quote(output);
    const std::string log = Log(stage);
    EXPECT_NE(log.find(std::string(kDoneText) + "\r\n\r\n" + entry + "Exit code: 3010\r\n"),
              std::string::npos)
        << robot::Quote(log);
    EXPECT_TRUE(stage.Registered());
}

// --- The exit code of a restart that was started --------------------------------------------

// A window on the test's own desktop that refuses the end of the session,
// so that the session end a restart request starts there stops at once.
class SessionGuard {
  public:
    explicit SessionGuard(HDESK desktop) : desktop_(desktop), thread_([this] { Serve(); }) {
        while (!ready_) Sleep(5);
    }
    ~SessionGuard() {
        if (window_) PostMessageA(window_, WM_CLOSE, 0, 0);
        thread_.join();
    }
    bool Watching() const { return window_ != nullptr; }
    int Refusals() const { return refusals_; }

  private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<SessionGuard*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (message == WM_QUERYENDSESSION && self) {
            ++self->refusals_;
            return FALSE;
        }
        if (message == WM_ENDSESSION) return 0;
        if (message == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcA(window, message, wParam, lParam);
    }

    void Serve() {
        if (SetThreadDesktop(desktop_)) {
            WNDCLASSA windowClass = {};
            windowClass.lpfnWndProc = Proc;
            windowClass.hInstance = GetModuleHandleA(nullptr);
            windowClass.lpszClassName = "VeltSessionGuard";
            RegisterClassA(&windowClass);
            window_ = CreateWindowA("VeltSessionGuard", "guard", WS_OVERLAPPED, 0, 0, 50, 50,
                                    nullptr, nullptr, windowClass.hInstance, nullptr);
            if (window_) {
                SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            }
        }
        ready_ = true;
        if (!window_) return;
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    }

    HDESK desktop_;
    HWND window_ = nullptr;
    std::atomic<bool> ready_{false};
    std::atomic<int> refusals_{0};
    std::thread thread_;
};

// The processes `parent` started that run `program`.
std::vector<DWORD> ChildrenRunning(DWORD parent, const char* program) {
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent && lstrcmpiA(entry.szExeFile, program) == 0) {
            found.push_back(entry.th32ProcessID);
        }
    }
    CloseHandle(snapshot);
    return found;
}

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// An automatic installation whose settings carry the restart-needed bit
// restarts without a question and ends with 1641. Under Wine the request
// starts a session-end program inside the prefix, not a restart of the
// machine; the installer runs on a desktop of its own with a window that
// refuses the session end, so the request reaches nothing else.
TEST(RestartExitCode, AStartedRestartEndsWith1641) {
    if (!UnderWine()) GTEST_SKIP() << "a restart is requested only under Wine";
    Stage stage("restart-started");
    Settings s = StageSettings(stage);
    s.Flags |= kFlagRestartNeeded | kFlagNoBackgroundWindow;
    stage.Build(s, TwoFiles());

    const std::string name = "velt-e2e-restart-" + std::to_string(GetCurrentProcessId());
    HDESK desktop = CreateDesktopA(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ASSERT_NE(desktop, nullptr) << GetLastError();
    DWORD code = STILL_ACTIVE;
    int refusals = 0;
    {
        SessionGuard guard(desktop);
        ASSERT_TRUE(guard.Watching());
        char station[256] = {};
        DWORD needed = 0;
        GetUserObjectInformationA(GetProcessWindowStation(), UOI_NAME, station, sizeof station - 1,
                                  &needed);
        std::string fullName = std::string(station) + "\\" + name;
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        startup.lpDesktop = &fullName[0];
        PROCESS_INFORMATION process = {};
        std::string line = stage.CommandLine();
        ASSERT_TRUE(CreateProcessA(stage.Installer().c_str(), &line[0], nullptr, nullptr, FALSE, 0,
                                   nullptr, nullptr, &startup, &process))
            << GetLastError();
        CloseHandle(process.hThread);
        if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 0xDEAD);
        }
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        // The session end it started asks the guard, which refuses; it then gives up.
        for (DWORD start = GetTickCount();
             !ChildrenRunning(process.dwProcessId, "wineboot.exe").empty() &&
             GetTickCount() - start < 30000;) {
            Sleep(50);
        }
        refusals = guard.Refusals();
    }
    CloseDesktop(desktop);
    EXPECT_EQ(code, kExitRestartStarted);
    EXPECT_GE(refusals, 1) << "the session end did not reach the installer's desktop";
    EXPECT_NE(Log(stage).find(kDoneText), std::string::npos) << robot::Quote(Log(stage));
}

// --- A close of a window ---------------------------------------------------------------------

// A batch that says it runs, then waits until the test lets it go.
struct HeldBatch {
    explicit HeldBatch(const Stage& stage)
        : Started(stage.File("batch started.txt")), Go(stage.File("batch go.txt")) {}
    std::string Script() const {
        return "echo started> \"" + Started + "\"\r\n:wait\r\nif not exist \"" + Go +
               "\" goto wait\r\n";
    }
    testing::AssertionResult Runs() const {
        for (DWORD start = GetTickCount(); GetTickCount() - start < 20000; Sleep(20)) {
            if (Exists(Started)) return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "the batch did not start";
    }
    void Release() const { e2e::WriteText(Go, "go"); }
    std::string Started;
    std::string Go;
};

enum class Batch { Pre, Post, Exit };
enum class Target { Background, Progress };

struct CloseCase {
    const char* Name;
    Batch HeldIn;  // the batch during which the window is closed
    Target Closed;
    UINT Message;    // WM_CLOSE, or WM_SYSCOMMAND with SC_CLOSE (the taskbar, Alt+F4)
    uint32_t Flags;  // more settings flags
    int Answer;      // the answer to the cancel question; 0: none may come
    DWORD ExitCode;
};

void PrintTo(const CloseCase& c, std::ostream* out) {
    *out << c.Name;
}

class CloseOfAWindow : public testing::TestWithParam<CloseCase> {};

// The window stays; a cancel question comes where the run can be cancelled
// and nowhere else; Yes ends the run as cancelled and undone, No lets it go
// on to its end, and where nothing may be cancelled it goes on without a question.
TEST_P(CloseOfAWindow, IsTheCancelQuestionOrIgnored) {
    const CloseCase& c = GetParam();
    Stage stage(std::string("close-") + c.Name);
    HeldBatch batch(stage);
    Settings s = StageSettings(stage);
    s.Flags |= c.Flags | kFlagHidePreInstallBatch | kFlagHidePostInstallBatch | kFlagHideExitBatch;
    (c.HeldIn == Batch::Pre    ? s.PreInstallBatch
     : c.HeldIn == Batch::Post ? s.PostInstallBatch
                               : s.ExitBatch) = batch.Script();
    stage.Build(s, TwoFiles());

    robot::Child child;
    ASSERT_TRUE(child.Start(stage.Installer(), stage.CommandLine(stage.Directory(), false)));
    ASSERT_TRUE(batch.Runs());
    HWND window = nullptr;
    if (c.Closed == Target::Progress) {
        ASSERT_TRUE(child.WaitForDialog(kProgressCaption, &window));
    } else {
        window = robot::WindowOfClass(child.ProcessId(), kBackgroundClass);
        ASSERT_NE(window, nullptr) << child.Describe();
    }
    if (c.Message == WM_CLOSE) {
        PostMessageA(window, WM_CLOSE, 0, 0);
    } else {
        PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    if (c.Answer) {
        ASSERT_TRUE(child.Answer(e2e::kQuestionCaption, e2e::kCancelQuestion, c.Answer));
        // What the run had changed is undone, and a box (captioned with the
        // title) says so.
        if (c.Answer == IDYES) {
            ASSERT_TRUE(child.Walk({{"S0", std::nullopt, IDOK}}));
        }
    } else {
        Sleep(1000);
        for (const robot::WindowInfo& w : robot::VisibleWindows(child.ProcessId())) {
            EXPECT_NE(w.Caption, e2e::kQuestionCaption) << child.Describe();
        }
    }
    // The close took nothing away.
    EXPECT_TRUE(!child.Running() || IsWindow(window)) << "the closed window went away";
    batch.Release();
    ASSERT_TRUE(child.ExpectExit(c.ExitCode, 30000));
    const bool completed = c.ExitCode == kExitSuccess;
    EXPECT_EQ(Log(stage).find(kDoneText) != std::string::npos, completed)
        << robot::Quote(Log(stage));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, CloseOfAWindow,
    testing::Values(CloseCase{"BackgroundBeforeTheFilesYes", Batch::Pre, Target::Background,
                              WM_SYSCOMMAND, 0, IDYES, kExitCancelled},
                    CloseCase{"BackgroundAfterTheFilesNo", Batch::Post, Target::Background,
                              WM_CLOSE, 0, IDNO, kExitSuccess},
                    CloseCase{"BackgroundAfterTheFilesYes", Batch::Post, Target::Background,
                              WM_SYSCOMMAND, 0, IDYES, kExitCancelled},
                    CloseCase{"ProgressNo", Batch::Post, Target::Progress, WM_SYSCOMMAND, 0, IDNO,
                              kExitSuccess},
                    CloseCase{"ProgressYes", Batch::Post, Target::Progress, WM_CLOSE, 0, IDYES,
                              kExitCancelled},
                    // The settings allow no cancel: nothing is asked.
                    CloseCase{"BackgroundWithoutCancel", Batch::Post, Target::Background,
                              WM_SYSCOMMAND, kFlagNoCancel, 0, kExitSuccess},
                    // The progress dialog has closed: the installation is through.
                    CloseCase{"BackgroundInTheExitBatch", Batch::Exit, Target::Background,
                              WM_SYSCOMMAND, 0, 0, kExitSuccess}),
    [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.Name); });

// In automatic mode the close cancels without a question: the log and the
// debugger output say so.
TEST(CloseOfAWindow, InAutomaticModeCancelsWithoutAQuestion) {
    Stage stage("close-automatic");
    HeldBatch batch(stage);
    Settings s = StageSettings(stage);
    s.Flags |= kFlagHidePostInstallBatch;
    s.PostInstallBatch = batch.Script();
    stage.Build(s, TwoFiles());

    robot::Child child;
    ASSERT_TRUE(child.Start(stage.Installer(), stage.CommandLine()));
    ASSERT_TRUE(batch.Runs());
    HWND window = robot::WindowOfClass(child.ProcessId(), kBackgroundClass);
    ASSERT_NE(window, nullptr) << child.Describe();
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    ASSERT_TRUE(child.ExpectExit(kExitCancelled, 30000));
    batch.Release();
    // The run is undone, but for the batch that still runs there: its
    // script may be in use and its working directory with it, so the
    // directory stays, with at most the script and the log in it (else it
    // went and the log is in the temporary folder).
    for (const std::string& line : e2e::DirectoryListing(stage.Directory())) {
        EXPECT_TRUE(line.rfind("file Install.LOG ", 0) == 0 ||
                    line.rfind("file VELTBAT.BAT ", 0) == 0 || line.rfind("missing ", 0) == 0)
            << line;
    }
    const std::string log = e2e::UndoneLogBlock(stage.Directory(), stage.Directory());
    EXPECT_NE(log.find(e2e::kUndoneText), std::string::npos) << robot::Quote(log);
    EXPECT_NE(log.find("The batch scripts that already ran were not undone."), std::string::npos)
        << robot::Quote(log);
    EXPECT_NE(log.find(UnshownEntry(e2e::kQuestionCaption, e2e::kCancelQuestion, "Yes")),
              std::string::npos)
        << robot::Quote(log);
    EXPECT_NE(log.find("Exit code: 1602\r\n"), std::string::npos)
        << robot::Quote(log);
}

// The uninstaller offers no cancel: a close of its windows is ignored, and
// it removes the product to the end.
TEST(CloseOfAWindow, TheUninstallerGoesOnToItsEnd) {
    Stage stage("close-uninstall");
    HeldBatch batch(stage);
    Settings s = StageSettings(stage);
    s.Flags |= kFlagHideUninstallBatch1;
    s.UninstallBatch1 = batch.Script();
    stage.Build(s, TwoFiles());
    ASSERT_TRUE(stage.Install());
    ASSERT_TRUE(stage.Registered());

    robot::Child child;
    ASSERT_TRUE(stage.StartUninstaller(child, true));
    ASSERT_TRUE(batch.Runs());
    HWND background = robot::WindowOfClass(child.ProcessId(), kBackgroundClass);
    ASSERT_NE(background, nullptr) << child.Describe();
    HWND progress = nullptr;
    ASSERT_TRUE(child.WaitForDialog("S55", &progress));
    PostMessageA(background, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageA(progress, WM_CLOSE, 0, 0);
    Sleep(1000);
    EXPECT_TRUE(IsWindow(background) && IsWindow(progress)) << child.Describe();
    batch.Release();
    ASSERT_TRUE(child.ExpectExit(kExitSuccess, 30000));
    EXPECT_FALSE(stage.Registered());
    ASSERT_TRUE(stage.UninstallerRemoved());
}

// --- A switch quoted as a whole ------------------------------------------------------------------

// "/d:C:\...\My Program" and "/u:Velt ... <pid>", as PowerShell, .NET and
// Python pass an argument with blanks, install into the directory and
// uninstall the product.
TEST(QuotedAsAWhole, DirectoryAndProductNameSwitches) {
    Stage stage("whole-quoted");
    Settings s = StageSettings(stage);
    stage.Build(s, TwoFiles());
    ASSERT_NE(stage.Directory().find(' '), std::string::npos);
    ASSERT_TRUE(e2e::ExpectSilentEnd(
        stage.Installer(), Quoted(stage.Installer()) + " /a \"/d:" + stage.Directory() + "\"",
        30000));
    for (const PayloadFile& f : TwoFiles()) {
        EXPECT_EQ(e2e::ReadBytes(stage.Installed(f.Name)), f.Data) << f.Name;
    }
    ASSERT_TRUE(stage.Registered());

    robot::Child child;
    ASSERT_TRUE(e2e::StartWithTemp(
        child, stage.Uninstaller(),
        Quoted(stage.Uninstaller()) + " /a \"/u:" + stage.Product() + "\"", stage.Scripts()));
    ASSERT_TRUE(child.ExpectExit(kExitSuccess, 30000));
    EXPECT_FALSE(stage.Registered());
    ASSERT_TRUE(stage.UninstallerRemoved());
}

}  // namespace
