// libFuzzer target over the payload's loading and its file records: the
// input describes a payload laid out over the installer's section (or its
// file) and volume files, which a system in memory serves; the block is
// assembled, checked and unpacked as the installer does it, then every
// record is read. Loading must end with an outcome, and every record that
// reads back must lie inside the block and carry a name the record name
// rule takes; CheckFileRecords must agree with the record-by-record reading.
//
// Input: byte 0 flags (0x1 payload from the file, 0x2 the checksum as the
// bytes give it, 0x4 packed, 0x8 a wrong volume number, 0x10 the volumes'
// digests recorded, 0x20 the first of them one bit off), byte 1 the number
// of volumes (0-7), byte 2 the number of files (0-15), byte 3 the share of
// the payload in the installer (out of 255), then a FileSizes entry (32-bit)
// per file, then the stored payload.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/payload.h"
#include "core/checksum.h"
#include "core/record_name_rules.h"
#include "core/stream.h"
#include "writer/sha256.h"

namespace {

class MemorySystem : public PayloadSystem {
  public:
    std::vector<uint8_t> Installer;
    std::vector<std::vector<uint8_t>> Volumes;  // volume n = index n - 2

    int64_t InstallerSize() override { return static_cast<int64_t>(Installer.size()); }
    bool ReadInstaller(uint32_t offset, void* into, int32_t count) override {
        if (offset > Installer.size() || Installer.size() - offset < static_cast<size_t>(count)) {
            return false;
        }
        std::memcpy(into, Installer.data() + offset, static_cast<size_t>(count));
        return true;
    }
    bool OpenVolume(const String& path) override {
        // "v<n>.VLT": the number in front of the extension.
        int n = 0;
        const char* p = path.CStr();
        for (; *p && *p != '.'; ++p) {
            if (*p >= '0' && *p <= '9') n = n * 10 + (*p - '0');
        }
        open_ = n - 2;
        read_ = 0;
        return open_ >= 0 && open_ < static_cast<int>(Volumes.size());
    }
    int64_t VolumeSize() override { return static_cast<int64_t>(Volumes[open_].size()); }
    bool ReadVolume(void* into, int32_t count) override {
        const std::vector<uint8_t>& v = Volumes[open_];
        if (count < 0 || v.size() - read_ < static_cast<size_t>(count)) return false;
        std::memcpy(into, v.data() + read_, static_cast<size_t>(count));
        read_ += static_cast<size_t>(count);
        return true;
    }
    void CloseVolume() override { open_ = -1; }
    bool Sha256(const uint8_t* head, int32_t headCount, const uint8_t* rest, int32_t restCount,
                uint8_t* digest) override {
        veltpack::Sha256 hash;
        hash.Add(head, static_cast<size_t>(headCount));
        hash.Add(rest, static_cast<size_t>(restCount));
        const veltpack::Sha256Digest d = hash.Finish();
        std::memcpy(digest, d.data(), d.size());
        return true;
    }
    String Text(int) override { return String("%d %c"); }
    bool PromptForVolume(const String&) override { return false; }
    bool ConfirmCancel() override { return true; }
    void SetProgress(int) override {}
    void ShowPhaseProgress(int, int) override {}
    void WaitPhase() override {}

  private:
    int open_ = -1;
    size_t read_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t flags = data[0];
    const int volumes = data[1] % 8;
    const int files = data[2] % 16;
    const uint8_t share = data[3];
    size_t at = 4;
    if (size < at + 4u * files) return 0;
    Vector<uint32_t> fileSizes;
    for (int i = 0; i < files; ++i, at += 4) fileSizes.Append(LoadU32(data + at));
    std::vector<uint8_t> bytes(data + at, data + size);
    // A packed block's unpacked size as the fuzzer's memory limit allows
    // (see unpack_fuzz); sizes no String can hold stay as they are.
    if ((flags & 0x4) && bytes.size() >= 8) {
        int32_t s;
        std::memcpy(&s, bytes.data() + 4, 4);
        if (s > (1 << 22) && s <= kMaxUnpackedSize) s &= (1 << 22) - 1;
        std::memcpy(bytes.data() + 4, &s, 4);
    }
    const uint8_t* stored = bytes.data();
    const int32_t payloadSize = static_cast<int32_t>(bytes.size());

    // The installer's share, then the volumes, each with its number in front.
    const int32_t kept = volumes == 0 ? payloadSize : payloadSize * share / 255;
    MemorySystem system;
    system.Installer.assign(stored, stored + kept);
    const int32_t rest = payloadSize - kept;
    for (int v = 0; v < volumes; ++v) {
        const int32_t from = kept + rest * v / volumes;
        const int32_t to = kept + rest * (v + 1) / volumes;
        std::vector<uint8_t> volume(4);
        const uint32_t number = ExpectedVolumeNumber(7, v + 2) + ((flags & 0x8) ? 1u : 0u);
        std::memcpy(volume.data(), &number, 4);
        volume.insert(volume.end(), stored + from, stored + to);
        system.Volumes.push_back(volume);
    }

    PayloadLayout layout;
    layout.Section = system.Installer.data();
    layout.SectionBytes = static_cast<uint32_t>(system.Installer.size());
    layout.SectionDataSize = kept;
    layout.PayloadSize = payloadSize;
    layout.PayloadChecksum = (flags & 0x2) ? BlockChecksum(stored, payloadSize) : LoadU32(data);
    layout.FromFile = (flags & 0x1) != 0;
    layout.Packed = (flags & 0x4) != 0;
    layout.FirstVolumeNumber = 7;
    layout.VolumeBaseName = "v";
    std::vector<uint8_t> digests;
    if (flags & 0x10) {
        for (const std::vector<uint8_t>& volume : system.Volumes) {
            const veltpack::Sha256Digest d = veltpack::Sha256Of(volume);
            digests.insert(digests.end(), d.begin(), d.end());
        }
        if ((flags & 0x20) && !digests.empty()) digests[0] ^= 1;
        layout.VolumeDigests = digests.empty() ? nullptr : digests.data();
        layout.VolumeDigestCount = static_cast<int32_t>(digests.size() / 32);
    }
    LoadedPayload payload;
    const PayloadResult result = LoadPayloadBlock(layout, system, payload);
    // The digests of the volumes as served never refuse them.
    if ((flags & 0x30) == 0x10 && result.Outcome == PayloadOutcome::Corrupt &&
        result.Code == kCorruptVolumeDigest) {
        __builtin_trap();
    }
    if (result.Outcome != PayloadOutcome::Loaded) {
        if (result.Outcome == PayloadOutcome::Corrupt && result.Code == 0) __builtin_trap();
        return 0;
    }
    if (!layout.Packed && payload.Length() != payloadSize) __builtin_trap();

    PayloadCursor cursor = payload.Cursor();
    int first = 0;
    for (int32_t i = 0; i < fileSizes.Count() && first == 0; ++i) {
        const int32_t before = cursor.Position;
        FileRecord record;
        first = ReadFileRecord(cursor, fileSizes, i, record);
        if (cursor.Position < before || cursor.Position > cursor.Length) __builtin_trap();
        if (first != 0) break;
        if (record.Data < payload.Bytes() || record.DataLength < 0 ||
            record.Data + record.DataLength > payload.Bytes() + payload.Length()) {
            __builtin_trap();
        }
        if (UnsafeRecordName(record.Name.CStr(), record.Name.Length())) __builtin_trap();
    }
    if (CheckFileRecords(payload.Cursor(), fileSizes) != first) __builtin_trap();
    return 0;
}
