#include "archive/uninstaller_image.h"

#include <cstring>

#include "archive/corrupt.h"
#include "core/checksum.h"

namespace {

constexpr uint32_t kSectionCountField = 6;
constexpr uint32_t kInitializedDataField = 32;
constexpr uint32_t kSizeOfImageField = 80;
// The security directory entry (data directory 4 of the PE32 optional header).
constexpr uint32_t kSecurityEntryField = 24 + 96 + 4 * 8;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kEntryRawPointer = 20;
// A String holds less than 1 GiB; a larger image cannot be built.
constexpr int64_t kImageLimit = 0x40000000 - 64;

bool Within(const String& image, int64_t at, int64_t count) {
    return at >= 0 && count >= 0 && at + count <= image.Length();
}

void Store16(char* p, uint32_t v) {
    p[0] = static_cast<char>(v);
    p[1] = static_cast<char>(v >> 8);
}

void Store32(char* p, uint32_t v) {
    Store16(p, v & 0xFFFF);
    Store16(p + 2, v >> 16);
}

// Subtracts `amount` from the 32-bit field at `at`, when it lies within the image.
void Reduce32(String& image, int64_t at, uint32_t amount) {
    if (!Within(image, at, 4)) return;
    char* p = image.Data() + at;
    Store32(p, LoadU32(p) - amount);
}

int Fail(String& image, int code) {
    image.Clear();
    return code;
}

}  // namespace

int BuildUninstallerImage(Reader& installer, const SectionFacts& facts, bool verifyStub,
                          uint32_t stubChecksum, const UninstallerPatch& patch, String& image) {
    image.Clear();
    const int64_t front = facts.PointerToRawData;
    const int64_t rawSize = facts.SizeOfRawData;
    const int64_t fileSize = facts.FileSize;

    // 1. Everything in front of the archive's data. A front beyond the file
    // cannot be read, and is refused before any memory is taken for it.
    if (front > fileSize || front >= kImageLimit) return Fail(image, kCorruptStubUnreadable);
    if (front > 0) {
        if (!image.TrySetLength(static_cast<int32_t>(front)) ||
            !installer.ReadAt(0, image.Data(), static_cast<int32_t>(front))) {
            return Fail(image, kCorruptStubUnreadable);
        }
    }

    // 2. The stub's own checksum, asked for by Flags2 0x1.
    if (verifyStub && BlockChecksum(image.Data(), image.Length()) != stubChecksum) {
        return Fail(image, kCorruptStubChecksum);
    }

    // 3. Bytes behind the archive's data follow the stub, up to the
    // installer's own certificate table when one lies among them: that
    // signature is the installer's, and the uninstaller's own, if the
    // builder made one, stands in the tail in front of it.
    const int64_t tailStart = front + rawSize;
    int64_t tailEnd = fileSize;
    const int64_t securityEntry = facts.NewHeaderOffset + kSecurityEntryField;
    if (Within(image, securityEntry, 8)) {
        const int64_t table = LoadU32(image.Data() + securityEntry);
        const uint32_t tableSize = LoadU32(image.Data() + securityEntry + 4);
        if (tableSize > 0 && table >= tailStart && table < fileSize) tailEnd = table;
    }
    const int64_t tail = tailEnd - tailStart;
    if (tail > 0) {
        if (front + tail >= kImageLimit || tailStart > 0x7FFFFFFF ||
            !image.TrySetLength(static_cast<int32_t>(front + tail)) ||
            !installer.ReadAt(static_cast<int32_t>(tailStart), image.Data() + front,
                              static_cast<int32_t>(tail))) {
            return Fail(image, kCorruptTailUnreadable);
        }
    }

    // 4. One section fewer.
    const int64_t peHeader = facts.NewHeaderOffset;
    const uint32_t sections = facts.NumberOfSections;
    if (sections > 0 && Within(image, peHeader + kSectionCountField, 2)) {
        Store16(image.Data() + peHeader + kSectionCountField, sections - 1);
    }

    // 5. The archive's raw size no longer counts as initialized data nor as
    // part of the image in memory.
    const uint32_t raw = facts.SizeOfRawData;
    Reduce32(image, peHeader + kInitializedDataField, raw);
    Reduce32(image, peHeader + kSizeOfImageField, raw);

    // 6. Close the table up over the archive's entry. Bytes the source would
    // take from beyond the image count as zeros. Only data that lay behind
    // the archive's has moved down, so only such pointers change, wherever
    // their entries stand.
    const int64_t table = facts.SectionTableOffset;
    for (int64_t k = 0; k < facts.SectionIndex && k < sections; ++k) {
        const int64_t at = table + k * kSectionHeaderSize + kEntryRawPointer;
        if (!Within(image, at, 4)) break;
        const uint32_t pointer = LoadU32(image.Data() + at);
        if (pointer != 0 && pointer >= tailStart) Reduce32(image, at, raw);
    }
    for (int64_t k = facts.SectionIndex; k < sections; ++k) {
        const int64_t to = table + k * kSectionHeaderSize;
        if (!Within(image, to, kSectionHeaderSize)) break;
        char entry[kSectionHeaderSize] = {};
        const int64_t from = to + kSectionHeaderSize;
        int64_t available = image.Length() - from;
        if (available > kSectionHeaderSize) available = kSectionHeaderSize;
        if (available > 0) std::memcpy(entry, image.Data() + from, static_cast<size_t>(available));
        if (k + 1 < sections) {
            const uint32_t pointer = LoadU32(entry + kEntryRawPointer);
            if (pointer != 0 && pointer >= tailStart) {
                Store32(entry + kEntryRawPointer, pointer - raw);
            }
        }
        std::memcpy(image.Data() + to, entry, kSectionHeaderSize);
    }

    // 7. The settings' patch, when it fits.
    const int64_t patchAt = patch.Offset;
    if (patchAt > 0 && Within(image, patchAt, patch.Bytes.Length()) && patch.Bytes.Length() > 0) {
        std::memcpy(image.Data() + patchAt, patch.Bytes.Data(),
                    static_cast<size_t>(patch.Bytes.Length()));
    }
    return 0;
}
