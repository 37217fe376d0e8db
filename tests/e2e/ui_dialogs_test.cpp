// The wizard dialogs as the user meets them: this test program, started again
// with VELT_UI_DIALOG naming a dialog, loads a string table of its own (every
// string reads "<language code>:<number>"), shows that dialog through the
// stub's user interface and reports the outcome in a message box; the robot
// reads captions and control texts, types, picks and presses buttons.
#include <windows.h>

#include <commctrl.h>
#include <ole2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "platform/message_pump.h"
#include "run/context.h"
#include "run/exit_path.h"
#include "run/string_table.h"
#include "ui/background.h"
#include "ui/dialogs.h"

namespace {

using e2e::ScreenTurn;

constexpr char kResultCaption[] = "UI result";
constexpr char kLanguageCaption[] = "Choose Your Language";
constexpr char kProbeClass[] = "VeltUiProbe";
constexpr int kStringCount = 80;

std::string Env(const char* name) {
    char value[4096] = {};
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

std::vector<std::string> SplitList(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The two-letter code a language's strings carry: "English" -> "en".
std::string Code(const std::string& language) {
    std::string code = language.substr(0, 2);
    for (char& c : code) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return code;
}

std::string Str(const std::string& code, int number) { return code + ":" + std::to_string(number); }

// --- The target: runs instead of the tests when VELT_UI_DIALOG is set -------------------

// A hidden window whose text is the run's current title and language, so that
// the test can watch the language dialog refresh the background title.
std::string ProbeText() {
    return "title=" + std::string(Look().Title.CStr()) +
           ";display=" + Context().DisplayTitle.CStr() +
           ";language=" + std::to_string(Strings().CurrentLanguage());
}

LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(ProbeText().size());
    if (message == WM_GETTEXT) {
        std::string text = ProbeText();
        if (wParam == 0) return 0;
        size_t n = text.size() < wParam - 1 ? text.size() : wParam - 1;
        memcpy(reinterpret_cast<char*>(lParam), text.data(), n);
        reinterpret_cast<char*>(lParam)[n] = 0;
        return static_cast<LRESULT>(n);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void CreateProbe() {
    WNDCLASSA probe = {};
    probe.lpfnWndProc = ProbeProc;
    probe.hInstance = GetModuleHandleA(nullptr);
    probe.lpszClassName = kProbeClass;
    RegisterClassA(&probe);
    CreateWindowExA(0, kProbeClass, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                    GetModuleHandleA(nullptr), nullptr);
}

void LoadTable(const std::vector<std::string>& languages) {
    StringTable& table = Strings();
    table.Begin(kStringCount);
    for (const std::string& name : languages) table.AddLanguage(name.c_str());
    for (int n = 0; n < kStringCount; ++n) {
        for (const std::string& name : languages) table.AddText(n, Str(Code(name), n).c_str());
    }
}

[[noreturn]] void Report(const std::string& text) {
    MessageBoxA(nullptr, text.c_str(), kResultCaption, MB_OK);
    ExitProcess(0);
}

// Phases the progress target runs through: the first waits for the named
// event, the second runs until the pump reports a stop request.
[[noreturn]] void RunProgress() {
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, Env("VELT_UI_EVENT").c_str());
    OpenProgressDialog();
    ShowPhaseProgress(8, 2);
    DWORD deadline = GetTickCount() + 30000;
    while (!(go && WaitForSingleObject(go, 20) == WAIT_OBJECT_0)) {
        if (PumpMessages() || GetTickCount() > deadline) Report("stopped in phase 1");
    }
    bool stop = SetStatus("Placing %s (%d of %d)", "file.txt", 3, 7) || SetProgress(50);
    while (!stop && GetTickCount() < deadline) {
        Sleep(20);
        stop = PumpMessages();
    }
    CloseProgressDialog();
    Report(std::string(stop ? "stop requested" : "timed out") + "; dialog=" +
           (Windows().ProgressDialog ? "open" : "closed"));
}

// Status lines and positions far quicker than the dialog is refreshed, then a
// wait that reads the messages until the test ends it.
[[noreturn]] void RunBurst() {
    OpenProgressDialog();
    ShowPhaseProgress(8, 2);
    for (int i = 1; i <= 300; ++i) {
        SetProgress(2 + i * 68 / 300);
        SetStatus("line %d", i);
    }
    bool stop = false;
    DWORD deadline = GetTickCount() + 30000;
    while (!stop && GetTickCount() < deadline) {
        Sleep(20);
        stop = PumpMessages();
    }
    CloseProgressDialog();
    Report(stop ? "stop requested" : "timed out");
}

// The bar's paints of the first step, each as the position the bar showed.
WNDPROC g_barProc = nullptr;
std::string g_barPaints;

LRESULT CALLBACK CountingBarProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        if (!g_barPaints.empty()) g_barPaints += ",";
        g_barPaints += std::to_string(CallWindowProcA(g_barProc, bar, PBM_GETPOS, 0, 0));
    }
    return CallWindowProcA(g_barProc, bar, message, wParam, lParam);
}

// The first step of a new progress dialog, reported before anything else
// reads the messages: the status line, the bar's paints and its position.
// "held" sets a position without a bar first, which holds back the message
// reading of the step's own position for a while.
[[noreturn]] void RunFirstStep() {
    const std::string arg = Env("VELT_UI_ARG");
    if (arg == "held") SetProgress(1);
    OpenProgressDialog();
    HWND bar = Windows().ProgressBar;
    g_barProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingBarProc)));
    ShowPhaseProgress(8, arg == "0" ? 0 : 2);
    char status[64] = {};
    GetDlgItemTextA(Windows().ProgressDialog, 1011, status, sizeof status);
    Report(std::string("status=") + status + ";paints=" + g_barPaints +
           ";position=" + std::to_string(SendMessageA(bar, PBM_GETPOS, 0, 0)));
}

// One status line of VELT_UI_ARG, kept up until the test ends the run.
[[noreturn]] void RunStatus() {
    OpenProgressDialog();
    ShowPhaseProgress(8, 2);
    Sleep(150);
    SetStatus("%s", Env("VELT_UI_ARG").c_str());
    bool stop = false;
    DWORD deadline = GetTickCount() + 30000;
    while (!stop && GetTickCount() < deadline) {
        Sleep(20);
        stop = PumpMessages();
    }
    CloseProgressDialog();
    Report(stop ? "stop requested" : "timed out");
}

[[noreturn]] void RunTarget(const std::string& dialog) {
    OleInitialize(nullptr);
    std::string languages = Env("VELT_UI_LANGUAGES");
    LoadTable(SplitList(languages.empty() ? "English" : languages, ','));
    InstallContext& context = Context();
    context.ProductName = "Demo";
    context.Flags = static_cast<uint32_t>(strtoul(Env("VELT_UI_FLAGS").c_str(), nullptr, 0));
    context.Flags2 = static_cast<uint32_t>(strtoul(Env("VELT_UI_FLAGS2").c_str(), nullptr, 0));
    context.UninstallMode = Env("VELT_UI_UNINSTALL") == "1";
    context.ProgressPosition =
        static_cast<uint32_t>(strtoul(Env("VELT_UI_POSITION").c_str(), nullptr, 0));
    Look().TaskbarText = "Demo Setup";
    Look().Title = "start";
    if (Env("VELT_UI_BACKGROUND") != "0") CreateBackgroundWindow(nullptr);
    CreateProbe();
    const std::string arg = Env("VELT_UI_ARG");

    if (dialog == "language") {
        int result = ChooseLanguage();
        Report("result=" + std::to_string(result) + ";" + ProbeText());
    }
    if (dialog == "directory") {
        String directory = arg.c_str();
        bool ok = ChooseDirectory(directory);
        Report(std::string("result=") + (ok ? "ok" : "cancel") + ";dir=[" + directory.CStr() + "]");
    }
    if (dialog == "password") {
        bool ok = AskPassword(arg.c_str());
        Report(std::string("result=") + (ok ? "ok" : "cancel"));
    }
    if (dialog == "license") Report("result=" + std::to_string(ShowLicensePage(arg.c_str())));
    if (dialog == "readme") Report("result=" + std::to_string(ShowReadmePage(arg.c_str())));
    if (dialog == "progress") RunProgress();
    if (dialog == "burst") RunBurst();
    if (dialog == "firststep") RunFirstStep();
    if (dialog == "status") RunStatus();
    Report("unknown dialog " + dialog);
}

class TargetEnvironment : public testing::Environment {
public:
    void SetUp() override {
        std::string dialog = Env("VELT_UI_DIALOG");
        if (!dialog.empty()) RunTarget(dialog);
    }
};
// The target starts from the environment's set-up, once every static object
// of the program has been constructed.
testing::Environment* const g_target = testing::AddGlobalTestEnvironment(new TargetEnvironment);

// --- The tests ------------------------------------------------------------------------------

using Variables = std::vector<std::pair<std::string, std::string>>;

// One run of the target with these environment variables (VELT_UI_ prefixed).
class Target {
public:
    testing::AssertionResult Start(const std::string& dialog, Variables settings = {}) {
        settings.emplace_back("DIALOG", dialog);
        for (auto& s : settings) SetEnvironmentVariableA(("VELT_UI_" + s.first).c_str(), s.second.c_str());
        const std::string program = e2e::TestProgram();
        testing::AssertionResult started = child.Start(program, e2e::Quoted(program));
        for (auto& s : settings) SetEnvironmentVariableA(("VELT_UI_" + s.first).c_str(), nullptr);
        return started;
    }

    // Starts the target on `dialog` and waits for it, captioned `caption`.
    testing::AssertionResult Open(const std::string& dialog, const std::string& caption,
                                  HWND* found, Variables settings = {}) {
        testing::AssertionResult started = Start(dialog, std::move(settings));
        if (!started) return started;
        return child.WaitForDialog(caption, found);
    }

    // Waits for the result box, checks its text, closes it and waits for the end.
    testing::AssertionResult ExpectResult(const std::string& expected) {
        HWND box = nullptr;
        testing::AssertionResult found = child.WaitForDialog(kResultCaption, &box);
        if (!found) return found;
        testing::AssertionResult text = child.ExpectText(box, robot::kMessageBoxTextId, expected);
        if (!text) return text;
        testing::AssertionResult clicked = child.Click(box, IDOK);
        if (!clicked) return clicked;
        DWORD code = 99;
        testing::AssertionResult ended = child.WaitForExit(&code);
        if (!ended) return ended;
        if (code != 0) return testing::AssertionFailure() << "target exit code " << code;
        return testing::AssertionSuccess();
    }

    // The probe's text: current title and language of the target.
    std::string Probe() {
        HWND window = nullptr;
        while ((window = FindWindowExA(nullptr, window, kProbeClass, nullptr)) != nullptr) {
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            if (pid == child.ProcessId()) return robot::WindowText(window);
        }
        return "<no probe>";
    }

    ScreenTurn turn;
    // Whether the probe comes to read `expected` (the target handles the
    // robot's posted commands in its own time); the last text otherwise.
    testing::AssertionResult ProbeReads(const std::string& expected) {
        std::string text;
        DWORD deadline = GetTickCount() + 5000;
        do {
            text = Probe();
            if (text == expected) return testing::AssertionSuccess();
            Sleep(20);
        } while (GetTickCount() < deadline);
        return testing::AssertionFailure() << "the probe reads " << robot::Quote(text)
                                           << ", expected " << robot::Quote(expected);
    }

    robot::Child child;
};

// The target's background window: class "VLT Window Class", of its process.
HWND BackgroundOf(const robot::Child& child) {
    return robot::WindowOfClass(child.ProcessId(), "VLT Window Class");
}

bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

LONG Style(HWND dialog, int id) { return GetWindowLongA(GetDlgItem(dialog, id), GWL_STYLE); }

LRESULT Ask(HWND dialog, int id, UINT message, WPARAM wParam = 0) {
    DWORD_PTR result = 0;
    SendMessageTimeoutA(GetDlgItem(dialog, id), message, wParam, 0, SMTO_ABORTIFHUNG, 5000, &result);
    return static_cast<LRESULT>(result);
}

// Escape, the close box and an IDCANCEL command: none of them may end the
// dialog. Gives the target time to handle them, then checks it is still there.
testing::AssertionResult IgnoresEscapeAndClose(robot::Child& child, HWND dialog) {
    child.Command(dialog, IDCANCEL);
    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageA(GetDlgItem(dialog, 1001), WM_KEYDOWN, VK_ESCAPE, 0);
    PostMessageA(GetDlgItem(dialog, 1001), WM_KEYUP, VK_ESCAPE, 0);
    Sleep(400);
    if (!IsWindow(dialog) || !IsWindowVisible(dialog) || !child.Running()) {
        return testing::AssertionFailure() << "the dialog went away\n" << child.Describe();
    }
    return testing::AssertionSuccess();
}

// A window centred on the screen, as far as the screen allows.
testing::AssertionResult Centred(HWND window) {
    RECT r = {};
    GetWindowRect(window, &r);
    int sw = GetSystemMetrics(SM_CXSCREEN);
    int sh = GetSystemMetrics(SM_CYSCREEN);
    int x = (sw - (r.right - r.left)) / 2;
    int y = (sh - (r.bottom - r.top)) / 2;
    if (abs(r.left - x) <= 1 && abs(r.top - y) <= 1) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "window at " << r.left << "," << r.top << ", centred is "
                                       << x << "," << y;
}

// The window's top left corner at (x, y) on the screen.
testing::AssertionResult PlacedAt(HWND window, int x, int y) {
    RECT r = {};
    GetWindowRect(window, &r);
    if (r.left == x && r.top == y) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "window at " << r.left << "," << r.top << ", expected " << x << "," << y;
}

// --- Language --------------------------------------------------------------------------

TEST(LanguageDialog, ListPreselectionButtonsAndLiveTitle) {
    Target t;
    HWND dialog = nullptr;
    const std::string languages = "Deutsch,English,Fran\xe7" "ais";
    ASSERT_TRUE(t.Open("language", kLanguageCaption, &dialog, {{"LANGUAGES", languages}}));
    EXPECT_TRUE(Centred(dialog));
    HWND list = GetDlgItem(dialog, 1017);
    EXPECT_EQ(robot::ListEntries(list),
              (std::vector<std::string>{"Deutsch", "English", "Fran\xe7" "ais"}));
    // The user's language in this prefix is English (United States).
    EXPECT_EQ(Ask(dialog, 1017, LB_GETCURSEL), 1);
    EXPECT_TRUE(t.child.ExpectTexts(dialog, {{1001, "en:48"}, {1003, "en:49"}}));
    EXPECT_EQ(t.Probe(), "title=en:0;display=en:0;language=1");

    // Choosing changes the title behind the dialog and the buttons at once.
    ASSERT_TRUE(t.child.Pick(dialog, 1017, "Fran"));
    EXPECT_TRUE(t.ProbeReads("title=fr:0;display=fr:0;language=2"));
    EXPECT_TRUE(t.child.ExpectTexts(dialog, {{1001, "fr:48"}, {1003, "fr:49"}}));
    ASSERT_TRUE(t.child.Pick(dialog, 1017, "Deutsch"));
    ASSERT_TRUE(t.ProbeReads("title=de:0;display=de:0;language=0"));
    EXPECT_TRUE(t.child.ExpectText(dialog, 1001, "de:48"));
    EXPECT_TRUE(IgnoresEscapeAndClose(t.child, dialog));
    ASSERT_TRUE(t.child.Click(dialog, 1001));
    EXPECT_TRUE(t.ExpectResult("result=1001;title=de:0;display=de:0;language=0"));
}

TEST(LanguageDialog, CancelKeepsTheLastSelection) {
    Target t;
    HWND dialog = nullptr;
    ASSERT_TRUE(t.Open("language", kLanguageCaption, &dialog, {{"LANGUAGES", "English,Deutsch"}}));
    ASSERT_TRUE(t.child.Pick(dialog, 1017, "Deutsch"));
    ASSERT_TRUE(t.ProbeReads("title=de:0;display=de:0;language=1"));
    EXPECT_TRUE(t.child.ExpectText(dialog, 1003, "de:49"));
    ASSERT_TRUE(t.child.Click(dialog, 1003));
    EXPECT_TRUE(t.ExpectResult("result=1003;title=de:0;display=de:0;language=1"));
}

TEST(LanguageDialog, DoubleClickChoosesAndFlagKeepsTheTitle) {
    Target t;
    // Flags2 0x400: the title stays while choosing; the buttons still follow.
    HWND dialog = nullptr;
    ASSERT_TRUE(t.Open("language", kLanguageCaption, &dialog,
                       {{"LANGUAGES", "English,Deutsch"}, {"FLAGS2", "0x400"}}));
    EXPECT_EQ(t.Probe(), "title=start;display=;language=0");
    ASSERT_TRUE(t.child.Pick(dialog, 1017, "Deutsch"));
    EXPECT_TRUE(t.ProbeReads("title=start;display=;language=1"));
    EXPECT_TRUE(t.child.ExpectText(dialog, 1001, "de:48"));
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(1017, LBN_DBLCLK),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, 1017)));
    EXPECT_TRUE(t.ExpectResult("result=1001;title=start;display=;language=1"));
}

// The user's language here is "English (United States)", cut to "English";
// the list's prefix matching ignores letter case. (The prefix's locale comes
// from the Wine session, so a child cannot be given another user language;
// the cut at "(" is covered by the host tests.)
TEST(LanguageDialog, PreselectionByPrefixElseTheFirstEntry) {
    const struct { const char* Languages; int Selected; } cases[] = {
        {"Deutsch,ENGLISH (UK),English", 1},
        {"Deutsch,Fran\xe7" "ais", 0},
        {"Englisch,Espa\xf1ol", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Languages);
        Target t;
        HWND dialog = nullptr;
        ASSERT_TRUE(t.Open("language", kLanguageCaption, &dialog, {{"LANGUAGES", c.Languages}}));
        EXPECT_EQ(Ask(dialog, 1017, LB_GETCURSEL), c.Selected);
        ASSERT_TRUE(t.child.Click(dialog, 1001));
        const std::string title = Str(Code(SplitList(c.Languages, ',')[c.Selected]), 0);
        EXPECT_TRUE(t.ExpectResult("result=1001;title=" + title + ";display=" + title +
                                   ";language=" + std::to_string(c.Selected)));
    }
}

// --- Directory ---------------------------------------------------------------------------

TEST(DirectoryDialog, TextsLimitAndUntrimmedResult) {
    Target t;
    HWND dialog = nullptr;
    ASSERT_TRUE(t.Open("directory", "en:24", &dialog, {{"ARG", "C:\\Program Files\\Demo"}}));
    EXPECT_TRUE(Centred(dialog));
    EXPECT_TRUE(t.child.ExpectTexts(dialog, {{1009, "en:11"},
                                             {1001, "en:48"},
                                             {1003, "en:49"},
                                             {1013, "en:52"},
                                             {1015, "C:\\Program Files\\Demo"}}));
    EXPECT_EQ(Ask(dialog, 1015, EM_GETLIMITTEXT), 259);
    ASSERT_NE(BackgroundOf(t.child), nullptr);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), BackgroundOf(t.child));
    EXPECT_TRUE(IgnoresEscapeAndClose(t.child, dialog));
    ASSERT_TRUE(t.child.Type(dialog, 1015, "  D:\\Other Place\\ "));
    ASSERT_TRUE(t.child.Click(dialog, 1001));
    EXPECT_TRUE(t.ExpectResult("result=ok;dir=[  D:\\Other Place\\ ]"));
}

TEST(DirectoryDialog, CancelKeepsTheDirectory) {
    Target t;
    HWND dialog = nullptr;
    ASSERT_TRUE(t.Open("directory", "en:24", &dialog, {{"ARG", "C:\\Demo"}}));
    ASSERT_TRUE(t.child.Type(dialog, 1015, "C:\\Elsewhere"));
    ASSERT_TRUE(t.child.Click(dialog, 1003));
    EXPECT_TRUE(t.ExpectResult("result=cancel;dir=[C:\\Demo]"));
}

// The browser opens on the typed folder, or on its nearest existing parent
// when it does not exist yet (the usual case for a proposed folder), so
// that OK at once hands back that folder.
TEST(DirectoryDialog, BrowseOpensOnTheNearestExistingFolderAndReturnsIt) {
    const struct {
        const char* Typed;
        const char* Opened;
    } cases[] = {
        {"C:\\windows\\Fonts", "C:\\windows\\Fonts"},
        {"C:\\windows\\Fonts\\Velt Not Yet\\Deeper\\", "C:\\windows\\Fonts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        Target t;
        HWND dialog = nullptr;
        ASSERT_TRUE(t.Open("directory", "en:24", &dialog, {{"ARG", "C:\\windows\\system32"}}));
        ASSERT_TRUE(t.child.Type(dialog, 1015, c.Typed));
        ASSERT_TRUE(t.child.Click(dialog, 1013));

        // The folder browser: a dialog of the target other than the directory dialog.
        HWND browser = nullptr;
        DWORD deadline = GetTickCount() + robot::kDefaultTimeoutMs;
        while (!browser && GetTickCount() < deadline) {
            for (const robot::WindowInfo& w : robot::VisibleWindows(t.child.ProcessId())) {
                if (w.Class == "#32770" && w.Handle != dialog) browser = w.Handle;
            }
            if (!browser) Sleep(20);
        }
        ASSERT_NE(browser, nullptr) << t.child.Describe();
        EXPECT_TRUE(Centred(browser));
        // The title string is shown inside the browser.
        bool titleShown = false;
        for (const robot::ControlInfo& ctl : robot::Controls(browser))
            titleShown |= ctl.Text == "en:11";
        EXPECT_TRUE(titleShown) << robot::DescribeWindows(t.child.ProcessId());
        Sleep(300);
        ASSERT_TRUE(t.child.Click(browser, IDOK));
        deadline = GetTickCount() + 5000;
        std::string text;
        while (GetTickCount() < deadline) {
            text = robot::WindowText(GetDlgItem(dialog, 1015));
            if (text != c.Typed || !IsWindow(browser)) break;
            Sleep(20);
        }
        Sleep(200);
        EXPECT_TRUE(t.child.ExpectText(dialog, 1015, c.Opened));
        EXPECT_FALSE(IsWindow(browser));
        ASSERT_TRUE(t.child.Click(dialog, 1001));
        EXPECT_TRUE(t.ExpectResult(std::string("result=ok;dir=[") + c.Opened + "]"));
    }
}

// --- Password ------------------------------------------------------------------------------

TEST(PasswordDialog, OkOnlyOnAnExactMatch) {
    Target t;
    HWND dialog = nullptr;
    ASSERT_TRUE(t.Open("password", "en:75", &dialog, {{"ARG", "Open Sesame"}}));
    EXPECT_TRUE(Centred(dialog));
    EXPECT_TRUE(
        t.child.ExpectTexts(dialog, {{1009, "en:76"}, {1001, "OK"}, {1003, "en:49"}, {1019, ""}}));
    EXPECT_EQ(Ask(dialog, 1019, EM_GETLIMITTEXT), 64);
    EXPECT_TRUE(Style(dialog, 1019) & ES_PASSWORD);
    EXPECT_FALSE(Enabled(dialog, 1001));

    const struct { const char* Typed; bool Enabled; } cases[] = {
        {"open sesame", false},   // letter case matters
        {"OPEN SESAME", false},
        {"Open Sesam", false},    // shorter
        {"Open Sesame ", false},  // longer
        {" Open Sesame", false},
        {"Open Sesame", true},
        {"", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(t.child.Type(dialog, 1019, c.Typed));
        EXPECT_EQ(Enabled(dialog, 1001), c.Enabled) << robot::Quote(c.Typed);
    }
    // A command for OK while the text differs does not let the user in.
    ASSERT_TRUE(t.child.Type(dialog, 1019, "open sesame"));
    ASSERT_TRUE(t.child.Command(dialog, 1001));
    EXPECT_TRUE(IgnoresEscapeAndClose(t.child, dialog));
    ASSERT_TRUE(t.child.Type(dialog, 1019, "Open Sesame"));
    ASSERT_TRUE(Enabled(dialog, 1001));
    ASSERT_TRUE(t.child.Click(dialog, 1001));
    EXPECT_TRUE(t.ExpectResult("result=ok"));
}

TEST(PasswordDialog, CancelRefuses) {
    Target t;
    HWND dialog = nullptr;
    ASSERT_TRUE(t.Open("password", "en:75", &dialog, {{"ARG", "x"}}));
    ASSERT_TRUE(t.child.Type(dialog, 1019, "x"));
    ASSERT_TRUE(t.child.Click(dialog, 1003));
    EXPECT_TRUE(t.ExpectResult("result=cancel"));
}

TEST(PasswordDialog, NoPasswordNoDialog) {
    // In this process: nothing is shown, so nothing can hold the call up.
    EXPECT_TRUE(AskPassword(String()));
}

// --- License and readme -------------------------------------------------------------------

TEST(PageDialogs, TextsAndBothAnswers) {
    const struct {
        const char* Dialog;
        int Caption, Label, Accept, Decline;
    } pages[] = {{"license", 44, 47, 45, 46}, {"readme", 50, 51, 48, 49}};
    const std::string text = "First line\r\nSecond line\r\n\r\nLast";
    for (const auto& page : pages) {
        for (int answer : {1001, 1003}) {
            SCOPED_TRACE(std::string(page.Dialog) + " " + std::to_string(answer));
            Target t;
            HWND dialog = nullptr;
            ASSERT_TRUE(t.Open(page.Dialog, Str("en", page.Caption), &dialog, {{"ARG", text}}));
            EXPECT_TRUE(Centred(dialog));
            EXPECT_TRUE(t.child.ExpectTexts(dialog, {{1009, Str("en", page.Label)},
                                                     {1001, Str("en", page.Accept)},
                                                     {1003, Str("en", page.Decline)},
                                                     {1005, text}}));
            EXPECT_TRUE(Style(dialog, 1005) & ES_READONLY);
            EXPECT_TRUE(Style(dialog, 1005) & ES_MULTILINE);
            if (answer == 1001) {
                EXPECT_TRUE(IgnoresEscapeAndClose(t.child, dialog));
            }
            ASSERT_TRUE(t.child.Click(dialog, answer));
            EXPECT_TRUE(t.ExpectResult("result=" + std::to_string(answer)));
        }
    }
}

// --- Progress ----------------------------------------------------------------------------

HWND ProgressBarOf(HWND dialog) {
    return FindWindowExA(dialog, nullptr, PROGRESS_CLASSA, nullptr);
}

int BarPosition(HWND bar) {
    DWORD_PTR position = 0;
    SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 5000, &position);
    return static_cast<int>(position);
}

// Waits until control `id` of `dialog` shows `text`.
bool WaitForText(HWND dialog, int id, const std::string& text) {
    DWORD deadline = GetTickCount() + 5000;
    while (GetTickCount() < deadline) {
        if (robot::WindowText(GetDlgItem(dialog, id)) == text) return true;
        Sleep(20);
    }
    return false;
}

class EventForTarget {
public:
    EventForTarget() {
        name_ = "VeltUiGo" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++count_);
        handle_ = CreateEventA(nullptr, TRUE, FALSE, name_.c_str());
    }
    ~EventForTarget() { CloseHandle(handle_); }
    const std::string& Name() const { return name_; }
    void Signal() { SetEvent(handle_); }

private:
    static int count_;
    std::string name_;
    HANDLE handle_;
};
int EventForTarget::count_ = 0;

TEST(ProgressDialog, BarOverTheFrameStatusLinesAndCancelQuestion) {
    EventForTarget go;
    Target t;
    HWND dialog = nullptr;
    ASSERT_TRUE(t.Open("progress", "en:54", &dialog, {{"EVENT", go.Name()}, {"POSITION", "1"}}));
    EXPECT_TRUE(t.child.ExpectTexts(dialog, {{1009, "en:39"}, {1003, "en:49"}}));
    EXPECT_TRUE(Enabled(dialog, 1003));
    ASSERT_NE(BackgroundOf(t.child), nullptr);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), BackgroundOf(t.child));

    // Position code 1: the top left corner of the screen.
    EXPECT_TRUE(PlacedAt(dialog, 0, 0));

    // The bar lies over the black frame, one pixel beyond it on each side.
    HWND bar = ProgressBarOf(dialog);
    ASSERT_NE(bar, nullptr) << robot::DescribeWindows(t.child.ProcessId());
    RECT frame = {}, barRect = {};
    GetWindowRect(GetDlgItem(dialog, 1007), &frame);
    GetWindowRect(bar, &barRect);
    EXPECT_EQ(barRect.left, frame.left - 1);
    EXPECT_EQ(barRect.top, frame.top - 1);
    EXPECT_EQ(barRect.right, frame.right + 2);
    EXPECT_EQ(barRect.bottom, frame.bottom + 2);
    EXPECT_TRUE(IsWindowVisible(bar));
    EXPECT_TRUE(WaitForText(dialog, 1011, "en:8"));
    EXPECT_EQ(BarPosition(bar), 2);

    go.Signal();
    EXPECT_TRUE(WaitForText(dialog, 1011, "Placing file.txt (3 of 7)"))
        << robot::DescribeWindows(t.child.ProcessId());
    EXPECT_EQ(BarPosition(bar), 50);

    // Cancel asks; No goes on.
    ASSERT_TRUE(t.child.Click(dialog, 1003));
    HWND question = nullptr;
    ASSERT_TRUE(t.child.WaitForDialog("en:20", &question));
    EXPECT_TRUE(t.child.ExpectText(question, robot::kMessageBoxTextId, "en:28"));
    EXPECT_EQ(GetWindow(question, GW_OWNER), dialog);
    EXPECT_NE(GetDlgItem(question, IDYES), nullptr);
    EXPECT_NE(GetDlgItem(question, IDNO), nullptr);
    ASSERT_TRUE(t.child.Click(question, IDNO));
    Sleep(300);
    EXPECT_TRUE(t.child.Running());
    EXPECT_TRUE(IsWindow(dialog));

    // Yes ends the run at once, in the middle of the phase, through the exit path.
    ASSERT_TRUE(t.child.Click(dialog, 1003));
    ASSERT_TRUE(t.child.WaitForDialog("en:20", &question));
    ASSERT_TRUE(t.child.Click(question, IDYES));
    DWORD code = 0;
    ASSERT_TRUE(t.child.WaitForExit(&code));
    EXPECT_EQ(code, e2e::kExitCancelled);
}

TEST(ProgressDialog, QuickLinesAndPositionsEndWithTheLastOnes) {
    Target t;
    HWND dialog = nullptr;
    ASSERT_TRUE(t.Open("burst", "en:54", &dialog));
    HWND bar = ProgressBarOf(dialog);
    ASSERT_NE(bar, nullptr) << robot::DescribeWindows(t.child.ProcessId());
    EXPECT_TRUE(WaitForText(dialog, 1011, "line 300"))
        << robot::Quote(robot::WindowText(GetDlgItem(dialog, 1011)));
    int position = 0;
    for (DWORD deadline = GetTickCount() + 5000; GetTickCount() < deadline; Sleep(20)) {
        if ((position = BarPosition(bar)) == 70) break;
    }
    EXPECT_EQ(position, 70);
    PostThreadMessageA(GetWindowThreadProcessId(dialog, nullptr), WM_QUIT, 0, 0);
    EXPECT_TRUE(t.ExpectResult("stop requested"));
}

TEST(ProgressDialog, NoCancelInUninstallModeOrWithTheFlag) {
    const struct {
        const char* Name;
        const char* Uninstall;
        const char* Flags;
        int Caption, Text;
    } cases[] = {{"uninstall", "1", "0", 55, 71}, {"no cancel flag", "0", "0x200000", 54, 39}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EventForTarget go;
        Target t;
        HWND dialog = nullptr;
        ASSERT_TRUE(t.Open("progress", Str("en", c.Caption), &dialog,
                           {{"EVENT", go.Name()},
                            {"UNINSTALL", c.Uninstall},
                            {"FLAGS", c.Flags},
                            {"POSITION", "9"}}));
        EXPECT_TRUE(t.child.ExpectTexts(dialog, {{1009, Str("en", c.Text)}, {1003, "en:49"}}));
        EXPECT_FALSE(Enabled(dialog, 1003));
        // Position code 9 leaves the dialog where the template put it.
        EXPECT_TRUE(PlacedAt(dialog, 0, 0));
        // Even a command sent straight to the dialog asks nothing.
        ASSERT_TRUE(t.child.Command(dialog, 1003));
        ASSERT_TRUE(t.child.Click(dialog, 1003));
        Sleep(400);
        for (const robot::WindowInfo& w : robot::VisibleWindows(t.child.ProcessId())) {
            EXPECT_NE(w.Caption, "en:20") << robot::DescribeWindows(t.child.ProcessId());
        }
        // A stop request through the pump ends the phase; the dialog closes.
        go.Signal();
        ASSERT_TRUE(WaitForText(dialog, 1011, "Placing file.txt (3 of 7)"));
        PostThreadMessageA(GetWindowThreadProcessId(dialog, nullptr), WM_QUIT, 0, 0);
        EXPECT_TRUE(t.ExpectResult("stop requested; dialog=closed"));
    }
}

// A status line too long for its two lines loses the middle of its path's
// folders, so that the file name still shows; a short one stays whole.
TEST(ProgressDialog, LongPathsLoseTheirMiddleAndKeepTheName) {
    const std::string deep =
        "blob0243.bin -> C:\\Program Files\\Velt Examples\\Velt Demo\\data\\deeper\\"
        "and deeper still\\a folder with a rather long name\\another level\\and the last "
        "one\\blob0243.bin";
    const std::string shortLine = "a&b.txt -> C:\\Demo\\a&b.txt";
    for (const std::string& line : {deep, shortLine}) {
        SCOPED_TRACE(line);
        Target t;
        HWND dialog = nullptr;
        ASSERT_TRUE(t.Open("status", "en:54", &dialog, {{"ARG", line}}));
        std::string shown;
        for (DWORD deadline = GetTickCount() + 5000; GetTickCount() < deadline; Sleep(20)) {
            // One read of the text: the robot's reading asks for the length
            // and then the text, so a line that changes in between comes
            // back cut to the old line's length.
            char text[1024] = {};
            GetWindowTextA(GetDlgItem(dialog, 1011), text, sizeof text);
            shown = text;
            if (!shown.empty() && shown != "en:8") break;
        }
        if (line == shortLine) {
            EXPECT_EQ(shown, line);
        } else {
            EXPECT_LT(shown.size(), line.size());
            EXPECT_EQ(shown.compare(0, 19, line, 0, 19), 0) << shown;  // up to "C:\"
            EXPECT_NE(shown.find("..."), std::string::npos) << shown;
            const std::string name = "\\blob0243.bin";
            ASSERT_GE(shown.size(), name.size());
            EXPECT_EQ(shown.substr(shown.size() - name.size()), name) << shown;
        }
        PostThreadMessageA(GetWindowThreadProcessId(dialog, nullptr), WM_QUIT, 0, 0);
        EXPECT_TRUE(t.ExpectResult("stop requested"));
    }
}

TEST(ProgressDialog, PositionCodesPlaceTheDialog) {
    const int sw = GetSystemMetrics(SM_CXSCREEN);
    const int sh = GetSystemMetrics(SM_CYSCREEN);
    for (int code : {0, 3, 5, 6, 8}) {
        SCOPED_TRACE(code);
        EventForTarget go;
        Target t;
        HWND dialog = nullptr;
        ASSERT_TRUE(t.Open(
            "progress", "en:54", &dialog,
            {{"EVENT", go.Name()}, {"POSITION", std::to_string(code)}, {"BACKGROUND", "0"}}));
        RECT r = {};
        GetWindowRect(dialog, &r);
        const int w = r.right - r.left;
        const int h = r.bottom - r.top;
        const int centreX = (sw - 1) / 2 - w / 2;
        const int centreY = (sh - 1) / 2 - h / 2;
        const int expectedX[] = {centreX, 0, centreX, sw - w, 0, centreX, sw - w, 0, sw - w};
        const int expectedY[] = {centreY, 0, 0, 0, sh - h, sh - h, sh - h, centreY, centreY};
        EXPECT_TRUE(PlacedAt(dialog, expectedX[code], expectedY[code]));
        t.child.Kill();
    }
}

// The first step paints the bar once, at the position it shows by then: the
// new one when it was set at once, the old one when it still waits.
TEST(ProgressDialog, FirstStepPaintsTheBarOnce) {
    const struct {
        const char* Arg;
        std::vector<std::string> Outcomes;
    } cases[] = {
        {"2", {"status=en:8;paints=2;position=2"}},
        {"0", {"status=en:8;paints=0;position=0"}},
        {"held", {"status=en:8;paints=0;position=0", "status=en:8;paints=2;position=2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arg);
        Target t;
        HWND box = nullptr;
        ASSERT_TRUE(
            t.Open("firststep", kResultCaption, &box, {{"ARG", c.Arg}, {"BACKGROUND", "0"}}));
        const std::string seen = robot::WindowText(GetDlgItem(box, robot::kMessageBoxTextId));
        EXPECT_NE(std::find(c.Outcomes.begin(), c.Outcomes.end(), seen), c.Outcomes.end()) << seen;
        t.child.Kill();
    }
}

}  // namespace
