#include "archive/payload.h"

#include <cstring>
#include <utility>

#include "archive/archive_header.h"
#include "archive/lzma_block.h"
#include "core/checksum.h"
#include "core/memory.h"
#include "core/path.h"
#include "core/record_name_rules.h"
#include "core/stream.h"

namespace {

// String numbers of the payload phase.
constexpr int kVolumePromptString = 26;
constexpr int kRepeatedPromptString = 30;
constexpr int kLoadedStatusString = 62;
constexpr int kUnpackStatusString = 29;
constexpr int kLoadedPosition = 36;
constexpr int kUnpackPosition = 40;

constexpr int32_t kVolumeNumberSize = 4;
constexpr int32_t kVolumeDigestBytes = 32;
// The attempt count that puts string 30 in front of the prompt; a wrong
// volume sets it at once.
constexpr int kRepeatedAttempt = 2;

// The reading side of VisitFileRecordLayout, bounded by the cursor.
class RecordRead {
  public:
    RecordRead(PayloadCursor& cursor, uint32_t storedSize) : c_(cursor), storedSize_(storedSize) {}

    int Code() const { return code_; }

    bool Name(String& name) {
        if (!Text(name)) return false;
        return !name.IsEmpty() || Fail(kCorruptRecordName);
    }
    bool U32(uint32_t& value) {
        if (c_.Remaining() < 4) return Fail(kCorruptRecordPastEnd);
        value = LoadU32(c_.Bytes + c_.Position);
        c_.Position += 4;
        return true;
    }
    bool Data(FileRecord& r) {
        // FileSizes entries are unsigned; the data length is their signed reading.
        int32_t length = static_cast<int32_t>(storedSize_);
        if (length < 0) return Fail(kCorruptRecordNegative);
        if (storedSize_ > kMaxStoredFileSize) return Fail(kCorruptRecordTooLarge);
        if (c_.Remaining() < length) return Fail(kCorruptRecordPastEnd);
        r.Data = c_.Bytes + c_.Position;
        r.DataLength = length;
        c_.Position += length;
        return true;
    }
    bool DataChecksum(FileRecord& r) {
        if (!U32(r.DataChecksum)) return false;
        return BlockChecksum(r.Data, r.DataLength) == r.DataChecksum || Fail(kCorruptFileChecksum);
    }
    bool Time(DateTime& time) {
        if (c_.Remaining() < kRecordTimeSize) return Fail(kCorruptRecordPastEnd);
        int32_t* fields[] = {&time.Year, &time.Month,  &time.Day,
                             &time.Hour, &time.Minute, &time.Second};
        for (int32_t* field : fields) {
            *field = static_cast<int32_t>(LoadU32(c_.Bytes + c_.Position));
            c_.Position += 4;
        }
        return true;
    }
    // Up to a zero byte, which must lie within the payload.
    bool Text(String& text) {
        const uint8_t* start = c_.Bytes + c_.Position;
        const void* zero = c_.Remaining() > 0
                               ? std::memchr(start, 0, static_cast<size_t>(c_.Remaining()))
                               : nullptr;
        if (!zero) return Fail(kCorruptRecordPastEnd);
        int32_t length = static_cast<int32_t>(static_cast<const uint8_t*>(zero) - start);
        text.Assign(reinterpret_cast<const char*>(start), length);
        c_.Position += length + 1;
        return true;
    }
    bool HasShortcutIcon(const FileRecord& r) const {
        return (r.FileFlags & kShortcutFileFlags) != 0;
    }

  private:
    bool Fail(int code) {
        code_ = code;
        return false;
    }

    PayloadCursor& c_;
    uint32_t storedSize_;
    int code_ = 0;
};

PayloadResult Outcome(PayloadOutcome outcome, int code = 0) {
    PayloadResult r;
    r.Outcome = outcome;
    r.Code = code;
    return r;
}

// One integer or character conversion of a printf format, as parsed.
struct Conversion {
    int32_t End = 0;  // position behind the conversion character
    String Piece;     // "%", flags, width, precision, conversion; no length modifier
    char Kind = 0;    // the conversion character; 0 when the text is none we take
};

Conversion ParseConversion(const String& format, int32_t percent) {
    Conversion c;
    const char* f = format.CStr();
    const int32_t length = format.Length();
    int32_t i = percent + 1;
    c.Piece.Append('%');
    while (i < length && f[i] && std::strchr("-+ #0", f[i])) c.Piece.Append(f[i++]);
    int32_t digits = 0;
    auto digitRun = [&] {
        while (i < length && f[i] >= '0' && f[i] <= '9') {
            c.Piece.Append(f[i++]);
            ++digits;
        }
    };
    digitRun();
    if (i < length && f[i] == '.') {
        c.Piece.Append(f[i++]);
        digitRun();
    }
    // The arguments are plain ints, whatever size the text asks for.
    while (i < length && (f[i] == 'h' || f[i] == 'l')) ++i;
    c.End = i < length ? i + 1 : i;
    // More than four digits of width and precision together are not taken:
    // the system's formatting of huge widths differs, and no prompt needs them.
    if (i < length && f[i] && std::strchr("diuoxXc", f[i]) && digits <= 4) {
        c.Kind = f[i];
        c.Piece.Append(f[i]);
    }
    return c;
}

}  // namespace

bool IsDestinationKind(uint32_t kind) {
    switch (kind) {
        case 0:
        case 1:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
            return true;
        default:
            return false;
    }
}

int ReadFileRecord(PayloadCursor& cursor, const Vector<uint32_t>& fileSizes, int32_t index,
                   FileRecord& record) {
    VELT_CHECK(index >= 0 && index < fileSizes.Count());
    record = FileRecord();
    RecordRead io(cursor, fileSizes[index]);
    if (!VisitFileRecordLayout(io, record)) return io.Code();
    // Checked once the record is whole, so that damage within it is named first.
    if (!IsDestinationKind(record.Kind)) return kCorruptDestinationKind;
    if (UnsafeRecordName(record.Name.CStr(), record.Name.Length())) return kCorruptRecordUnsafeName;
    return 0;
}

int CheckFileRecords(PayloadCursor cursor, const Vector<uint32_t>& fileSizes) {
    for (int32_t i = 0; i < fileSizes.Count(); ++i) {
        FileRecord record;
        if (int code = ReadFileRecord(cursor, fileSizes, i, record)) return code;
    }
    return 0;
}

// --- Volumes -----------------------------------------------------------------------------

String VolumeFileName(const String& baseName, int32_t n) {
    return String::Format("%s%d.VLT", baseName.CStr(), static_cast<int>(n));
}

String VolumePath(const String& installerDirectory, const String& baseName, int32_t n) {
    return JoinPath(installerDirectory, VolumeFileName(baseName, n));
}

uint32_t ExpectedVolumeNumber(uint32_t firstVolumeNumber, int32_t n) {
    return firstVolumeNumber + static_cast<uint32_t>(n) - 2u;
}

int VolumeProgressPosition(int32_t payloadSize, int32_t missing) {
    if (payloadSize <= 0) return 5;
    return static_cast<int>(5 + (static_cast<int64_t>(payloadSize) - missing) * 30 / payloadSize);
}

String FormatVolumePrompt(const String& format, int32_t n, char drive) {
    const int arguments[] = {static_cast<int>(n),
                             static_cast<int>(static_cast<unsigned char>(drive))};
    int used = 0;
    String out;
    const char* f = format.CStr();
    int32_t i = 0;
    while (i < format.Length()) {
        if (f[i] != '%') {
            out.Append(f[i++]);
            continue;
        }
        if (i + 1 < format.Length() && f[i + 1] == '%') {
            out.Append('%');
            i += 2;
            continue;
        }
        Conversion c = ParseConversion(format, i);
        if (c.Kind && used < 2) {
            int value = arguments[used++];
            // A %c of the character 0 would end the text there.
            if (!(c.Kind == 'c' && value == 0)) out.AppendFormatted(c.Piece.CStr(), value);
        } else {
            out.Append(f + i, c.End - i);
        }
        i = c.End;
    }
    return out;
}

String VolumePromptText(const String& repeatLeadIn, const String& prompt, int attempts, int32_t n,
                        const String& volumePath) {
    String text;
    if (attempts >= kRepeatedAttempt) {
        text.Append(repeatLeadIn);
        text.Append("\r\n\r\n");
    }
    text.Append(FormatVolumePrompt(prompt, n, DriveLetter(volumePath)));
    return text;
}

// --- Loading -----------------------------------------------------------------------------

LoadedPayload& LoadedPayload::operator=(LoadedPayload&& other) noexcept {
    if (this != &other) {
        owned_ = std::move(other.owned_);
        bytes_ = other.bytes_;
        length_ = other.length_;
        inPlace_ = other.inPlace_;
        other.bytes_ = nullptr;
        other.length_ = 0;
        other.inPlace_ = false;
    }
    return *this;
}

PayloadCursor LoadedPayload::Cursor() const {
    PayloadCursor c;
    c.Bytes = bytes_;
    c.Length = length_;
    return c;
}

void LoadedPayload::UseInPlace(const uint8_t* bytes, int32_t length) {
    owned_.Clear();
    bytes_ = bytes;
    length_ = length;
    inPlace_ = true;
}

uint8_t* LoadedPayload::Allocate(int32_t length) {
    if (length > kMaxPayloadBlock) OutOfMemory(static_cast<size_t>(length));
    String block;
    block.SetLength(length);
    TakeOwned(std::move(block));
    return reinterpret_cast<uint8_t*>(owned_.Data());
}

String LoadedPayload::TakeBlock() {
    String block;
    if (inPlace_) {
        if (length_ > kMaxPayloadBlock) OutOfMemory(static_cast<size_t>(length_));
        block.Assign(reinterpret_cast<const char*>(bytes_), length_);
    } else {
        block = std::move(owned_);
    }
    *this = LoadedPayload();
    return block;
}

void LoadedPayload::TakeOwned(String&& block) {
    owned_ = std::move(block);
    bytes_ = reinterpret_cast<const uint8_t*>(owned_.Data());
    length_ = owned_.Length();
    inPlace_ = false;
}

PayloadResult LoadPayloadBlock(const PayloadLayout& layout, PayloadSystem& system,
                               LoadedPayload& out) {
    out = LoadedPayload();
    const int32_t size = layout.PayloadSize;
    if (size < 0) return Outcome(PayloadOutcome::Corrupt, kCorruptPayloadSize);

    // 1. The bytes present in the executable.
    int64_t present = 0;
    uint8_t* block = nullptr;  // the buffer, when the block is not the section itself
    if (!layout.FromFile) {
        // The section's share must lie within what is mapped and reach the payload.
        if (layout.SectionDataSize < 0 ||
            static_cast<uint32_t>(layout.SectionDataSize) > layout.SectionBytes ||
            static_cast<uint32_t>(layout.SectionDataSize) < layout.PayloadOffset ||
            !layout.Section) {
            return Outcome(PayloadOutcome::Corrupt, kCorruptSectionDataSize);
        }
        present = layout.SectionDataSize - static_cast<int64_t>(layout.PayloadOffset);
        const uint8_t* start = layout.Section + layout.PayloadOffset;
        if (present >= size) {
            out.UseInPlace(start, size);
        } else {
            // 3. Part of it: the block is a buffer, the section's bytes at its start.
            block = out.Allocate(size);
            if (present > 0) std::memcpy(block, start, static_cast<size_t>(present));
        }
    } else {
        int64_t fileSize = system.InstallerSize();
        present = fileSize - layout.SectionFileOffset - static_cast<int64_t>(layout.PayloadOffset);
        // A file that ends before the payload begins cannot give its first part.
        if (fileSize < 0 || present < 0) return Outcome(PayloadOutcome::ReadFailed);
        block = out.Allocate(size);
        int32_t count = present < size ? static_cast<int32_t>(present) : size;
        if (count > 0 &&
            !system.ReadInstaller(layout.SectionFileOffset + layout.PayloadOffset, block, count)) {
            return Outcome(PayloadOutcome::ReadFailed);
        }
    }

    // 4. Volumes, until nothing is missing.
    if (present < size) {
        int32_t write = static_cast<int32_t>(present);
        int32_t missing = size - write;
        int32_t n = 1;
        while (missing > 0) {
            system.SetProgress(VolumeProgressPosition(size, missing));
            ++n;
            const String path = VolumePath(layout.InstallerDirectory, layout.VolumeBaseName, n);
            const uint32_t expected = ExpectedVolumeNumber(layout.FirstVolumeNumber, n);
            int attempts = 0;
            for (;;) {
                if (attempts != 0) {
                    String text =
                        VolumePromptText(system.Text(kRepeatedPromptString),
                                         system.Text(kVolumePromptString), attempts, n, path);
                    if (!system.PromptForVolume(text) && system.ConfirmCancel()) {
                        return Outcome(PayloadOutcome::Cancelled);
                    }
                }
                if (!system.OpenVolume(path)) {
                    ++attempts;
                    continue;
                }
                // Too short, unreadable, wrongly numbered, or holding more
                // than is missing: not this installer's volume n.
                const int64_t length = system.VolumeSize();
                uint8_t number[kVolumeNumberSize];
                if (length <= kVolumeNumberSize || length - kVolumeNumberSize > missing ||
                    !system.ReadVolume(number, kVolumeNumberSize) || LoadU32(number) != expected) {
                    system.CloseVolume();
                    attempts = kRepeatedAttempt;
                    continue;
                }
                const int32_t count = static_cast<int32_t>(length - kVolumeNumberSize);
                const bool read = system.ReadVolume(block + write, count);
                system.CloseVolume();
                if (!read) return Outcome(PayloadOutcome::Corrupt, kCorruptVolumeRead);
                // Its checksums are sums that bytes can be changed under; the
                // recorded digest, covered by the installer's signature, is
                // not. Nothing of the volume is used before it matches.
                if (layout.VolumeDigests) {
                    const int32_t index = n - 2;
                    if (index >= layout.VolumeDigestCount) {
                        return Outcome(PayloadOutcome::Corrupt, kCorruptVolumeDigest);
                    }
                    uint8_t digest[kVolumeDigestBytes];
                    if (!system.Sha256(number, kVolumeNumberSize, block + write, count, digest)) {
                        return Outcome(PayloadOutcome::Corrupt, kCorruptNoDigestService);
                    }
                    if (std::memcmp(digest, layout.VolumeDigests + kVolumeDigestBytes * index,
                                    kVolumeDigestBytes) != 0) {
                        return Outcome(PayloadOutcome::Corrupt, kCorruptVolumeDigest);
                    }
                }
                write += count;
                missing -= count;
                break;
            }
        }
    }

    // 5. The checksum of the stored payload.
    system.WaitPhase();
    system.ShowPhaseProgress(kLoadedStatusString, kLoadedPosition);
    if (BlockChecksum(out.Bytes(), size) != layout.PayloadChecksum) {
        return Outcome(PayloadOutcome::Corrupt, kCorruptPayloadChecksum);
    }
    system.WaitPhase();

    // 6. One packed block, unpacked in place of the stored bytes.
    if (layout.Packed && size != 0) {
        system.ShowPhaseProgress(kUnpackStatusString, kUnpackPosition);
        if (out.InPlace() || layout.Lzma) {
            // Straight from the mapped section or the loaded block: the
            // packed bytes are never copied, so in place only the unpacked
            // payload takes memory.
            String unpacked;
            if (!(layout.Lzma ? UnpackLzmaFrom(out.Bytes(), out.Length(), unpacked)
                              : UnpackFrom(out.Bytes(), out.Length(), unpacked))) {
                return Outcome(PayloadOutcome::Corrupt, kCorruptPayloadUnpack);
            }
            out.TakeOwned(std::move(unpacked));
        } else {
            String block = out.TakeBlock();
            if (!Unpack(block)) return Outcome(PayloadOutcome::Corrupt, kCorruptPayloadUnpack);
            out.TakeOwned(std::move(block));
        }
        system.WaitPhase();
    }
    return Outcome(PayloadOutcome::Loaded);
}
