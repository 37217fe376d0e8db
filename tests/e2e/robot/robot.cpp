/*
 * Launches a process inside a job object and drives its windows from outside with window messages,
 * turning what it finds into gtest results. The free functions enumerate windows and read
 * captions, control texts and list entries; Child builds its waits, checks and input on them and
 * on one process handle and process id set by Start. Waits poll the process's visible top-level
 * windows until a match, the end of the process or a deadline. Failures during a wait, check or
 * input go through Fail, which records the screen and then kills the child, so a test should stop
 * at its first failed result.
 */
#include "e2e/robot/robot.h"

#include <cstdio>
#include <sstream>

namespace robot {

namespace {

// A target busy for longer than this counts as hung; messages to it fail
// instead of blocking the robot.
constexpr UINT kSendTimeoutMs = 5000;
// Pause between two looks at the child, and so roughly how late a new window or a passed deadline
// is noticed.
constexpr DWORD kPollMs = 10;

// Carries the wanted process id in and the matching windows out through the single LPARAM that
// EnumWindows hands to its callback.
struct EnumState {
    DWORD ProcessId;
    std::vector<HWND> Windows;
};

// Returning TRUE keeps the enumeration going past windows of other processes; FALSE would end it
// at that window.
BOOL CALLBACK CollectTopLevel(HWND window, LPARAM param) {
    EnumState* state = reinterpret_cast<EnumState*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == state->ProcessId && IsWindowVisible(window)) state->Windows.push_back(window);
    return TRUE;
}

// Takes hidden windows too, unlike CollectTopLevel, so failure reports can show controls that are
// present but not visible.
BOOL CALLBACK CollectChildren(HWND window, LPARAM param) {
    reinterpret_cast<std::vector<HWND>*>(param)->push_back(window);
    return TRUE;
}

// The callback fills a local by address, which works because EnumWindows returns after the last
// callback has run.
std::vector<HWND> TopLevelWindows(DWORD processId) {
    EnumState state{processId, {}};
    EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&state));
    return state.Windows;
}

// Takes the code as a parameter because further API calls could overwrite the thread's last error.
// Inserts are ignored since no arguments for them are passed.
std::string LastErrorText(DWORD error) {
    char buffer[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             error, 0, buffer, sizeof buffer, nullptr);
    // System messages end in a line break, which would split the report. Code 5 with "Access is
    // denied." and CR LF comes out as "error 5 (Access is denied.)".
    while (n > 0 && (buffer[n - 1] == '\r' || buffer[n - 1] == '\n' || buffer[n - 1] == ' ')) {
        buffer[--n] = 0;
    }
    std::ostringstream out;
    out << "error " << error;
    if (n > 0) out << " (" << buffer << ")";
    return out.str();
}

// A top-level window's caption as the system keeps it: read without a
// message, so a child that is busy cannot delay the search.
std::string Caption(HWND window) {
    // Holds 1023 characters and the terminator; a longer caption is cut and so would not equal the
    // full expected one. A failed read leaves the zeroed buffer, an empty caption.
    char buffer[1024] = {};
    GetWindowTextA(window, buffer, sizeof buffer);
    return buffer;
}

// Window class names are case-insensitive in Windows, so "BUTTON" matches "Button" here.
bool IsClass(HWND window, const char* name) {
    return lstrcmpiA(ClassName(window).c_str(), name) == 0;
}

}  // namespace

std::string Quote(const std::string& text) {
    std::string out = "\"";
    // The unsigned type matters: as a negative signed char, a byte of 0x80 or above would pass the
    // test for values below 0x20 and be escaped instead of copied.
    for (unsigned char c : text) {
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            default:
                // Remaining control bytes and DEL become four characters, for example byte 7 as
                // \x07, which fit in hex with the terminator.
                if (c < 0x20 || c == 0x7F) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02X", c);
                    out += hex;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Asks for the length first, then for the text, both with a timeout. The two answers can disagree
// if the text changes in between.
std::string WindowText(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutA(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                             &length)) {
        // The owner does not answer; the system's copy of the text is all there is.
        char buffer[1024] = {};
        GetWindowTextA(window, buffer, sizeof buffer);
        return buffer;
    }
    // WM_GETTEXT counts the terminator in its buffer size, so a text of 5 characters needs 6
    // bytes.
    std::string text(length + 1, '\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]),
                        SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied);
    // Cuts the terminator and unused padding. If 5 was announced but 3 were copied, the result has
    // 3 characters rather than trailing zero bytes.
    text.resize(copied < length ? copied : length);
    return text;
}

// Gives an empty string when the window is already gone, so a window that closes between
// enumeration and this call matches no class.
std::string ClassName(HWND window) {
    char buffer[256] = {};
    GetClassNameA(window, buffer, sizeof buffer);
    return buffer;
}

// Collects the handles first and sends messages afterwards, so no cross-process call is made
// inside the enumeration callback. Controls nested inside other controls appear in the same flat
// list.
std::vector<ControlInfo> Controls(HWND window) {
    std::vector<HWND> handles;
    EnumChildWindows(window, CollectChildren, reinterpret_cast<LPARAM>(&handles));
    std::vector<ControlInfo> controls;
    for (HWND handle : handles) {
        ControlInfo info;
        info.Handle = handle;
        info.Id = GetDlgCtrlID(handle);
        info.Class = ClassName(handle);
        info.Text = WindowText(handle);
        // IsWindowVisible also looks at the parents, so a control inside a hidden parent counts as
        // hidden even if its own style says visible.
        info.Visible = IsWindowVisible(handle) != FALSE;
        controls.push_back(info);
    }
    return controls;
}

std::vector<std::string> ListEntries(HWND list) {
    // Read as UTF-16 and converted here: Wine hands LB_GETTEXT of another
    // process's list box back unconverted when it is sent as ANSI.
    std::vector<std::string> entries;
    DWORD_PTR count = 0;
    // The answer arrives as an unsigned value while LB_ERR is -1, hence the cast before comparing.
    // Without this check an error would be taken as a huge entry count.
    if (!SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs, &count) ||
        static_cast<LRESULT>(count) == LB_ERR) {
        return entries;
    }
    for (DWORD_PTR i = 0; i < count; ++i) {
        DWORD_PTR length = 0;
        if (!SendMessageTimeoutW(list, LB_GETTEXTLEN, i, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                                 &length) ||
            static_cast<LRESULT>(length) == LB_ERR) {
            // Entries read so far are still returned, so the result can be shorter than the count
            // if the list shrinks or its owner stops answering.
            break;
        }
        std::wstring wide(length + 1, L'\0');
        DWORD_PTR copied = 0;
        SendMessageTimeoutW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(&wide[0]),
                            SMTO_ABORTIFHUNG, kSendTimeoutMs, &copied);
        wide.resize(copied < length ? copied : length);
        // Two bytes per UTF-16 unit cover single-byte and double-byte code pages. The extra byte
        // keeps the string non-empty, so &item[0] can be passed even for an empty entry.
        std::string item(wide.size() * 2 + 1, '\0');
        int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), static_cast<int>(wide.size()),
                                    &item[0], static_cast<int>(item.size()), nullptr, nullptr);
        // An empty entry makes the conversion return 0, and this turns it into an empty string
        // that still keeps its place in the list.
        item.resize(n > 0 ? static_cast<size_t>(n) : 0);
        entries.push_back(item);
    }
    return entries;
}

// Reads texts by message, control by control, so a slow child can hold this up for a send timeout
// at several of them. The dialog waits use TopLevelWindows and Caption instead.
std::vector<WindowInfo> VisibleWindows(DWORD processId) {
    std::vector<WindowInfo> windows;
    for (HWND handle : TopLevelWindows(processId)) {
        WindowInfo info;
        info.Handle = handle;
        info.Caption = WindowText(handle);
        info.Class = ClassName(handle);
        info.Controls = Controls(handle);
        windows.push_back(info);
    }
    return windows;
}

HWND WindowOfClass(DWORD processId, const std::string& className) {
    HWND found = nullptr;
    for (const WindowInfo& w : VisibleWindows(processId)) {
        // No break here: a later match replaces an earlier one. The comparison is case-sensitive,
        // unlike IsClass.
        if (w.Class == className) found = w.Handle;
    }
    return found;
}

// Reads from the device context of the whole screen, so it sees whatever window is on top at that
// point. A point outside the clipping region gives CLR_INVALID.
COLORREF ScreenPixel(int x, int y) {
    HDC dc = GetDC(nullptr);
    const COLORREF seen = GetPixel(dc, x, y);
    ReleaseDC(nullptr, dc);
    return seen;
}

std::string DescribeWindows(DWORD processId) {
    std::vector<WindowInfo> windows = VisibleWindows(processId);
    std::ostringstream out;
    if (windows.empty()) {
        out << "  (no visible window of process " << processId << ")\n";
        return out.str();
    }
    for (const WindowInfo& window : windows) {
        out << "  window [" << window.Class << "] caption " << Quote(window.Caption) << "\n";
        for (const ControlInfo& control : window.Controls) {
            char id[16];
            // Control ids are shown as 16 bits: an id of -1 prints as 0xFFFF, the same as
            // kMessageBoxTextId.
            std::snprintf(id, sizeof id, "0x%04X", static_cast<unsigned>(control.Id) & 0xFFFFu);
            out << "    control " << id << " [" << control.Class << "]"
                << (control.Visible ? "" : " (hidden)") << " " << Quote(control.Text) << "\n";
            if (lstrcmpiA(control.Class.c_str(), "ListBox") == 0) {
                // Starts as LB_ERR, which as an unsigned value equals no real index, so nothing is
                // starred when there is no selection or no answer.
                DWORD_PTR selected = static_cast<DWORD_PTR>(LB_ERR);
                SendMessageTimeoutA(control.Handle, LB_GETCURSEL, 0, 0, SMTO_ABORTIFHUNG,
                                    kSendTimeoutMs, &selected);
                DWORD_PTR index = 0;
                for (const std::string& item : ListEntries(control.Handle)) {
                    // Compares before incrementing: with selected at 1, the second entry gets the
                    // star.
                    out << "      " << (index++ == selected ? "* " : "  ") << Quote(item) << "\n";
                }
            }
        }
    }
    return out.str();
}

// Kill needs the process handle, so it comes before the closes. Closing the job handle then ends
// processes still in the job, such as ones the child itself started.
Child::~Child() {
    Kill();
    if (process_) CloseHandle(process_);
    if (job_) CloseHandle(job_);
}

testing::AssertionResult Child::Start(const std::string& application,
                                      const std::string& commandLine) {
    // One object serves one child. This returns a plain failure rather than calling Fail, which
    // would kill the child that is already running.
    if (process_) return testing::AssertionFailure() << "robot: a child was already started";
    commandLine_ = commandLine;

    // A job that kills the child when the last handle to it closes, which at
    // the latest is when the test process ends, however it ends.
    job_ = CreateJobObjectA(nullptr, nullptr);
    // The job is an extra: if it cannot be created the child still starts, and the destructor's
    // Kill remains to end it.
    if (job_) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // CreateProcessA takes a non-const command line, so it gets a writable, zero-terminated copy.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    // Started suspended so that no code of the child runs before it is in the job; otherwise it
    // could start processes of its own outside the job.
    if (!CreateProcessA(application.empty() ? nullptr : application.c_str(), line.data(), nullptr,
                        nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &info)) {
        // Saved at once, before building the message makes calls that might change the last error.
        DWORD error = GetLastError();
        return testing::AssertionFailure()
               << "robot: CreateProcessA failed with " << LastErrorText(error)
               << "\n  application: " << Quote(application)
               << "\n  command line: " << Quote(commandLine);
    }
    // The order matters: join the job first, then let the main thread run.
    if (job_) AssignProcessToJobObject(job_, info.hProcess);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    // Keeping this handle open also stops the system from reusing the process id, so searches by
    // processId_ cannot pick up a stranger's windows after the child ends.
    process_ = info.hProcess;
    processId_ = info.dwProcessId;
    return testing::AssertionSuccess();
}

// A zero timeout asks without waiting: a process handle is signalled once the process has ended,
// so a timeout means it still runs. Without a started child the answer is false.
bool Child::Running() const {
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

std::string Child::Describe() const {
    std::ostringstream out;
    out << "child " << Quote(commandLine_);
    if (!process_) {
        out << " was not started\n";
        return out.str();
    }
    DWORD code = 0;
    if (Running()) {
        out << " (process " << processId_ << ", running)\n";
    } else {
        // Asked for after the process has ended, because for a running one the call reports
        // STILL_ACTIVE (259) instead of a real exit code.
        GetExitCodeProcess(process_, &code);
        out << " (process " << processId_ << ", ended with exit code " << code << ")\n";
    }
    out << "on screen:\n" << DescribeWindows(processId_);
    return out.str();
}

testing::AssertionResult Child::Fail(const std::string& message) {
    // The description must be complete before Kill, which takes the child's windows off the
    // screen.
    testing::AssertionResult result = testing::AssertionFailure()
                                      << "robot: " << message << "\n" << Describe();
    Kill();
    return result;
}

// Does nothing when there is no child or it has ended, so Fail and the destructor can both call
// it.
void Child::Kill() {
    if (Running()) {
        TerminateProcess(process_, 0xDEAD);
        // TerminateProcess returns before the process is gone; the bounded wait lets Running and
        // Describe see it as ended afterwards.
        WaitForSingleObject(process_, 5000);
    }
}

// False means the message got no answer, and *result is then untouched. An answer of 0 still
// returns true, so callers that care must check the result themselves.
bool Child::Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                             &answer)) {
        return false;
    }
    if (result) *result = static_cast<LRESULT>(answer);
    return true;
}

// Looks for the window first, then at the process, then at the clock, so even a timeout of 0 makes
// one search.
testing::AssertionResult Child::WaitForDialog(const std::string& caption, HWND* found,
                                              DWORD timeoutMs) {
    *found = nullptr;
    if (!process_) return Fail("no child to wait for");
    DWORD start = GetTickCount();
    for (;;) {
        for (HWND window : TopLevelWindows(processId_)) {
            // Message boxes have the class #32770 as well, so this finds both them and ordinary
            // dialogs.
            if (ClassName(window) == "#32770" && Caption(window) == caption) {
                *found = window;
                return testing::AssertionSuccess();
            }
        }
        if (!Running()) {
            return Fail("the child ended before a dialog captioned " + Quote(caption) +
                        " appeared");
        }
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it gives 0x20, or 32 ms.
        if (GetTickCount() - start >= timeoutMs) {
            return Fail("no dialog captioned " + Quote(caption) + " appeared within " +
                        std::to_string(timeoutMs) + " ms");
        }
        Sleep(kPollMs);
    }
}

testing::AssertionResult Child::WaitForDialogWith(const std::string& caption, int id, HWND* found,
                                                  HWND other, DWORD timeoutMs) {
    *found = nullptr;
    if (!process_) return Fail("no child to wait for");
    const DWORD start = GetTickCount();
    for (;;) {
        for (HWND window : TopLevelWindows(processId_)) {
            // A dialog that matches but does not yet have the control is passed over and looked at
            // again in the next poll, so this also waits for the control to be created.
            if (window != other && ClassName(window) == "#32770" && Caption(window) == caption &&
                GetDlgItem(window, id) != nullptr) {
                *found = window;
                return testing::AssertionSuccess();
            }
        }
        if (!Running()) {
            return Fail("the child ended before a dialog captioned " + Quote(caption) +
                        " with control " + std::to_string(id) + " appeared");
        }
        if (GetTickCount() - start >= timeoutMs) {
            return Fail("no dialog captioned " + Quote(caption) + " with control " +
                        std::to_string(id) + " appeared within " + std::to_string(timeoutMs) +
                        " ms");
        }
        Sleep(kPollMs);
    }
}

testing::AssertionResult Child::ReadText(HWND dialog, int id, std::string* text) {
    HWND control = GetDlgItem(dialog, id);
    // *text keeps its old value on this path.
    if (!control) return Fail("dialog has no control with id " + std::to_string(id));
    *text = WindowText(control);
    return testing::AssertionSuccess();
}

testing::AssertionResult Child::ExpectText(HWND dialog, int id, const std::string& expected) {
    std::string actual;
    testing::AssertionResult read = ReadText(dialog, id, &actual);
    // The failure from ReadText already holds the screen and the child is already killed, so it is
    // passed on unchanged.
    if (!read) return read;
    if (actual == expected) return testing::AssertionSuccess();
    // Counts the common start: "Save file" against "Save fine" gives 7. If one text is the start
    // of the other, it stops at the shorter length, and substr at that position yields an empty
    // string.
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return Fail("text of control " + std::to_string(id) + " differs from position " +
                std::to_string(at) + " on (" + Quote(actual.substr(at, 40)) + " instead of " +
                Quote(expected.substr(at, 40)) + ")\n  expected: " + Quote(expected) +
                "\n  actual:   " + Quote(actual));
}

// Reads by message through WindowText, where the dialog searches use the system's copy of the
// caption.
testing::AssertionResult Child::ExpectCaption(HWND window, const std::string& expected) {
    std::string actual = WindowText(window);
    if (actual == expected) return testing::AssertionSuccess();
    return Fail("caption is " + Quote(actual) + ", expected " + Quote(expected));
}

testing::AssertionResult Child::ExpectTexts(HWND dialog,
                                            const std::vector<std::pair<int, std::string>>& texts) {
    for (const auto& text : texts) {
        testing::AssertionResult step = ExpectText(dialog, text.first, text.second);
        // The first mismatch has killed the child, so further comparisons would have no dialog to
        // read.
        if (!step) return step;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult Child::Click(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (!button || !IsClass(button, "Button")) {
        return Fail("dialog has no button with id " + std::to_string(id));
    }
    // Success means the click was queued, not handled. A test has to wait for its effect, such as
    // the next dialog or the exit.
    if (!PostMessageA(button, BM_CLICK, 0, 0)) {
        return Fail("BM_CLICK could not be posted to button " + std::to_string(id));
    }
    return testing::AssertionSuccess();
}

// The control may be missing: lParam is then null and the dialog still gets the command. The id
// travels in the low 16 bits of wParam.
testing::AssertionResult Child::Command(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    if (!PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(control))) {
        return Fail("WM_COMMAND " + std::to_string(id) + " could not be posted");
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult Child::Type(HWND dialog, int id, const std::string& text) {
    HWND edit = GetDlgItem(dialog, id);
    if (!edit || !IsClass(edit, "Edit")) {
        return Fail("dialog has no edit control with id " + std::to_string(id));
    }
    LRESULT ok = 0;
    // Checks both that the edit answered and that it accepted the text. The system marshals
    // WM_SETTEXT, so a pointer in this process is usable by the child.
    if (!Send(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), &ok) || !ok) {
        return Fail("WM_SETTEXT " + Quote(text) + " to control " + std::to_string(id) +
                    " failed");
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult Child::Pick(HWND dialog, int id, const std::string& entry) {
    HWND list = GetDlgItem(dialog, id);
    if (!list || !IsClass(list, "ListBox")) {
        return Fail("dialog has no list box with id " + std::to_string(id));
    }
    LRESULT index = LB_ERR;
    // Start index -1 searches from the top. The match is a case-insensitive prefix, so "Item 1"
    // selects "Item 10" if that comes first.
    if (!Send(list, LB_SELECTSTRING, static_cast<WPARAM>(-1),
              reinterpret_cast<LPARAM>(entry.c_str()), &index) ||
        index == LB_ERR) {
        // Name the entries the list does have.
        std::string entries;
        // Must be read before Fail, which kills the child and the list box with it.
        for (const std::string& item : ListEntries(list)) entries += "\n    " + Quote(item);
        return Fail("list box " + std::to_string(id) + " has no entry " + Quote(entry) +
                    "; its entries:" + (entries.empty() ? std::string(" none") : entries));
    }
    // Selecting by message sends no notification; the dialog learns of it as
    // it would from a click.
    if (!PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(list))) {
        return Fail("LBN_SELCHANGE could not be posted for list box " + std::to_string(id));
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult Child::WaitForExit(DWORD* exitCode, DWORD timeoutMs) {
    *exitCode = 0;
    if (!process_) return Fail("no child to wait for");
    DWORD start = GetTickCount();
    // Polled rather than one long wait, so the screen can be described as it
    // was when the deadline passed.
    while (Running()) {
        if (GetTickCount() - start >= timeoutMs) {
            return Fail("the child did not end within " + std::to_string(timeoutMs) + " ms");
        }
        // Waits on the process rather than sleeping, so the loop goes on as soon as the child
        // ends.
        WaitForSingleObject(process_, kPollMs);
    }
    GetExitCodeProcess(process_, exitCode);
    return testing::AssertionSuccess();
}

testing::AssertionResult Child::ExpectExit(DWORD expected, DWORD timeoutMs) {
    DWORD exitCode = 0;
    testing::AssertionResult ended = WaitForExit(&exitCode, timeoutMs);
    if (!ended) return ended;
    if (exitCode != expected) {
        // The child has already ended here, so there is nothing for Fail to kill.
        return testing::AssertionFailure() << "robot: the child ended with exit code " << exitCode
                                           << ", expected " << expected << "\n"
                                           << Describe();
    }
    return testing::AssertionSuccess();
}

// A failed step skips the rest, so the caller sees the first cause. It returns once the click is
// posted, possibly with the box still open; a following box with the same caption needs
// WaitForNextDialog to be told apart.
testing::AssertionResult Child::Answer(const std::string& caption, const std::string& text,
                                       int button, DWORD timeoutMs) {
    HWND box = nullptr;
    testing::AssertionResult step = WaitForDialog(caption, &box, timeoutMs);
    if (step) step = ExpectText(box, kMessageBoxTextId, text);
    if (step) step = Click(box, button);
    return step;
}

testing::AssertionResult Child::Walk(const std::vector<Step>& steps) {
    HWND previous = nullptr;
    for (const Step& step : steps) {
        HWND box = nullptr;
        testing::AssertionResult result = WaitForNextDialog(step.Caption, previous, &box);
        if (result && step.Text) result = ExpectText(box, kMessageBoxTextId, *step.Text);
        // Runs between the text check and the click, while the box is still open; an empty
        // function is skipped.
        if (result && step.While) result = step.While();
        if (result) result = Click(box, step.Button);
        if (!result) return result;
        // Remembered so that the next round waits for this box to go. In the first round it is
        // null and that wait is skipped.
        previous = box;
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult Child::WaitForNextDialog(const std::string& caption, HWND previous,
                                                  HWND* found, DWORD timeoutMs) {
    *found = nullptr;
    const DWORD start = GetTickCount();
    // Gone means destroyed or hidden. Without this wait, a just-clicked box with the same caption
    // could be found again and answered twice. If the child ends, its windows vanish, the loop
    // stops and WaitForDialog reports the end.
    while (previous && IsWindow(previous) && IsWindowVisible(previous)) {
        if (GetTickCount() - start >= timeoutMs) {
            return Fail("the window before a dialog captioned " + Quote(caption) +
                        " stayed on screen for " + std::to_string(timeoutMs) + " ms");
        }
        Sleep(kPollMs);
    }
    // Starts a fresh deadline, so the whole call can take about twice timeoutMs: 30 seconds with
    // the default of 15000.
    return WaitForDialog(caption, found, timeoutMs);
}

}  // namespace robot
