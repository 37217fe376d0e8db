// The program's icon (see icons.h): .ico files, the resource tree read
// whole and written again with the icon in it, and the new section.
#include "pe/icons.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/stream.h"
#include "pe/pe_image.h"

namespace veltpack {

namespace {

// Being [[noreturn]], this lets a function such as FileOffset end in a call to it without a return
// value.
[[noreturn]] void Fail(const std::string& text) { throw ArchiveBuildError(text); }

// Bounds-checked little-endian read that the parsing of the image rests on. The test subtracts
// from the size instead of adding to `at`, so a huge offset cannot wrap around and pass. With 100
// bytes, at = 96 is accepted and at = 97 throws.
uint32_t Get32(const std::vector<uint8_t>& b, uint64_t at) {
    if (at > b.size() || b.size() - at < 4) {
        Fail("The stub's resources are damaged: a field lies beyond the end of the file.");
    }
    return LoadU32(&b[at]);
}
uint16_t Get16(const std::vector<uint8_t>& b, uint64_t at) {
    if (at > b.size() || b.size() - at < 2) {
        Fail("The stub's resources are damaged: a field lies beyond the end of the file.");
    }
    return LoadU16(&b[at]);
}
// Stores the low 16 bits of `v`, low byte first, and drops the rest: 0x12345 becomes 45 23.
// Neither Put16 nor Put32 checks bounds, so the caller must have sized the vector first.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Rounds up to the next multiple; a value already on a boundary stays as it is. Align(13, 8) is 20
// / 8 * 8 = 16. The alignment is a divisor and must not be 0, which is why WithIcon tests both of
// the image's alignments before calling this.
uint32_t Align(uint64_t v, uint32_t alignment) {
    return static_cast<uint32_t>((v + alignment - 1) / alignment * alignment);
}

// The PE32 header fields the resource section touches.
struct Layout {
    // Offset of the signature, not of the header behind it, so the COFF fields are counted with
    // these 4 bytes included: the section count is at +6 and the optional header's size at +20.
    uint32_t FileHeader = 0;  // "PE\0\0"
    uint32_t Optional = 0;
    uint32_t OptionalSize = 0;
    uint32_t Sections = 0;
    // File offset of the section table, whose headers take 40 bytes each.
    uint32_t Table = 0;
    uint32_t ResourceEntry = 0;  // offset of data directory 2
};

// The field constants from here on are offsets from the start of the optional header, to be added
// to Layout::Optional.
constexpr uint32_t kSectionAlignmentField = 32;
constexpr uint32_t kFileAlignmentField = 36;
constexpr uint32_t kInitializedDataField = 8;
constexpr uint32_t kSizeOfImageField = 56;
constexpr uint32_t kSizeOfHeadersField = 60;
constexpr uint32_t kDirectoryCountField = 92;
// In PE32 the data directories start at 96 and take 8 bytes each (address, then size), so entry 2,
// the resources, is at 112.
constexpr uint32_t kResourceEntryField = 96 + 2 * 8;

// Validates the headers once and returns their offsets. Later code adds these offsets without
// checking the format again, so a new header field should get its check here.
Layout ReadLayout(const std::vector<uint8_t>& b) {
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') {
        Fail("The stub is not a Windows executable: it does not start with \"MZ\".");
    }
    Layout l;
    l.FileHeader = Get32(b, 0x3C);
    if (Get16(b, l.FileHeader + 6) == 0) Fail("The stub has no sections.");
    if (Get32(b, l.FileHeader) != 0x00004550) Fail("The stub has no PE signature.");
    l.Sections = Get16(b, l.FileHeader + 6);
    l.OptionalSize = Get16(b, l.FileHeader + 20);
    l.Optional = l.FileHeader + 24;
    // 0x10B marks PE32; PE32+ places its directories elsewhere, so the constants above would point
    // at the wrong fields. The optional header must reach past directory entry 2 (112 + 8 = 120
    // bytes) and declare at least three directories, since WithIcon overwrites that entry.
    if (Get16(b, l.Optional) != 0x10B || l.OptionalSize < kResourceEntryField + 8 ||
        Get32(b, l.Optional + kDirectoryCountField) < 3) {
        Fail("The stub is not a PE32 image with a resource directory entry.");
    }
    l.Table = l.Optional + l.OptionalSize;
    l.ResourceEntry = l.Optional + kResourceEntryField;
    // The value is dropped: reading the last four bytes of the last section header throws if the
    // table runs past the end of the file. The section count is at least 1 here, so the
    // subtraction stays inside the table.
    Get32(b, uint64_t{l.Table} + uint64_t{l.Sections} * 40 - 4);
    return l;
}

// The file offset of `count` bytes at `rva` inside one section's raw data.
uint64_t FileOffset(const std::vector<uint8_t>& b, const Layout& l, uint32_t rva, uint32_t count) {
    for (uint32_t i = 0; i < l.Sections; ++i) {
        const uint64_t entry = uint64_t{l.Table} + uint64_t{i} * 40;
        const uint32_t address = Get32(b, entry + 12);
        const uint32_t rawSize = Get32(b, entry + 16);
        const uint32_t rawPointer = Get32(b, entry + 20);
        // The whole range must lie in the section's raw data, not just in its virtual size,
        // because zero-filled memory has no bytes in the file. With address 0x3000 and raw pointer
        // 0x1200, rva 0x3010 gives 0x1210. The sums are 64-bit so that large header values cannot
        // wrap.
        if (rva >= address && uint64_t{rva} - address + count <= rawSize &&
            uint64_t{rawPointer} + (rva - address) + count <= b.size()) {
            return uint64_t{rawPointer} + (rva - address);
        }
    }
    Fail("The stub's resources are damaged: a resource lies outside the file data of every "
         "section.");
}

// A name in the resource tree: a number or a text.
struct Name {
    // Selects the field that counts: Id when true, Text when false.
    bool IsId = true;
    uint32_t Id = 0;
    std::u16string Text;
};

bool operator<(const Name& a, const Name& b) {
    // Texts first, in the order Windows searches them (upper case), then numbers.
    if (a.IsId != b.IsId) return !a.IsId;
    // Numbers compare by value. Texts fold only a to z, so two names that differ just in ASCII
    // case compare as equal, and the stable sort in TreeWriter keeps them in their original order.
    if (a.IsId) return a.Id < b.Id;
    const auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; };
    return std::lexicographical_compare(a.Text.begin(), a.Text.end(), b.Text.begin(), b.Text.end(),
                                        [&](char16_t x, char16_t y) { return upper(x) < upper(y); });
}

// A table of the tree, or a resource's data at its third level.
struct Node {
    std::vector<std::pair<Name, Node>> Children;
    // True for a resource, which uses CodePage and Data; false for a table, which uses Children.
    bool IsLeaf = false;
    uint32_t CodePage = 0;
    std::vector<uint8_t> Data;
};

// Reads one table and, by recursion, everything below it. `root` is the file offset of the whole
// tree; `table` and the offsets stored in entries are relative to it, not to the table that holds
// them.
Node ReadTable(const std::vector<uint8_t>& b, const Layout& l, uint64_t root, uint32_t table,
               int depth) {
    // Three levels are accepted: type, name and language. The limit also ends the recursion when a
    // damaged table refers back to itself.
    if (depth > 3) Fail("The stub's resource directory is damaged: it is nested too deep.");
    const uint64_t at = root + table;
    // Named and numbered entries are counted separately but stored in one run, so one loop reads
    // both.
    const uint32_t count = uint32_t{Get16(b, at + 12)} + Get16(b, at + 14);
    Node node;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = at + 16 + uint64_t{i} * 8;
        const uint32_t nameField = Get32(b, entry);
        const uint32_t dataField = Get32(b, entry + 4);
        Name name;
        // The high bit marks a text name; the other 31 bits are its offset from the root. There, a
        // 16-bit length comes before the UTF-16 units, with no terminator to look for.
        if (nameField & 0x80000000u) {
            const uint64_t text = root + (nameField & 0x7FFFFFFFu);
            const uint16_t length = Get16(b, text);
            name.IsId = false;
            for (uint16_t k = 0; k < length; ++k) {
                name.Text.push_back(static_cast<char16_t>(Get16(b, text + 2 + 2 * uint64_t{k})));
            }
        } else {
            name.Id = nameField;
        }
        Node child;
        // Here the high bit marks a subtable; without it the offset leads to a data entry of
        // address, size and code page.
        if (dataField & 0x80000000u) {
            child = ReadTable(b, l, root, dataField & 0x7FFFFFFFu, depth + 1);
        } else {
            const uint64_t leaf = root + dataField;
            const uint32_t rva = Get32(b, leaf);
            const uint32_t size = Get32(b, leaf + 4);
            child.IsLeaf = true;
            child.CodePage = Get32(b, leaf + 8);
            // Unlike the other offsets in the tree, a data entry holds an address in the loaded
            // image, so it must go through the section table to find its bytes.
            const uint64_t from = FileOffset(b, l, rva, size);
            child.Data.assign(b.begin() + static_cast<std::ptrdiff_t>(from),
                              b.begin() + static_cast<std::ptrdiff_t>(from + size));
        }
        node.Children.emplace_back(std::move(name), std::move(child));
    }
    return node;
}

Node ReadTree(const std::vector<uint8_t>& b, const Layout& l) {
    const uint32_t rva = Get32(b, l.ResourceEntry);
    // An image without resources gives an empty tree, to which WithIcon can still add an icon.
    if (rva == 0) return Node{};
    // Only the 16-byte header of the root table is required to lie in one section here; the
    // entries behind it are checked as they are read.
    return ReadTable(b, l, FileOffset(b, l, rva, 16), 0, 1);
}

// The tree written for the section at `base`: tables and names first, the
// data entries, then each resource's data at an 8-byte boundary.
class TreeWriter {
public:
    explicit TreeWriter(uint32_t base) : base_(base) {}

    // Runs in two passes. Table lays out the whole directory and notes each leaf; the loop then
    // appends the data and fills in the addresses, which are unknown until the directory is
    // complete. Returning moves the buffer out and leaves_ is not cleared, so use a writer for one
    // tree.
    std::vector<uint8_t> Write(const Node& root) {
        Table(root);
        // leaves_ points into the caller's tree, which must stay unchanged until this loop ends.
        for (const auto& [entry, leaf] : leaves_) {
            out_.resize(Align(out_.size(), 8), 0);
            // The address is relative to the image, not to the tree, hence the added base_.
            // WithIcon must therefore fix the section's address before it writes the tree.
            Put32(out_, entry, base_ + static_cast<uint32_t>(out_.size()));
            out_.insert(out_.end(), leaf->Data.begin(), leaf->Data.end());
        }
        return std::move(out_);
    }

private:
    // Appends a table and all it refers to, and returns the table's offset. Entries are sorted
    // first because Windows searches a directory by its order; callers may add children in any
    // order.
    uint32_t Table(const Node& node) {
        std::vector<const std::pair<Name, Node>*> sorted;
        for (const auto& child : node.Children) sorted.push_back(&child);
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto* a, const auto* b) { return a->first < b->first; });
        const uint32_t at = static_cast<uint32_t>(out_.size());
        // Room for all entries is taken before any child is written, so that they stay contiguous.
        // A root table with two entries fills bytes 0 to 31, and its first name, data entry or
        // subtable starts at 32. Positions are kept as offsets because the recursion grows out_
        // and may move its storage.
        out_.resize(at + 16 + 8 * sorted.size(), 0);
        uint32_t named = 0;
        for (const auto* child : sorted) named += child->first.IsId ? 0 : 1;
        Put16(out_, at + 12, named);
        Put16(out_, at + 14, static_cast<uint32_t>(sorted.size()) - named);
        for (size_t i = 0; i < sorted.size(); ++i) {
            const Name& name = sorted[i]->first;
            const Node& child = sorted[i]->second;
            const uint32_t nameField = name.IsId ? name.Id : 0x80000000u | Text(name.Text);
            uint32_t dataField;
            if (child.IsLeaf) {
                dataField = static_cast<uint32_t>(out_.size());
                out_.resize(out_.size() + 16, 0);
                Put32(out_, dataField + 4, static_cast<uint32_t>(child.Data.size()));
                Put32(out_, dataField + 8, child.CodePage);
                // Bytes 0 to 3 of the data entry remain zero until Write knows where the data
                // goes.
                leaves_.emplace_back(dataField, &child);
            } else {
                dataField = 0x80000000u | Table(child);
            }
            Put32(out_, at + 16 + 8 * i, nameField);
            Put32(out_, at + 20 + 8 * i, dataField);
        }
        return at;
    }

    uint32_t Text(const std::u16string& text) {
        const uint32_t at = static_cast<uint32_t>(out_.size());
        // Padding to 4 keeps the next table or data entry aligned. Four characters at offset 40
        // need 2 + 8 bytes, ending at 50, so the buffer grows to 52.
        out_.resize(Align(at + 2 + 2 * text.size(), 4), 0);
        Put16(out_, at, static_cast<uint32_t>(text.size()));
        for (size_t k = 0; k < text.size(); ++k) Put16(out_, at + 2 + 2 * k, text[k]);
        return at;
    }

    uint32_t base_;
    std::vector<uint8_t> out_;
    std::vector<std::pair<uint32_t, const Node*>> leaves_;
};

// Finds a numbered entry and passes over text names. The result points into `node` and is invalid
// once its Children change; null means there is no such entry.
const Node* Child(const Node& node, uint32_t id) {
    for (const auto& [name, child] : node.Children) {
        if (name.IsId && name.Id == id) return &child;
    }
    return nullptr;
}

Node Leaf(std::vector<uint8_t> data) {
    Node n;
    n.IsLeaf = true;
    n.Data = std::move(data);
    return n;
}

// Wraps a node in a table with a single entry. Nested calls build the levels from the inside out:
// language first, then name.
Node Numbered(uint32_t id, Node child) {
    Node n;
    Name name;
    name.Id = id;
    n.Children.emplace_back(name, std::move(child));
    return n;
}

}  // namespace

// Bad input is reported by an empty result and a reason in *problem, which must not be null; on
// success *problem is left as it was. One bad image rejects the whole file.
std::optional<std::vector<IconImage>> ParseIconFile(const std::vector<uint8_t>& file,
                                                    std::string* problem) {
    if (file.size() < 6 || LoadU16(&file[0]) != 0 || LoadU16(&file[2]) != 1) {
        *problem = "it is not an icon file (.ico): it does not start as one";
        return std::nullopt;
    }
    const uint16_t count = LoadU16(&file[4]);
    if (count == 0) {
        *problem = "the icon file holds no image";
        return std::nullopt;
    }
    // A header of 6 bytes and 16 per image: a list of 3 images needs 54 bytes.
    if (file.size() < 6 + uint64_t{count} * 16) {
        *problem = "the icon file ends inside its list of images";
        return std::nullopt;
    }
    std::vector<IconImage> images;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = &file[6 + size_t{i} * 16];
        const uint32_t size = LoadU32(e + 8);
        const uint32_t offset = LoadU32(e + 12);
        // The offset is compared first so that the subtraction cannot wrap. The minimum of 8 bytes
        // covers the four-byte signature and header-size reads below.
        if (size < 8 || offset > file.size() || file.size() - offset < size) {
            *problem = "image " + std::to_string(i + 1) + " of the icon file lies outside the file";
            return std::nullopt;
        }
        IconImage image;
        // Kept as stored: in the icon format a width or height of 0 means 256, and the icon group
        // uses the same convention.
        image.Width = e[0];
        image.Height = e[1];
        image.Colors = e[2];
        image.Planes = LoadU16(e + 4);
        image.BitCount = LoadU16(e + 6);
        image.Data.assign(file.begin() + offset, file.begin() + offset + size);
        const bool png = std::memcmp(image.Data.data(), "\x89PNG", 4) == 0;
        // A bitmap starts with the size of its own header, 40 for a BITMAPINFOHEADER. Requiring 40
        // bytes of data also keeps the reads at 12 and 14 below in range.
        if (!png && (LoadU32(image.Data.data()) != 40 || size < 40)) {
            *problem = "image " + std::to_string(i + 1) +
                       " of the icon file is neither a bitmap nor a PNG image";
            return std::nullopt;
        }
        if (!png) {
            // The bitmap's own header, as resource compilers take it: icon
            // files often leave these fields of their list at 0.
            image.Planes = LoadU16(image.Data.data() + 12);
            image.BitCount = LoadU16(image.Data.data() + 14);
        }
        images.push_back(std::move(image));
    }
    return images;
}

// Returns a copy of the image with one more section that holds the complete resource tree, old
// resources and new icon together. The old resource data stays where it is in the file; the
// directory entry is what moves to the new tree.
std::vector<uint8_t> WithIcon(const std::vector<uint8_t>& image, const std::vector<IconImage>& icon) {
    const Layout l = ReadLayout(image);
    Node tree = ReadTree(image, l);

    // The language of the stub's own group, so that the icon stands where
    // Windows looked for the old one.
    uint32_t language = 0x409;
    if (const Node* groups = Child(tree, kResourceTypeIconGroup)) {
        if (!groups->Children.empty() && !groups->Children.front().second.Children.empty()) {
            language = groups->Children.front().second.Children.front().first.Id;
        }
    }
    // Every old icon and icon group goes, since the new images are numbered from 1 and could clash
    // with old ones. `groups` pointed into this vector, so the language had to be copied out
    // before.
    tree.Children.erase(std::remove_if(tree.Children.begin(), tree.Children.end(),
                                       [](const std::pair<Name, Node>& type) {
                                           return type.first.IsId &&
                                                  (type.first.Id == kResourceTypeIcon ||
                                                   type.first.Id == kResourceTypeIconGroup);
                                       }),
                        tree.Children.end());
    Node images;
    // Group header: a zero word, type 1 for icons, then the image count.
    std::vector<uint8_t> group(6, 0);
    Put16(group, 2, 1);
    Put16(group, 4, static_cast<uint32_t>(icon.size()));
    for (size_t i = 0; i < icon.size(); ++i) {
        const IconImage& im = icon[i];
        Name id;
        id.Id = static_cast<uint32_t>(i + 1);
        images.Children.emplace_back(id, Numbered(language, Leaf(im.Data)));
        const size_t at = group.size();
        // A group entry is the .ico list entry with its last field changed: a 16-bit resource
        // number in place of the 32-bit file offset, so 14 bytes instead of 16. Three images make
        // a group of 6 + 3 * 14 = 48 bytes.
        group.resize(at + 14, 0);
        group[at] = im.Width;
        group[at + 1] = im.Height;
        group[at + 2] = im.Colors;
        Put16(group, at + 4, im.Planes);
        Put16(group, at + 6, im.BitCount);
        Put32(group, at + 8, static_cast<uint32_t>(im.Data.size()));
        Put16(group, at + 12, static_cast<uint32_t>(i + 1));
    }
    Name iconType;
    iconType.Id = kResourceTypeIcon;
    tree.Children.emplace_back(iconType, std::move(images));
    Name groupType;
    groupType.Id = kResourceTypeIconGroup;
    tree.Children.emplace_back(groupType,
                               Numbered(kIconGroupId, Numbered(language, Leaf(std::move(group)))));

    // The new section, behind the last one.
    const uint32_t sectionAlignment = Get32(image, l.Optional + kSectionAlignmentField);
    const uint32_t fileAlignment = Get32(image, l.Optional + kFileAlignmentField);
    if (sectionAlignment == 0 || fileAlignment == 0) Fail("The stub's alignments are zero.");
    const uint32_t sizeOfHeaders = Get32(image, l.Optional + kSizeOfHeadersField);
    const uint32_t entry = l.Table + l.Sections * 40;
    // The new header must fit between the table and the end of the headers, over bytes that are
    // still zero, because nothing in the file is shifted. With the table at 0x178 and 4 sections
    // it would take 0x218 to 0x23F.
    if (uint64_t{entry} + 40 > sizeOfHeaders || entry + 40 > image.size() ||
        std::any_of(image.begin() + entry, image.begin() + entry + 40,
                    [](uint8_t c) { return c != 0; })) {
        Fail("The stub has no room for another section header, which its icon needs.");
    }
    // Finds the first free address and the end of the file data. The larger of virtual and raw
    // size counts in memory, and sections with no raw pointer do not count in the file.
    uint64_t memoryEnd = Get32(image, l.Optional + kSizeOfImageField);
    uint64_t fileEnd = sizeOfHeaders;
    for (uint32_t i = 0; i < l.Sections; ++i) {
        const uint64_t e = uint64_t{l.Table} + uint64_t{i} * 40;
        const uint32_t virtualSize = Get32(image, e + 8);
        const uint32_t address = Get32(image, e + 12);
        const uint32_t rawSize = Get32(image, e + 16);
        const uint32_t rawPointer = Get32(image, e + 20);
        memoryEnd = std::max<uint64_t>(memoryEnd, uint64_t{address} + std::max(virtualSize, rawSize));
        if (rawPointer != 0) fileEnd = std::max<uint64_t>(fileEnd, uint64_t{rawPointer} + rawSize);
    }
    // The new section is appended at the end of the file, so that end must coincide with the end
    // of the last section's data.
    if (fileEnd != image.size()) {
        Fail("The stub has data behind its last section; build from the plain stub.");
    }
    // Sections start on a section boundary: a memory end of 0x5200 with alignment 0x1000 gives
    // 0x6000.
    const uint32_t address = Align(memoryEnd, sectionAlignment);
    const std::vector<uint8_t> section = TreeWriter(address).Write(tree);
    const uint32_t rawPointer = Align(image.size(), fileAlignment);
    const uint32_t rawSize = Align(section.size(), fileAlignment);

    std::vector<uint8_t> out = image;
    // Zeros fill the gap up to the file boundary, then follows the tree, then zeros up to the
    // aligned raw size.
    out.resize(rawPointer, 0);
    out.insert(out.end(), section.begin(), section.end());
    out.resize(uint64_t{rawPointer} + rawSize, 0);
    // Tools that find the resources by the section's name find the new tree.
    const uint32_t oldResources = Get32(image, l.ResourceEntry);
    for (uint32_t i = 0; i < l.Sections; ++i) {
        const uint32_t e = l.Table + i * 40;
        const uint32_t start = Get32(image, e + 12);
        // The name alone is not enough: the section must also contain the old directory. The new
        // name fills all 8 bytes of the field, which needs no terminator.
        if (std::memcmp(&out[e], ".rsrc\0\0\0", 8) == 0 && oldResources >= start &&
            oldResources - start < std::max(Get32(image, e + 8), Get32(image, e + 16))) {
            std::memcpy(&out[e], ".rsrcold", 8);
        }
    }
    std::memcpy(&out[entry], ".rsrc\0\0\0", 8);
    // The virtual size is the exact length, while the raw size is rounded up: 0x1234 bytes with
    // file alignment 0x200 give 0x1234 and 0x1400.
    Put32(out, entry + 8, static_cast<uint32_t>(section.size()));
    Put32(out, entry + 12, address);
    Put32(out, entry + 16, rawSize);
    Put32(out, entry + 20, rawPointer);
    Put32(out, entry + 36, 0x40000040u);  // initialized data, readable
    // The loader goes by this count, so without the increase it would ignore the new header.
    Put16(out, l.FileHeader + 6, l.Sections + 1);
    // The image size must cover the new section and be a multiple of the section alignment.
    Put32(out, l.Optional + kSizeOfImageField, Align(uint64_t{address} + section.size(), sectionAlignment));
    Put32(out, l.Optional + kInitializedDataField,
          Get32(out, l.Optional + kInitializedDataField) + rawSize);
    // Address and size of directory 2: from here on, resource lookups use the new tree.
    Put32(out, l.ResourceEntry, address);
    Put32(out, l.ResourceEntry + 4, static_cast<uint32_t>(section.size()));
    return out;
}

// Reads back what WithIcon stores: the group numbered kIconGroupId, in its first language. No such
// group gives an empty result; a group that is cut short or names an absent image throws.
std::optional<std::vector<IconImage>> ProgramIcon(const std::vector<uint8_t>& image) {
    const Layout l = ReadLayout(image);
    const Node tree = ReadTree(image, l);
    const Node* groups = Child(tree, kResourceTypeIconGroup);
    const Node* group = groups ? Child(*groups, kIconGroupId) : nullptr;
    if (!group || group->Children.empty() || !group->Children.front().second.IsLeaf) {
        return std::nullopt;
    }
    const std::vector<uint8_t>& g = group->Children.front().second.Data;
    const Node* icons = Child(tree, kResourceTypeIcon);
    if (g.size() < 6) Fail("The icon group is damaged: it is shorter than its header.");
    const uint16_t count = LoadU16(&g[4]);
    if (g.size() < 6 + size_t{count} * 14) Fail("The icon group is damaged: it ends early.");
    std::vector<IconImage> out;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* e = &g[6 + size_t{i} * 14];
        IconImage im;
        im.Width = e[0];
        im.Height = e[1];
        im.Colors = e[2];
        im.Planes = LoadU16(e + 4);
        im.BitCount = LoadU16(e + 6);
        // The last field of a group entry is the image's number among the icon resources, not a
        // position in the file. As with the group, the first language is taken.
        const Node* byId = icons ? Child(*icons, LoadU16(e + 12)) : nullptr;
        if (!byId || byId->Children.empty() || !byId->Children.front().second.IsLeaf) {
            Fail("The icon group names an image the resources do not hold.");
        }
        im.Data = byId->Children.front().second.Data;
        out.push_back(std::move(im));
    }
    return out;
}

}  // namespace veltpack
