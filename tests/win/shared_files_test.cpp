// Shared-file reference counts, component registration and fonts on the
// system Wine provides: the counts under SharedDLLs for a first installation,
// a reinstallation and the uninstaller's release; COM servers built for the
// tests whose entry points leave marks in the registry; a type library made
// at run time; and a real TrueType font in the system's font list and fonts
// folder. The uninstaller's questions are answered from a second thread.
#include "install/shared_files.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <oleauto.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "core/shared_files_text.h"
#include "files_support.h"
#include "install/install_log.h"
#include "install/later_phases.h"
#include "install/rollback.h"
#include "install/run_state.h"
#include "platform/file_stream.h"
#include "platform/registry.h"
#include "run/context.h"
#include "run/string_table.h"
#include "win/registry_support.h"

namespace {

using files_test::ExecutableDirectory;
using files_test::PathExists;
using files_test::PutFile;
using velt_tests::DeleteValue;
using velt_tests::Dword;
using velt_tests::GuidText;
using velt_tests::KeyExists;
using velt_tests::kSharedDlls;
using velt_tests::StringValue;

// The tests read and clean these values under HKEY_LOCAL_MACHINE; a value is named by the font's
// label and holds the bare file name.
const char kFonts[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
// Lives under HKEY_CURRENT_USER. A value is named by the full path of the DLL copy, so two copies
// of the same test DLL leave separate marks.
const char kMarks[] = "Software\\Velt Tests\\Component Marks";
// The one-byte marker that follows a type library's path in a shared-file entry. The cast gives
// the byte the same value whether char is signed or not.
const std::string kA9(1, static_cast<char>(0xA9));

const char kFontQuestion[] = "Remove the font %s?";
const char kFontCaption[] = "Font removal";
const char kSharedQuestion[] = "Remove the shared file %s?";
const char kSharedCaption[] = "Shared file removal";

// The length is passed on explicitly, so a zero byte inside the text would show up in a comparison
// instead of ending it early.
std::string Text(const String& text) {
    return std::string(text.CStr(), static_cast<size_t>(text.Length()));
}

String Str(const std::string& s) {
    return String(s.data(), static_cast<int32_t>(s.size()));
}

Array Entries(const std::vector<std::string>& entries) {
    Array a;
    for (const std::string& e : entries) a.Append(Str(e));
    return a;
}

// --- Raw registry access, so that the code under test does not check itself.

long long Count(const std::string& path) {
    // The tests take -1 to mean that there is no count. The result is wider than a DWORD, so -1
    // cannot be confused with a stored count.
    return Dword(kSharedDlls, path);
}

// Creates the key if it is absent. A failed ASSERT here leaves this helper before the unopened key
// is used, but the calling test goes on with the failure recorded.
void SetValue(HKEY root, const char* key, const std::string& name, DWORD type, const void* data,
              DWORD size) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(k, name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(k);
}

void SetCount(const std::string& path, DWORD count) {
    SetValue(HKEY_LOCAL_MACHINE, kSharedDlls, path, REG_DWORD, &count, sizeof count);
}

std::string Mark(const std::string& dll) {
    return StringValue(HKEY_CURRENT_USER, kMarks, dll);
}

// --- Type libraries.

// The key the system registers a type library of version 1.0 under.
std::string TypeLibKey(const GUID& guid) {
    return "TypeLib\\" + GuidText(guid) + "\\1.0";
}

// Writes an empty type library of version 1.0 with `guid` to `path`.
bool MakeTypeLibrary(const std::string& path, const GUID& guid) {
    // The -1 below makes the conversion include the terminating zero, so `wide` can be passed on
    // as it is.
    WCHAR wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    ICreateTypeLib2* library = nullptr;
    if (FAILED(CreateTypeLib2(SYS_WIN32, wide, &library))) return false;
    // SetName takes a pointer to non-const text, so the name needs an array of its own rather than
    // a literal.
    WCHAR name[] = L"VeltTestLibrary";
    // The chain stops at the first failing step, so a half-described library is not saved. Version
    // 1.0 has to agree with TypeLibKey, and locale 0 is the "0" in the "\\0\\win32" key that the
    // registration test reads.
    bool done = SUCCEEDED(library->SetGuid(guid)) && SUCCEEDED(library->SetVersion(1, 0)) &&
                SUCCEEDED(library->SetLcid(0)) && SUCCEEDED(library->SetName(name)) &&
                SUCCEEDED(library->SaveAllChanges());
    library->Release();
    return done;
}

// A new GUID for each library keeps a test from finding a registration that an earlier test or run
// left behind.
GUID NewGuid() {
    GUID guid = {};
    EXPECT_EQ(CoCreateGuid(&guid), S_OK);
    return guid;
}

// Removes what a test's type library left registered.
void DropTypeLib(const GUID& guid) {
    // Names the GUID's own key, one level above the version key that TypeLibKey returns. The
    // result is ignored because many tests have already unregistered the library by now.
    RegistryKey::DeleteKeyByPath(HKEY_CLASSES_ROOT, ("TypeLib\\" + GuidText(guid)).c_str());
}

// --- Answering the message boxes of the code under test from another thread.

class BoxAnswerer {
  public:
    // Answers the next boxes captioned `caption`, in order, with `answers`.
    BoxAnswerer(const char* caption, std::vector<int> answers)
        : caption_(caption), answers_(std::move(answers)) {
        // Started in the constructor's body, when the members, including those with default
        // initializers, are ready for the thread to use.
        thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    }
    // The thread works on this object's members, so it is told to stop and waited for before they
    // are destroyed. Loop looks at the flag on every turn and sleeps 20 ms between searches, so
    // the wait is normally short.
    ~BoxAnswerer() {
        stop_ = true;
        WaitForSingleObject(thread_, 10000);
        CloseHandle(thread_);
    }
    // The texts of the boxes answered so far.
    const std::vector<std::string>& Texts() const { return texts_; }

  private:
    // CreateThread takes a plain function, so the object travels through the thread's parameter.
    static DWORD WINAPI Run(void* self) {
        static_cast<BoxAnswerer*>(self)->Loop();
        return 0;
    }
    // Polls for a box, because the code under test is blocked inside it and cannot report that it
    // is open. Ends when it is told to stop, when the answers are used up or after 20 seconds.
    void Loop() {
        const DWORD deadline = GetTickCount() + 20000;
        size_t next = 0;
        while (!stop_ && next < answers_.size() && GetTickCount() < deadline) {
            HWND box = FindWindowA("#32770", caption_.c_str());
            DWORD pid = 0;
            if (box) GetWindowThreadProcessId(box, &pid);
            // Another process may show a box with the same caption, so the owner is checked. The
            // box answered last can still be found while it is closing; without the comparison
            // with `last_` it would use up the answer meant for the next box.
            if (!box || pid != GetCurrentProcessId() || box == last_) {
                Sleep(20);
                continue;
            }
            char text[1024] = {};
            // The control with this id holds the message box's text. It is read before the answer
            // is posted, while the box is certain to be waiting.
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            texts_.push_back(text);
            last_ = box;
            // A WM_COMMAND with a button's id works like a click on that button. Posting it
            // returns at once, so this thread does not wait for the box to close.
            PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(answers_[next++]), 0);
        }
    }

    std::string caption_;
    std::vector<int> answers_;
    std::vector<std::string> texts_;
    HWND last_ = nullptr;
    volatile bool stop_ = false;
    HANDLE thread_ = nullptr;
};

// --- The fixture: a scratch directory, the run's state saved and restored,
// and every registry value the test names removed again.

class SharedFilesTest : public files_test::ScratchTest {
  protected:
    void SetUp() override {
        files_test::ScratchTest::SetUp();
        InstallContext& c = Context();
        savedFlags_ = c.Flags;
        savedAutomatic_ = c.AutomaticMode;
        // No flag set and automatic mode on is the state for tests without questions. The tests
        // that expect boxes change both settings after this.
        c.Flags = 0;
        c.AutomaticMode = true;
        StringTable& strings = Strings();
        strings.Begin(80);
        strings.AddLanguage("English");
        // The code under test fetches its captions and questions by these numbers. The answering
        // thread finds a box by its caption, so the caption texts must be the same constants the
        // tests give to BoxAnswerer.
        strings.AddText(35, kSharedCaption);
        strings.AddText(56, kFontQuestion);
        strings.AddText(57, kFontCaption);
        strings.AddText(59, kSharedQuestion);
        // The log outlives a single test, so its present length is kept and Log() returns what was
        // added after it.
        logStart_ = RunLog().Text().Length();
        ErrorReport().Clear();
        // Paired with CoUninitialize in TearDown; the type library work in between relies on it.
        CoInitialize(nullptr);
    }

    void TearDown() override {
        // Runs after a failed test too. A path may be listed several times, and its value may
        // already have been removed by the code under test.
        for (const std::string& path : counted_) DeleteValue(HKEY_LOCAL_MACHINE, kSharedDlls, path);
        for (const std::string& dll : dlls_) DeleteValue(HKEY_CURRENT_USER, kMarks, dll);
        for (const std::string& font : fonts_) DeleteValue(HKEY_LOCAL_MACHINE, kFonts, font);
        for (const GUID& guid : guids_) DropTypeLib(guid);
        for (const std::string& file : fontFiles_) {
            // The system can hold the file of a loaded font open, so the font is taken out of the
            // font table before its file is deleted.
            RemoveFontResourceA(file.c_str());
            DeleteFileA(file.c_str());
        }
        CoUninitialize();
        InstallContext& c = Context();
        c.Flags = savedFlags_;
        c.AutomaticMode = savedAutomatic_;
        Strings().Begin(0);
        ErrorReport().Clear();
        files_test::ScratchTest::TearDown();
    }

    // A path in the scratch directory whose count the test uses.
    std::string Counted(const std::string& name) {
        // Remembers the full path, which is also the name of the value under SharedDLLs, so that
        // TearDown can remove the count.
        counted_.push_back(In(name));
        return counted_.back();
    }

    // A copy of a test DLL built beside the test program.
    std::string CopyDll(const char* built, const std::string& name) {
        // The test program's own DLL stays untouched, and the new name gives the copy a mark of
        // its own. The path is listed for removal of its mark, not of its count; a test that sets
        // a count lists it in `counted_` itself.
        std::string path = In(name);
        EXPECT_TRUE(CopyFileA((ExecutableDirectory() + "\\" + built).c_str(), path.c_str(), FALSE))
            << built;
        dlls_.push_back(path);
        return path;
    }

    // A type library in the scratch directory with a new identity.
    std::string TypeLibrary(const std::string& name, GUID& guid) {
        // The GUID is handed back for the registry checks and recorded before the file is made, so
        // TearDown drops it even if a later step fails.
        guid = NewGuid();
        guids_.push_back(guid);
        std::string path = In(name);
        EXPECT_TRUE(MakeTypeLibrary(path, guid));
        return path;
    }

    // The test font copied into the system's fonts folder under a name of
    // this process, entered in the font list as `label` and added.
    std::string InstallTestFont(const std::string& label, int n) {
        char windows[MAX_PATH] = {};
        GetWindowsDirectoryA(windows, MAX_PATH);
        // Process id and `n` keep parallel runs and several fonts of one test apart: process 1234
        // with n = 2 gives "velt-test-1234-2.ttf".
        const std::string file =
            "velt-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n) + ".ttf";
        const std::string path = std::string(windows) + "\\Fonts\\" + file;
        // Both names are recorded before anything is created, so a failure further down still gets
        // cleaned up. Tests index `fontFiles_` in the order of their calls.
        fontFiles_.push_back(path);
        fonts_.push_back(label);
        EXPECT_TRUE(CopyFileA((ExecutableDirectory() + "\\velt_test_font.ttf").c_str(),
                              path.c_str(), FALSE));
        EXPECT_TRUE(RegisterFont(Str(label), Str(file)));
        // The call returns the number of fonts added, so 0 means failure.
        EXPECT_GT(AddFontResourceA(file.c_str()), 0);
        // The bare name is what the registry entry holds and what the lists for RemoveProductFonts
        // contain; the full path stays in `fontFiles_`.
        return file;
    }

    std::string Log() const { return Text(RunLog().Text()).substr(static_cast<size_t>(logStart_)); }

    std::vector<std::string> counted_;
    std::vector<std::string> dlls_;
    std::vector<std::string> fonts_;
    std::vector<std::string> fontFiles_;
    std::vector<GUID> guids_;

  private:
    uint32_t savedFlags_ = 0;
    bool savedAutomatic_ = false;
    int32_t logStart_ = 0;
};

// --- Counts at installation.

TEST_F(SharedFilesTest, FirstInstallationCountsEachEntryAndListsItWithItsMarker) {
    const std::string a = Counted("a.dll");
    const std::string b = Counted("b.tlb");
    const std::string c = Counted("c.dll");
    SetCount(c, 3);  // another product's references
    // The returned text keeps order, duplicates and markers, with entries in quotes and semicolons
    // between them. For the counts the marker is taken off first: `c` goes from 3 to 4 under its
    // plain path.
    const String text = UpdateSharedCounts(false, "", Entries({a, b + kA9, c + "^", a}));
    EXPECT_EQ(Text(text), "\"" + a + "\";\"" + b + kA9 + "\";\"" + c + "^\";\"" + a + "\"");
    EXPECT_EQ(Count(a), 2);  // listed twice, counted twice
    EXPECT_EQ(Count(b), 1);
    EXPECT_EQ(Count(c), 4);
    EXPECT_EQ(Count(b + kA9), -1);  // the marker is not part of the name
    EXPECT_EQ(Text(ErrorReport()), "");
}

struct ReinstallCase {
    const char* Name;
    bool Reinstall;
    bool ValidPrevious;    // false: the previous text does not start with a quote
    // As elsewhere, -1 stands for no count.
    long long A, B, Gone;  // counts afterwards
};

// All cases start with a = 1, b = 3 and gone = 1. A reinstallation gives 1 - 1 + 1 = 1 and 3 - 1 +
// 1 = 3, and `gone` reaches 0 and loses its value. Without the giving back, the counts are 1 + 1 =
// 2 and 3 + 1 = 4, and `gone` stays at 1.
const ReinstallCase kReinstallCases[] = {
    // The previous list gives its references back; the new one takes them
    // again; a file that only the previous list had loses its reference.
    {"reinstallation", true, true, 1, 3, -1},
    {"not a reinstallation", false, true, 2, 4, 1},
    {"previous text not starting with a quote", true, false, 2, 4, 1},
};

TEST_F(SharedFilesTest, ReinstallationGivesThePreviousReferencesBackFirst) {
    for (const ReinstallCase& c : kReinstallCases) {
        SCOPED_TRACE(c.Name);
        const std::string a = Counted("a.dll");
        const std::string b = Counted("b.dll");
        const std::string gone = Counted("gone.dll");
        // The paths are the same on every turn, so the counts are set afresh and no case inherits
        // the result of the one before.
        SetCount(a, 1);
        SetCount(b, 3);
        SetCount(gone, 1);
        // The previous entries carry markers as well, which must come off before the counts are
        // looked up.
        std::string previous = "\"" + a + "\";\"" + b + "^\";\"" + gone + " \"";
        if (!c.ValidPrevious) previous = " " + previous;
        UpdateSharedCounts(c.Reinstall, Str(previous), Entries({a, b + "^"}));
        EXPECT_EQ(Count(a), c.A);
        EXPECT_EQ(Count(b), c.B);
        EXPECT_EQ(Count(gone), c.Gone);
    }
}

TEST_F(SharedFilesTest, PhaseKeepsItsTextForTheUninstallRegistration) {
    InstallContext& context = Context();
    // The fixture restores flags and automatic mode but not these two fields, so the test puts
    // them back itself.
    const bool reinstall = context.Reinstall;
    const String previous = context.PreviousSharedFiles;
    const std::string a = Counted("a.dll");
    SetCount(a, 1);
    context.Reinstall = true;
    context.PreviousSharedFiles = Str("\"" + a + "\"");
    RunFileLists().SharedFiles = Entries({a + " "});
    // The overload without arguments takes its input from the context and the run's file lists and
    // leaves its text in RunSharedFilesText. The old reference is returned and a new one taken, 1
    // - 1 + 1, so the count stays 1 while the text keeps the space marker.
    UpdateSharedCounts();
    EXPECT_EQ(Text(RunSharedFilesText()), "\"" + a + " \"");
    EXPECT_EQ(Count(a), 1);
    context.Reinstall = reinstall;
    context.PreviousSharedFiles = previous;
    RunFileLists().Clear();
    RunSharedFilesText().Clear();
}

// --- Registration.

// The log line of a failed type library: the system's text for the failure
// and a line end when that text has none.
std::string FailureText(DWORD code) {
    std::string text = Text(SystemErrorText(code));
    // An empty text stays empty, without a line end of its own.
    if (!text.empty() && text.back() != '\r' && text.back() != '\n') text += "\r\n";
    return text;
}

// What loading `path` as a type library answers, straight from oleaut32.
DWORD LoadFailure(const std::string& path) {
    WCHAR wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    ITypeLib* library = nullptr;
    HRESULT result = LoadTypeLib(wide, &library);
    if (library) library->Release();
    // SystemErrorText is given the HRESULT unchanged, as a DWORD.
    return static_cast<DWORD>(result);
}

TEST_F(SharedFilesTest, RegistersServersAndTypeLibrariesAndLogsEachOutcome) {
    const std::string server = CopyDll("velt_com_marks.dll", "server.dll");
    const std::string permanent = CopyDll("velt_com_marks.dll", "kept.dll");
    const std::string noEntry = CopyDll("velt_no_entry.dll", "plain.dll");
    const std::string missing = In("missing.dll");
    const std::string notDll = In("text.dll");
    PutFile(notDll, "not a program");
    GUID guid;
    const std::string library = TypeLibrary("lib.tlb", guid);
    const std::string broken = In("broken.tlb");
    PutFile(broken, "not a type library");
    // The 300 letters alone exceed MAX_PATH, so this entry fails for its length, whatever the
    // scratch directory is.
    const std::string tooLong = In(std::string(300, 'x') + ".tlb");
    // The system is asked for the code instead of a fixed one being written here, since the answer
    // for a broken file is the system's own affair.
    const DWORD brokenFailure = LoadFailure(broken);
    ASSERT_TRUE(FAILED(static_cast<HRESULT>(brokenFailure)));

    RegisterComponents(Entries({server, noEntry, missing, notDll, permanent}),
                       Entries({library, broken, tooLong}));

    EXPECT_EQ(Mark(server), "registered");
    EXPECT_EQ(Mark(permanent), "registered");
    // The empty value name reads the key's default value, where the system keeps the path of the
    // library for locale 0 on win32.
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, (TypeLibKey(guid) + "\\0\\win32").c_str(), ""),
              library);

    // The DLLs come first, then the type libraries, in list order, and a failure does not stop the
    // entries after it. A DLL's line names the step that failed; a type library's is followed by
    // the system's text.
    const std::string expected =
        "Registering COM File \"" + server + "\"...OK\r\n" + "Registering COM File \"" + noEntry +
        "\"...GetProcAddress(\"DllRegisterServer\") Failed\r\n" + "Registering COM File \"" +
        missing + "\"...LoadLibrary() Failed\r\n" + "Registering COM File \"" + notDll +
        "\"...LoadLibrary() Failed\r\n" + "Registering COM File \"" + permanent + "\"...OK\r\n" +
        "Registering Type Library \"" + library + "\"...OK\r\n" + "Registering Type Library \"" +
        broken + "\"...FAILED\r\n" + FailureText(brokenFailure) + "Registering Type Library \"" +
        tooLong + "\"...FAILED\r\n" + FailureText(ERROR_FILENAME_EXCED_RANGE);
    EXPECT_EQ(Log(), expected);
    // With an empty text the comparison above would pass without showing that the reason is
    // logged.
    EXPECT_FALSE(FailureText(ERROR_FILENAME_EXCED_RANGE).empty());
    // Failed registrations are reported in the log and leave the error report empty.
    EXPECT_EQ(Text(ErrorReport()), "");
}

TEST_F(SharedFilesTest, TypeLibraryUnregistersByItsOwnIdentity) {
    GUID guid;
    const std::string library = TypeLibrary("lib.tlb", guid);
    // Has to succeed, or the missing key after unregistering would prove nothing.
    ASSERT_TRUE(RegisterTypeLibrary(Str(library)));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, TypeLibKey(guid)));
    EXPECT_TRUE(UnregisterTypeLibrary(Str(library)));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, TypeLibKey(guid)));
    EXPECT_FALSE(RegisterTypeLibrary(Str(In("missing.tlb"))));
    EXPECT_FALSE(UnregisterTypeLibrary(Str(In("missing.tlb"))));
}

// An undone run unregisters the type library it registered, but not one
// whose registration was there before it (a reinstallation's).
TEST_F(SharedFilesTest, UndoneRunUnregistersOnlyTheTypeLibraryItRegistered) {
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before);
        GUID guid;
        const std::string library = TypeLibrary(before ? "there.tlb" : "new.tlb", guid);
        if (before) {
            // Registered before the journal begins, so this stands for a registration that the
            // undone run did not make.
            ASSERT_TRUE(RegisterTypeLibrary(Str(library)));
        }
        BeginJournal(Str("Velt Type Library Undo " + std::to_string(GetCurrentProcessId())));
        // In both turns the run registers the library; what differs is whether the key was there
        // beforehand, and that decides whether RollBackRun may remove it.
        ASSERT_TRUE(RegisterTypeLibrary(Str(library)));
        String account;
        EXPECT_TRUE(RollBackRun(account)) << Text(account);
        EXPECT_EQ(KeyExists(HKEY_CLASSES_ROOT, TypeLibKey(guid)), before);
        if (before) {
            EXPECT_TRUE(UnregisterTypeLibrary(Str(library)));
        }
    }
}

// --- The uninstaller's release.

struct ReleaseCase {
    const char* Name;
    // Follows the path inside the quotes: nothing, a space for a file to keep, "^" for a COM
    // server or the byte 0xA9 for a type library.
    const char* Marker;
    int Count;  // -1: no value; -2: a text value that is not a number
    int Kind;   // 0 plain file, 1 COM server, 2 type library
    long long CountAfter;
    bool FileKept;
    // Checked for COM servers and type libraries; it has no effect for plain files.
    bool Unregistered;
};

// A count of 3 drops to 2 and the file stays; a count of 1 goes and takes the file along. A stored
// 0 or a text value is treated like a last reference, but a value that is absent altogether leaves
// the file alone. The space marker keeps the file and also spares a COM server from being
// unregistered, though its count still goes.
const ReleaseCase kReleaseCases[] = {
    {"still referenced", "", 3, 0, 2, true, false},
    {"last reference", "", 1, 0, -1, false, false},
    {"last reference of a kept file", " ", 1, 0, -1, true, false},
    {"no count at all", "", -1, 0, -1, true, false},
    {"count already 0", "", 0, 0, -1, false, false},
    {"count that is not a number", "", -2, 0, -1, false, false},
    {"COM server still referenced", "^", 2, 1, 1, true, false},
    {"COM server's last reference", "^", 1, 1, -1, false, true},
    {"kept COM server", " ", 1, 1, -1, true, false},
    {"type library's last reference", "\xA9", 1, 2, -1, false, true},
    {"type library still referenced", "\xA9", 5, 2, 4, true, false},
};

TEST_F(SharedFilesTest, ReleaseLowersCountsAndRemovesWhatIsNoLongerReferenced) {
    std::string text;
    std::vector<std::string> paths;
    std::vector<GUID> libraries;
    for (size_t i = 0; i < sizeof kReleaseCases / sizeof kReleaseCases[0]; ++i) {
        const ReleaseCase& c = kReleaseCases[i];
        const std::string name = "f" + std::to_string(i);
        std::string path;
        GUID guid = {};
        if (c.Kind == 1) {
            // The copy is not registered first, so a mark found later can only come from the
            // release calling the DLL.
            path = CopyDll("velt_com_marks.dll", name + ".dll");
        } else if (c.Kind == 2) {
            path = TypeLibrary(name + ".tlb", guid);
            // Registered beforehand, so that the key's presence or absence afterwards shows what
            // the release did.
            ASSERT_TRUE(RegisterTypeLibrary(Str(path)));
        } else {
            path = In(name + ".dat");
            PutFile(path, "shared");
        }
        counted_.push_back(path);
        if (c.Count >= 0) SetCount(path, static_cast<DWORD>(c.Count));
        // The size of 5 counts the four letters and the terminating zero.
        if (c.Count == -2) SetValue(HKEY_LOCAL_MACHINE, kSharedDlls, path, REG_SZ, "many", 5);
        paths.push_back(path);
        libraries.push_back(guid);
        // All cases go into one text and one release, so a case that ended the processing early
        // would make the later ones fail.
        text += (text.empty() ? "\"" : ";\"") + path + c.Marker + "\"";
    }
    RegistryKey key;
    // Open has more than one successful result, so the check is against the failure value.
    ASSERT_NE(key.Open(HKEY_LOCAL_MACHINE, kSharedDlls), RegistryOpenFailed);
    ReleaseSharedFiles(key, Str(text));
    for (size_t i = 0; i < paths.size(); ++i) {
        const ReleaseCase& c = kReleaseCases[i];
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Count(paths[i]), c.CountAfter);
        if (c.Count == -1) {
            // Confirms by a second way of reading that the release did not create a value where
            // there was none.
            EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, kSharedDlls, paths[i]), "<missing>");
        }
        EXPECT_EQ(PathExists(paths[i]), c.FileKept);
        if (c.Kind == 1) {
            EXPECT_EQ(Mark(paths[i]), c.Unregistered ? "unregistered" : "<missing>");
        }
        if (c.Kind == 2) {
            EXPECT_EQ(KeyExists(HKEY_CLASSES_ROOT, TypeLibKey(libraries[i])), !c.Unregistered);
        }
    }
}

TEST_F(SharedFilesTest, ReleaseStopsAtAnEmptyEntry) {
    const std::string a = Counted("a.dat");
    const std::string b = Counted("b.dat");
    SetCount(a, 2);
    SetCount(b, 2);
    RegistryKey key;
    ASSERT_NE(key.Open(HKEY_LOCAL_MACHINE, kSharedDlls), RegistryOpenFailed);
    // The middle entry is a marker without a path, so nothing is left once the marker is off. The
    // entry before it is released, 2 to 1, and the one after it keeps its 2.
    ReleaseSharedFiles(key, Str("\"" + a + "\";\"^\";\"" + b + "\""));
    EXPECT_EQ(Count(a), 1);
    EXPECT_EQ(Count(b), 2);
}

TEST_F(SharedFilesTest, ReleaseAsksBeforeDeletingWhenTheSettingsSaySo) {
    // Both settings are needed for questions: automatic mode off and the flag for asking on.
    Context().AutomaticMode = false;
    Context().Flags = kFlagAskBeforeSharedRemoval;
    const std::string keep = Counted("keep.dat");
    const std::string drop = Counted("drop.dat");
    for (const std::string& path : {keep, drop}) {
        PutFile(path, "shared");
        // With a count of 1, both files are at their last reference, which is when deletion comes
        // up.
        SetCount(path, 1);
    }
    RegistryKey key;
    ASSERT_NE(key.Open(HKEY_LOCAL_MACHINE, kSharedDlls), RegistryOpenFailed);
    std::vector<std::string> asked;
    {
        // ReleaseSharedFiles does not return while a box is open, so the answers must come from
        // another thread. They are used in list order: No for `keep`, Yes for `drop`.
        BoxAnswerer answerer(kSharedCaption, {IDNO, IDYES});
        ReleaseSharedFiles(key, Str("\"" + keep + "\";\"" + drop + "\""));
        asked = answerer.Texts();
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"Remove the shared file " + keep + "?",
                                               "Remove the shared file " + drop + "?"}));
    EXPECT_TRUE(PathExists(keep));
    EXPECT_FALSE(PathExists(drop));
    // The count goes whatever the answer.
    EXPECT_EQ(Count(keep), -1);
}

// --- Fonts.

TEST_F(SharedFilesTest, FontEntryIsWrittenAndDeletedAndAMissingOneCountsAsDeleted) {
    const std::string label = "Velt Test Font " + std::to_string(GetCurrentProcessId());
    fonts_.push_back(label);
    ASSERT_TRUE(RegisterFont(Str(label), "velt-entry.ttf"));
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, kFonts, label), "velt-entry.ttf");
    EXPECT_TRUE(UnregisterFont(Str(label)));
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, kFonts, label), "<missing>");
    // The entry is already gone, so a repeated removal still reports success.
    EXPECT_TRUE(UnregisterFont(Str(label)));
}

TEST_F(SharedFilesTest, ProductFontsAreUnregisteredAndTheirFilesDeleted) {
    const std::string pid = std::to_string(GetCurrentProcessId());
    const std::string one = "Velt Removal One " + pid;
    const std::string two = "Velt Removal Two " + pid;
    const std::string fileOne = InstallTestFont(one, 1);
    const std::string fileTwo = InstallTestFont(two, 2);
    // Unlike the shared-file text, this list holds pairs of label and file name, with spaces
    // between the quoted parts.
    const std::string list =
        "\"" + one + "\" \"" + fileOne + "\" \"" + two + "\" \"" + fileTwo + "\" ";
    EXPECT_TRUE(RemoveProductFonts(Str(list)));
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, kFonts, one), "<missing>");
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, kFonts, two), "<missing>");
    EXPECT_FALSE(PathExists(fontFiles_[0]));
    EXPECT_FALSE(PathExists(fontFiles_[1]));
    // A list without a single quoted pair removes nothing, and the result says so.
    EXPECT_FALSE(RemoveProductFonts(""));
    EXPECT_FALSE(RemoveProductFonts("no quotes"));
}

TEST_F(SharedFilesTest, FontRemovalAsksPerFontWhenTheSettingsSaySo) {
    const std::string pid = std::to_string(GetCurrentProcessId());
    const std::string kept = "Velt Kept Font " + pid;
    const std::string gone = "Velt Gone Font " + pid;
    const std::string keptFile = InstallTestFont(kept, 3);
    const std::string goneFile = InstallTestFont(gone, 4);
    // Changed after the fonts are installed; from here on removal has to ask.
    Context().AutomaticMode = false;
    Context().Flags = kFlagAskBeforeFontRemoval;
    std::vector<std::string> asked;
    bool removed = false;
    {
        BoxAnswerer answerer(kFontCaption, {IDNO, IDYES});
        removed = RemoveProductFonts(
            Str("\"" + kept + "\" \"" + keptFile + "\" \"" + gone + "\" \"" + goneFile + "\" "));
        asked = answerer.Texts();
    }
    // One font of the two was removed, and that is enough for true.
    EXPECT_TRUE(removed);
    EXPECT_EQ(asked, (std::vector<std::string>{"Remove the font " + kept + "?",
                                               "Remove the font " + gone + "?"}));
    // A declined font keeps both its registry entry and its file.
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, kFonts, kept), keptFile);
    EXPECT_TRUE(PathExists(fontFiles_[0]));
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, kFonts, gone), "<missing>");
    EXPECT_FALSE(PathExists(fontFiles_[1]));

    // Declining every font removes none.
    BoxAnswerer answerer(kFontCaption, {IDNO});
    // The same kept font is offered again, this time without a trailing space in the list; with no
    // font removed the result is false.
    EXPECT_FALSE(RemoveProductFonts(Str("\"" + kept + "\" \"" + keptFile + "\"")));
}

// A top-level window of the test hears the announcement.
LRESULT CALLBACK CountFontChanges(HWND window, UINT message, WPARAM w, LPARAM l) {
    // Both parameters have to be 0 to count. The tally sits in the window's user data, so the test
    // can read it through the window handle.
    if (message == WM_FONTCHANGE && w == 0 && l == 0) {
        SetWindowLongPtrA(window, GWLP_USERDATA, GetWindowLongPtrA(window, GWLP_USERDATA) + 1);
    }
    return DefWindowProcA(window, message, w, l);
}

TEST(FontChange, IsPostedToEveryTopLevelWindow) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CountFontChanges;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "VeltFontChangeListener";
    RegisterClassA(&windowClass);
    // Has no parent, which makes it a top-level window that a broadcast reaches; it need not be
    // visible for that.
    HWND window = CreateWindowA("VeltFontChangeListener", "listener", WS_OVERLAPPED, 0, 0, 10, 10,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    AnnounceFontChange();
    const DWORD deadline = GetTickCount() + 5000;
    MSG message;
    // A posted message arrives only when this thread takes it from its queue, so the loop pumps
    // messages until the tally moves or five seconds have passed.
    while (GetWindowLongPtrA(window, GWLP_USERDATA) == 0 && GetTickCount() < deadline) {
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        Sleep(10);
    }
    // Another program may announce a font change at the same moment, so more than one is accepted.
    EXPECT_GE(GetWindowLongPtrA(window, GWLP_USERDATA), 1);
    DestroyWindow(window);
}

}  // namespace
