// The GUI robot of the end-to-end tests: starts a program as a child process
// with an exact command line, finds its dialogs and message boxes, reads their
// texts, types, picks and clicks, and waits for the child to end.
//
// Every operation returns a testing::AssertionResult, so a test writes
// ASSERT_TRUE(child.WaitForDialog(...)). A failure message always includes
// what was on screen: every visible top-level window of the child with its
// caption, class and the texts of its controls. On any failure the child is
// killed, and it is killed too when the Child object goes away, so a failing
// test never leaves a window waiting for a click.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace robot {

// Deadline for a window to appear or the child to end. Generous against a
// loaded machine; a healthy round takes well under a second.
constexpr DWORD kDefaultTimeoutMs = 15000;

// The control id of a message box's text.
constexpr int kMessageBoxTextId = 0xFFFF;

struct ControlInfo {
    HWND Handle = nullptr;
    int Id = 0;
    std::string Class;
    std::string Text;
    bool Visible = false;
};

struct WindowInfo {
    HWND Handle = nullptr;
    std::string Caption;
    std::string Class;
    std::vector<ControlInfo> Controls;
};

// A window's text, read with WM_GETTEXT so that edits of another process give
// their current contents (the message is marshalled across processes).
std::string WindowText(HWND window);
std::string ClassName(HWND window);
// Every child window of `window`, in Z order.
std::vector<ControlInfo> Controls(HWND window);
// The entries of a list box, in order.
std::vector<std::string> ListEntries(HWND list);
// Every visible top-level window of process `processId`.
std::vector<WindowInfo> VisibleWindows(DWORD processId);
// The last of them of window class `className`; null when there is none.
HWND WindowOfClass(DWORD processId, const std::string& className);
// The colour of the screen's pixel at (x, y).
COLORREF ScreenPixel(int x, int y);
// The text for failure messages: the windows above, one line per control
// (and per list box entry, the selected one starred), with CR, LF and TAB
// written as \r, \n and \t.
std::string DescribeWindows(DWORD processId);
// `text` with control characters written as C escapes, quoted.
std::string Quote(const std::string& text);

// One step of a walk through a run's boxes and dialogs: the next one
// captioned `Caption` (once the one before has left the screen), its
// message text when `Text` is given, what the test does while it is open,
// and the button that answers it.
struct Step {
    std::string Caption;
    std::optional<std::string> Text;
    int Button = IDOK;
    std::function<testing::AssertionResult()> While = nullptr;
};

class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // CreateProcessA(application, commandLine): `application` may be empty
    // (the program is then taken from the command line as CreateProcessA
    // does); the command line reaches the child exactly as given. The child
    // belongs to a job that ends it when the test process ends.
    testing::AssertionResult Start(const std::string& application, const std::string& commandLine);

    // Waits until a visible dialog-class (#32770) window of the child with
    // exactly this caption is on screen, polling every 10 ms.
    testing::AssertionResult WaitForDialog(const std::string& caption, HWND* found,
                                           DWORD timeoutMs = kDefaultTimeoutMs);

    // The same for a dialog that also has control `id` (a message box: its
    // text) and is not `other`: told apart from a dialog of the same caption.
    testing::AssertionResult WaitForDialogWith(const std::string& caption, int id, HWND* found,
                                               HWND other = nullptr,
                                               DWORD timeoutMs = kDefaultTimeoutMs);

    // Reads the text of control `id` of `dialog`.
    testing::AssertionResult ReadText(HWND dialog, int id, std::string* text);
    // Compares the text of control `id` with `expected`; a mismatch names the
    // first differing position.
    testing::AssertionResult ExpectText(HWND dialog, int id, const std::string& expected);
    // Compares the caption of `window`.
    testing::AssertionResult ExpectCaption(HWND window, const std::string& expected);
    // The texts of several controls of `dialog` at once, as a table of
    // control ids and texts; the first that differs is the failure.
    testing::AssertionResult ExpectTexts(HWND dialog,
                                         const std::vector<std::pair<int, std::string>>& texts);

    // Presses button `id` (BM_CLICK, posted, so the robot never blocks in the
    // child's modal loop).
    testing::AssertionResult Click(HWND dialog, int id);
    // Posts WM_COMMAND(id, BN_CLICKED) to the dialog, for buttons that are
    // hidden or for commands without a button.
    testing::AssertionResult Command(HWND dialog, int id);
    // Replaces the text of edit `id` (WM_SETTEXT; the edit sends EN_CHANGE).
    testing::AssertionResult Type(HWND dialog, int id, const std::string& text);
    // Selects the entry of list box `id` that begins with `entry`
    // (LB_SELECTSTRING) and notifies the dialog (LBN_SELCHANGE), as a click would.
    testing::AssertionResult Pick(HWND dialog, int id, const std::string& entry);

    // Waits for the child to end and gives its exit code.
    testing::AssertionResult WaitForExit(DWORD* exitCode, DWORD timeoutMs = kDefaultTimeoutMs);
    // Waits for the child to end with exit code `expected`.
    testing::AssertionResult ExpectExit(DWORD expected, DWORD timeoutMs = kDefaultTimeoutMs);

    // Waits for a message box captioned `caption`, compares its text with
    // `text` and presses `button`: one question and its answer.
    testing::AssertionResult Answer(const std::string& caption, const std::string& text, int button,
                                    DWORD timeoutMs = kDefaultTimeoutMs);
    // Takes the steps in turn: a dialog walk as a table.
    testing::AssertionResult Walk(const std::vector<Step>& steps);
    // Waits until `previous` has left the screen, then for a dialog
    // captioned `caption` (each wait with its own deadline): the box or page
    // that follows an answer, even when it carries the caption of the one
    // before.
    testing::AssertionResult WaitForNextDialog(const std::string& caption, HWND previous,
                                               HWND* found, DWORD timeoutMs = kDefaultTimeoutMs);

    // Ends the child at once if it still runs.
    void Kill();

    DWORD ProcessId() const { return processId_; }
    bool Running() const;
    // The screen as DescribeWindows shows it, plus the child's state.
    std::string Describe() const;

private:
    // Builds a failure with `message` and the screen, then kills the child.
    testing::AssertionResult Fail(const std::string& message);
    bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    HANDLE process_ = nullptr;
    HANDLE job_ = nullptr;
    DWORD processId_ = 0;
    std::string commandLine_;
};

}  // namespace robot
