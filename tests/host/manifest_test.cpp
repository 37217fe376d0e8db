// The builder's rewriting of the stub's manifest and version resource: the
// execution level and the product's texts land in the resources found
// through the resource directory, nothing else changes, and a stub without
// them is refused by name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/support/synthetic_pe.h"
#include "pe/pe_image.h"
#include "project/build.h"
#include "project/project.h"
#include "pe/resources.h"

namespace {

namespace fs = std::filesystem;
using veltpack::ArchiveBuildError;
using Bytes = std::vector<uint8_t>;

// The stub the suite builds when VELT_STUB_EXE names it, else the synthetic
// one with its small resources.
Bytes Stub() {
    // VELT_STUB_EXE unset, empty or naming a file that can't be opened all end at the synthetic
    // stub without a failure. Each call reads or builds the image anew, so a test can change its
    // copy and compare it with a second call.
    const char* path = std::getenv("VELT_STUB_EXE");
    if (path && *path) {
        std::ifstream in(path, std::ios::binary);
        if (in)
            return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return testsupport::SyntheticStub();
}

// A small XML reader, enough to tell that the manifest is still well formed:
// every element closed in order, attributes quoted and not repeated. Returns
// the attributes of the first element named `wanted`; fails the test on any
// fault.
std::map<std::string, std::string> XmlAttributes(const std::string& xml,
                                                 const std::string& wanted) {
    // One pass over the tags: `open` is the stack of elements not yet closed, and `i` moves from
    // one '<' to the next. Every path through the loop leaves `i` at the end of the markup just
    // read, so a '<' inside a comment or a quoted value isn't taken for a tag.
    std::map<std::string, std::string> found;
    bool seen = false;
    std::vector<std::string> open;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    size_t i = 0;
    while ((i = xml.find('<', i)) != std::string::npos) {
        if (xml.compare(i, 4, "<!--") == 0) {
            i = xml.find("-->", i);
            EXPECT_NE(i, std::string::npos) << "unclosed comment";
            if (i == std::string::npos) return {};
            continue;
        }
        if (xml.compare(i, 2, "<?") == 0) {
            i = xml.find("?>", i);
            EXPECT_NE(i, std::string::npos);
            if (i == std::string::npos) return {};
            continue;
        }
        // The index i + 1 may equal the length of the text, where std::string gives a zero
        // character; a '<' at the very end therefore reaches the check for an empty name.
        const bool closing = xml[i + 1] == '/';
        size_t p = i + (closing ? 2 : 1);
        const size_t nameStart = p;
        while (p < xml.size() && !space(xml[p]) && xml[p] != '>' && xml[p] != '/') ++p;
        const std::string name = xml.substr(nameStart, p - nameStart);
        EXPECT_FALSE(name.empty()) << "a tag without a name at " << i;
        if (closing) {
            EXPECT_FALSE(open.empty()) << "</" << name << "> closes nothing";
            if (open.empty()) return {};
            EXPECT_EQ(open.back(), name) << "elements closed out of order";
            // Popped even when the names differ, so one wrong tag doesn't make all the outer ones
            // fail too.
            open.pop_back();
            i = xml.find('>', p);
            continue;
        }
        std::map<std::string, std::string> attributes;
        for (;;) {
            // `before` marks where the name or the last value ended. If no blank was skipped from
            // there and the tag isn't over, two attributes touch, as in a="1"b="2", and the
            // EXPECT_LT below fails.
            const size_t before = p;
            while (p < xml.size() && space(xml[p])) ++p;
            if (p >= xml.size()) {
                ADD_FAILURE() << "unclosed tag <" << name;
                return {};
            }
            if (xml[p] == '>' || xml.compare(p, 2, "/>") == 0) break;
            EXPECT_LT(before, p) << "attributes of <" << name << "> without a blank between";
            const size_t a = p;
            while (p < xml.size() && xml[p] != '=' && !space(xml[p])) ++p;
            const std::string attribute = xml.substr(a, p - a);
            if (p >= xml.size() || xml[p] != '=' || (xml[p + 1] != '"' && xml[p + 1] != '\'')) {
                ADD_FAILURE() << "attribute " << attribute << " of <" << name << "> is not quoted";
                return {};
            }
            // The value ends at the next quote of the same kind, so a value in double quotes may
            // hold single ones and the other way round.
            const char quote = xml[p + 1];
            const size_t end = xml.find(quote, p + 2);
            EXPECT_NE(end, std::string::npos);
            if (end == std::string::npos) return {};
            // emplace keeps the first value and returns false in `second` when the name is already
            // there, which is how a repeated attribute is noticed.
            EXPECT_TRUE(attributes.emplace(attribute, xml.substr(p + 2, end - p - 2)).second)
                << "attribute " << attribute << " repeated";
            p = end + 1;
        }
        // The loop above stopped at '>' or at "/>". An element ending in "/>" has no closing tag
        // to come, so it must not go on the stack.
        const bool empty = xml[p] == '/';
        if (!empty) open.push_back(name);
        if (name == wanted && !seen) {
            found = attributes;
            seen = true;
        }
        i = p;
    }
    EXPECT_TRUE(open.empty()) << "unclosed <" << (open.empty() ? "" : open.back()) << ">";
    EXPECT_TRUE(seen) << "no <" << wanted << "> element";
    return found;
}

// The byte positions where two images of the same size differ.
std::vector<size_t> Differences(const Bytes& a, const Bytes& b) {
    // Only the common length is compared. Bytes that one image has beyond the other don't show up,
    // which is why the callers assert equal sizes first.
    std::vector<size_t> out;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) out.push_back(i);
    }
    return out;
}

// Holds no state and serves only to carry the level as parameter. Its instances run under the
// suite name Levels/ExecutionLevel, apart from the plain TESTs below that are also called
// ExecutionLevel.
class ExecutionLevel : public testing::TestWithParam<const char*> {};

TEST_P(ExecutionLevel, IsWrittenInPlaceAndTheManifestStaysWellFormed) {
    const Bytes stub = Stub();
    const std::string level = GetParam();
    Bytes image = stub;
    veltpack::SetExecutionLevel(image, level);
    ASSERT_EQ(image.size(), stub.size());

    const std::string manifest = veltpack::ManifestText(image);
    // The level is read twice, by the reader above and by ManifestExecutionLevel, so an error in
    // one of them can't hide a badly written attribute.
    const std::map<std::string, std::string> attributes =
        XmlAttributes(manifest, "requestedExecutionLevel");
    EXPECT_EQ(attributes.count("level") ? attributes.at("level") : "", level);
    EXPECT_EQ(attributes.count("uiAccess") ? attributes.at("uiAccess") : "", "false");
    EXPECT_EQ(veltpack::ManifestExecutionLevel(manifest), level);

    // Only the attribute's value and the blanks behind it changed.
    const veltpack::ResourceLocation r =
        *veltpack::FindResourceData(stub, veltpack::kResourceTypeManifest, veltpack::kManifestId);
    // Taken from the untouched stub. As the sizes are equal, offsets found there hold for the
    // changed image too.
    const std::string before(stub.begin() + r.FileOffset, stub.begin() + r.FileOffset + r.Size);
    // The 7 skips level=" and lands on the first character of the value. The range ends where
    // uiAccess begins, so it also takes in the closing quote, which moves forward when the new
    // value is shorter than the old one.
    const size_t field = r.FileOffset + before.find("level=\"") + 7;
    const size_t fieldEnd = r.FileOffset + before.find("uiAccess");
    for (size_t at : Differences(stub, image)) {
        EXPECT_TRUE(at >= field && at < fieldEnd) << "byte " << at << " changed";
    }
}

// The values have 9, 16 and 20 characters, so both a short one with blanks behind it and the
// longest are written into the same field.
INSTANTIATE_TEST_SUITE_P(Levels, ExecutionLevel,
                         testing::Values("asInvoker", "highestAvailable", "requireAdministrator"));

TEST(ExecutionLevel, AStubWithoutManifestOrAnUnknownLevelIsRefusedByName) {
    Bytes bare = testsupport::SyntheticStub(true);  // no resource directory
    // A try block rather than EXPECT_THROW, because the message is checked as well as the type.
    // ADD_FAILURE is reached only when nothing was thrown.
    try {
        veltpack::SetExecutionLevel(bare, "asInvoker");
        ADD_FAILURE() << "a stub without a manifest was accepted";
    } catch (const ArchiveBuildError& e) {
        EXPECT_NE(std::string(e.what()).find("no application manifest"), std::string::npos)
            << e.what();
    }
    Bytes stub = Stub();
    EXPECT_THROW(veltpack::SetExecutionLevel(stub, "requireAdmin"), ArchiveBuildError);
    // A refused level must leave the image as it was, hence the comparison with a fresh copy.
    EXPECT_EQ(stub, Stub());

    // A manifest whose level field is too short for the value.
    Bytes narrow = testsupport::SyntheticStub();
    // Clears the stretch that starts with the root of the resource directory, so that nothing of
    // the first resources is left among those added below.
    std::fill(narrow.begin() + 0xC00, narrow.begin() + 0x1000, 0);
    std::string manifest = testsupport::kSyntheticManifest;
    // The 20 characters of requireAdministrator give way to the 9 of asInvoker, which makes the
    // field 11 shorter. The 16 of highestAvailable then find no room, while asInvoker still fits.
    manifest.replace(manifest.find("requireAdministrator"), 20, "asInvoker");
    testsupport::AddSyntheticResources(
        narrow, manifest, testsupport::SyntheticVersionResource({{u"ProductName", u""}}, 8));
    EXPECT_THROW(veltpack::SetExecutionLevel(narrow, "highestAvailable"), ArchiveBuildError);
    // The same image is used after the refusal: the failed call must not have spoilt its manifest.
    veltpack::SetExecutionLevel(narrow, "asInvoker");
    EXPECT_EQ(veltpack::ManifestExecutionLevel(veltpack::ManifestText(narrow)), "asInvoker");
}

TEST(VersionResource, TextsAndTheFixedProductVersionAreWrittenInPlace) {
    const Bytes stub = Stub();
    Bytes image = stub;
    veltpack::VersionTexts texts;
    texts.CompanyName = "Zoë Software";  // not ASCII: stored as UTF-16
    texts.FileDescription = "Hello Setup";
    texts.ProductName = "Hello";
    texts.ProductVersion = "2.10.3";
    veltpack::SetVersionTexts(image, texts);
    ASSERT_EQ(image.size(), stub.size());
    EXPECT_EQ(veltpack::VersionText(image, "CompanyName"), texts.CompanyName);
    EXPECT_EQ(veltpack::VersionText(image, "FileDescription"), texts.FileDescription);
    EXPECT_EQ(veltpack::VersionText(image, "ProductName"), texts.ProductName);
    EXPECT_EQ(veltpack::VersionText(image, "ProductVersion"), texts.ProductVersion);

    const veltpack::ResourceLocation r =
        *veltpack::FindResourceData(stub, veltpack::kResourceTypeVersion, veltpack::kVersionId);
    // Looser than the manifest test: any byte of the resource may differ, since four texts and the
    // fixed numbers are written, but nothing outside it.
    for (size_t at : Differences(stub, image)) {
        EXPECT_TRUE(at >= r.FileOffset && at < r.FileOffset + r.Size)
            << "byte " << at << " changed";
    }
    // VS_FIXEDFILEINFO follows the 6-byte header and "VS_VERSION_INFO" (to 40).
    const size_t fixed = r.FileOffset + 40;
    // The 40 is 6 bytes of header plus 16 UTF-16 units with the terminating zero, 38 in all,
    // padded to a multiple of 4. The signature proves the offset before the fields behind it are
    // read.
    ASSERT_EQ(LoadU32(&image[fixed]), 0xFEEF04BDu);
    // The product version lies at 16 and 20 as two 32-bit values of two 16-bit parts each. 2.10.3
    // gives 0x0002000A and 0x00030000, the absent fourth part counting as 0.
    EXPECT_EQ(LoadU32(&image[fixed + 16]), (2u << 16) | 10u);
    EXPECT_EQ(LoadU32(&image[fixed + 20]), 3u << 16);

    // A version that is not numbers leaves the fixed part as it was.
    Bytes named = stub;
    texts.ProductVersion = "2.1 beta";
    veltpack::SetVersionTexts(named, texts);
    EXPECT_EQ(LoadU32(&named[fixed + 16]), LoadU32(&stub[fixed + 16]));
    EXPECT_EQ(veltpack::VersionText(named, "ProductVersion"), "2.1 beta");
}

TEST(VersionResource, ATextWiderThanItsFieldOrAStubWithoutTheResourceIsRefused) {
    Bytes image = Stub();
    veltpack::VersionTexts texts;
    texts.ProductName = std::string(200, 'x');
    try {
        veltpack::SetVersionTexts(image, texts);
        ADD_FAILURE() << "a 200-character name was accepted";
    } catch (const ArchiveBuildError& e) {
        // The message has to name the field that is too narrow, so that the user knows which text
        // to shorten.
        EXPECT_NE(std::string(e.what()).find("ProductName"), std::string::npos) << e.what();
    }
    Bytes bare = testsupport::SyntheticStub(true);
    try {
        // Even with all texts empty the missing resource is an error, not a call with nothing to
        // do.
        veltpack::SetVersionTexts(bare, {});
        ADD_FAILURE() << "a stub without a version resource was accepted";
    } catch (const ArchiveBuildError& e) {
        EXPECT_NE(std::string(e.what()).find("no version resource"), std::string::npos) << e.what();
    }
}

// A damaged resource directory is an error, not a read beyond the image.
TEST(ResourceDirectory, ADamagedDirectoryIsAnErrorNotACrash) {
    // Always the synthetic stub, since the offsets patched here belong to its layout and not to
    // one named by VELT_STUB_EXE.
    Bytes stub = testsupport::SyntheticStub();
    // The root claims more entries than the directory holds.
    stub[0xC00 + 14] = 0xFF;
    // Offset 14 of a resource directory is the count of entries with numeric ids. With 255 entries
    // of 8 bytes behind a 16-byte header the table would take 2056 bytes. Type 24 with id 1 is the
    // application manifest.
    EXPECT_THROW(veltpack::FindResourceData(stub, 24, 1), ArchiveBuildError);
    // The data entry points outside every section.
    Bytes far = testsupport::SyntheticStub();
    // The +3 picks the top byte of the little-endian address in the data entry, which raises it to
    // 0x7F000000 or more.
    far[0xC00 + 0x90 + 3] = 0x7F;
    EXPECT_THROW(veltpack::FindResourceData(far, 24, 1), ArchiveBuildError);
}

// --- Through the project file ----------------------------------------------------------

class ProjectDir {
  public:
    ProjectDir() {
        // The process id keeps parallel test processes apart, the counter the objects within one
        // process.
        static int counter = 0;
        path_ = fs::temp_directory_path() /
                ("velt-manifest-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        fs::create_directories(path_);
    }
    // Takes the written project file along, so the object must outlive every use of a path from
    // Write.
    ~ProjectDir() { fs::remove_all(path_); }
    fs::path Write(const std::string& text) const {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is returned. A second call replaces the first file.
        std::ofstream(path_ / "project.toml") << text;
        return path_ / "project.toml";
    }

  private:
    fs::path path_;
};

TEST(ExecutionLevel, TheProjectKeyReachesTheInstallerAndDefaultsToAdministrator) {
    const struct {
        const char* Line;
        const char* Level;
    } cases[] = {
        {"", "requireAdministrator"},
        {"execution_level = \"asInvoker\"\n", "asInvoker"},
        {"execution_level = \"highestAvailable\"\n", "highestAvailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Level);
        ProjectDir dir;
        // The case's line comes last, right behind [installer], so the key falls into that table.
        // The empty line leaves the table without the key and tests the default.
        const fs::path file = dir.Write(std::string("[product]\nname = \"Lvl\"\nversion = \"3.4\"\n"
                                                    "publisher = \"Me\"\n[installer]\n") +
                                        c.Line);
        const veltpack::Project project = veltpack::LoadProject(file, {});
        const veltpack::BuiltInstaller built = veltpack::BuildProject(project, Stub());
        // A reference into `built`, which therefore has to stay alive through the checks.
        const Bytes& installer = built.Installer.Bytes;
        EXPECT_EQ(veltpack::ManifestExecutionLevel(veltpack::ManifestText(installer)), c.Level);
        EXPECT_EQ(veltpack::VersionText(installer, "ProductName"), "Lvl");
        EXPECT_EQ(veltpack::VersionText(installer, "ProductVersion"), "3.4");
        EXPECT_EQ(veltpack::VersionText(installer, "CompanyName"), "Me");
        // No key of the project gives this text: it is made from the product name and " Setup".
        EXPECT_EQ(veltpack::VersionText(installer, "FileDescription"), "Lvl Setup");
    }
    ProjectDir dir;
    const fs::path bad =
        dir.Write("[product]\nname = \"Lvl\"\n[installer]\nexecution_level = \"administrator\"\n");
    try {
        veltpack::LoadProject(bad, {});
        ADD_FAILURE() << "an unknown level was accepted";
    } catch (const veltpack::ProjectError& e) {
        // Must stop the test here, as the lines below index the first diagnostic.
        ASSERT_FALSE(e.Diagnostics().empty());
        EXPECT_NE(e.Diagnostics()[0].Message.find("execution_level"), std::string::npos)
            << e.Diagnostics()[0].Message;
        // Lines count from 1: [product], name, [installer], and the bad key on the fourth.
        EXPECT_EQ(e.Diagnostics()[0].Line, 4);
    }
}

}  // namespace
