// File associations and the product's registry key through whole automatic
// installations of built installers. The extensions and file types are named
// after the process so runs side by side do not meet; the tests prepare the
// earlier state through the system calls, install, and read the keys back
// directly. Keys are compared as lists of lines: "path" for a key and
// "path|name=text" for a string value (an empty name is the default value).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stub_run.h"
#include "win/registry_support.h"

namespace {

using e2e::ReadText;
using e2e::ScratchInstallation;
using velt_tests::DeleteTree;
using velt_tests::KeyExists;
using velt_tests::Show;
using velt_tests::Sorted;
using Lines = std::vector<std::string>;

// ---- Direct registry helpers ------------------------------------------------

// Creates `path` below HKEY_CLASSES_ROOT and, with a name, sets the string
// value (an empty name: the default value).
void Put(const std::string& path, const char* name = nullptr, const std::string& text = "") {
    if (name) {
        ASSERT_TRUE(velt_tests::SetText(HKEY_CLASSES_ROOT, path, name, text)) << path;
    } else {
        ASSERT_TRUE(velt_tests::CreateKey(HKEY_CLASSES_ROOT, path)) << path;
    }
}

Lines Snapshot(const std::vector<std::string>& paths) {
    Lines lines;
    for (const std::string& path : paths) velt_tests::CollectClasses(path, path, lines);
    std::sort(lines.begin(), lines.end());
    return lines;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// ---- The installations ------------------------------------------------------

veltpack::FileAssociation Association(const std::string& extension, const std::string& type,
                                      const std::string& tag) {
    veltpack::FileAssociation a;
    a.Extension = extension;
    a.FileType = type;
    a.Label = "Velt " + tag + " document";
    a.Verb = "open";
    a.VerbLabel = "&Open with Velt " + tag;
    a.Command = "\"%InstallDir%\\" + tag + ".exe\" \"%1\"";
    a.Icon = "%InstallDir%\\" + tag + ".exe,1";
    return a;
}

// One installation with associations over names unique to the process: the
// extensions ".velt-e2e-<pid>-<x>" and the file types "VeltE2E.<pid>.<x>".
// Every key they may touch, and the product key under both roots, are
// removed before and after.
class AssociationInstall : public ::testing::Test {
  protected:
    AssociationInstall()
        : installation_(std::string("assoc-") +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

    void SetUp() override {
        pid_ = std::to_string(GetCurrentProcessId());
        productKey_ = "Software\\Velt E2E Assoc " + pid_ + "\\Product";
        Clean();
        installation_.Describe(settings_);
        settings_.ProductRegistry = "Velt E2E Assoc " + pid_ + "\\Product";
    }
    void TearDown() override { Clean(); }

    std::string Extension(const std::string& x) const { return ".velt-e2e-" + pid_ + "-" + x; }
    std::string Type(const std::string& x) const { return "VeltE2E." + pid_ + "." + x; }
    std::string Backup() const { return installation_.ProductName() + " Backup"; }
    std::string InstallFile(const std::string& name) const { return installation_.File(name); }

    void Clean() {
        for (const char* x : {"a", "b", "c", "d", "g", "n"}) {
            DeleteTree(HKEY_CLASSES_ROOT, Extension(x));
            DeleteTree(HKEY_CLASSES_ROOT, Type(x));
        }
        DeleteTree(HKEY_CLASSES_ROOT, Type("unused"));
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            DeleteTree(root, "Software\\Velt E2E Assoc " + pid_);
        }
    }

    // The earlier state both kinds of test start from: the extension a of
    // another type, the extension b with a type that has a label, an icon, a
    // default verb and an open command, and the extension n without a type.
    void PutEarlierState() {
        Put(Extension("a"), "", Type("earlier"));
        Put(Extension("b"), "", Type("b"));
        Put(Type("b"), "", "Earlier b label");
        Put(Type("b") + "\\DefaultIcon", "", "old-b.ico");
        Put(Type("b") + "\\shell", "", "print");
        Put(Type("b") + "\\shell\\open\\command", "", "old-b.exe %1");
        Put(Extension("n"));
    }

    // Every key a test's installation may touch, below HKEY_CLASSES_ROOT.
    std::vector<std::string> Touched() const {
        std::vector<std::string> paths;
        for (const char* x : {"a", "b", "c", "d", "g", "n"}) {
            paths.push_back(Extension(x));
            paths.push_back(Type(x));
        }
        paths.push_back(Type("unused"));
        return paths;
    }

    void Build() { e2e::BuildInstaller(installation_.Installer(), settings_); }

    // A run that reports a problem (an association without a label) ends
    // with the exit code of a fatal error.
    testing::AssertionResult Install(DWORD exitCode = e2e::kExitSuccess) {
        // One log block per run: an earlier run's log goes first.
        DeleteFileA(InstallFile("Install.LOG").c_str());
        return installation_.InstallsSilently("", 30000, exitCode);
    }

    // The text of the string value `name` of `path` below HKEY_CLASSES_ROOT;
    // "<missing>" when there is none.
    static std::string Value(const std::string& path, const std::string& name = "") {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
            return "<missing>";
        }
        char data[2048];
        DWORD size = sizeof data;
        DWORD type = 0;
        LONG result = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                       reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS) return "<missing>";
        std::string text(data, size);
        if (!text.empty() && text.back() == '\0') text.pop_back();
        return type == REG_SZ ? text : "<type " + std::to_string(type) + ">";
    }

    std::string pid_;
    std::string productKey_;
    ScratchInstallation installation_;
    veltpack::Settings settings_ = e2e::TestSettings();
};

// The earlier state and the records of the registration tests:
//  a: an extension of another type gets a type of its own, the default verb,
//     and no leading "." in the record;
//  b: "!" over an extension that has a type: that type gets the icon and the
//     command, keeping its own label;
//  c: "!" for a new extension: the type after the "!" is created;
//  d: the extension's type differs only in letter case: no backup;
//  g: another language: nothing;
//  n: an empty type for an extension without one: "no label".
class AssociationRegistration : public AssociationInstall {
  protected:
    void Prepare() {
        PutEarlierState();
        std::string lowerD = Type("d");
        std::transform(lowerD.begin(), lowerD.end(), lowerD.begin(), ::tolower);
        Put(Extension("d"), "", lowerD);

        veltpack::FileAssociation a = Association(Extension("a").substr(1), Type("a"), "a");
        a.Options = 0x1;
        a.Language = "English";
        veltpack::FileAssociation b = Association(Extension("b"), "!" + Type("unused"), "b");
        veltpack::FileAssociation c = Association(Extension("c"), "!" + Type("c"), "c");
        veltpack::FileAssociation d = Association(Extension("d"), Type("d"), "d");
        d.Label.clear();
        d.Icon.clear();
        veltpack::FileAssociation g = Association(Extension("g"), Type("g"), "g");
        g.Language = "German";
        veltpack::FileAssociation n = Association(Extension("n"), "", "n");
        settings_.FileAssociations = {a, b, c, d, g, n};
        Build();
    }

    // What the installation leaves, the backups included.
    Lines Registered() const {
        const std::string a = Type("a");
        const std::string b = Type("b");
        const std::string c = Type("c");
        const std::string d = Type("d");
        const std::string dir = installation_.Directory();
        const std::string backup = Backup();
        return Sorted({
            Extension("a"),
            Extension("a") + "|=" + a,
            Extension("a") + "|" + backup + "=" + Type("earlier"),
            a,
            a + "|=Velt a document",
            a + "\\DefaultIcon",
            a + "\\DefaultIcon|=" + dir + "\\a.exe,1",
            a + "\\shell",
            a + "\\shell|=open",
            a + "\\shell\\open",
            a + "\\shell\\open|=&Open with Velt a",
            a + "\\shell\\open\\command",
            a + "\\shell\\open\\command|=\"" + dir + "\\a.exe\" \"%1\"",
            Extension("b"),
            Extension("b") + "|=" + b,
            b,
            b + "|=Earlier b label",
            b + "\\DefaultIcon",
            b + "\\DefaultIcon|=" + dir + "\\b.exe,1",
            b + "\\DefaultIcon|" + backup + "=old-b.ico",
            b + "\\shell",
            b + "\\shell|=print",
            b + "\\shell\\open",
            b + "\\shell\\open|=&Open with Velt b",
            b + "\\shell\\open|" + backup + "=",  // it had no label
            b + "\\shell\\open\\command",
            b + "\\shell\\open\\command|=\"" + dir + "\\b.exe\" \"%1\"",
            b + "\\shell\\open\\command|" + backup + "=old-b.exe %1",
            Extension("c"),
            Extension("c") + "|=" + c,
            c,
            c + "|=Velt c document",
            c + "\\DefaultIcon",
            c + "\\DefaultIcon|=" + dir + "\\c.exe,1",
            c + "\\shell",
            c + "\\shell\\open",
            c + "\\shell\\open|=&Open with Velt c",
            c + "\\shell\\open\\command",
            c + "\\shell\\open\\command|=\"" + dir + "\\c.exe\" \"%1\"",
            Extension("d"),
            Extension("d") + "|=" + d,
            d,
            d + "\\shell",
            d + "\\shell\\open",
            d + "\\shell\\open|=&Open with Velt d",
            d + "\\shell\\open\\command",
            d + "\\shell\\open\\command|=\"" + dir + "\\d.exe\" \"%1\"",
            Extension("n"),
        });
    }

    // The keys are those Registered() names, and the install log ends with
    // the report of the run's one problem.
    void ExpectRegistered() {
        Lines after = Snapshot(Touched());
        EXPECT_EQ(after, Registered()) << Show(after);
        ExpectOnlyTheNoLabelProblem();
    }

    void ExpectOnlyTheNoLabelProblem() {
        const std::string log = ReadText(InstallFile("Install.LOG"));
        EXPECT_TRUE(
            EndsWith(log, "\r\nAssociation failed/no label:  \"" + Extension("n") + "\".\r\n\r\n"))
            << robot::Quote(log);
        EXPECT_EQ(log.find("Failed to associate"), std::string::npos) << robot::Quote(log);
        EXPECT_EQ(log.find("key inaccessible"), std::string::npos) << robot::Quote(log);
        EXPECT_EQ(log.find("Error creating registry keys"), std::string::npos) << robot::Quote(log);
    }
};

TEST_F(AssociationRegistration, WritesTypesVerbsIconsAndBackupsOfEarlierValues) {
    ASSERT_NO_FATAL_FAILURE(Prepare());

    ASSERT_TRUE(Install(e2e::kExitFatal));

    ExpectRegistered();
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, productKey_));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, productKey_));
}

TEST_F(AssociationRegistration, AReinstallKeepsTheFirstBackupsAndWritesNoNewOnes) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_TRUE(Install(e2e::kExitFatal));

    ASSERT_TRUE(Install(e2e::kExitFatal));

    ExpectRegistered();
}

TEST_F(AssociationInstall, WithoutAssociationsOnlyTheProductKeyIsCreatedAndItIsEmpty) {
    Build();
    const Lines before = Snapshot(Touched());

    ASSERT_TRUE(Install());

    EXPECT_EQ(Snapshot(Touched()), before);
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        HKEY key;
        ASSERT_EQ(RegOpenKeyExA(root, productKey_.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
        DWORD subkeys = 1;
        DWORD values = 1;
        EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                   &values, nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(subkeys, 0u);
        EXPECT_EQ(values, 0u);
        RegCloseKey(key);
    }
    const std::string log = ReadText(InstallFile("Install.LOG"));
    EXPECT_EQ(log.find("Error creating registry keys"), std::string::npos) << robot::Quote(log);
}

// Installs with uninstall support and runs the uninstaller the installation
// wrote, automatically.
class AssociationRoundTrip : public AssociationInstall {
  protected:
    void SetUp() override {
        AssociationInstall::SetUp();
        settings_.Flags |= kFlagUninstallSupport;
        settings_.UninstallerName = "Remove.exe";
    }

    testing::AssertionResult Uninstall() {
        return e2e::ExpectUninstallsSilently(InstallFile("Remove.exe"), installation_.ProductName(),
                                             20000);
    }

    // Installs `installs` times over the same earlier state, uninstalls,
    // and compares.
    void RoundTrip(int installs) {
        // a: a new type with an icon for an extension of another type; b:
        // "!" over an extension with a type, which gets the default verb; c:
        // "!" for a new extension, its new type with an icon; g: another
        // language; n: no label. The keys the installation created go as a
        // whole, icons included.
        PutEarlierState();
        Put(Type("b") + "\\shell\\print\\command", "", "old-b.exe /p %1");
        ASSERT_FALSE(HasFatalFailure());
        veltpack::FileAssociation a = Association(Extension("a"), Type("a"), "a");
        a.Options = 0x1;
        veltpack::FileAssociation b = Association(Extension("b"), "!" + Type("unused"), "b");
        b.Options = 0x1;
        veltpack::FileAssociation c = Association(Extension("c"), "!" + Type("c"), "c");
        veltpack::FileAssociation g = Association(Extension("g"), Type("g"), "g");
        g.Language = "German";
        veltpack::FileAssociation n = Association(Extension("n"), "", "n");
        settings_.FileAssociations = {a, b, c, g, n};
        Build();
        const Lines before = Snapshot(Touched());

        // n, without a label, is the run's problem.
        for (int i = 0; i < installs; ++i) {
            ASSERT_TRUE(Install(e2e::kExitFatal)) << "installation " << i + 1;
        }
        Lines installed = Snapshot(Touched());
        ASSERT_NE(installed, before);
        EXPECT_EQ(Value(Type("b") + "\\shell"), "open");
        EXPECT_EQ(Value(Type("b") + "\\shell", Backup()), "print");
        ASSERT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, productKey_));
        ASSERT_TRUE(KeyExists(HKEY_CURRENT_USER, productKey_));

        ASSERT_TRUE(Uninstall());

        Lines after = Snapshot(Touched());
        EXPECT_EQ(after, before)
            << "after:" << Show(after) << "\nexpected:" << Show(before);
        // The product key goes with its parents, which it alone filled.
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            EXPECT_FALSE(KeyExists(root, "Software\\Velt E2E Assoc " + pid_));
        }
    }
};

TEST_F(AssociationRoundTrip, UninstallPutsBackWhatTheInstallationReplaced) {
    RoundTrip(1);
}

TEST_F(AssociationRoundTrip, AfterAReinstallTheUninstallStillPutsBackTheEarlierValues) {
    RoundTrip(2);
}

// Lines added to the data file name keys of other programs; a
// reinstallation takes none of them over into the file it writes (whose
// digest it records), so the uninstaller never deletes them.
TEST_F(AssociationRoundTrip, AReinstallTakesNoKeyOverFromAChangedDataFile) {
    settings_.FileAssociations = {Association(Extension("c"), "!" + Type("c"), "c")};
    Build();
    ASSERT_TRUE(Install());
    Put(Type("d"), "", "another program's type");
    const std::string data = InstallFile("Uninstall.DAT");
    const std::string text = e2e::ReadText(data);
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(e2e::WriteText(data, "!" + Type("d") + "\r\n" + text));

    ASSERT_TRUE(Install());
    EXPECT_EQ(e2e::ReadText(data).find(Type("d")), std::string::npos);
    ASSERT_TRUE(Uninstall());
    EXPECT_EQ(Value(Type("d")), "another program's type");
}

}  // namespace
