// The program's icon: .ico files read or refused, and the resource tree
// written again with a new icon group in a section of its own, every other
// resource kept and the image still one an archive section can follow.
#include "pe/icons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/support/synthetic_pe.h"
#include "pe/pe_image.h"
#include "pe/resources.h"

namespace {

using veltpack::IconImage;

void Put(std::vector<uint8_t>& b, size_t at, uint32_t v, int width) {
    testsupport::PutLittleEndian(b, at, v, width);
}

// An .ico file of images with the given data.
std::vector<uint8_t> Ico(const std::vector<std::vector<uint8_t>>& images) {
    std::vector<uint8_t> f(6 + 16 * images.size(), 0);
    Put(f, 2, 1, 2);
    Put(f, 4, static_cast<uint32_t>(images.size()), 2);
    uint32_t offset = static_cast<uint32_t>(f.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const size_t e = 6 + 16 * i;
        f[e] = static_cast<uint8_t>(16 << i);
        f[e + 1] = static_cast<uint8_t>(16 << i);
        Put(f, e + 8, static_cast<uint32_t>(images[i].size()), 4);
        Put(f, e + 12, offset, 4);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& image : images) f.insert(f.end(), image.begin(), image.end());
    return f;
}

uint32_t Read(const std::vector<uint8_t>& b, size_t at, int width) {
    uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

std::vector<uint8_t> Bitmap(uint8_t fill, size_t size) {
    std::vector<uint8_t> b(size, fill);
    Put(b, 0, 40, 4);
    Put(b, 12, 1, 2);   // planes
    Put(b, 14, 32, 2);  // bits per pixel, which the file's list leaves at 0
    return b;
}

TEST(ProgramIcon, IconFilesAreReadOrRefusedWithTheReason) {
    std::string problem;
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 1, 2};
    auto images = veltpack::ParseIconFile(Ico({Bitmap(7, 60), png}), &problem);
    ASSERT_TRUE(images) << problem;
    ASSERT_EQ(images->size(), 2u);
    EXPECT_EQ((*images)[0].Width, 16);
    EXPECT_EQ((*images)[1].Width, 32);
    EXPECT_EQ((*images)[0].Data, Bitmap(7, 60));
    EXPECT_EQ((*images)[1].Data, png);

    std::vector<uint8_t> outside = Ico({Bitmap(1, 60)});
    Put(outside, 6 + 8, 61, 4);  // one byte more than the file holds
    std::vector<uint8_t> notBitmap = Ico({std::vector<uint8_t>(60, 9)});
    std::vector<uint8_t> cut = Ico({Bitmap(1, 60)});
    cut.resize(12);
    const std::pair<std::vector<uint8_t>, const char*> bad[] = {
        {{'B', 'M', 0, 0, 0, 0}, "it is not an icon file"},
        {Ico({}), "holds no image"},
        {cut, "ends inside its list of images"},
        {outside, "image 1 of the icon file lies outside the file"},
        {notBitmap, "neither a bitmap nor a PNG image"},
    };
    for (const auto& [file, says] : bad) {
        EXPECT_FALSE(veltpack::ParseIconFile(file, &problem)) << says;
        EXPECT_NE(problem.find(says), std::string::npos) << problem;
    }
}

TEST(ProgramIcon, ANewIconKeepsEveryOtherResourceAndTheImageExtendable) {
    const std::vector<uint8_t> stub = testsupport::SyntheticStub();
    EXPECT_FALSE(veltpack::ProgramIcon(stub));
    const std::string manifest = veltpack::ManifestText(stub);
    std::string problem;
    const std::vector<IconImage> first =
        *veltpack::ParseIconFile(Ico({Bitmap(1, 100), Bitmap(2, 300)}), &problem);
    const std::vector<IconImage> second = *veltpack::ParseIconFile(Ico({Bitmap(3, 50)}), &problem);

    const std::vector<uint8_t> once = veltpack::WithIcon(stub, first);
    // Given twice, the second icon replaces the first whole.
    const std::vector<uint8_t> twice = veltpack::WithIcon(once, second);
    for (const auto& [image, icon] : {std::make_pair(&once, &first), std::make_pair(&twice, &second)}) {
        const auto read = veltpack::ProgramIcon(*image);
        ASSERT_TRUE(read);
        ASSERT_EQ(read->size(), icon->size());
        for (size_t i = 0; i < icon->size(); ++i) {
            EXPECT_EQ((*read)[i].Data, (*icon)[i].Data);
            EXPECT_EQ((*read)[i].Width, (*icon)[i].Width);
            EXPECT_EQ((*read)[i].BitCount, 32);
        }
        EXPECT_EQ(veltpack::ManifestText(*image), manifest);
        EXPECT_TRUE(veltpack::VersionText(*image, "ProductName"));
        // The builder's other resource work still finds its fields.
        std::vector<uint8_t> leveled = *image;
        veltpack::SetExecutionLevel(leveled, "asInvoker");
        EXPECT_NE(veltpack::ManifestText(leveled).find("asInvoker"), std::string::npos);
        // An archive section goes behind the new one, and is found again.
        const std::vector<uint8_t> installer =
            veltpack::AppendArchiveSection(*image, std::vector<uint8_t>(100, 5));
        const veltpack::LocatedSection located = veltpack::LocateArchiveSection(installer);
        EXPECT_EQ(located.Search.Outcome, SectionSearch::Found);
    }
    // Each time one more section, behind the last, and SizeOfImage grown.
    EXPECT_EQ(Read(once, 0x86, 2), 5u);
    EXPECT_EQ(Read(twice, 0x86, 2), 6u);
    EXPECT_GT(Read(twice, 0x98 + 56, 4),
              Read(once, 0x98 + 56, 4));

    // A stub whose headers have no room for another section is refused.
    std::vector<uint8_t> full = stub;
    Put(full, 0x98 + 60, 0x98 + 0xE0 + 4 * 40, 4);  // SizeOfHeaders ends at the table
    EXPECT_THROW(veltpack::WithIcon(full, first), veltpack::ArchiveBuildError);
}

}  // namespace
