// The payload: the file records the file phase reads, and the loading of the
// whole payload into one block from the section, the installer file and the
// volume files. Portable: everything loading needs of the system comes
// through PayloadSystem, and failures come back as results for the driver
// to act on (install/payload_loader.h does that on Windows).
//
// The loaded payload is one block of PayloadSize bytes; unpacked when Flags
// 0x20 is set: a PackedBlock (archive/codec.h), or an LzmaBlock
// (archive/lzma_block.h) in an archive of version kLzmaArchiveVersion. It is FileCount file records with no gap or padding; record
// i is, in stored order (integers little-endian):
//
//   Name              text up to a zero byte; not empty (70)
//   Kind              32-bit destination kind: 0, 1, 4, 5, 6, 7, 8 or 9 (110)
//   FileFlags         32-bit
//   Attributes        32-bit; 0xFFFFFFFF leaves the attributes alone
//   data              FileSizes[i] bytes; as signed not negative (71), at most
//                     0x40000000 (72)
//   DataChecksum      32-bit BlockChecksum of the data (100)
//   LastWriteTime     24 bytes: a DateTime, six signed 32-bit fields, local time
//   Label             text: version, font name or shortcut name, by kind
//   ShortcutIcon      text, only when FileFlags has 0x1 or 0x2
//   Arguments         text
//   Destination       text; empty for the default destination
//   WorkingDirectory  text
//
// FileSizes is the only place lengths are kept; every other field has a
// fixed width or ends at its zero byte. A record that runs past the end of
// the block gives code 60, the code of a payload that does not decode.
//
// Volume file n (2 for the first; the installer itself is volume 1) is named
// "%s%d.VLT" with VolumeBaseName and n and lies in the installer's
// directory. It holds the volume number FirstVolumeNumber + n - 2 (32-bit),
// then the next payload bytes.
#pragma once

#include <cstdint>

#include "archive/codec.h"
#include "archive/corrupt.h"
#include "core/containers.h"
#include "core/date_time.h"
#include "core/file_record.h"
#include "core/string.h"

constexpr int32_t kRecordTimeSize = 24;
static_assert(sizeof(DateTime) == kRecordTimeSize, "a record's time is six 32-bit fields");

// Code of a record that runs past the end of the payload: every earlier check
// of the block has passed, so its contents do not decode into the records
// the header declares, the fault of a payload that does not unpack.
constexpr int kCorruptRecordPastEnd = kCorruptPayloadUnpack;

// One of 0, 1, 4, 5, 6, 7, 8, 9.
bool IsDestinationKind(uint32_t kind);

// Walks a record's fields in stored order. `r` is a FileRecord for the reader
// and veltpack::PayloadFile for the writer; both name the fields alike. Each
// `io` call answers false to end the walk (the reader at a failed check).
template <typename Io, typename R>
bool VisitFileRecordLayout(Io& io, R& r) {
    return io.Name(r.Name) && io.U32(r.Kind) && io.U32(r.FileFlags) && io.U32(r.Attributes) &&
           io.Data(r) && io.DataChecksum(r) && io.Time(r.LastWriteTime) && io.Text(r.Label) &&
           (!io.HasShortcutIcon(r) || io.Text(r.ShortcutIcon)) && io.Text(r.Arguments) &&
           io.Text(r.Destination) && io.Text(r.WorkingDirectory);
}

// A read position in the loaded payload; reads never leave [Bytes, Bytes + Length).
struct PayloadCursor {
    const uint8_t* Bytes = nullptr;
    int32_t Length = 0;
    int32_t Position = 0;

    int32_t Remaining() const { return Length - Position; }
};

// Reads record `index` at the cursor and moves the cursor past it, checking
// as it goes: the name (70), the data length from fileSizes[index] (71, 72),
// the data checksum (100), the end of the payload (kCorruptRecordPastEnd),
// and, once the record is whole, the kind (110) and the name's safety
// (73, core/record_name_rules.h). Returns 0 or the corruption code; on
// failure the cursor and record are left part-way, except for 110 and 73,
// where both are whole.
int ReadFileRecord(PayloadCursor& cursor, const Vector<uint32_t>& fileSizes, int32_t index,
                   FileRecord& record);

// Every record from the cursor on read and checked as ReadFileRecord does;
// 0 or the first record's corruption code. The installer runs it before it
// changes anything, so that no damaged record is met half-way.
int CheckFileRecords(PayloadCursor cursor, const Vector<uint32_t>& fileSizes);

// --- Volumes -----------------------------------------------------------------------------

// "%s%d.VLT" with the base name and n.
String VolumeFileName(const String& baseName, int32_t n);
// The same joined to the installer's directory.
String VolumePath(const String& installerDirectory, const String& baseName, int32_t n);
// The number volume n must carry: FirstVolumeNumber + n - 2, in 32 bits.
uint32_t ExpectedVolumeNumber(uint32_t firstVolumeNumber, int32_t n);
// The progress position while volumes are read: 5 + (payloadSize - missing)
// * 30 / payloadSize in 64-bit arithmetic.
int VolumeProgressPosition(int32_t payloadSize, int32_t missing);

// The prompt for volume n after `attempts` failed attempts: from the second
// on (or at once for a wrong volume, which counts as 2) `repeatLeadIn`
// (string 30) and a blank line first, then `prompt` (string 26) formatted
// with n and the volume path's drive letter.
String VolumePromptText(const String& repeatLeadIn, const String& prompt, int attempts, int32_t n,
                        const String& volumePath);

// printf-style formatting of the archive's prompt with its two arguments:
// integer conversions (d i u o x X) and %c take the arguments in order, "%%"
// is a percent sign. Anything else, and a conversion beyond the two, is
// copied as it stands, so no text from the archive can make formatting read
// what was not passed. A %c of drive 0 (a path without drive letter) writes
// nothing, so the text behind it is kept.
String FormatVolumePrompt(const String& format, int32_t n, char drive);

// --- Loading -----------------------------------------------------------------------------

// The largest payload block the installer can hold: the longest String.
constexpr int32_t kMaxPayloadBlock = kMaxUnpackedSize;

// Where the payload lies and how it is stored, from the archive header, the
// section facts and the settings.
struct PayloadLayout {
    const uint8_t* Section = nullptr;  // the archive section as mapped
    uint32_t SectionBytes = 0;         // bytes mapped there
    uint32_t PayloadOffset = 0;        // from the section start
    int32_t SectionDataSize = 0;
    int32_t PayloadSize = 0;
    uint32_t PayloadChecksum = 0;
    uint32_t SectionFileOffset = 0;  // PointerToRawData
    bool FromFile = false;           // PayloadFromFile not 0
    bool Packed = false;             // Flags 0x20
    bool Lzma = false;               // packed as an LzmaBlock: archive version kLzmaArchiveVersion
    uint32_t FirstVolumeNumber = 0;
    String VolumeBaseName;
    String InstallerDirectory;
    // The SHA-256 of each volume file in order (the settings' VolumeDigests),
    // 32 bytes each; none: volumes are taken on their number and checksums.
    const uint8_t* VolumeDigests = nullptr;
    int32_t VolumeDigestCount = 0;
};

// What loading asks of the system.
class PayloadSystem {
  public:
    virtual ~PayloadSystem() = default;

    // The installer's own file: its length (-1 unknown), and `count` bytes at `offset`.
    virtual int64_t InstallerSize() = 0;
    virtual bool ReadInstaller(uint32_t offset, void* into, int32_t count) = 0;

    // One volume file at a time, read from its start onwards.
    virtual bool OpenVolume(const String& path) = 0;
    virtual int64_t VolumeSize() = 0;  // -1 unknown
    virtual bool ReadVolume(void* into, int32_t count) = 0;
    virtual void CloseVolume() = 0;
    // The SHA-256 of `head` followed by `rest` into `digest` (32 bytes);
    // false when the system cannot compute one.
    virtual bool Sha256(const uint8_t* head, int32_t headCount, const uint8_t* rest,
                        int32_t restCount, uint8_t* digest) = 0;

    // A string of the archive's table, by number.
    virtual String Text(int number) = 0;
    // Shows the volume prompt (caption string 27, OK and Cancel); true for OK.
    virtual bool PromptForVolume(const String& text) = 0;
    // The cancel question (string 28, caption 20, Yes and No); true for Yes.
    virtual bool ConfirmCancel() = 0;

    virtual void SetProgress(int position) = 0;
    // Marks a phase start, shows string `number` as the status line, then
    // sets the progress position.
    virtual void ShowPhaseProgress(int number, int position) = 0;
    // Keeps the phase on screen for the minimum phase time.
    virtual void WaitPhase() = 0;
};

// The loaded block: the mapped section itself when the payload lies there
// whole and stored, otherwise a buffer of its own.
class LoadedPayload {
  public:
    LoadedPayload() = default;
    LoadedPayload(const LoadedPayload&) = delete;
    LoadedPayload& operator=(const LoadedPayload&) = delete;
    // Moving keeps Bytes valid (an owned buffer moves with its String) and
    // leaves the source empty.
    LoadedPayload(LoadedPayload&& other) noexcept { *this = static_cast<LoadedPayload&&>(other); }
    LoadedPayload& operator=(LoadedPayload&& other) noexcept;

    const uint8_t* Bytes() const { return bytes_; }
    int32_t Length() const { return length_; }
    // True when the block is the mapped section itself.
    bool InPlace() const { return inPlace_; }
    PayloadCursor Cursor() const;

    void UseInPlace(const uint8_t* bytes, int32_t length);
    // A zeroed buffer of `length` bytes of its own (at most kMaxPayloadBlock;
    // a larger one, or one that cannot be had, ends the program as an
    // allocation failure).
    uint8_t* Allocate(int32_t length);
    // The block as a String: moved out when owned, copied when in place.
    // The payload is empty afterwards.
    String TakeBlock();
    void TakeOwned(String&& block);

  private:
    const uint8_t* bytes_ = nullptr;
    int32_t length_ = 0;
    bool inPlace_ = false;
    String owned_;
};

enum class PayloadOutcome {
    Loaded,
    Corrupt,     // `Code` holds the corruption code
    ReadFailed,  // the payload's first part could not be read from the installer file
    Cancelled,   // Yes to the cancel question at a volume prompt
};

struct PayloadResult {
    PayloadOutcome Outcome = PayloadOutcome::Loaded;
    int Code = 0;
};

// Loads, verifies and unpacks the payload: the share in the executable (from
// the mapped section, or from the file with FromFile), then the volumes with
// their prompts and progress positions, then the checksum (55) under status
// string 62 and the unpacking (60) under string 29, with the phase waits.
//
// Beyond what a correct archive holds: a SectionDataSize outside the mapped
// bytes or short of the payload offset gives 45; an installer file that ends
// before the payload starts is a failed read; a volume holding more bytes
// than are still missing is taken for a wrong volume (prompt with string 30).
// A block larger than kMaxPayloadBlock ends the program as an allocation
// failure.
PayloadResult LoadPayloadBlock(const PayloadLayout& layout, PayloadSystem& system,
                               LoadedPayload& out);
