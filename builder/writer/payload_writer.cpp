// The payload's file records written and packed, split between the installer
// and its volume files, and built with the settings into an installer (see
// payload_writer.h).
#include "writer/payload_writer.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "archive/archive_header.h"
#include "archive/lzma_block.h"
#include "core/checksum.h"
#include "core/settings_flags.h"
#include "writer/sha256.h"

namespace veltpack {

namespace {

// Turns a list of payload files into one run of records, stores or packs that run, and lays it out
// as an installer with optional volume files. The records come either from data held in memory or
// from a source read file by file, and both ways meet in EncodeSerialized. The stored bytes then
// form one stream: the installer holds its front share, and each volume holds a 4-byte number and
// the next slice. Volumes are planned as offsets into that stream, so it must stay alive until
// their bytes are made. Refusals are thrown as ArchiveBuildError.
constexpr uint64_t kVolumeNumberSize = 4;

// Does not return, so checks can call it and let the code after them rely on the condition having
// held.
[[noreturn]] void Fail(const std::string& text) {
    throw ArchiveBuildError(text);
}

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Integer division drops the remainder: 18976 with alignment 4096 gives 4 * 4096 = 16384. The
// alignment must not be zero.
uint64_t AlignDown(uint64_t v, uint32_t alignment) {
    return v / alignment * alignment;
}
// Adding alignment - 1 before the division carries a partial step over to the next one: 700 with
// alignment 4096 gives 4096, while 4096 stays 4096.
uint64_t AlignUp(uint64_t v, uint32_t alignment) {
    return (v + alignment - 1) / alignment * alignment;
}

// The writing side of VisitFileRecordLayout.
class RecordWrite {
  public:
    // `x86`, when given, gets the place of the code in every file that is a PE image.
    // `source`, when given, writes each file's data in place of its Data.
    RecordWrite(std::vector<uint8_t>& out, std::vector<X86Span>* x86 = nullptr,
                const PayloadSource* source = nullptr)
        : out_(out), x86_(x86), source_(source) {}

    bool Name(const std::string& name) { return Text(name); }
    bool U32(uint32_t value) {
        Put32(out_, value);
        return true;
    }
    // Appends the file's bytes and remembers where they start, which DataChecksum relies on. With
    // a source, the buffer is first grown by the announced size and the file is read straight into
    // it, so no second copy of the file is held.
    bool Data(const PayloadFile& f) {
        dataAt_ = out_.size();
        if (source_) {
            const size_t length = static_cast<size_t>(source_->Sizes[index_]);
            out_.resize(dataAt_ + length);
            source_->Read(index_, out_.data() + dataAt_, length);
        } else {
            out_.insert(out_.end(), f.Data.begin(), f.Data.end());
        }
        // The index counts Data calls, so one writer must see the files in the same order as the
        // source lists them.
        ++index_;
        const size_t length = out_.size() - dataAt_;
        if (x86_) {
            // The spans come back relative to the file and are moved to places in the whole
            // buffer: a span at 1024 in a file whose data starts at 500 is noted at 1524.
            for (const X86Span& s : X86CodeSpans(out_.data() + dataAt_, length)) {
                x86_->push_back({dataAt_ + s.Offset, s.Length});
            }
        }
        return true;
    }
    // Sums everything from dataAt_ to the end of the buffer, so it must run after Data with
    // nothing written in between. A checksum given in Damage is written instead of the computed
    // one.
    bool DataChecksum(const PayloadFile& f) {
        return U32(f.Damage.DataChecksum.value_or(BlockChecksum(
            out_.data() + dataAt_, static_cast<int32_t>(out_.size() - dataAt_))));
    }
    // Six 32-bit fields, in the order year to second.
    bool Time(const DateTime& t) {
        for (int32_t field : {t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second}) {
            Put32(out_, static_cast<uint32_t>(field));
        }
        return true;
    }
    // The text ends at its zero byte and no length is written, which is why CheckPayloadFiles
    // refuses texts with a zero byte inside.
    bool Text(const std::string& text) {
        out_.insert(out_.end(), text.begin(), text.end());
        out_.push_back(0);
        return true;
    }
    // One bit of kShortcutFileFlags in the file's flags is enough, unless Damage states the answer
    // itself.
    bool HasShortcutIcon(const PayloadFile& f) const {
        return f.Damage.ShortcutIcon.value_or((f.FileFlags & kShortcutFileFlags) != 0);
    }

  private:
    std::vector<uint8_t>& out_;
    std::vector<X86Span>* x86_;
    const PayloadSource* source_;
    size_t index_ = 0;
    // An offset and not a pointer, because the buffer may move when it grows.
    size_t dataAt_ = 0;
};

// Counts from 1 for the reader, so index 0 is called file 1.
std::string FileLabel(size_t index, const PayloadFile& f) {
    return "Payload file " + std::to_string(index + 1) + " (\"" + f.Name + "\")";
}

}  // namespace

// The records follow each other in list order with nothing added between them. Data is taken from
// the files themselves, as no source is given.
std::vector<uint8_t> SerializePayload(const std::vector<PayloadFile>& files) {
    std::vector<uint8_t> out;
    RecordWrite io(out);
    for (const PayloadFile& f : files) VisitFileRecordLayout(io, f);
    return out;
}

// Sizes of the data alone, without the names and other fields of the records. A StoredSize in
// Damage replaces the real size in this list but does not change the bytes that are written.
std::vector<uint32_t> PayloadFileSizes(const std::vector<PayloadFile>& files) {
    std::vector<uint32_t> sizes;
    sizes.reserve(files.size());
    for (const PayloadFile& f : files) {
        sizes.push_back(f.Damage.StoredSize.value_or(static_cast<uint32_t>(f.Data.size())));
    }
    return sizes;
}

// Stops at the first fault it finds, so one call reports one problem. It looks at the Data held in
// the files; sizes of files still to be read are checked by CheckPayloadSize.
void CheckPayloadFiles(const std::vector<PayloadFile>& files) {
    for (size_t i = 0; i < files.size(); ++i) {
        const PayloadFile& f = files[i];
        if (f.Name.empty()) {
            Fail("Payload file " + std::to_string(i + 1) + " has no name; every file needs one.");
        }
        if (!IsDestinationKind(f.Kind)) {
            Fail(FileLabel(i, f) + " has kind " + std::to_string(f.Kind) +
                 "; the installer knows the kinds 0, 1, 4, 5, 6, 7, 8 and 9.");
        }
        if (f.Data.size() > kMaxStoredFileSize) {
            Fail(FileLabel(i, f) + " is " + std::to_string(f.Data.size()) +
                 " bytes; the installer accepts at most 1,073,741,824 bytes (1 GiB) per file.");
        }
        const std::pair<const char*, const std::string*> texts[] = {
            {"name", &f.Name},
            {"label", &f.Label},
            {"shortcut icon", &f.ShortcutIcon},
            {"arguments", &f.Arguments},
            {"destination", &f.Destination},
            {"working directory", &f.WorkingDirectory}};
        for (const auto& [what, text] : texts) {
            if (text->find('\0') != std::string::npos) {
                Fail(FileLabel(i, f) + ": its " + what +
                     " holds a zero byte, which would end the text early; remove it.");
            }
        }
    }
}

// Expects records without Data: serializing them gives the size of all other fields, to which the
// file sizes are added. Data left in a record would be counted twice. The checksum takes four
// bytes whatever the data, so the sum is exact before a file is read.
uint64_t SerializedPayloadSize(const std::vector<PayloadFile>& records,
                               const std::vector<uint64_t>& sizes) {
    uint64_t total = SerializePayload(records).size();
    for (uint64_t size : sizes) total += size;
    return total;
}

// Needs one size per record, and records without Data, as SerializedPayloadSize does. Works from
// sizes alone, so an oversized payload is refused before time is spent on reading.
void CheckPayloadSize(const std::vector<PayloadFile>& records, const std::vector<uint64_t>& sizes,
                      const PayloadBuild& build) {
    uint64_t total = SerializePayload(records).size();
    for (size_t i = 0; i < records.size(); ++i) {
        if (sizes[i] > kMaxStoredFileSize) {
            Fail(FileLabel(i, records[i]) + " is " + std::to_string(sizes[i]) +
                 " bytes; the installer accepts at most 1,073,741,824 bytes (1 GiB) per file.");
        }
        total += sizes[i];
    }
    // A packed payload is held to the smaller limit by its unpacked size here; the stored size is
    // checked again in BuildEncodedInstaller once it is known.
    const bool buffered = build.Encoding.Packed || build.Placement == PayloadPlacement::InFile;
    const uint64_t limit = buffered ? static_cast<uint64_t>(kMaxPayloadBlock) : 0x7FFFFFFFu;
    if (total > limit) {
        Fail("The payload would be " + std::to_string(total) + " bytes with its records; the "
             "installer holds at most " + std::to_string(limit) + " bytes of it" +
             (buffered ? " in memory when it is packed or read from the file" : "") +
             ". Leave files out, or make a second product for the rest. No file was read.");
    }
}

// The fields are filled in before the name is known to be valid; an unknown name gives nullopt and
// they are dropped. "lzma" also sets the level to Best.
std::optional<PayloadEncoding> EncodingNamed(const std::string& name) {
    PayloadEncoding e;
    e.Packed = name != "none";
    e.Level = name == "best" || name == "lzma" ? PackLevel::Best : PackLevel::Fast;
    e.Lzma = name == "lzma";
    if (name == "none" || name == "fast" || name == "best" || name == "lzma") return e;
    return std::nullopt;
}

// The inverse of EncodingNamed. Lzma has to be tested before the level, since an "lzma" encoding
// also has level Best and would otherwise be named "best".
const char* EncodingName(const PayloadEncoding& encoding) {
    if (!encoding.Packed) return "none";
    if (encoding.Lzma) return "lzma";
    return encoding.Level == PackLevel::Best ? "best" : "fast";
}

// For files whose data is already in memory. Unlike the path through SerializePayloadFrom, the
// result also keeps the unpacked records.
EncodedPayload EncodePayload(const std::vector<PayloadFile>& files,
                             const PayloadEncoding& encoding, const PackProgress& progress) {
    SerializedPayload records;
    // The places of x86 code are collected only for LZMA, as PackBlock takes none.
    RecordWrite io(records.Records, encoding.Packed && encoding.Lzma ? &records.X86 : nullptr);
    for (const PayloadFile& f : files) VisitFileRecordLayout(io, f);
    records.FileSizes = PayloadFileSizes(files);
    // Copied before the move, because EncodeSerialized takes the records over and frees them after
    // packing.
    std::vector<uint8_t> unpacked = records.Records;
    EncodedPayload p = EncodeSerialized(std::move(records), encoding, progress);
    p.Unpacked = std::move(unpacked);
    return p;
}

// Needs one entry in source.Sizes per record, in the same order, and records without Data of their
// own.
SerializedPayload SerializePayloadFrom(const std::vector<PayloadFile>& records,
                                       const PayloadSource& source,
                                       const PayloadEncoding& encoding) {
    SerializedPayload p;
    // The final size is known beforehand, so the buffer is allocated once and large payloads are
    // not copied again and again while it grows.
    p.Records.reserve(static_cast<size_t>(SerializedPayloadSize(records, source.Sizes)));
    RecordWrite io(p.Records, encoding.Packed && encoding.Lzma ? &p.X86 : nullptr, &source);
    for (const PayloadFile& f : records) VisitFileRecordLayout(io, f);
    p.FileSizes.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        // The size comes from the source, since the record's own Data would give 0.
        p.FileSizes.push_back(
            records[i].Damage.StoredSize.value_or(static_cast<uint32_t>(source.Sizes[i])));
    }
    return p;
}

// Consumes the records: they are moved into the result when stored as they are, and freed after
// packing.
EncodedPayload EncodeSerialized(SerializedPayload&& records, const PayloadEncoding& encoding,
                                const PackProgress& progress) {
    EncodedPayload p;
    // Has to be read before the records are moved away below.
    p.UnpackedSize = records.Records.size();
    p.FileSizes = std::move(records.FileSizes);
    p.Packed = encoding.Packed;
    // An empty payload is never handed to a packer. Packed still follows the encoding, but Lzma
    // stays false, so BuildEncodedInstaller leaves the archive version alone.
    if (!encoding.Packed || records.Records.empty()) {
        p.Stored = std::move(records.Records);
        return p;
    }
    try {
        if (encoding.Lzma) {
            p.Lzma = true;
            p.Stored = PackLzmaBlock(records.Records.data(), records.Records.size(), records.X86,
                                     0, progress);
        } else {
            p.Stored = PackBlock(records.Records.data(), records.Records.size(), encoding.Level, 0,
                                 progress);
        }
    } catch (const std::runtime_error& x) {
        Fail(std::string("The payload could not be packed: ") + x.what() + ".");
    } catch (const std::length_error&) {
        // std::length_error is a std::logic_error, so the clause above does not catch it. Other
        // logic errors, such as the encoder's "invalid match", pass through unchanged.
        Fail("The payload is " + std::to_string(records.Records.size()) +
             " bytes unpacked; the installer can unpack at most " +
             std::to_string(kMaxUnpackedSize) + ". Store it without packing.");
    }
    // The swap releases the memory at once; clear() would keep the capacity, and the caller's
    // object outlives this call.
    std::vector<uint8_t>().swap(records.Records);
    return p;
}

// Only computes the slices and leaves Bytes empty. With 100 bytes stored, a start of 30 and
// volumes of at most 29 bytes, each holds 25 bytes of payload: the slices start at 30, 55 and 80
// and are 25, 25 and 20 bytes long.
std::vector<VolumeFile> PlanVolumes(uint64_t storedSize, uint64_t start,
                                    const VolumeOptions& options) {
    std::vector<VolumeFile> volumes;
    // Comes before the checks of the options, so a payload without volumes needs no base name or
    // usable volume size.
    if (start >= storedSize) return volumes;
    // Zero means no limit, and the whole rest then goes into a single volume.
    if (options.MaxVolumeSize != 0 && options.MaxVolumeSize <= kVolumeNumberSize) {
        Fail("A volume file of at most " + std::to_string(options.MaxVolumeSize) +
             " bytes has no room for payload after its 4-byte number; allow at least 5 bytes.");
    }
    if (String(options.BaseName.c_str()).IsBlank()) {
        Fail("The volume base name is blank; the installer names its volume files after it.");
    }
    const uint64_t perVolume =
        options.MaxVolumeSize ? options.MaxVolumeSize - kVolumeNumberSize : storedSize - start;
    // Rounded up, so a shorter last volume is counted: (70 + 24) / 25 = 3 for 70 bytes in slices
    // of 25.
    const uint64_t count = (storedSize - start + perVolume - 1) / perVolume;
    if (count > 0x7FFFFFFEu) {
        Fail("The payload would need " + std::to_string(count) +
             " volume files; allow larger volumes.");
    }
    // The first volume file has number 2, so three volumes are 2, 3 and 4.
    int32_t n = 2;
    for (uint64_t at = start; at < storedSize; at += perVolume, ++n) {
        VolumeFile v;
        v.N = n;
        v.Number = ExpectedVolumeNumber(options.FirstVolumeNumber, n);
        v.Name = VolumeFileName(String(options.BaseName.c_str()), n).CStr();
        v.PayloadOffset = at;
        v.PayloadLength = std::min<uint64_t>(perVolume, storedSize - at);
        volumes.push_back(std::move(v));
    }
    return volumes;
}

// Copies each slice, so the volumes no longer depend on the stored payload afterwards.
std::vector<VolumeFile> SplitIntoVolumes(const std::vector<uint8_t>& stored, uint64_t start,
                                         const VolumeOptions& options) {
    std::vector<VolumeFile> volumes = PlanVolumes(stored.size(), start, options);
    for (VolumeFile& v : volumes) v.Bytes = VolumeBytes(v, stored.data());
    return volumes;
}

// The layout of a volume file: its number, low byte first, then its slice of the payload.
// VolumeDigest and WriteVolume produce the same sequence on their own, so a change here has to be
// made in all three.
std::vector<uint8_t> VolumeBytes(const VolumeFile& volume, const uint8_t* stored) {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(volume.Size()));
    Put32(bytes, volume.Number);
    bytes.insert(bytes.end(), stored + volume.PayloadOffset,
                 stored + volume.PayloadOffset + volume.PayloadLength);
    return bytes;
}

// Hashes the number and the slice in place, which gives the digest of VolumeBytes without building
// a copy of the volume.
Sha256Digest VolumeDigest(const VolumeFile& volume, const uint8_t* stored) {
    uint8_t number[kVolumeNumberSize];
    for (uint64_t i = 0; i < kVolumeNumberSize; ++i) {
        number[i] = static_cast<uint8_t>(volume.Number >> (8 * i));
    }
    Sha256 sha;
    sha.Add(number, sizeof number);
    sha.Add(stored + volume.PayloadOffset, static_cast<size_t>(volume.PayloadLength));
    return sha.Finish();
}

bool WriteVolume(std::ostream& out, const VolumeFile& volume, const uint8_t* stored) {
    uint8_t number[kVolumeNumberSize];
    for (uint64_t i = 0; i < kVolumeNumberSize; ++i) {
        number[i] = static_cast<uint8_t>(volume.Number >> (8 * i));
    }
    out.write(reinterpret_cast<const char*>(number), sizeof number);
    out.write(reinterpret_cast<const char*>(stored + volume.PayloadOffset),
              static_cast<std::streamsize>(volume.PayloadLength));
    // A failed stream ignores later writes and stays failed, so one test at the end covers both
    // writes.
    return static_cast<bool>(out);
}

// Must run before the settings are written to a block, which would otherwise miss these values.
void DescribePayload(const PayloadBuild& build, Settings& settings) {
    if (build.Encoding.Packed) {
        settings.Flags |= kFlagPackedPayload;
    } else {
        // Cleared explicitly, as the settings passed in may already have the flag set.
        settings.Flags &= ~kFlagPackedPayload;
    }
    settings.PayloadFromFile = build.Placement == PayloadPlacement::InFile ? 1 : 0;
    settings.FirstVolumeNumber = build.Volumes.FirstVolumeNumber;
    settings.VolumeBaseName = build.Volumes.BaseName;
}

// Tells how many stored payload bytes an installer of the given size can hold. The answer depends
// on the size of the settings block in `contents`, so it has to be asked again whenever that block
// changes.
uint64_t InstallerPayloadCapacity(const std::vector<uint8_t>& stub, const ArchiveContents& contents,
                                  const InstallerOptions& options, uint64_t maxInstallerSize) {
    // The installer is the stub's front, the section's raw data (a multiple
    // of the section alignment) and the tail, as archive_writer lays it out.
    const size_t entries = options.Overrides.FileSizes ? options.Overrides.FileSizes->size()
                                                       : contents.FileSizes.size();
    // The payload starts behind the header and the settings, so longer settings push it back and
    // leave less room.
    const uint64_t payloadOffset = ArchiveHeaderLength(entries) + contents.Settings.size();
    const SectionPlan plan = PlanArchiveSection(stub, static_cast<uint32_t>(payloadOffset));
    const uint64_t front = plan.Placement.PointerToRawData;
    const uint32_t alignment = plan.Placement.SectionAlignment;
    const uint64_t trailing = options.TrailingBytes.size();
    const uint64_t filled = AlignUp(payloadOffset, alignment);

    const std::string limit =
        "An installer of at most " + std::to_string(maxInstallerSize) + " bytes";
    if (options.Placement == PayloadPlacement::InSection) {
        // Whole section-alignment steps of the room left after the front.
        const uint64_t room =
            maxInstallerSize > front + trailing ? maxInstallerSize - front - trailing : 0;
        const uint64_t section = AlignDown(room, alignment);
        // Equality passes: the header and settings then fill the section exactly, and the capacity
        // is 0.
        if (section < payloadOffset) {
            Fail(limit + " cannot hold the stub, the archive header and the settings (" +
                 std::to_string(front + AlignUp(payloadOffset, alignment) + trailing) +
                 " bytes); allow a larger installer.");
        }
        // With a front of 1024, an alignment of 4096, a payload offset of 700, no trailing bytes
        // and a limit of 20000, the room is 18976, the section 16384 and the capacity 15684.
        return section - payloadOffset;
    }
    // Read from the file, the payload runs on without padding behind the
    // section, which the first payload bytes fill up to its alignment.
    const uint64_t least = front + filled;
    if (maxInstallerSize < least) {
        Fail(limit +
             " cannot hold the stub, the archive header, the settings and the payload "
             "bytes that fill the section (" +
             std::to_string(least) + " bytes); allow a larger installer.");
    }
    // With a front of 1024, a payload offset of 700 and a limit of 20000 this gives 18276, with
    // nothing lost to rounding.
    return maxInstallerSize - front - payloadOffset;
}

BuiltInstaller BuildPayloadInstaller(const std::vector<uint8_t>& stub, Settings settings,
                                     const std::vector<PayloadFile>& files,
                                     const PayloadBuild& build, InstallerOptions options,
                                     const PackProgress& progress) {
    return BuildEncodedInstaller(stub, std::move(settings),
                                 EncodePayload(files, build.Encoding, progress), build,
                                 std::move(options));
}

// Settles how much payload the installer holds before laying it out, because the volumes' digests
// are part of the settings inside it. Takes settings and payload by value: they are changed and
// moved from on the way, and the payload is handed back in the result.
BuiltInstaller BuildEncodedInstaller(const std::vector<uint8_t>& stub, Settings settings,
                                     EncodedPayload payload, const PayloadBuild& build,
                                     InstallerOptions options) {
    DescribePayload(build, settings);
    BuiltInstaller built;
    // This block is the final one when no volumes follow; otherwise each split writes it anew with
    // the digests.
    built.SettingsBlock = WriteSettingsBlock(settings, build.Encoding.Level);
    built.Payload = std::move(payload);

    // The archive borrows the stored payload while the installer is laid out.
    ArchiveContents contents;
    contents.Settings = built.SettingsBlock.Stored;
    contents.SettingsKey = built.SettingsBlock.Key;
    contents.FileSizes = built.Payload.FileSizes;
    contents.Payload = std::move(built.Payload.Stored);
    if (built.Payload.Lzma) contents.Version = kLzmaArchiveVersion;

    options.Placement = build.Placement;
    const uint64_t stored = contents.Payload.size();
    // A share set by the caller is kept as it is; the size limit is then only checked at the end.
    const bool shareGiven = options.PayloadInInstaller.has_value();
    if (!shareGiven && build.MaxInstallerSize) {
        const uint64_t capacity =
            InstallerPayloadCapacity(stub, contents, options, *build.MaxInstallerSize);
        // If everything fits, no share is set and no volumes are made.
        if (capacity < stored) options.PayloadInInstaller = static_cast<uint32_t>(capacity);
    }
    // The settings carry the SHA-256 of every volume. They grow by it, which
    // can leave the installer less room for payload; then the split moves
    // forward and the digests are taken again, until the installer holds
    // its share beside the digests of its own split.
    const auto splitAt = [&](uint32_t share) {
        options.PayloadInInstaller = share;
        built.Volumes = PlanVolumes(contents.Payload.size(), share, build.Volumes);
        // Without this, a second round would add its digests behind those of the split before it.
        settings.VolumeDigests.clear();
        for (const VolumeFile& v : built.Volumes) {
            const Sha256Digest digest = VolumeDigest(v, contents.Payload.data());
            settings.VolumeDigests.insert(settings.VolumeDigests.end(), digest.begin(),
                                          digest.end());
        }
        built.SettingsBlock = WriteSettingsBlock(settings, build.Encoding.Level);
        // The archive must get the new block and its key together, and before the capacity is
        // asked again.
        contents.Settings = built.SettingsBlock.Stored;
        contents.SettingsKey = built.SettingsBlock.Key;
    };
    if (options.PayloadInInstaller && *options.PayloadInInstaller < stored) {
        std::optional<uint32_t> fits;  // a share that was seen to fit with its digests
        // Example: a first share of 60000 is split, and its digests reduce the capacity to 59900.
        // The next round splits at 59900; if the capacity is still 59900, the loop ends.
        for (int round = 0;; ++round) {
            const uint32_t share = *options.PayloadInInstaller;
            splitAt(share);
            if (shareGiven || !build.MaxInstallerSize) break;
            const uint64_t capacity =
                InstallerPayloadCapacity(stub, contents, options, *build.MaxInstallerSize);
            if (capacity == share) break;
            // This share fits with some room to spare, and a larger one has been tried already, so
            // the rest is left unused.
            if (capacity > share && fits) break;
            if (capacity < share && fits) {
                // The larger share did not fit after all. Going back has to redo the whole split,
                // since volumes, digests and settings still belong to the failed one.
                splitAt(*fits);
                break;
            }
            // Rounds 0 to 16 allow 17 splits, so shares that keep shrinking end in an error and
            // not in a long search.
            if (round == 16) {
                Fail("The split between the installer and its volumes does not settle; allow "
                     "a larger installer.");
            }
            // Room left over is tried once; less room moves the split forward.
            if (capacity > share) fits = share;
            options.PayloadInInstaller = static_cast<uint32_t>(capacity);
        }
    }
    // The stub holds the payload in one buffer of its own unless it uses the
    // section in place: whenever volumes follow, it is read from the file, or
    // it is to be unpacked.
    const bool volumesFollow = options.PayloadInInstaller && *options.PayloadInInstaller < stored;
    const bool buffered =
        volumesFollow || build.Placement == PayloadPlacement::InFile || built.Payload.Packed;
    // The whole stored size counts here, not just the installer's share, because the volumes'
    // bytes go into the same buffer.
    if (buffered && stored > static_cast<uint64_t>(kMaxPayloadBlock)) {
        Fail("The payload is " + std::to_string(stored) +
             " bytes as stored; the installer holds at most " + std::to_string(kMaxPayloadBlock) +
             " bytes of it in memory when it is split, read from the file or packed.");
    }

    built.Installer = BuildInstaller(stub, contents, options);
    const uint64_t size = built.Installer.Parts.Size();
    // Measures the finished layout, so it also covers a share given by the caller.
    if (build.MaxInstallerSize && size > *build.MaxInstallerSize) {
        Fail("The installer came out at " + std::to_string(size) + " bytes, above the limit of " +
             std::to_string(*build.MaxInstallerSize) + ".");
    }
    if (options.Assemble) {
        // Otherwise Bytes stays empty, and WriteInstallerAndVolumes builds each volume when it
        // writes it.
        for (VolumeFile& v : built.Volumes) v.Bytes = VolumeBytes(v, contents.Payload.data());
    }
    // Given back only after the volumes were copied from it. InstallerBytes and
    // WriteInstallerAndVolumes read it from here.
    built.Payload.Stored = std::move(contents.Payload);
    return built;
}

// Returns a copy of the assembled bytes, or joins the parts with the stored payload when none were
// assembled.
std::vector<uint8_t> InstallerBytes(const BuiltInstaller& built) {
    if (!built.Installer.Bytes.empty()) return built.Installer.Bytes;
    return JoinInstallerParts(built.Installer.Parts, built.Payload.Stored.data());
}

// Chooses as InstallerBytes does, but does not join the parts just to measure them.
uint64_t InstallerSize(const BuiltInstaller& built) {
    return built.Installer.Bytes.empty() ? built.Installer.Parts.Size()
                                         : built.Installer.Bytes.size();
}

// The volumes go into the installer's own folder, under their planned names, after the installer
// itself.
void WriteInstallerAndVolumes(const std::filesystem::path& path, const BuiltInstaller& built) {
    WriteInstallerFile(path, InstallerBytes(built));
    for (const VolumeFile& v : built.Volumes) {
        WriteInstallerFile(path.parent_path() / v.Name,
                           v.Bytes.empty() ? VolumeBytes(v, built.Payload.Stored.data()) : v.Bytes);
    }
}

}  // namespace veltpack
