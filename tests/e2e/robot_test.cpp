// The robot against a dialog whose reactions are known: this test program,
// started again with VELT_ROBOT_TARGET set, shows an edit, a list box, a
// check box and two buttons, and reports what it received in a message box.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/robot/robot.h"

namespace {

// The executable plays both sides of each test. StartTarget starts the same program again with an
// environment variable set, and in that process the initialiser of g_isTarget runs the dialog and
// ends the process before main, so no test runs there. TargetProc counts notifications in
// g_target, and the OK button turns them into a message box that the test reads back through
// robot::Child. The exit code then tells which button ended the dialog.
constexpr int kEditId = 100;
constexpr int kListId = 101;
constexpr int kCheckId = 102;
// Both codes differ from the 1 that RunTarget exits with, so a dialog that never worked cannot
// pass for a button press.
constexpr DWORD kTargetOkExit = 7;
constexpr DWORD kTargetCancelExit = 3;

// --- The target: runs instead of the tests when VELT_ROBOT_TARGET is set --------------

struct TargetState {
    int EditChanges = 0;
    int SelectionChanges = 0;
    std::string Selected;
};
// Must stay defined above g_isTarget: objects of one source file are initialised in order of
// definition, and the dialog uses this one while g_isTarget is still being initialised.
TargetState g_target;

// An in-memory dialog template (DLGTEMPLATE followed by DLGITEMTEMPLATEs).
class TemplateWriter {
public:
    void Dialog(const char* caption, int items, int cx, int cy) {
        Align();
        // DS_SETFONT makes the system expect a point size and a typeface name behind the caption;
        // the last two writes supply them.
        PutDword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE);
        PutDword(0);
        PutWord(static_cast<WORD>(items));
        Rect(10, 10, cx, cy);
        PutWord(0);  // no menu
        PutWord(0);  // the dialog class
        PutText(caption);
        PutWord(8);
        PutText("MS Shell Dlg");
    }
    void Item(WORD atom, DWORD style, int id, const char* text, int x, int y, int cx, int cy) {
        // Each item must begin on a DWORD boundary. The list box item takes 13 words, from 58 to
        // 71, so one padding word moves the check box to word 72.
        Align();
        PutDword(style | WS_CHILD | WS_VISIBLE);
        PutDword(0);
        Rect(x, y, cx, cy);
        PutWord(static_cast<WORD>(id));
        PutWord(0xFFFF);  // a predefined class, by atom
        PutWord(atom);
        PutText(text);
        PutWord(0);  // no creation data
    }
    // The pointer goes into the vector's storage: it holds until the next write or the end of the
    // writer.
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    void PutWord(WORD w) { words_.push_back(w); }
    void PutDword(DWORD d) {
        // Low word first, the memory order of a little-endian DWORD.
        PutWord(LOWORD(d));
        PutWord(HIWORD(d));
    }
    void Rect(int x, int y, int cx, int cy) {
        for (int v : {x, y, cx, cy}) PutWord(static_cast<WORD>(v));
    }
    // Widens byte by byte, which suits ASCII text. The cast to unsigned char keeps a byte such as
    // 0xE9 from being sign-extended to 0xFFE9. An empty text writes just the terminator.
    void PutText(const char* text) {
        while (*text) PutWord(static_cast<WORD>(static_cast<unsigned char>(*text++)));
        PutWord(0);
    }
    void Align() {
        if (words_.size() % 2) PutWord(0);
    }
    std::vector<WORD> words_;
};

INT_PTR CALLBACK TargetProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        for (const char* entry : {"Alpha", "Beta", "Gamma"}) {
            SendDlgItemMessageA(dialog, kListId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry));
        }
        g_target = TargetState();  // the edit's initial text is no change
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    int id = LOWORD(wParam);
    int code = HIWORD(wParam);
    // The report is expected to say 1, so the robot's typing has to arrive as a single change, not
    // one per character.
    if (id == kEditId && code == EN_CHANGE) ++g_target.EditChanges;
    if (id == kListId && code == LBN_SELCHANGE) {
        ++g_target.SelectionChanges;
        LRESULT index = SendDlgItemMessageA(dialog, kListId, LB_GETCURSEL, 0, 0);
        // LB_GETTEXT is given no buffer size, so entries must stay shorter than 64 characters.
        // Without a selection the buffer stays empty and so does Selected.
        char item[64] = {};
        if (index != LB_ERR) SendDlgItemMessageA(dialog, kListId, LB_GETTEXT, index,
                                                 reinterpret_cast<LPARAM>(item));
        g_target.Selected = item;
    }
    if (id == IDOK && code == BN_CLICKED) {
        char text[256] = {};
        GetDlgItemTextA(dialog, kEditId, text, sizeof text);
        std::string report = std::string("edit=") + text +
                             "\nedit changes=" + std::to_string(g_target.EditChanges) +
                             "\nlist=" + g_target.Selected +
                             "\nlist changes=" + std::to_string(g_target.SelectionChanges) +
                             "\nchecked=" +
                             (IsDlgButtonChecked(dialog, kCheckId) == BST_CHECKED ? "yes" : "no");
        // Blocks until the box is answered, so the process lives on while the test reads the
        // report and exits only after its OK is clicked.
        MessageBoxA(dialog, report.c_str(), "Robot target result", MB_OK);
        ExitProcess(kTargetOkExit);
    }
    // BN_CLICKED is 0, so a WM_COMMAND that carries nothing but the id matches too, without a real
    // click.
    if (id == IDCANCEL && code == BN_CLICKED) ExitProcess(kTargetCancelExit);
    return FALSE;
}

void RunTarget() {
    TemplateWriter t;
    // The count must equal the number of Item calls below, as the system reads that many items
    // from the template.
    t.Dialog("Robot target", 5, 200, 120);
    t.Item(0x0081, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, kEditId, "initial", 10, 10, 180, 14);
    // Without LBS_NOTIFY the list box sends no LBN_SELCHANGE, and the report would show no
    // selection.
    t.Item(0x0083, LBS_NOTIFY | WS_BORDER | WS_VSCROLL, kListId, "", 10, 30, 180, 40);
    // The automatic style toggles the mark by itself; TargetProc has no code for this control.
    t.Item(0x0080, BS_AUTOCHECKBOX | WS_TABSTOP, kCheckId, "Check", 10, 75, 80, 12);
    t.Item(0x0080, BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, "OK", 90, 95, 50, 14);
    t.Item(0x0080, BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, "Cancel", 145, 95, 50, 14);
    DialogBoxIndirectParamA(GetModuleHandleA(nullptr), t.Get(), nullptr, TargetProc, 0);
    // Reached when the dialog cannot be created, since TargetProc leaves by ExitProcess and never
    // calls EndDialog.
    ExitProcess(1);
}

// Runs before the tests' main, only in a process started as the target.
const bool g_isTarget = [] {
    char flag[8] = {};
    // The result is 0 when the variable is not set. The value itself does not matter: any
    // non-empty one starts the target.
    if (GetEnvironmentVariableA("VELT_ROBOT_TARGET", flag, sizeof flag) == 0) return false;
    // Does not return; the line below only completes the lambda.
    RunTarget();
    return true;
}();

// --- The tests -------------------------------------------------------------------------

std::string OwnPath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

testing::AssertionResult StartTarget(robot::Child& child, HWND* dialog) {
    // Set only around the start, for the child to inherit, and removed before the result is looked
    // at, so a failed start does not leave it behind for later processes.
    SetEnvironmentVariableA("VELT_ROBOT_TARGET", "1");
    testing::AssertionResult started = child.Start(OwnPath(), "\"" + OwnPath() + "\"");
    SetEnvironmentVariableA("VELT_ROBOT_TARGET", nullptr);
    if (!started) return started;
    return child.WaitForDialog("Robot target", dialog);
}

TEST(Robot, TypesPicksChecksAndClicks) {
    robot::Child child;
    HWND dialog = nullptr;
    ASSERT_TRUE(StartTarget(child, &dialog));
    ASSERT_TRUE(child.ExpectText(dialog, kEditId, "initial"));
    ASSERT_TRUE(child.Type(dialog, kEditId, "C:\\My Programs\\Tool"));
    ASSERT_TRUE(child.ExpectText(dialog, kEditId, "C:\\My Programs\\Tool"));
    ASSERT_TRUE(child.Pick(dialog, kListId, "Beta"));
    ASSERT_TRUE(child.Click(dialog, kCheckId));
    ASSERT_TRUE(child.Click(dialog, IDOK));

    HWND result = nullptr;
    ASSERT_TRUE(child.WaitForDialog("Robot target result", &result));
    // Covers the whole chain at once: one edit change, one selection change and a checked box,
    // each counted or read by the target itself and not by the robot.
    ASSERT_TRUE(child.ExpectText(result, robot::kMessageBoxTextId,
                                 "edit=C:\\My Programs\\Tool\nedit changes=1\nlist=Beta\n"
                                 "list changes=1\nchecked=yes"));
    ASSERT_TRUE(child.Click(result, IDOK));
    DWORD exitCode = 0;
    ASSERT_TRUE(child.WaitForExit(&exitCode));
    EXPECT_EQ(exitCode, kTargetOkExit);
}

TEST(Robot, CommandReachesTheDialog) {
    robot::Child child;
    HWND dialog = nullptr;
    ASSERT_TRUE(StartTarget(child, &dialog));
    // Goes straight from start to IDCANCEL; exit code 3 shows that TargetProc received it.
    ASSERT_TRUE(child.Command(dialog, IDCANCEL));
    DWORD exitCode = 0;
    ASSERT_TRUE(child.WaitForExit(&exitCode));
    EXPECT_EQ(exitCode, kTargetCancelExit);
}

// Each failure names what went wrong, shows the screen, and ends the child.
TEST(Robot, FailuresDescribeTheScreenAndEndTheChild) {
    robot::Child child;
    HWND dialog = nullptr;
    ASSERT_TRUE(StartTarget(child, &dialog));

    testing::AssertionResult missing = child.Pick(dialog, kListId, "Delta");
    ASSERT_FALSE(missing);
    std::string message = missing.message();
    EXPECT_NE(message.find("no entry \"Delta\""), std::string::npos) << message;
    // The failure must also list the entries that do exist, not just the one that was asked for.
    EXPECT_NE(message.find("\"Gamma\""), std::string::npos) << message;
    EXPECT_NE(message.find("window [#32770] caption \"Robot target\""), std::string::npos)
        << message;
    EXPECT_NE(message.find("[Edit] \"initial\""), std::string::npos) << message;
    EXPECT_FALSE(child.Running());

    // A failure ends its child, so each further case needs a new one, and StartTarget overwrites
    // the dialog handle that is no longer valid.
    robot::Child second;
    ASSERT_TRUE(StartTarget(second, &dialog));
    EXPECT_FALSE(second.Type(dialog, kListId, "x"));  // a list box is no edit
    EXPECT_FALSE(second.Running());

    robot::Child third;
    ASSERT_TRUE(StartTarget(third, &dialog));
    // The target's dialog is open but has another caption, so the wait runs out after the 200 ms
    // given here.
    testing::AssertionResult late = third.WaitForDialog("Never shown", &dialog, 200);
    ASSERT_FALSE(late);
    EXPECT_NE(std::string(late.message()).find("within 200 ms"), std::string::npos)
        << late.message();
    EXPECT_FALSE(third.Running());
}

}  // namespace
