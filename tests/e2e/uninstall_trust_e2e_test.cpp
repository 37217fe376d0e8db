// The uninstaller runs elevated on a data file that lies in the installation
// folder, where others may write: it holds the file against the digest its
// registration keeps, and whatever a file lists, it leaves roots, special
// folders and the class roots of the registry alone.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <string>
#include <vector>

#include "core/settings_flags.h"
#include "core/uninstall_data.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stage.h"
#include "e2e/stub_run.h"
#include "e2e/system_snapshot.h"
#include "win/registry_support.h"
#include "writer/sha256.h"

namespace {

using e2e::Exists;
using e2e::ReadBytes;
using e2e::ReadText;

const char kDigestValue[] = "UninstallDataSHA256";

// A product installed for real: a few files, its uninstaller and data file.
class Product : public e2e::Stage {
  public:
    explicit Product(const std::string& tag) : Stage("trust-" + tag) {
        veltpack::Settings settings = ProductSettings();
        for (const char* name : {"readme.txt", "bin\\tool.dll", "data\\x.bin"}) {
            veltpack::PayloadFile f;
            f.Name = name;
            const std::string text = std::string("content of ") + name;
            f.Data.assign(text.begin(), text.end());
            files_.push_back(f);
        }
        Build(settings, files_);
    }
    std::string DataFile() const { return Installed("Uninst\\Uninstall.DAT"); }
    std::string RecordedDigest() const {
        return velt_tests::StringValue(HKEY_LOCAL_MACHINE, UninstallKey(), kDigestValue);
    }
    bool FilesThere() const {
        for (const veltpack::PayloadFile& f : files_) {
            if (!Exists(Installed(f.Name))) return false;
        }
        return true;
    }

  private:
    std::vector<veltpack::PayloadFile> files_;
};

std::string DigestOf(const std::string& path) {
    return veltpack::DigestHex(veltpack::Sha256Of(ReadBytes(path)));
}

TEST(UninstallTrust, InstallationRecordsTheDataFilesDigest) {
    Product product("digest");
    ASSERT_TRUE(product.Install());
    ASSERT_TRUE(Exists(product.DataFile()));
    EXPECT_EQ(product.RecordedDigest(), DigestOf(product.DataFile()));
    ASSERT_TRUE(product.Uninstall());
}

// A line added to the data file would have the elevated uninstaller delete
// a file of someone else's.
TEST(UninstallTrust, ChangedDataFileIsRefusedAndNothingIsRemoved) {
    Product product("changed");
    e2e::ScratchDirectory victims("trust-victims");
    ASSERT_TRUE(victims.Create());
    const std::string victim = victims.File("document.txt");
    ASSERT_TRUE(e2e::WriteText(victim, "someone else's"));
    ASSERT_TRUE(product.Install());
    std::string text = ReadText(product.DataFile());
    text.insert(0, victim + "\r\n");
    ASSERT_TRUE(e2e::WriteText(product.DataFile(), text));
    const e2e::Snapshot before = product.Places().Take();

    robot::Child child;
    ASSERT_TRUE(product.StartUninstaller(child, false));
    ASSERT_TRUE(child.Answer(
        "Error",
        "The uninstall information for " + product.Stage::Product() +
            " was changed after the installation:\r\n" + product.DataFile() +
            "\r\nno longer matches the record the installation made of it.\r\n\r\n"
            "Nothing was removed. To remove the product, install it again, which writes its "
            "uninstall information anew, and then uninstall it.",
        IDOK));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitFatal));
    EXPECT_TRUE(Exists(victim));
    EXPECT_TRUE(product.FilesThere());
    EXPECT_TRUE(product.Registered());
    EXPECT_TRUE(e2e::SameSnapshot(before, product.Places().Take()));

    // Installing again writes the data file and its digest anew.
    ASSERT_TRUE(product.Install());
    ASSERT_TRUE(product.Uninstall());
    EXPECT_TRUE(Exists(victim));
}

// After an incomplete run the uninstaller writes the data file again; the
// digest follows, so that the second run is not refused.
TEST(UninstallTrust, RewrittenDataFileKeepsItsDigestForTheSecondRun) {
    Product product("rewrite");
    ASSERT_TRUE(product.Install());
    const std::string before = product.RecordedDigest();
    {
        e2e::HeldOpen holder(product.Installed("bin\\tool.dll"));
        ASSERT_TRUE(holder.Held());
        robot::Child child;
        ASSERT_TRUE(product.StartUninstaller(child, true));
        ASSERT_TRUE(child.ExpectExit(e2e::kExitFatal));
    }
    ASSERT_TRUE(product.Registered());
    EXPECT_NE(product.RecordedDigest(), before);
    EXPECT_EQ(product.RecordedDigest(), DigestOf(product.DataFile()));
    ASSERT_TRUE(product.Uninstall());
    EXPECT_FALSE(product.Registered());
}

// An installation of an older build keeps no digest; whatever its data file
// lists, a key that holds every program's registrations and a special
// folder stay, and the report names them. Lines refused are not listed
// again, so a second run completes.
TEST(UninstallTrust, ClassRootsAndSpecialFoldersListedAreNamedAndLeftAlone) {
    e2e::Stage stage("trust-roots");
    char path[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_FAVORITES | CSIDL_FLAG_CREATE, nullptr, 0, path),
              S_OK);
    const std::string favorites = path;
    if (!e2e::DirectoryListing(favorites).empty()) {
        GTEST_SKIP() << favorites << " is not empty: it would stay whatever the uninstaller did";
    }
    const std::string own = stage.Installed("own");
    ASSERT_TRUE(e2e::WriteTextAt(own + "\\gone.txt", "x"));
    const std::string list = "!TypeLib\r\n!interface\\\r\n~" + favorites + "\r\n" + own +
                             "\\gone.txt\r\n~" + own + "\r\n";
    const std::string strings =
        "~10\r\nProblems:\r\n%s\r\n~20\r\nUninstall problems\r\n"
        "~53\r\nRemove?\r\n~55\r\nConfirm\r\n";
    const String data = BuildUninstallData(list.c_str(), strings.c_str(), "");
    ASSERT_TRUE(stage.Register(data.CStr(), stage.Directory(),
                               std::to_string(kFlagNoBackgroundWindow)));

    robot::Child child;
    ASSERT_TRUE(stage.StartUninstaller(child, false));
    ASSERT_TRUE(child.Answer("Confirm", "Remove?", IDYES));
    const std::string report =
        "Not deleted: HKEY_CLASSES_ROOT\\TypeLib holds the registrations of every program.\r\n"
        "Not deleted: HKEY_CLASSES_ROOT\\interface\\ holds the registrations of every "
        "program.\r\n"
        "Not removed: " + favorites +
        " is a drive root, a special folder or a folder above one.\r\n";
    ASSERT_TRUE(child.Answer("Uninstall problems", "Problems:\r\n" + report, IDOK));
    ASSERT_TRUE(child.ExpectExit(e2e::kExitFatal));
    EXPECT_TRUE(velt_tests::KeyExists(HKEY_CLASSES_ROOT, "TypeLib"));
    EXPECT_TRUE(velt_tests::KeyExists(HKEY_CLASSES_ROOT, "Interface"));
    EXPECT_NE(GetFileAttributesA(favorites.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(Exists(own));
    EXPECT_TRUE(stage.Registered());

    ASSERT_TRUE(stage.Uninstall());
    EXPECT_FALSE(stage.Registered());
    EXPECT_NE(GetFileAttributesA(favorites.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
