// The stub's manifest and version resource, found through the resource
// directory and written over in place (see resources.h).
#include "pe/resources.h"

#include <algorithm>
#include <cstring>

#include "core/stream.h"
#include "pe/pe_image.h"

namespace veltpack {

namespace {

[[noreturn]] void Fail(const std::string& text) {
    throw ArchiveBuildError(text);
}

// Bounds-checked little-endian reads; a read outside the image is a damaged
// stub, named by what was being read.
uint32_t Read32(const std::vector<uint8_t>& b, uint64_t at, const char* what) {
    // Testing the offset first keeps the subtraction from wrapping around, and no sum is formed
    // that could overflow.
    if (at > b.size() || b.size() - at < 4) {
        Fail(std::string("The stub is damaged: its ") + what + " lies beyond the end of the file.");
    }
    return LoadU32(&b[at]);
}
uint16_t Read16(const std::vector<uint8_t>& b, uint64_t at, const char* what) {
    if (at > b.size() || b.size() - at < 2) {
        Fail(std::string("The stub is damaged: its ") + what + " lies beyond the end of the file.");
    }
    return LoadU16(&b[at]);
}
// Neither store checks bounds. Callers write only inside a range that FindResourceData has already
// found to lie in the file.
void Store16(std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Store32(std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The PE32 headers as far as resources need them.
struct Headers {
    uint32_t ResourceRva = 0;
    uint32_t ResourceSize = 0;
    uint32_t SectionTable = 0;
    uint32_t Sections = 0;
};

// Leaves the resource fields at 0 when the image has no such directory entry; FindResourceData
// turns that into "no resource" and not into an error.
Headers ReadHeaders(const std::vector<uint8_t>& b) {
    if (b.size() < 0x40 || b[0] != 'M' || b[1] != 'Z') {
        Fail("The stub is not a Windows executable: it does not start with \"MZ\".");
    }
    const uint32_t pe = Read32(b, 0x3C, "DOS header");
    // The signature "PE\0\0" read as a little-endian number.
    if (Read32(b, pe, "PE signature") != 0x00004550) {
        Fail("The stub has no PE signature where its DOS header points.");
    }
    // Cannot wrap around: the signature was just read at `pe`, so `pe` lies inside the file.
    const uint32_t optional = pe + 24;
    const uint32_t optionalSize = Read16(b, pe + 20, "file header");
    if (Read16(b, optional, "optional header") != 0x10B || optionalSize < 96) {
        Fail("The stub is not a PE32 (32-bit) image.");
    }
    Headers h;
    h.Sections = Read16(b, pe + 6, "file header");
    h.SectionTable = optional + optionalSize;
    const uint32_t directories = Read32(b, optional + 92, "optional header");
    // The entry lies at 112 and ends at 120, so both the directory count and the optional header's
    // size must reach that far.
    const uint32_t resourceEntry = 96 + 2 * 8;  // data directory 2
    if (directories > 2 && resourceEntry + 8 <= optionalSize) {
        h.ResourceRva = Read32(b, optional + resourceEntry, "resource directory entry");
        h.ResourceSize = Read32(b, optional + resourceEntry + 4, "resource directory entry");
    }
    return h;
}

// The file offset of `count` bytes at `rva`, which must lie in one
// section's raw data.
uint64_t FileOffset(const std::vector<uint8_t>& b, const Headers& h, uint32_t rva, uint32_t count,
                    const char* what) {
    // Looks for the section that holds the whole range and moves it by the distance between
    // address and raw pointer: RVA 0x5010 in a section at 0x5000 with raw data at 0x3000 is file
    // offset 0x3010.
    for (uint32_t i = 0; i < h.Sections; ++i) {
        const uint64_t entry = uint64_t{h.SectionTable} + uint64_t{i} * 40;
        const uint32_t address = Read32(b, entry + 12, "section table");
        const uint32_t rawSize = Read32(b, entry + 16, "section table");
        const uint32_t rawPointer = Read32(b, entry + 20, "section table");
        // Compared with the raw size and not the virtual size, because memory beyond the raw data
        // has no bytes in the file to read or overwrite. The first test keeps the subtraction from
        // wrapping around, and the 64-bit sum does the same for a huge count.
        if (rva >= address && uint64_t{rva} - address + count <= rawSize) {
            const uint64_t at = uint64_t{rawPointer} + (rva - address);
            // A section header can promise more raw data than the file has; leaving the loop here
            // leads to the error below.
            if (at + count > b.size()) break;
            return at;
        }
    }
    Fail(std::string("The stub is damaged: its ") + what +
         " does not lie in the file data of any section.");
}

// One level of the resource directory: the entry for `id`, or with `first`
// the first entry whatever its name. Returns the entry's OffsetToData.
std::optional<uint32_t> DirectoryEntry(const std::vector<uint8_t>& b, uint64_t root,
                                       uint32_t rootSize, uint32_t directory,
                                       std::optional<uint32_t> id) {
    // `directory` is an offset from the root of the resource tree, not from the start of the file.
    // The 64-bit sum here also ensures that the 32-bit addition further down cannot wrap around.
    if (uint64_t{directory} + 16 > rootSize) {
        Fail("The stub's resource directory is damaged: a table lies beyond its end.");
    }
    const uint32_t named = Read16(b, root + directory + 12, "resource directory");
    const uint32_t numbered = Read16(b, root + directory + 14, "resource directory");
    // Entries with names and entries with numbers form one array behind the 16-byte table header.
    // One named and two numbered entries take 3 * 8 bytes, so a table at offset 0 ends at 40.
    const uint64_t count = uint64_t{named} + numbered;
    if (directory + 16 + count * 8 > rootSize) {
        Fail("The stub's resource directory is damaged: a table lies beyond its end.");
    }
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t entry = root + directory + 16 + i * 8;
        const uint32_t name = Read32(b, entry, "resource directory");
        const uint32_t data = Read32(b, entry + 4, "resource directory");
        // The high bit of the first field marks a name string instead of a number, so such an
        // entry cannot match an id. The high bit of the returned value tells a subdirectory from a
        // data entry; it is left in for the caller to check.
        if (!id || (!(name & 0x80000000u) && name == *id)) return data;
    }
    return std::nullopt;
}

// The resource's data as a byte range of the image, for reading and
// writing in place.
ResourceLocation RequireResource(const std::vector<uint8_t>& image, uint32_t type, uint32_t id,
                                 const char* what) {
    // Turns a missing resource into an error, for callers that cannot go on without it. A damaged
    // resource tree has already thrown inside FindResourceData.
    std::optional<ResourceLocation> found = FindResourceData(image, type, id);
    if (!found) {
        Fail(std::string("The stub has no ") + what +
             "; build the installer from the stub of this version of Velt "
             "(build/win32/velt-stub.exe).");
    }
    return *found;
}

// --- Text conversions --------------------------------------------------------------------

std::u16string Utf16(const std::string& utf8) {
    // Takes the length of each sequence from its lead byte, then adds 6 bits for each following
    // byte. The bytes C3 A9 give 3 << 6 | 0x29 = 0xE9.
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xF0) {
            cp = c & 0x07;
            n = 4;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            n = 3;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            n = 2;
        }
        // The second condition keeps a sequence at the end of the text from reading beyond it; `i`
        // may then step past the end, which the outer loop's test allows for.
        for (size_t k = 1; k < n && i + k < utf8.size(); ++k) {
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += n;
        if (cp >= 0x10000) {
            // Code points above 0xFFFF take two units, with 10 bits in each: 0x1F600 less 0x10000
            // is 0xF600, which becomes 0xD83D and 0xDE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// The way back from Utf16, used for texts read out of the version resource.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < text.size()) {
            // Joins a surrogate pair and steps over its second unit: 0xD83D and 0xDE00 give
            // 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            // Shifts bind tighter than & and |, so 0xE9 gives 0xC0 | 3 = C3, followed by 0x80 |
            // 0x29 = A9.
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// --- Manifest ----------------------------------------------------------------------------

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The level attribute's value in the manifest text: where it starts, its
// length, and the length of the field the builder may write (the value, its
// closing quote and the blanks behind it).
struct LevelField {
    // An offset into the manifest text, not into the image; SetExecutionLevel adds the resource's
    // file offset.
    size_t Value = 0;
    size_t ValueLength = 0;
    // For level="asInvoker" with two blanks before the next attribute, ValueLength is 9 and
    // FieldLength is 9 + 1 + 2 = 12.
    size_t FieldLength = 0;
    bool NeedsBlank = false;  // another attribute follows the blanks
};

// Walks through the attributes of the first requestedExecutionLevel tag, one name="value" pair a
// turn, until it meets "level". Finds nothing when the tag is absent or cannot be read as such
// pairs.
std::optional<LevelField> FindLevel(const std::string& text) {
    const std::string element = "<requestedExecutionLevel";
    const size_t start = text.find(element);
    if (start == std::string::npos) return std::nullopt;
    const size_t close = text.find('>', start);
    if (close == std::string::npos) return std::nullopt;
    size_t i = start + element.size();
    while (i < close) {
        while (i < close && IsXmlSpace(text[i])) ++i;
        const size_t name = i;
        while (i < close && !IsXmlSpace(text[i]) && text[i] != '=' && text[i] != '/') ++i;
        const std::string attribute = text.substr(name, i - name);
        while (i < close && IsXmlSpace(text[i])) ++i;
        // The "/" of a self-closing tag ends up here as an empty name, which ends the search.
        if (attribute.empty() || i >= close || text[i] != '=') break;
        ++i;
        while (i < close && IsXmlSpace(text[i])) ++i;
        if (i >= close || (text[i] != '"' && text[i] != '\'')) break;
        // Remembers which quote opened the value, since XML allows both kinds and the other one
        // may occur inside.
        const char quote = text[i++];
        const size_t value = i;
        const size_t end = text.find(quote, value);
        if (end == std::string::npos || end >= close) break;
        i = end + 1;
        if (attribute == "level") {
            size_t blanks = i;
            while (blanks < close && IsXmlSpace(text[blanks])) ++blanks;
            LevelField f;
            f.Value = value;
            f.ValueLength = end - value;
            f.FieldLength = blanks - value;
            // A blank must remain only when another attribute follows. Before "/" or "?", or when
            // the blanks run up to ">", the field may be filled completely.
            f.NeedsBlank = blanks < close && text[blanks] != '/' && text[blanks] != '?';
            return f;
        }
    }
    return std::nullopt;
}

// --- Version resource --------------------------------------------------------------------

// One node of the version resource tree: a header (length, value length,
// type), a zero-terminated UTF-16 key, the value and the children, each
// aligned to 4 bytes from the start of the resource.
struct VersionNode {
    uint32_t Start = 0;  // offsets from the resource's start
    uint32_t End = 0;
    std::u16string Key;
    uint32_t Value = 0;
    uint32_t ValueLength = 0;  // as stored: words for text, bytes otherwise
    uint32_t Type = 0;         // 1 text, 0 binary
    uint32_t Children = 0;
};

// Rounds up to a multiple of 4: 38 becomes 40, and 40 stays 40. It is applied to offsets from the
// resource's start, so the result does not depend on where the resource lies in the file.
uint32_t Align4(uint32_t v) {
    return (v + 3) & ~3u;
}

// Reads the node at offset `at`, which must end by `limit`, the end of its parent or of the
// resource. The root shows the layout: 6 header bytes and a key of 15 characters plus its zero end
// at 38, so the value starts at 40; with 52 value bytes the children start at 92.
VersionNode ReadNode(const std::vector<uint8_t>& b, const ResourceLocation& r, uint32_t at,
                     uint32_t limit) {
    auto fail = [] { Fail("The stub's version resource is damaged."); };
    if (at + 6 > limit) fail();
    VersionNode n;
    n.Start = at;
    const uint32_t length = LoadU16(&b[r.FileOffset + at]);
    n.ValueLength = LoadU16(&b[r.FileOffset + at + 2]);
    n.Type = LoadU16(&b[r.FileOffset + at + 4]);
    // The minimum length of 6 also guarantees that Children moves forward with each node and comes
    // to an end.
    if (length < 6 || at + length > limit) fail();
    n.End = at + length;
    uint32_t i = at + 6;
    for (;;) {
        // Checked for each character, so a key without its terminating zero cannot lead the loop
        // out of the node.
        if (i + 2 > n.End) fail();
        const char16_t c = static_cast<char16_t>(LoadU16(&b[r.FileOffset + i]));
        i += 2;
        if (c == 0) break;
        n.Key += c;
    }
    n.Value = Align4(i);
    // Text values store their length in 16-bit units, binary values in bytes.
    const uint32_t valueBytes = n.Type == 1 ? n.ValueLength * 2 : n.ValueLength;
    if (n.Value + valueBytes > n.End) fail();
    n.Children = Align4(n.Value + valueBytes);
    return n;
}

std::vector<VersionNode> Children(const std::vector<uint8_t>& b, const ResourceLocation& r,
                                  const VersionNode& parent) {
    std::vector<VersionNode> out;
    // A node without children starts its child area at or behind its end, so the list comes out
    // empty.
    for (uint32_t at = parent.Children; at < parent.End;) {
        out.push_back(ReadNode(b, r, at, parent.End));
        // A node's length leaves out the padding behind it, so the next sibling starts at the next
        // multiple of 4. After the last child this may pass the parent's end, which also ends the
        // loop.
        at = Align4(out.back().End);
    }
    return out;
}

// The String nodes of the first string table, and the root for the fixed
// part.
struct VersionTree {
    VersionNode Root;
    std::vector<VersionNode> Strings;
};

std::optional<VersionTree> ReadVersionTree(const std::vector<uint8_t>& image) {
    // The offsets in the tree count from this resource's start. Callers look the resource up again
    // to turn them into positions in the image.
    std::optional<ResourceLocation> r = FindResourceData(image, kResourceTypeVersion, kVersionId);
    if (!r) return std::nullopt;
    VersionTree tree;
    tree.Root = ReadNode(image, *r, 0, r->Size);
    if (tree.Root.Key != u"VS_VERSION_INFO") Fail("The stub's version resource is damaged.");
    for (const VersionNode& info : Children(image, *r, tree.Root)) {
        // Other children of the root, such as VarFileInfo, hold no texts and are passed over.
        if (info.Key != u"StringFileInfo") continue;
        std::vector<VersionNode> tables = Children(image, *r, info);
        // Each table holds the texts of one language. Only the first is used, and Strings stays
        // empty when there is none.
        if (!tables.empty()) tree.Strings = Children(image, *r, tables.front());
        break;
    }
    return tree;
}

// "1.2.3" as the two words of a fixed version, or none when the text is not
// one to four numbers below 65536 separated by dots.
std::optional<std::pair<uint32_t, uint32_t>> FixedVersion(const std::string& text) {
    // Numbers not given stay 0: "1.2.3" yields 0x00010002 and 0x00030000.
    uint32_t parts[4] = {0, 0, 0, 0};
    size_t count = 0;
    size_t i = 0;
    while (count < 4) {
        size_t digits = 0;
        uint32_t value = 0;
        // The limit of 6 digits keeps the value below one million, so it cannot overflow before
        // the range check.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 6) {
            value = value * 10 + static_cast<uint32_t>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || value > 0xFFFF) return std::nullopt;
        parts[count++] = value;
        if (i == text.size()) break;
        if (text[i] != '.') return std::nullopt;
        ++i;
    }
    if (i != text.size()) return std::nullopt;
    return std::make_pair(parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]);
}

}  // namespace

// Goes down the three levels of the resource tree and returns where the data lies in the file. A
// missing directory, type or id gives none, while a tree that contradicts itself throws.
std::optional<ResourceLocation> FindResourceData(const std::vector<uint8_t>& image, uint32_t type,
                                                 uint32_t id) {
    const Headers h = ReadHeaders(image);
    if (h.ResourceRva == 0 || h.ResourceSize < 16) return std::nullopt;
    const uint64_t root = FileOffset(image, h, h.ResourceRva, h.ResourceSize, "resource directory");
    // Type, id and language: the first two lead to subdirectories, the
    // language to the data entry.
    std::optional<uint32_t> entry = DirectoryEntry(image, root, h.ResourceSize, 0, type);
    if (!entry) return std::nullopt;
    // At the first two levels the high bit must be set, and the other 31 bits are the
    // subdirectory's offset from the root: 0x80000018 leads to the table at 0x18.
    if (!(*entry & 0x80000000u)) Fail("The stub's resource directory is damaged.");
    entry = DirectoryEntry(image, root, h.ResourceSize, *entry & 0x7FFFFFFFu, id);
    if (!entry) return std::nullopt;
    if (!(*entry & 0x80000000u)) Fail("The stub's resource directory is damaged.");
    // Takes the first language there is, whatever its number.
    entry = DirectoryEntry(image, root, h.ResourceSize, *entry & 0x7FFFFFFFu, std::nullopt);
    if (!entry) return std::nullopt;
    // The language level must lead to a data entry, so here the high bit has to be clear and the
    // 16 bytes of the entry must lie inside the directory.
    if ((*entry & 0x80000000u) || uint64_t{*entry} + 16 > h.ResourceSize) {
        Fail("The stub's resource directory is damaged.");
    }
    // Unlike the offsets inside the tree, the address in a data entry is an RVA of the image, so
    // it goes through the section table once more.
    const uint32_t dataRva = Read32(image, root + *entry, "resource data entry");
    const uint32_t size = Read32(image, root + *entry + 4, "resource data entry");
    ResourceLocation found;
    found.FileOffset = static_cast<uint32_t>(FileOffset(image, h, dataRva, size, "resource data"));
    found.Size = size;
    return found;
}

// SetExecutionLevel accepts exactly these spellings, in upper and lower case as written here.
const std::vector<std::string>& ExecutionLevels() {
    static const std::vector<std::string> levels = {"requireAdministrator", "highestAvailable",
                                                    "asInvoker"};
    return levels;
}

// Returns the resource's bytes as they stand, without any conversion of their encoding.
std::string ManifestText(const std::vector<uint8_t>& image) {
    const ResourceLocation r =
        RequireResource(image, kResourceTypeManifest, kManifestId, "application manifest");
    return std::string(image.begin() + r.FileOffset, image.begin() + r.FileOffset + r.Size);
}

// The result is empty when the manifest has no level attribute that FindLevel can read.
std::string ManifestExecutionLevel(const std::string& manifest) {
    std::optional<LevelField> f = FindLevel(manifest);
    return f ? manifest.substr(f->Value, f->ValueLength) : std::string();
}

// Replaces the level without moving any other byte, so the manifest keeps its size and the
// resource tree needs no update. The image is written only in the last step, after all the checks,
// and stays unchanged when one of them throws.
void SetExecutionLevel(std::vector<uint8_t>& image, const std::string& level) {
    const std::vector<std::string>& levels = ExecutionLevels();
    if (std::find(levels.begin(), levels.end(), level) == levels.end()) {
        Fail("The execution level \"" + level +
             "\" is not one of requireAdministrator, highestAvailable and asInvoker.");
    }
    const ResourceLocation r =
        RequireResource(image, kResourceTypeManifest, kManifestId, "application manifest");
    const std::string text(image.begin() + r.FileOffset, image.begin() + r.FileOffset + r.Size);
    std::optional<LevelField> f = FindLevel(text);
    if (!f) {
        Fail(
            "The stub's application manifest has no requestedExecutionLevel with a level "
            "attribute to set.");
    }
    // Reuses the quote that closed the old value, so that it still matches the opening one, which
    // is not rewritten.
    const char quote = text[f->Value + f->ValueLength];
    std::string field = level + quote;
    // For requireAdministrator with another attribute behind it, 20 characters, the quote and one
    // blank need a field of 22.
    if (field.size() + (f->NeedsBlank ? 1 : 0) > f->FieldLength) {
        Fail("The stub's application manifest has room for a level of " +
             std::to_string(f->FieldLength - 1 - (f->NeedsBlank ? 1 : 0)) + " characters; \"" +
             level + "\" does not fit.");
    }
    // Blanks between the closing quote and whatever follows mean nothing in XML, so they can fill
    // the field and wipe out what is left of a longer old level.
    field.resize(f->FieldLength, ' ');
    std::memcpy(&image[r.FileOffset + f->Value], field.data(), field.size());
}

std::optional<std::string> VersionText(const std::vector<uint8_t>& image, const std::string& key) {
    std::optional<VersionTree> tree = ReadVersionTree(image);
    if (!tree) return std::nullopt;
    // Can be dereferenced without a check, because ReadVersionTree has just found the same
    // resource.
    const ResourceLocation r = *FindResourceData(image, kResourceTypeVersion, kVersionId);
    const std::u16string wanted = Utf16(key);
    for (const VersionNode& s : tree->Strings) {
        if (s.Key != wanted) continue;
        // The stored length counts the terminating zero as well, so zeros and blanks at the end
        // are cut off before the conversion.
        std::u16string value;
        for (uint32_t i = 0; i < s.ValueLength; ++i) {
            value += static_cast<char16_t>(LoadU16(&image[r.FileOffset + s.Value + 2 * i]));
        }
        while (!value.empty() && (value.back() == 0 || value.back() == u' ')) value.pop_back();
        return Utf8(value);
    }
    return std::nullopt;
}

void SetVersionTexts(std::vector<uint8_t>& image, const VersionTexts& texts) {
    std::optional<VersionTree> tree = ReadVersionTree(image);
    if (!tree) {
        Fail(
            "The stub has no version resource; build the installer from the stub of this "
            "version of Velt (build/win32/velt-stub.exe).");
    }
    // The offsets in the tree stay valid during all the writes below, since neither the resource
    // nor any node changes its length.
    const ResourceLocation r = *FindResourceData(image, kResourceTypeVersion, kVersionId);
    const std::pair<const char*, const std::string*> fields[] = {
        {"CompanyName", &texts.CompanyName},
        {"FileDescription", &texts.FileDescription},
        {"ProductName", &texts.ProductName},
        {"ProductVersion", &texts.ProductVersion},
    };
    for (const auto& [key, text] : fields) {
        const std::u16string name = Utf16(key);
        // Only text nodes qualify, because the code below measures and stores the value in 16-bit
        // units.
        auto s = std::find_if(tree->Strings.begin(), tree->Strings.end(),
                              [&](const VersionNode& n) { return n.Key == name && n.Type == 1; });
        if (s == tree->Strings.end()) {
            Fail(std::string("The stub's version resource has no ") + key + " text to set.");
        }
        // The field reaches to the node's end; the stored length counts the
        // text and its terminating zero.
        const std::u16string value = Utf16(*text);
        // Taken from the node's end and not from the length of the present text, so a short text
        // can later be replaced by a longer one. From value to end, 64 bytes hold 32 units, that
        // is 31 and the terminating zero.
        const uint32_t capacity = (s->End - s->Value) / 2;
        if (capacity == 0) {
            Fail(std::string("The stub's version resource has no room for the ") + key + " text.");
        }
        // Counts UTF-16 units, so a character above 0xFFFF takes two of them.
        if (value.size() + 1 > capacity) {
            Fail(std::string("The ") + key + " of the version resource holds at most " +
                 std::to_string(capacity - 1) + " characters; \"" + *text + "\" has " +
                 std::to_string(value.size()) + ".");
        }
        // Writes the whole field and not just the new text, so nothing of a longer old text stays
        // behind the terminating zero.
        for (uint32_t i = 0; i < capacity; ++i) {
            Store16(image, r.FileOffset + s->Value + 2 * i, i < value.size() ? value[i] : 0);
        }
        // The second word of the node's header is the value length. The first, the node's own
        // length, stays as it is, so the nodes behind this one are still found.
        Store16(image, r.FileOffset + s->Start + 2, static_cast<uint32_t>(value.size() + 1));
    }
    // VS_FIXEDFILEINFO: signature, structure version, file version (two
    // words), product version (two words).
    const VersionNode& root = tree->Root;
    // A product version that is not purely numeric, such as "2.0 beta", is stored as text only and
    // leaves the fixed numbers as the stub has them.
    if (std::optional<std::pair<uint32_t, uint32_t>> fixed = FixedVersion(texts.ProductVersion)) {
        // The structure has 52 bytes and starts with this signature; both are checked before
        // anything is written into it.
        if (root.ValueLength < 52 || LoadU32(&image[r.FileOffset + root.Value]) != 0xFEEF04BDu) {
            Fail("The stub's version resource has no fixed version information.");
        }
        // Offsets 16 and 20 are the two halves of the product version. The file version at 8 and
        // 12 keeps the stub's numbers.
        Store32(image, r.FileOffset + root.Value + 16, fixed->first);
        Store32(image, r.FileOffset + root.Value + 20, fixed->second);
    }
}

}  // namespace veltpack
