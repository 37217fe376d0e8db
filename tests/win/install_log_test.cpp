// The end of an installation: the closing notices (answered by a watcher
// thread that reads and clicks the message box), the block appended to
// "Install.LOG", and the log opened in the text editor when asked for.
#include "install/install_log.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <tlhelp32.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/settings_flags.h"
#include "files_support.h"
#include "platform/environment.h"
#include "run/context.h"
#include "run/string_table.h"

namespace {

using files_test::FileHolder;
using files_test::GetFile;
using files_test::PathExists;
using files_test::PutFile;

// The %s takes the full path of the log; the tests below look for that path in the box.
const char kProblemsText[] = "Problems were met. Show the log %s now?";
const char kProblemsCaption[] = "Installation problems";
const char kSuccessText[] = "The product was installed.";
const char kSuccessCaption[] = "Setup complete";

// Watches for a message box of this process, records its text and caption
// and presses one of its buttons.
class BoxWatcher {
  public:
    explicit BoxWatcher(int button) : button_(button) {
        // Started in the body rather than the initialiser list: Watch uses stop_ and the strings,
        // which are declared after thread_ and would not be constructed yet.
        thread_ = std::thread([this] { Watch(); });
    }
    // Destroying a std::thread that is still joinable ends the program, so a test that leaves
    // early through an ASSERT needs this join.
    ~BoxWatcher() { Stop(); }
    // Stops watching; true when a box was seen.
    bool Stop() {
        stop_ = true;
        // The join also orders the watcher's writes before the caller's reads. Read BoxText and
        // Caption after Stop, since seen_ and the strings have no lock. A second Stop skips the
        // join and gives the same answer.
        if (thread_.joinable()) thread_.join();
        return seen_;
    }
    const std::string& BoxText() const { return text_; }
    const std::string& Caption() const { return caption_; }

  private:
    struct Search {
        HWND found = nullptr;
    };
    static BOOL CALLBACK Visit(HWND window, LPARAM context) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        char name[32] = {};
        GetClassNameA(window, name, sizeof name);
        // "#32770" is the system's window class for dialogs, message boxes included. The process
        // check leaves out boxes of tests running in parallel. FALSE ends the enumeration at the
        // first match.
        if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
            std::string(name) == "#32770") {
            reinterpret_cast<Search*>(context)->found = window;
            return FALSE;
        }
        return TRUE;
    }
    void Watch() {
        while (!stop_) {
            Search search;
            EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
            if (search.found) {
                char buffer[1024] = {};
                GetDlgItemTextA(search.found, 0xFFFF, buffer, sizeof buffer);
                text_ = buffer;
                GetWindowTextA(search.found, buffer, sizeof buffer);
                caption_ = buffer;
                seen_ = true;
                HWND button = GetDlgItem(search.found, button_);
                // Imitates the button's own click notification. It is posted, not sent, so the
                // watcher does not wait for the thread that shows the box.
                PostMessageA(search.found, WM_COMMAND, MAKEWPARAM(button_, BN_CLICKED),
                             reinterpret_cast<LPARAM>(button));
                // One watcher answers one box; a second box would stay open and block the test, so
                // each expected box gets its own watcher.
                return;
            }
            Sleep(10);
        }
    }

    int button_;
    std::thread thread_;
    // Atomic because the test thread sets it while the watcher thread polls it.
    std::atomic<bool> stop_{false};
    bool seen_ = false;
    std::string text_;
    std::string caption_;
};

// Carries the wanted title into VisitEditor and the matching window back out through the one
// LPARAM.
struct EditorSearch {
    std::string title;
    HWND found = nullptr;
};

// Whether `process` was started by this test process: tests that run at the
// same time start editors of the same title of their own.
bool StartedHere(DWORD process) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32 entry = {};
    // Process32First fails unless the size is filled in beforehand.
    entry.dwSize = sizeof entry;
    bool here = false;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == process) {
            // Compares the recorded parent id with this process. A process absent from the
            // snapshot counts as not started here.
            here = entry.th32ParentProcessID == GetCurrentProcessId();
            break;
        }
    }
    CloseHandle(snapshot);
    return here;
}

BOOL CALLBACK VisitEditor(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<EditorSearch*>(context);
    char name[64] = {};
    char title[MAX_PATH] = {};
    GetClassNameA(window, name, sizeof name);
    GetWindowTextA(window, title, sizeof title);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // The title has to begin with the file name, so "Install.LOG - Notepad" matches "Install.LOG".
    // StartedHere comes last because it takes a snapshot of all processes, which the cheaper
    // checks avoid for most windows.
    if (std::string(name) == "Notepad" && std::string(title).find(search->title) == 0 &&
        StartedHere(process)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The window of an editor this process started showing `fileName`, waited
// for up to `milliseconds`.
HWND FindEditor(const std::string& fileName, DWORD milliseconds) {
    DWORD start = GetTickCount();
    for (;;) {
        EditorSearch search;
        search.title = fileName;
        EnumWindows(VisitEditor, reinterpret_cast<LPARAM>(&search));
        // Looks before checking the time, so 0 milliseconds still means one search. The unsigned
        // difference stays right when the tick count wraps. A test that expects no editor waits
        // out the whole time.
        if (search.found || GetTickCount() - start >= milliseconds) return search.found;
        Sleep(20);
    }
}

// Ends the editor this test had opened, by its process id.
void CloseEditor(HWND editor) {
    DWORD process = 0;
    GetWindowThreadProcessId(editor, &process);
    HANDLE handle = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, process);
    if (!handle) return;
    TerminateProcess(handle, 0);
    // TerminateProcess only starts the ending. Waiting here keeps the window from turning up in a
    // later search and lets go of the editor's hold on the scratch directory.
    WaitForSingleObject(handle, 5000);
    CloseHandle(handle);
}

// The file's blocks with each "Install date" value checked and replaced by
// "<date>", so the rest can be compared as written.
std::string WithoutDates(std::string text) {
    const std::string marker = "Install date: ";
    for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        size_t from = at + marker.size();
        size_t end = text.find("\r\n", from);
        std::string date = text.substr(from, end - from);
        // d-M-yy h:ii:ssap, as 5-Mar-2008 3:07:09p.
        size_t dash = date.find('-');
        // The size check comes early so the indexes after it stay in range. In the sample above
        // the first dash is at 1 and the length is 19, so the second dash is checked at 5, the
        // space at 10 and the colons at 15 and 12.
        bool shaped = dash != std::string::npos && date.size() >= dash + 17 &&
                      date[dash + 4] == '-' && date[dash + 9] == ' ' &&
                      (date.back() == 'a' || date.back() == 'p') && date[date.size() - 4] == ':' &&
                      date[date.size() - 7] == ':';
        EXPECT_TRUE(shaped) << date;
        // Replaced even when the shape is wrong, so that a bad date fails the check above and not
        // the text comparison as well.
        text.replace(from, end - from, "<date>");
    }
    return text;
}

class InstallLogTest : public files_test::ScratchTest {
  protected:
    void SetUp() override {
        // Runs first because In below needs the scratch directory's name.
        files_test::ScratchTest::SetUp();
        InstallContext& context = Context();
        // The context outlives the test and is shared with others in this process, so TearDown
        // puts back the five fields changed here.
        saved_.AutomaticMode = context.AutomaticMode;
        saved_.Flags = context.Flags;
        saved_.ProductName = context.ProductName;
        saved_.InstallDirectory = context.InstallDirectory;
        saved_.ProductVersion = context.ProductVersion;
        // Automatic mode is the starting point; tests that expect a box switch it off themselves.
        context.AutomaticMode = true;
        context.Flags = 0;
        // kHeader repeats this name and the directory below, so change them together. The empty
        // version keeps the product version line out of the header.
        context.ProductName = "Acme Editor";
        context.InstallDirectory = "C:\\Program Files\\Acme";
        context.ProductVersion = "";
        StringTable& strings = Strings();
        strings.Begin(50);
        strings.AddLanguage("English");
        strings.AddText(40, kProblemsText);
        strings.AddText(41, kProblemsCaption);
        strings.AddText(42, kSuccessText);
        strings.AddText(43, kSuccessCaption);
        path_ = In("Install.LOG");
    }
    void TearDown() override {
        InstallContext& context = Context();
        context.AutomaticMode = saved_.AutomaticMode;
        context.Flags = saved_.Flags;
        context.ProductName = saved_.ProductName;
        context.InstallDirectory = saved_.InstallDirectory;
        context.ProductVersion = saved_.ProductVersion;
        Strings().Begin(0);  // the empty table other tests expect
        files_test::ScratchTest::TearDown();
    }

    std::string path_;

  private:
    struct Saved {
        bool AutomaticMode = false;
        uint32_t Flags = 0;
        String ProductName;
        String InstallDirectory;
        String ProductVersion;
    } saved_;
};

// The header expected with no product version and no uninstall support. It matches only after
// WithoutDates has put "<date>" in place of the real value.
const char kHeader[] =
    "\r\nInstallation log for: Acme Editor\r\n"
    "Install date: <date>\r\n"
    "Install location: C:\\Program Files\\Acme\r\n"
    "Installer version: 17.0\r\n\r\n";

TEST_F(InstallLogTest, ProblemsInAutomaticModeAppendABlockAndShowNothing) {
    // Earlier content shows that the log is appended to and not overwritten.
    PutFile(path_, "an earlier installation's block\r\n");
    // No box is expected, but if one came up the watcher would press No, and the test would fail
    // instead of hanging.
    BoxWatcher watcher(IDNO);
    InstallLog log;
    log.Append("%s -> %s\r\n", "a.dll", "C:\\Program Files\\Acme\\a.dll");
    // Append formats its arguments while AppendText takes the text as it stands, so the percent
    // sign has to come through unchanged.
    log.AppendText("100% done\r\n");
    log.FinishInstallation(Scratch().c_str(), false, "\r\nCould not write x\r\nDisk full\r\n");
    // The collected lines survive the first call: the second block repeats the header and the body
    // and differs only in its problem text.
    log.FinishInstallation(Scratch().c_str(), false, "second\r\n");
    EXPECT_FALSE(watcher.Stop()) << watcher.BoxText();

    std::string body = "a.dll -> C:\\Program Files\\Acme\\a.dll\r\n100% done\r\n\r\n";
    EXPECT_EQ(WithoutDates(GetFile(path_)),
              "an earlier installation's block\r\n" + std::string(kHeader) + body +
                  "\r\nCould not write x\r\nDisk full\r\n" + kHeader + body + "second\r\n");
    EXPECT_FALSE(FindEditor("Install.LOG", 300)) << "the log is never opened in automatic mode";
}

TEST_F(InstallLogTest, CleanInstallationWritesOnlyWithTheAlwaysFlag) {
    // The box appears only outside automatic mode and without kFlagNoFinalMessage. The file
    // appears only with kFlagAlwaysWriteLog, whatever the mode.
    struct Case {
        bool automatic;
        uint32_t flags;
        bool box;
        bool file;
    } cases[] = {
        {false, 0, true, false},
        {false, kFlagNoFinalMessage, false, false},
        {true, 0, false, false},
        {true, kFlagAlwaysWriteLog, false, true},
        {false, kFlagAlwaysWriteLog | kFlagNoFinalMessage, false, true},
    };
    for (const auto& c : cases) {
        // Removes the previous case's log, so that PathExists speaks for this case alone.
        DeleteFileA(path_.c_str());
        Context().AutomaticMode = c.automatic;
        Context().Flags = c.flags;
        BoxWatcher watcher(IDOK);
        InstallLog log;
        log.AppendText(" \r\n\t\r\n");  // blank: left out of the block
        log.FinishInstallation(Scratch().c_str(), false, "");
        bool seen = watcher.Stop();
        EXPECT_EQ(seen, c.box) << c.automatic << " " << c.flags;
        if (seen) {
            EXPECT_EQ(watcher.BoxText(), kSuccessText);
            EXPECT_EQ(watcher.Caption(), kSuccessCaption);
        }
        EXPECT_EQ(PathExists(path_), c.file) << c.automatic << " " << c.flags;
        if (c.file) {
            EXPECT_EQ(WithoutDates(GetFile(path_)),
                      std::string(kHeader) + kSuccessCaption + "\r\n\r\n");
        }
    }
}

TEST_F(InstallLogTest, HeaderNamesTheInstallTypeAndVersionWhenThereAreSome) {
    // The install type line goes with kFlagUninstallSupport; the tests that leave the flag out
    // expect no such line.
    Context().Flags = kFlagAlwaysWriteLog | kFlagUninstallSupport;
    Context().ProductVersion = "2.1b";
    InstallLog log;
    log.FinishInstallation(Scratch().c_str(), true, "");
    log.FinishInstallation(Scratch().c_str(), false, "");
    std::string block = std::string(kHeader);
    std::string reinstall = block;
    reinstall.insert(reinstall.find("Install location"), "Install type: Reinstall\r\n");
    // The search finds the line end of "Installer version" followed by the blank line. Adding 2
    // steps over that line end, so the new line lands directly below it and the blank line still
    // closes the header.
    reinstall.insert(reinstall.find("\r\n\r\n", reinstall.find("Installer version")) + 2,
                     "Product version: 2.1b\r\n");
    std::string fresh = reinstall;
    // 9 is the length of "Reinstall". The second argument of FinishInstallation decides between
    // the two words: true for the first block, false for the second.
    fresh.replace(fresh.find("Reinstall"), 9, "New");
    EXPECT_EQ(WithoutDates(GetFile(path_)),
              reinstall + kSuccessCaption + "\r\n\r\n" + fresh + kSuccessCaption + "\r\n\r\n");
}

TEST_F(InstallLogTest, ProblemsNoticeOffersTheLogAndYesOpensIt) {
    Context().AutomaticMode = false;
    // An editor left over from an earlier test in this process would be taken for the one opened
    // below.
    ASSERT_FALSE(FindEditor("Install.LOG", 0)) << "an editor from elsewhere is open";
    std::string question = "Problems were met. Show the log " + path_ + " now?";
    {
        BoxWatcher watcher(IDNO);
        InstallLog log;
        log.FinishInstallation(Scratch().c_str(), false, "Could not write x\r\n");
        // An ASSERT, because without a box there is no text or caption to compare.
        ASSERT_TRUE(watcher.Stop());
        EXPECT_EQ(watcher.BoxText(), question);
        EXPECT_EQ(watcher.Caption(), kProblemsCaption);
        EXPECT_TRUE(PathExists(path_)) << "the block is written whatever the answer";
        EXPECT_FALSE(FindEditor("Install.LOG", 500));
    }
    {
        // A fresh system knows no program for ".LOG": the shell refuses and
        // the text editor is started with the path.
        BoxWatcher watcher(IDYES);
        InstallLog log;
        log.FinishInstallation(Scratch().c_str(), false, "Could not write x\r\n");
        ASSERT_TRUE(watcher.Stop());
        HWND editor = FindEditor("Install.LOG", 15000);
        EXPECT_TRUE(editor) << "no editor window showed the log";
        // Left open, it would be found by the next test that searches for this title.
        if (editor) CloseEditor(editor);
    }
}

// The uninstall directory takes no log (the file is held): the block goes
// to the temporary folder's log, and the notice offers that one; where
// neither takes it, the notice offers none.
TEST_F(InstallLogTest, LogThatCannotBeWrittenThereGoesToTheTemporaryFolder) {
    Context().AutomaticMode = false;
    PutFile(path_, "held");
    FileHolder holder;
    // The helper opens the file with share mode 0, so until its release neither the log nor
    // GetFile can open it.
    ASSERT_TRUE(holder.Hold(path_));
    const std::string temporaryLog = std::string(TemporaryDirectory().CStr()) + "\\Install.LOG";
    // The temporary folder is shared and may already hold a log. Its content is kept so that the
    // checks below can tell old text from new; a missing file counts as empty.
    std::string earlier = GetFile(temporaryLog);
    if (earlier == "<missing>") earlier.clear();
    {
        BoxWatcher watcher(IDNO);
        InstallLog log;
        log.FinishInstallation(Scratch().c_str(), false, "Could not write x\r\n");
        EXPECT_TRUE(watcher.Stop());
        EXPECT_NE(watcher.BoxText().find(temporaryLog), std::string::npos) << watcher.BoxText();
    }
    const std::string now = GetFile(temporaryLog);
    // The earlier content must still be there as a prefix. The next search starts behind it, so
    // the same words in an older block do not count.
    EXPECT_EQ(now.compare(0, earlier.size(), earlier), 0);
    EXPECT_NE(now.find("Could not write x\r\n", earlier.size()), std::string::npos);

    // Held too: nothing is offered.
    FileHolder temporaryHolder;
    // The log exists by now, written by the block above. Holding it as well leaves neither place
    // writable.
    ASSERT_TRUE(temporaryHolder.Hold(temporaryLog.c_str()));
    {
        BoxWatcher watcher(IDOK);
        InstallLog log;
        log.FinishInstallation(Scratch().c_str(), false, "Could not write y\r\n");
        EXPECT_TRUE(watcher.Stop());
        EXPECT_EQ(watcher.BoxText().find("Install.LOG"), std::string::npos) << watcher.BoxText();
        EXPECT_NE(watcher.BoxText().find("No log could be written."), std::string::npos)
            << watcher.BoxText();
    }
    EXPECT_FALSE(FindEditor("Install.LOG", 1000));
    // Exit code 0 means the helper ended on the release event and not on its own time limit, so
    // the file was held throughout the checks above.
    EXPECT_EQ(temporaryHolder.Release(), 0);
    EXPECT_EQ(holder.Release(), 0);
    // Can be read only after the release, and shows that the held log was left untouched.
    EXPECT_EQ(GetFile(path_), "held");
}

}  // namespace
