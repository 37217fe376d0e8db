// File associations against the real HKEY_CLASSES_ROOT. Each case names its
// extension and file type after the process and the case, so runs side by
// side do not meet; the fixture removes both keys before and after. Keys are
// prepared and compared through the system calls directly, as lists of
// lines: "path" for a key, "path|name=text" for a string value (an empty name
// is the default value).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "core/containers.h"
#include "core/string.h"
#include "core/uninstall_data.h"
#include "install/later_phases.h"
#include "install/run_state.h"
#include "run/context.h"
#include "run/string_table.h"
#include "win/registry_support.h"

namespace {

using Lines = std::vector<std::string>;
using velt_tests::DeleteTree;
using velt_tests::Show;
using velt_tests::Sorted;

// The product the cases restore for, and the backup name it gives, written
// out by hand: the backslash goes.
const char kProduct[] = "Velt\\Assoc Test";
const char kBackup[] = "VeltAssoc Test Backup";

// ---- The cases' names -------------------------------------------------------

// Lines are written with "E" for the extension and "T" for the file type
// (each as a whole first path component, and "T" also as a whole value
// text) and "@" for the backup name (as a whole value name).
struct Names {
    std::string Extension;
    std::string Type;

    std::string Path(const std::string& shown) const {
        size_t end = shown.find('\\');
        std::string first = shown.substr(0, end);
        std::string rest = end == std::string::npos ? "" : shown.substr(end);
        if (first == "E") return Extension + rest;
        if (first == "T") return Type + rest;
        return shown;
    }
    std::string ValueName(const std::string& name) const { return name == "@" ? kBackup : name; }
};

void Put(const Names& names, const std::string& line) {
    size_t bar = line.find('|');
    std::string path = names.Path(line.substr(0, bar));
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << path;
    if (bar != std::string::npos) {
        size_t equals = line.find('=', bar);
        ASSERT_NE(equals, std::string::npos) << line;
        std::string name = names.ValueName(line.substr(bar + 1, equals - bar - 1));
        std::string text = line.substr(equals + 1);
        if (text == "T") text = names.Type;
        EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)),
                  ERROR_SUCCESS)
            << line;
    }
    RegCloseKey(key);
}

// The lines of both keys, sorted, in the cases' own notation.
Lines Snapshot(const Names& names) {
    Lines lines;
    velt_tests::CollectClasses(names.Extension, "E", lines);
    velt_tests::CollectClasses(names.Type, "T", lines);
    for (std::string& line : lines) {
        size_t bar = line.find('|');
        if (bar == std::string::npos) continue;
        size_t equals = line.find('=', bar);
        std::string name = line.substr(bar + 1, equals - bar - 1);
        std::string text = line.substr(equals + 1);
        if (name == kBackup) name = "@";
        if (text == names.Type) text = "T";
        line = line.substr(0, bar + 1) + name + "=" + text;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

class AssociationKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string unique = std::to_string(GetCurrentProcessId()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        names_.Extension = ".velt-assoc-" + unique;
        names_.Type = "VeltAssocTest." + unique;
        for (char& c : names_.Extension) c = c == '/' ? '-' : c;
        for (char& c : names_.Type) c = c == '/' ? '-' : c;
        Clean();
    }
    void TearDown() override { Clean(); }

    void Clean() {
        DeleteTree(HKEY_CLASSES_ROOT, names_.Extension);
        DeleteTree(HKEY_CLASSES_ROOT, names_.Type);
        for (const char* suffix : kOtherExtensions) {
            DeleteTree(HKEY_CLASSES_ROOT, names_.Extension + suffix);
        }
    }

    // Further extensions a case may use, named after its own.
    static constexpr const char* kOtherExtensions[] = {"-missing", "-untyped", "-german",
                                                       "-noverb"};

    void Prepare(const Lines& lines) {
        for (const std::string& line : lines) {
            Put(names_, line);
            if (HasFatalFailure()) return;
        }
    }

    AssociationLine Record(const std::string& verb) const {
        AssociationLine line;
        line.Extension = names_.Extension.c_str();
        line.FileType = names_.Type.c_str();
        line.Verb = verb.c_str();
        return line;
    }

    Names names_;
};

// ---- Restoring --------------------------------------------------------------

struct RestoreCase {
    const char* name;
    Lines before;
    std::vector<std::string> verbs;  // one record per verb, for E and T
    Lines after;
};

void PrintTo(const RestoreCase& c, std::ostream* os) {
    *os << c.name;
}

class RestoreAssociationsCase : public AssociationKeys,
                                public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreAssociationsCase, LeavesTheKeysAsExpected) {
    const RestoreCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Prepare(c.before));
    Vector<AssociationLine> records;
    for (const std::string& verb : c.verbs) records.Append(Record(verb));

    RestoreAssociations(records, kProduct);

    Lines after = Snapshot(names_);
    EXPECT_EQ(after, Sorted(c.after)) << "after:" << Show(after) << "\nexpected:" << Show(c.after);
}

const RestoreCase kRestoreCases[] = {
    {"TypeWithAnIconStaysWithItsRestoredValues",
     {"E|=T", "E|@=Old.Type", "T|=New label", "T|@=Old label", "T\\DefaultIcon|=new.ico,0",
      "T\\DefaultIcon|@=old.ico,1", "T\\shell|=open", "T\\shell\\open|=&Open",
      "T\\shell\\open\\command|=new.exe %1"},
     {"open"},
     {"E", "E|=Old.Type", "T", "T|=Old label", "T\\DefaultIcon", "T\\DefaultIcon|=old.ico,1"}},
    // The icon cannot be told from an earlier one: its key keeps the type,
    // and the type the extension.
    {"NewTypeWithAnIconIsKeptByIt",
     {"E|=T", "T|=Label", "T\\DefaultIcon|=app.ico", "T\\shell|=open", "T\\shell\\open|=&Open",
      "T\\shell\\open\\command|=app.exe %1"},
     {"open"},
     {"E", "E|=T", "T", "T|=Label", "T\\DefaultIcon", "T\\DefaultIcon|=app.ico"}},
    {"ExtensionAndTypeBothGoWhenNothingWasThereBefore",
     {"E|=T", "T|=Label", "T\\shell|=open", "T\\shell\\open|=&Open",
      "T\\shell\\open\\command|=app.exe %1"},
     {"open"},
     {}},
    {"BackupsDifferingOnlyInCaseArePutBack",
     {"E|=velt.type", "E|@=VELT.TYPE", "T|=label", "T|@=LABEL", "T\\shell\\open|=&Open",
      "T\\shell\\open\\command|=app.exe %1", "T\\shell\\open\\command|@=APP.EXE %1"},
     {"open"},
     {"E", "E|=VELT.TYPE", "T", "T|=LABEL", "T\\shell", "T\\shell\\open", "T\\shell\\open|=&Open",
      "T\\shell\\open\\command", "T\\shell\\open\\command|=APP.EXE %1"}},
    {"ShellStaysWhileAnotherVerbIsLeftAndGetsItsDefaultVerbBack",
     {"E|=T", "T|=Label", "T\\shell|=open", "T\\shell|@=edit", "T\\shell\\open|=&Open",
      "T\\shell\\open\\command|=ours %1", "T\\shell\\edit\\command|=theirs %1"},
     {"open"},
     {"E", "E|=T", "T", "T|=Label", "T\\shell", "T\\shell|=edit", "T\\shell\\edit",
      "T\\shell\\edit\\command", "T\\shell\\edit\\command|=theirs %1"}},
    {"MissingVerbIsNotLeftBehind",
     {"E|=T", "T\\shell\\edit\\command|=theirs %1"},
     {"open"},
     {"E", "E|=T", "T", "T\\shell", "T\\shell\\edit", "T\\shell\\edit\\command",
      "T\\shell\\edit\\command|=theirs %1"}},
    {"TwoVerbsOfOneTypeEmptyTheShellTogether",
     {"E|=T", "T|=Label", "T\\shell|=open", "T\\shell\\open\\command|=app.exe %1",
      "T\\shell\\edit\\command|=app.exe /e %1"},
     {"open", "edit"},
     {}},
    {"ExtensionIsRestoredWhenTheTypeIsGone",
     {"E|=T", "E|@=Old.Type"},
     {"open"},
     {"E", "E|=Old.Type"}},
};

INSTANTIATE_TEST_SUITE_P(Associations, RestoreAssociationsCase, ::testing::ValuesIn(kRestoreCases),
                         [](const ::testing::TestParamInfo<RestoreCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Registering and restoring in one process ---------------------------------

// The installation side over the run's context: the records are registered
// for `kProduct` in the language "English", and the lines they leave are
// restored again.
class RegisterAndRestore : public AssociationKeys {
  protected:
    void SetUp() override {
        AssociationKeys::SetUp();
        InstallContext& c = Context();
        savedProduct_ = c.ProductName;
        savedInstall_ = c.InstallDirectory;
        c.ProductName = kProduct;
        c.InstallDirectory = "C:\\Velt Assoc";
        c.FileAssociations.Clear();
        StringTable& strings = Strings();
        strings.Begin(1);
        strings.AddLanguage("English");
        strings.AddLanguage("German");
        strings.SetCurrentLanguage(0);
        ErrorReport().Clear();
        RunAssociationList().Clear();
    }
    void TearDown() override {
        InstallContext& c = Context();
        c.ProductName = savedProduct_;
        c.InstallDirectory = savedInstall_;
        c.FileAssociations.Clear();
        Strings().Begin(0);
        ErrorReport().Clear();
        RunAssociationList().Clear();
        AssociationKeys::TearDown();
    }

    FileAssociation& Add(const std::string& extension, const std::string& type) {
        FileAssociation& a = Context().FileAssociations.Append(FileAssociation());
        a.Extension = extension.c_str();
        a.FileType = type.c_str();
        a.Label = "Velt document";
        a.Verb = "open";
        a.VerbLabel = "&Open";
        a.Command = "\"%InstallDir%\\app.exe\" \"%1\"";
        a.Icon = "%InstallDir%\\app.ico,0";
        return a;
    }

    // The association list as records, split as the uninstaller splits it.
    static Vector<AssociationLine> Recorded() {
        Vector<AssociationLine> records;
        std::string text(RunAssociationList().CStr());
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find("\r\n", start);
            std::string line = text.substr(start, end - start);
            start = end == std::string::npos ? text.size() : end + 2;
            size_t first = line.find("~!~");
            size_t second = line.find("~!~", first + 3);
            AssociationLine record;
            record.Extension = line.substr(0, first).c_str();
            record.FileType = line.substr(first + 3, second - first - 3).c_str();
            record.Verb = line.substr(second + 3).c_str();
            records.Append(record);
        }
        return records;
    }

    std::string Report() const { return ErrorReport().CStr(); }
    std::string List() const { return RunAssociationList().CStr(); }

    String savedProduct_;
    String savedInstall_;
};

TEST_F(RegisterAndRestore, OwnTypeOverAnEarlierOneIsKeptAndPutBack) {
    const Lines before = {"E|=Old.Type",
                          "T|=Old label",
                          "T\\DefaultIcon|=old.ico",
                          "T\\shell|=print",
                          "T\\shell\\open\\command|=old.exe %1",
                          "T\\shell\\print\\command|=old.exe /p %1"};
    ASSERT_NO_FATAL_FAILURE(Prepare(before));
    Add(names_.Extension.substr(1), names_.Type).Options = 0x1;  // without its "."

    RegisterAssociations();

    EXPECT_EQ(Report(), "");
    EXPECT_EQ(List(), names_.Extension + "~!~" + names_.Type + "~!~open\r\n");
    Lines registered = Snapshot(names_);
    EXPECT_EQ(registered, Sorted({"E",
                                  "E|=T",
                                  "E|@=Old.Type",
                                  "T",
                                  "T|=Velt document",
                                  "T|@=Old label",
                                  "T\\DefaultIcon",
                                  "T\\DefaultIcon|=C:\\Velt Assoc\\app.ico,0",
                                  "T\\DefaultIcon|@=old.ico",
                                  "T\\shell",
                                  "T\\shell|=open",
                                  "T\\shell|@=print",
                                  "T\\shell\\open",
                                  "T\\shell\\open|=&Open",
                                  "T\\shell\\open|@=",  // it had no label
                                  "T\\shell\\open\\command",
                                  "T\\shell\\open\\command|=\"C:\\Velt Assoc\\app.exe\" \"%1\"",
                                  "T\\shell\\open\\command|@=old.exe %1",
                                  "T\\shell\\print",
                                  "T\\shell\\print\\command",
                                  "T\\shell\\print\\command|=old.exe /p %1"}))
        << Show(registered);

    RestoreAssociations(Recorded(), kProduct);

    // Everything is as it was, the verb without a label again.
    Lines expected = before;
    for (const char* line :
         {"E", "T", "T\\DefaultIcon", "T\\shell", "T\\shell\\open",
          "T\\shell\\open\\command", "T\\shell\\print", "T\\shell\\print\\command"}) {
        expected.push_back(line);
    }
    Lines restored = Snapshot(names_);
    EXPECT_EQ(restored, Sorted(expected)) << Show(restored);
}

TEST_F(RegisterAndRestore, NewAssociationWithoutIconIsRemovedWithoutTrace) {
    Add(names_.Extension, "!" + names_.Type).Icon = "";

    RegisterAssociations();

    EXPECT_EQ(Report(), "");
    Lines registered = Snapshot(names_);
    EXPECT_NE(std::find(registered.begin(), registered.end(), "E|=T"), registered.end())
        << Show(registered);
    EXPECT_NE(std::find(registered.begin(), registered.end(), "T|=Velt document"), registered.end())
        << Show(registered);

    RestoreAssociations(Recorded(), kProduct);

    Lines restored = Snapshot(names_);
    EXPECT_EQ(restored, Lines()) << Show(restored);
}

TEST_F(RegisterAndRestore, RecordsThatCannotBeMadeAreReported) {
    // The type name is longer than a key name may be, so its key cannot be
    // created; the extension still points to it and the line is recorded.
    const std::string longType(300, 'T');
    Add(names_.Extension, longType);
    // An empty type for an extension that is not there.
    const std::string missing = names_.Extension + "-missing";
    Add(missing, "");
    // An empty type for an extension without a type of its own.
    Add(names_.Extension + "-untyped", "");
    HKEY untyped;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, (names_.Extension + "-untyped").c_str(), 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &untyped, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(untyped);
    // A record of another language.
    Add(names_.Extension + "-german", names_.Type).Language = "German";
    // A blank verb would name the "shell" key itself.
    Add(names_.Extension + "-noverb", names_.Type).Verb = "";

    RegisterAssociations();

    EXPECT_EQ(Report(), "Failed to associate file type:  \"" + names_.Extension + "\".\r\n\r\n" +
                            "Association failed/key inaccessible:  \"" + missing + "\".\r\n\r\n" +
                            "Association failed/no label:  \"" + names_.Extension +
                            "-untyped\".\r\n\r\n" + "Failed to associate file type:  \"" +
                            names_.Extension + "-noverb\".\r\n\r\n");
    EXPECT_EQ(List(), names_.Extension + "~!~" + longType + "~!~open\r\n" + names_.Extension +
                          "-noverb~!~" + names_.Type + "~!~\r\n");
    HKEY key;
    EXPECT_NE(
        RegOpenKeyExA(HKEY_CLASSES_ROOT, (names_.Extension + "-german").c_str(), 0, KEY_READ, &key),
        ERROR_SUCCESS);
    EXPECT_NE(RegOpenKeyExA(HKEY_CLASSES_ROOT, missing.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    // The blank verb's type has its label and icon, and no "shell" key.
    Lines type;
    velt_tests::CollectClasses(names_.Type, "T", type);
    EXPECT_EQ(type, Lines({"T", "T|=Velt document", "T\\DefaultIcon",
                           "T\\DefaultIcon|=C:\\Velt Assoc\\app.ico,0"}))
        << Show(type);
}

// ---- The product key ----------------------------------------------------------

TEST(ProductKey, IsCreatedUnderBothRootsOrReportedWithItsText) {
    const String saved = Context().ProductRegistry;
    const std::string top = "VeltAssocTest." + std::to_string(GetCurrentProcessId());
    ErrorReport().Clear();

    Context().ProductRegistry = (top + "\\Product").c_str();
    CreateProductKey();
    EXPECT_EQ(std::string(ErrorReport().CStr()), "");
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY key;
        EXPECT_EQ(
            RegOpenKeyExA(root, ("Software\\" + top + "\\Product").c_str(), 0, KEY_READ, &key),
            ERROR_SUCCESS);
        RegCloseKey(key);
        DeleteTree(root, "Software\\" + top);
    }

    // A name longer than a key name may be cannot be created.
    const std::string tooLong = top + "\\" + std::string(300, 'K');
    Context().ProductRegistry = tooLong.c_str();
    CreateProductKey();
    EXPECT_EQ(std::string(ErrorReport().CStr()),
              "Error creating registry keys:\r\n" + tooLong + "\r\n\r\n");
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) DeleteTree(root, "Software\\" + top);

    // Nothing to create: nothing happens.
    ErrorReport().Clear();
    Context().ProductRegistry = "";
    CreateProductKey();
    EXPECT_EQ(std::string(ErrorReport().CStr()), "");

    Context().ProductRegistry = saved;
    ErrorReport().Clear();
}

}  // namespace
