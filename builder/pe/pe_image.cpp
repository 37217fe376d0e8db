// The archive section added to a copy of the stub and found again in a built
// installer (see pe_image.h): the stub's PE headers checked and updated, the
// section planned and assembled, and the header patch of the uninstaller.
#include "pe/pe_image.h"

#include <algorithm>
#include <cstring>

#include "core/checksum.h"
#include "core/stream.h"

namespace veltpack {

namespace {

// Positions in the PE headers (relative to e_lfanew, the optional header or a
// section table entry), from the published PE format.
constexpr uint32_t kNewHeaderField = 60;  // e_lfanew in the DOS header
constexpr uint32_t kMinNewHeader = 0x40;  // the range the stub accepts
constexpr uint32_t kMaxNewHeader = 0x1000;
// The counts include the section to be added, so the stub itself must bring 3 to 98 sections.
constexpr uint32_t kMinSections = 4;  // the section counts the stub accepts
constexpr uint32_t kMaxSections = 99;
// The optional header starts this many bytes after e_lfanew: 4 for the signature and 20 for the
// COFF header.
constexpr uint32_t kFileHeaderSize = 24;  // "PE\0\0" and the COFF file header
constexpr uint32_t kMachineOffset = 4;
constexpr uint32_t kSectionCountOffset = 6;
constexpr uint32_t kOptionalSizeOffset = 20;
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kOptionalMagicPe32 = 0x10B;
// Optional header (PE32).
constexpr uint32_t kInitializedDataOffset = 8;
constexpr uint32_t kSectionAlignmentOffset = 32;
constexpr uint32_t kFileAlignmentOffset = 36;
constexpr uint32_t kSizeOfImageOffset = 56;
constexpr uint32_t kSizeOfHeadersOffset = 60;
constexpr uint32_t kCheckSumOffset = 64;
constexpr uint32_t kDirectoryCountOffset = 92;
// Directory entries of 8 bytes each follow from here, so entry n lies at 96 + 8 * n.
constexpr uint32_t kDirectoriesOffset = 96;  // also the size of the fixed part
constexpr uint32_t kSecurityDirectory = 4;   // certificate table (a file offset)
// Section table entry.
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kEntryVirtualSize = 8;
constexpr uint32_t kEntryVirtualAddress = 12;
constexpr uint32_t kEntryRawSize = 16;
constexpr uint32_t kEntryRawPointer = 20;
constexpr uint32_t kEntryCharacteristics = 36;
// The stub reads its own file with signed 32-bit positions.
constexpr uint64_t kMaxInstallerSize = 0x7FFFFFFF;

// Formats a number for the error messages. Digits come out lowest first and each is put in front
// of the others: 0x14C grows as "C", "4C", "14C". The loop body runs before its test, so zero
// still gets a digit and prints as "0x0".
std::string Hex(uint64_t value) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value);
    return "0x" + out;
}

// Since this does not return, code behind a failed check can rely on the tested condition without
// an else branch.
[[noreturn]] void Fail(const std::string& text) {
    throw ArchiveBuildError(text);
}

// Bounds-checked little-endian access to the stub's bytes: every read names
// the field, so a cut-short stub is reported by what is missing.
class Bytes {
public:
    // Holds only a reference, so the vector must outlive this object and must not be a temporary.
    explicit Bytes(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    // The count is compared with what is left behind the offset, instead of adding the two,
    // because a sum of large 64-bit values could wrap around and pass. The first test also keeps
    // the subtraction from going below zero.
    bool Has(uint64_t offset, uint64_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    void Require(uint64_t offset, uint64_t count, const char* what) const {
        if (!Has(offset, count)) {
            Fail(std::string("The stub is cut short: its ") + what + " at offset " + Hex(offset) +
                 " lies beyond its " + std::to_string(bytes_.size()) + " bytes.");
        }
    }
    uint16_t U16(uint64_t offset, const char* what) const {
        Require(offset, 2, what);
        return LoadU16(&bytes_[offset]);
    }
    uint32_t U32(uint64_t offset, const char* what) const {
        Require(offset, 4, what);
        return LoadU32(&bytes_[offset]);
    }

private:
    const std::vector<uint8_t>& bytes_;
};

// Writes the low 16 bits and drops the rest, with no bounds check: the caller must already have
// proved that the bytes exist. PlanArchiveSection does so by requiring the headers before it
// stores into its copy of them.
void Store16(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Store32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Clearing the lowest set bit leaves zero only when there was just one: 0x200 & 0x1FF is 0, but
// 0x300 & 0x2FF is 0x200. Zero is excluded separately, which also keeps it from reaching AlignUp
// as a divisor.
bool IsPowerOfTwo(uint32_t v) {
    return v != 0 && (v & (v - 1)) == 0;
}
// Rounds up to a multiple of `alignment`, which must not be 0. For 5000 and 4096 the division 9095
// / 4096 gives 2, so the result is 8192; an aligned value stays as it is. The 64-bit result lets
// the caller compare it with the 32-bit limits before narrowing it.
uint64_t AlignUp(uint64_t v, uint32_t alignment) {
    return (v + alignment - 1) / alignment * alignment;
}

// A section name of exactly 8 characters has no terminating zero, so the length is capped at 8.
// The caller must have checked that the entry lies inside the file.
std::string EntryName(const std::vector<uint8_t>& b, uint32_t entry) {
    const char* name = reinterpret_cast<const char*>(&b[entry]);
    return std::string(name, strnlen(name, 8));
}

}  // namespace

// The size fits an int32_t because PlanArchiveSection keeps the end of the section, and with it
// the front, below 2 GiB. Any later change to Front changes the result.
uint32_t SectionPlan::StubChecksum() const {
    return BlockChecksum(Front.data(), static_cast<int32_t>(Front.size()));
}

// Validates the headers, computes the placement in 64 bits, and only then writes to a copy; the
// stub passed in is not altered. Later reads rely on the earlier checks, so their order matters.
SectionPlan PlanArchiveSection(const std::vector<uint8_t>& stub, uint32_t sectionDataSize) {
    const Bytes b(stub);
    if (sectionDataSize == 0) {
        Fail("The archive section would be empty; it holds at least the archive header.");
    }

    // DOS header and PE signature.
    if (!b.Has(0, 2) || stub[0] != 'M' || stub[1] != 'Z') {
        Fail("The stub is not a Windows executable: it does not start with \"MZ\".");
    }
    const uint32_t peHeader = b.U32(kNewHeaderField, "DOS header field e_lfanew");
    // The upper limit also keeps the 32-bit offsets built on peHeader below from wrapping around.
    if (peHeader < kMinNewHeader || peHeader > kMaxNewHeader) {
        Fail("The stub's PE header lies at " + Hex(peHeader) +
             ", outside 0x40..0x1000 where the installer looks for it.");
    }
    // Must come before the memcmp, which reads the stub's bytes without a check of its own.
    b.Require(peHeader, kFileHeaderSize, "PE file header");
    if (std::memcmp(&stub[peHeader], "PE\0\0", 4) != 0) {
        Fail("The stub has no PE signature at " + Hex(peHeader) + ".");
    }
    const uint16_t machine = b.U16(peHeader + kMachineOffset, "machine type");
    if (machine != kMachineI386) {
        Fail("The stub is built for machine type " + Hex(machine) +
             ", not for 32-bit x86 (0x14C).");
    }
    const uint32_t sections = b.U16(peHeader + kSectionCountOffset, "section count");
    if (sections + 1 < kMinSections || sections + 1 > kMaxSections) {
        Fail("The stub has " + std::to_string(sections) +
             " sections; with the archive section the installer needs 4 to 99 in all.");
    }

    // Optional header.
    const uint32_t optional = peHeader + kFileHeaderSize;
    const uint32_t optionalSize = b.U16(peHeader + kOptionalSizeOffset, "optional header size");
    // With the 96 bytes of the fixed part present, the fields up to the directory count at offset
    // 92 lie inside the header. The directories behind it may still be missing.
    if (optionalSize < kDirectoriesOffset) {
        Fail("The stub's optional header is " + std::to_string(optionalSize) +
             " bytes, too short for a PE32 image.");
    }
    b.Require(optional, optionalSize, "optional header");
    if (b.U16(optional, "optional header magic") != kOptionalMagicPe32) {
        Fail("The stub is not a PE32 (32-bit) image.");
    }
    const uint32_t sectionAlignment =
        b.U32(optional + kSectionAlignmentOffset, "section alignment");
    const uint32_t fileAlignment = b.U32(optional + kFileAlignmentOffset, "file alignment");
    // Both being powers of two, the smaller file alignment divides the section alignment. The raw
    // size, rounded to the section alignment below, is therefore a multiple of the file alignment
    // as well.
    if (!IsPowerOfTwo(sectionAlignment) || !IsPowerOfTwo(fileAlignment) ||
        fileAlignment > sectionAlignment) {
        Fail("The stub's alignments are unusable: section alignment " + Hex(sectionAlignment) +
             " and file alignment " + Hex(fileAlignment) +
             " must be powers of two, the file alignment not the larger.");
    }
    const uint32_t sizeOfHeaders = b.U32(optional + kSizeOfHeadersOffset, "SizeOfHeaders");
    const uint32_t sizeOfImage = b.U32(optional + kSizeOfImageOffset, "SizeOfImage");
    const uint32_t initializedData =
        b.U32(optional + kInitializedDataOffset, "SizeOfInitializedData");

    // A signature would no longer match, and its certificate table must stay
    // at the end of the file, where the archive goes.
    const uint32_t directories = b.U32(optional + kDirectoryCountOffset, "data directory count");
    const uint32_t security = kDirectoriesOffset + 8 * kSecurityDirectory;
    // The entry lies at 96 + 4 * 8 = 128 and ends at 136. It is read only when the directory count
    // includes it and the header is long enough; a stub without the entry counts as unsigned.
    if (directories > kSecurityDirectory && security + 8 <= optionalSize &&
        (b.U32(optional + security, "certificate table") != 0 ||
         b.U32(optional + security + 4, "certificate table size") != 0)) {
        Fail(
            "The stub is signed; build the installer from an unsigned stub and sign the "
            "installer afterwards.");
    }

    // Section table, and the extent of the stub's sections in memory and in
    // the file.
    const uint32_t table = optional + optionalSize;
    // This one check covers the unchecked EntryName and LoadU32 reads in the loop below.
    b.Require(table, uint64_t{sections} * kSectionHeaderSize, "section table");
    // Starts at SizeOfImage and moves up if a section reaches further, so the new section is
    // placed behind both.
    uint64_t imageEnd = sizeOfImage;
    uint64_t firstRawData = UINT64_MAX;
    for (uint32_t i = 0; i < sections; ++i) {
        const uint32_t entry = table + i * kSectionHeaderSize;
        if (EntryName(stub, entry) == kArchiveSectionName) {
            Fail(
                "The stub already carries a \".velt\" section; build from the plain stub, not "
                "from an installer.");
        }
        const uint32_t virtualSize = LoadU32(&stub[entry + kEntryVirtualSize]);
        const uint32_t address = LoadU32(&stub[entry + kEntryVirtualAddress]);
        const uint32_t rawSize = LoadU32(&stub[entry + kEntryRawSize]);
        const uint32_t rawPointer = LoadU32(&stub[entry + kEntryRawPointer]);
        imageEnd =
            std::max<uint64_t>(imageEnd, uint64_t{address} + (virtualSize ? virtualSize : rawSize));
        // A section without file data, such as one of uninitialized data, must not pull the limit
        // down to 0.
        if (rawSize != 0 && rawPointer != 0) {
            firstRawData = std::min<uint64_t>(firstRawData, rawPointer);
        }
    }

    // Room for one more entry: inside the headers, before any section's data,
    // and not in use by anything else that lives behind the table.
    const uint64_t entry = uint64_t{table} + uint64_t{sections} * kSectionHeaderSize;
    // When no section has file data, firstRawData is still UINT64_MAX and SizeOfHeaders decides.
    // For example, a table at 0x178 with 4 entries ends at 0x218; the new entry would end at
    // 0x240, which fits into headers of 0x400 bytes.
    const uint64_t headersEnd = std::min<uint64_t>(sizeOfHeaders, firstRawData);
    if (entry + kSectionHeaderSize > headersEnd || !b.Has(entry, kSectionHeaderSize)) {
        Fail(
            "The stub's headers have no room for another section header: the section table "
            "ends at " +
            Hex(entry) + " and the headers end at " + Hex(headersEnd) +
            "; link the stub with fewer sections or a larger header area.");
    }
    // Besides finding data in use, this lets the code below set only the fields it needs: the rest
    // of the name and the relocation and line number fields are already zero.
    for (uint32_t i = 0; i < kSectionHeaderSize; ++i) {
        if (stub[entry + i] != 0) {
            Fail(
                "The stub's headers have no room for another section header: the 40 bytes after "
                "the section table, at " +
                Hex(entry) + ", are in use.");
        }
    }

    SectionPlan plan;
    SectionPlacement& placement = plan.Placement;
    placement.SectionIndex = sections;
    placement.SectionHeaderOffset = static_cast<uint32_t>(entry);
    placement.SectionAlignment = sectionAlignment;
    placement.FileAlignment = fileAlignment;
    placement.VirtualSize = sectionDataSize;
    // With an image end of 0x4800, a section alignment of 0x1000 and 5000 archive bytes, the
    // address becomes 0x5000 and the raw size 8192, while VirtualSize stays 5000.
    const uint64_t address = AlignUp(imageEnd, sectionAlignment);
    const uint64_t rawSize = AlignUp(sectionDataSize, sectionAlignment);
    // The archive's data starts on a page boundary of the file, so that the
    // loader can map it straight from the file instead of reading it into
    // private memory (Wine maps a section from the file only when its data
    // is page-aligned): a stored payload used in place then costs no memory.
    const uint64_t rawPointer = AlignUp(stub.size(), std::max<uint32_t>(fileAlignment, 4096));
    if (address + rawSize > UINT32_MAX) {
        Fail("The archive of " + std::to_string(sectionDataSize) +
             " bytes does not fit into the 32-bit address space of the installer.");
    }
    // The tail is not known yet, so AssembleInstaller repeats this check with the tail's size
    // added.
    if (rawPointer + rawSize > kMaxInstallerSize) {
        Fail("The installer would be " + std::to_string(rawPointer + rawSize) +
             " bytes; it can be at most 2 GiB - 1. Move more of the payload into volume files.");
    }
    if (uint64_t{initializedData} + rawSize > UINT32_MAX) {
        Fail("The stub's SizeOfInitializedData " + Hex(initializedData) +
             " leaves no room for the archive section.");
    }
    placement.VirtualAddress = static_cast<uint32_t>(address);
    placement.SizeOfRawData = static_cast<uint32_t>(rawSize);
    placement.PointerToRawData = static_cast<uint32_t>(rawPointer);

    // The installer's front: the stub, zeros up to the file alignment, and
    // the updated headers.
    plan.Front = stub;
    // This can only lengthen the copy, because the raw pointer was rounded up from the stub's
    // size: a stub of 10300 bytes grows to 12288.
    plan.Front.resize(placement.PointerToRawData, 0);
    std::vector<uint8_t>& f = plan.Front;
    Store16(f, peHeader + kSectionCountOffset, sections + 1);
    Store32(f, optional + kInitializedDataOffset, initializedData + placement.SizeOfRawData);
    // The sum cannot overflow, since address + rawSize was checked against UINT32_MAX above.
    Store32(f, optional + kSizeOfImageOffset, placement.VirtualAddress + placement.SizeOfRawData);
    Store32(f, optional + kCheckSumOffset, 0);
    const uint32_t e = placement.SectionHeaderOffset;
    std::memcpy(&f[e], kArchiveSectionName, std::strlen(kArchiveSectionName));
    Store32(f, e + kEntryVirtualSize, placement.VirtualSize);
    Store32(f, e + kEntryVirtualAddress, placement.VirtualAddress);
    Store32(f, e + kEntryRawSize, placement.SizeOfRawData);
    Store32(f, e + kEntryRawPointer, placement.PointerToRawData);
    Store32(f, e + kEntryCharacteristics, kArchiveSectionCharacteristics);
    return plan;
}

std::vector<uint8_t> AssembleInstaller(const SectionPlan& plan,
                                       const std::vector<uint8_t>& sectionData,
                                       const std::vector<uint8_t>& tail) {
    // The planned size already stands in the section header inside plan.Front, so data of another
    // length would contradict it.
    if (sectionData.size() != plan.Placement.VirtualSize) {
        Fail("The archive section was planned for " + std::to_string(plan.Placement.VirtualSize) +
             " bytes but is given " + std::to_string(sectionData.size()) + ".");
    }
    const uint64_t total =
        uint64_t{plan.Placement.PointerToRawData} + plan.Placement.SizeOfRawData + tail.size();
    if (total > kMaxInstallerSize) {
        Fail("The installer would be " + std::to_string(total) +
             " bytes; it can be at most 2 GiB - 1. Move more of the payload into volume files.");
    }
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(total));
    out.insert(out.end(), plan.Front.begin(), plan.Front.end());
    out.insert(out.end(), sectionData.begin(), sectionData.end());
    // Front is exactly PointerToRawData bytes long, so this pads the section with zeros to its raw
    // end and the tail starts right behind it.
    out.resize(uint64_t{plan.Placement.PointerToRawData} + plan.Placement.SizeOfRawData, 0);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::vector<uint8_t> AppendArchiveSection(const std::vector<uint8_t>& stub,
                                          const std::vector<uint8_t>& sectionData,
                                          const std::vector<uint8_t>& tail) {
    // Checked before the cast below, which would otherwise drop the high bits: 2^32 + 10 bytes
    // would be planned as 10.
    if (sectionData.size() > UINT32_MAX) {
        Fail("The archive section data of " + std::to_string(sectionData.size()) +
             " bytes is too large for an installer.");
    }
    SectionPlan plan = PlanArchiveSection(stub, static_cast<uint32_t>(sectionData.size()));
    return AssembleInstaller(plan, sectionData, tail);
}

LocatedSection LocateArchiveSection(const std::vector<uint8_t>& installer) {
    // The limit is the largest int32_t, so the cast for the reader below keeps the value.
    if (installer.size() > kMaxInstallerSize) {
        Fail("The file of " + std::to_string(installer.size()) +
             " bytes is larger than any installer can be.");
    }
    MemoryReader reader(installer.data(), static_cast<int32_t>(installer.size()));
    LocatedSection located;
    located.Search =
        FindArchiveSection(reader, static_cast<uint32_t>(installer.size()), located.Facts);
    return located;
}

std::vector<uint8_t> MappedSectionBytes(const std::vector<uint8_t>& installer,
                                        const SectionFacts& facts) {
    const uint32_t mapped = facts.VirtualSize ? facts.VirtualSize : facts.SizeOfRawData;
    if (mapped > kMaxInstallerSize) {
        Fail("The archive section claims " + std::to_string(mapped) +
             " bytes of memory, more than an installer can map.");
    }
    // The loader refuses an image whose raw data runs past the end of the file.
    const uint64_t rawEnd = uint64_t{facts.PointerToRawData} + facts.SizeOfRawData;
    if (rawEnd > installer.size()) {
        Fail("The installer is cut short: its archive section's data ends at " +
             std::to_string(rawEnd) + " but the file has " + std::to_string(installer.size()) +
             " bytes.");
    }
    // With VirtualSize 5000 and 8192 raw bytes, 5000 are copied and the padding is left out. With
    // a larger VirtualSize the raw bytes are copied and the rest stays zero.
    const uint32_t fromFile = std::min(mapped, facts.SizeOfRawData);
    std::vector<uint8_t> bytes(mapped, 0);
    std::copy_n(installer.begin() + facts.PointerToRawData, fromFile, bytes.begin());
    return bytes;
}

std::optional<HeaderPatch> UnsignedHeaderPatch(const std::vector<uint8_t>& stub) {
    // Makes sure that e_lfanew, the last 4 of these 0x40 bytes, can be read.
    if (stub.size() < 0x40) return std::nullopt;
    const uint64_t optional = uint64_t{LoadU32(&stub[kNewHeaderField])} + kFileHeaderSize;
    const uint64_t checksum = optional + kCheckSumOffset;
    const uint64_t entry = optional + kDirectoriesOffset + kSecurityDirectory * 8;
    // The size test must come first: the entry's end lies behind both other fields, so it covers
    // their reads too. The 64-bit sums keep a huge e_lfanew from wrapping around to a small
    // offset.
    if (entry + 8 > stub.size() || LoadU16(&stub[optional]) != kOptionalMagicPe32 ||
        LoadU32(&stub[optional + kDirectoryCountOffset]) <= kSecurityDirectory) {
        return std::nullopt;
    }
    HeaderPatch patch;
    patch.Offset = static_cast<uint32_t>(checksum);
    // The range runs from offset 64 to 136 of the optional header, so the patch has 72 bytes. With
    // e_lfanew at 0x80 it starts at file offset 0xD8.
    patch.Bytes.assign(stub.begin() + static_cast<ptrdiff_t>(checksum),
                       stub.begin() + static_cast<ptrdiff_t>(entry + 8));
    std::fill_n(patch.Bytes.begin(), 4, 0);
    // The last 8 bytes are the security entry's file offset and size.
    std::fill_n(patch.Bytes.end() - 8, 8, 0);
    return patch;
}

}  // namespace veltpack
