// The payload as the builder writes it: the file records in the stored order
// of archive/payload.h (the same walk the stub reads with), optionally packed
// as one PackedBlock, and split between the installer and numbered volume
// files. The archive layout itself stays archive_writer's: this module hands
// it the stored payload and the FileSizes table, and the installer's share.
//
// The record writer writes what it is given. The values it derives (a
// file's data checksum, its FileSizes entry, whether the shortcut icon is
// written) can each be replaced through PayloadFileDamage, so that tests can
// craft any damaged record; CheckPayloadFiles names what the stub would
// refuse, for callers that want a sound payload.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/payload.h"
#include "writer/archive_writer.h"
#include "core/date_time.h"
#include "writer/lzma_encoder.h"
#include "writer/packed_encoder.h"
#include "writer/settings_writer.h"
#include "writer/sha256.h"

namespace veltpack {

// Replacements for what the writer derives from a file.
struct PayloadFileDamage {
    std::optional<uint32_t> DataChecksum;  // in place of BlockChecksum(Data)
    std::optional<uint32_t> StoredSize;    // the FileSizes entry, in place of Data.size()
    std::optional<bool> ShortcutIcon;  // whether the icon text is written, whatever the flags say
};

// One file of the payload, with the member names of the stub's FileRecord.
struct PayloadFile {
    std::string Name;
    uint32_t Kind = 0;
    uint32_t FileFlags = 0;
    uint32_t Attributes = kKeepFileAttributes;
    std::vector<uint8_t> Data;
    DateTime LastWriteTime;  // no date
    std::string Label;
    std::string ShortcutIcon;  // written only with FileFlags 0x1 or 0x2
    std::string Arguments;
    std::string Destination;
    std::string WorkingDirectory;
    PayloadFileDamage Damage;
};

// The records in stored order, damage applied: the payload as the stub reads
// it once unpacked.
std::vector<uint8_t> SerializePayload(const std::vector<PayloadFile>& files);
// The FileSizes table that goes with the records, damage applied.
std::vector<uint32_t> PayloadFileSizes(const std::vector<PayloadFile>& files);

// Throws ArchiveBuildError with one sentence for the first file the stub
// would refuse or read back otherwise: an empty name, an undefined kind, a
// zero byte inside a text, data above 1 GiB. Damage is not looked at.
void CheckPayloadFiles(const std::vector<PayloadFile>& files);

struct PayloadBuild;

// Throws ArchiveBuildError for a payload the installer could not hold,
// from the records alone (their Data left empty) and the sizes their data
// will have, so that it is refused before any file is read: a file above
// 1 GiB, or a payload above what the installer unpacks (packed) or holds in
// one buffer (read from the file), or above 2 GiB less a byte (stored).
void CheckPayloadSize(const std::vector<PayloadFile>& records, const std::vector<uint64_t>& sizes,
                      const PayloadBuild& build);

struct PayloadEncoding {
    bool Packed = false;  // one packed block; the settings' Flags 0x20
    PackLevel Level = PackLevel::Fast;  // of a PackedBlock, and of the settings block
    // Packed as an LzmaBlock, with the x86 filter over the code of PE files,
    // instead of a PackedBlock; the archive then has kLzmaArchiveVersion.
    bool Lzma = false;
};

// The encodings by the names the project file and `veltpack build
// --compression` give them: "none", "fast", "best" and "lzma". Unset for any
// other name.
std::optional<PayloadEncoding> EncodingNamed(const std::string& name);
// The name of an encoding, as EncodingNamed takes it.
const char* EncodingName(const PayloadEncoding& encoding);

struct EncodedPayload {
    std::vector<uint8_t> Unpacked;    // the records (left empty by EncodeSerialized)
    uint64_t UnpackedSize = 0;        // their length
    std::vector<uint8_t> Stored;      // what the archive carries: the records, or their packed block
    std::vector<uint32_t> FileSizes;  // the header's table
    bool Packed = false;
    bool Lzma = false;  // Stored is an LzmaBlock
};

// An empty payload is stored empty even when packing is asked for: the stub
// unpacks only a payload that is not empty. `progress`: see PackBlock.
EncodedPayload EncodePayload(const std::vector<PayloadFile>& files,
                             const PayloadEncoding& encoding = {},
                             const PackProgress& progress = {});

// The files' data read straight into the records, for a builder that keeps
// no other copy of it: Read(i, at, Sizes[i]) fills the data of file i (and
// throws ArchiveBuildError when it cannot).
struct PayloadSource {
    std::vector<uint64_t> Sizes;
    std::function<void(size_t index, uint8_t* at, size_t size)> Read;
};

// The records written, before packing.
struct SerializedPayload {
    std::vector<uint8_t> Records;
    std::vector<X86Span> X86;  // for an lzma encoding: the code of the PE files among them
    std::vector<uint32_t> FileSizes;
};

// The length of the records of `records` whose data will have `sizes`.
uint64_t SerializedPayloadSize(const std::vector<PayloadFile>& records,
                               const std::vector<uint64_t>& sizes);
// The records of `records` (their Data ignored) with the data from `source`,
// in a buffer of exactly their length.
SerializedPayload SerializePayloadFrom(const std::vector<PayloadFile>& records,
                                       const PayloadSource& source,
                                       const PayloadEncoding& encoding);
// EncodePayload over records already written. The records become Stored
// when not packed, and are released once packed: Unpacked stays empty.
EncodedPayload EncodeSerialized(SerializedPayload&& records, const PayloadEncoding& encoding,
                                const PackProgress& progress = {});

// --- Volumes -----------------------------------------------------------------------------

struct VolumeFile {
    std::string Name;            // "%s%d.VLT" with the base name and N
    int32_t N = 2;               // the installer is volume 1
    uint32_t Number = 0;         // the number it carries: FirstVolumeNumber + N - 2
    uint64_t PayloadOffset = 0;  // its share of the stored payload
    uint64_t PayloadLength = 0;
    std::vector<uint8_t> Bytes;  // the number, then its payload bytes; empty when not assembled

    uint64_t Size() const { return 4 + PayloadLength; }
};

struct VolumeOptions {
    std::string BaseName = "Setup";  // the settings' VolumeBaseName
    uint32_t FirstVolumeNumber = 1;  // the settings' FirstVolumeNumber
    // Largest volume file, its 4-byte number included; 0: one volume takes the rest.
    uint64_t MaxVolumeSize = 0;
};

// The volume files for the stored payload's bytes from `start` on, in order;
// none when nothing is left. Throws ArchiveBuildError for a MaxVolumeSize of
// 1 to 4 (no room for data) or a blank base name.
std::vector<VolumeFile> SplitIntoVolumes(const std::vector<uint8_t>& stored, uint64_t start,
                                         const VolumeOptions& options);
// The same volumes for a stored payload of `storedSize` bytes, their Bytes left empty.
std::vector<VolumeFile> PlanVolumes(uint64_t storedSize, uint64_t start,
                                    const VolumeOptions& options);
// A volume's bytes from the stored payload, joined or written as they are made
// (false when the stream fails).
std::vector<uint8_t> VolumeBytes(const VolumeFile& volume, const uint8_t* stored);
bool WriteVolume(std::ostream& out, const VolumeFile& volume, const uint8_t* stored);
// The SHA-256 of a volume's bytes, from the stored payload.
Sha256Digest VolumeDigest(const VolumeFile& volume, const uint8_t* stored);

// --- Installer and volumes together --------------------------------------------------------

struct PayloadBuild {
    PayloadEncoding Encoding;
    PayloadPlacement Placement = PayloadPlacement::InSection;
    // Largest installer file; the payload that does not fit goes into
    // volumes. Unset: the installer carries the whole payload (unless
    // InstallerOptions::PayloadInInstaller says otherwise).
    std::optional<uint64_t> MaxInstallerSize;
    VolumeOptions Volumes;
};

// Sets the settings that describe the payload to agree with `build`: Flags
// 0x20, PayloadFromFile, FirstVolumeNumber and VolumeBaseName.
void DescribePayload(const PayloadBuild& build, Settings& settings);

// The most payload bytes an installer of at most `maxInstallerSize` bytes
// holds, for the given contents (their payload is not looked at) and
// options. Throws ArchiveBuildError when not even the installer's fixed part
// fits, or, read from the file, not the payload bytes that fill the
// section.
uint64_t InstallerPayloadCapacity(const std::vector<uint8_t>& stub, const ArchiveContents& contents,
                                  const InstallerOptions& options, uint64_t maxInstallerSize);

struct BuiltInstaller {
    InstallerImage Installer;
    std::vector<VolumeFile> Volumes;
    EncodedPayload Payload;
    SettingsBlockBytes SettingsBlock;
};

// The settings (described by DescribePayload first) and the files as an
// installer and its volumes. The placement comes from `build`; the
// installer's share from options.PayloadInInstaller when set, else from
// MaxInstallerSize. Throws ArchiveBuildError for what cannot be built,
// including a payload the stub could not hold in memory. `progress`: the
// packing's, see PackBlock.
BuiltInstaller BuildPayloadInstaller(const std::vector<uint8_t>& stub, Settings settings,
                                     const std::vector<PayloadFile>& files,
                                     const PayloadBuild& build, InstallerOptions options = {},
                                     const PackProgress& progress = {});
// BuildPayloadInstaller for a payload already encoded, which the result keeps. With
// options.Assemble false neither the installer nor the volumes get their
// Bytes: they are written from their parts and Payload.Stored.
BuiltInstaller BuildEncodedInstaller(const std::vector<uint8_t>& stub, Settings settings,
                                     EncodedPayload payload, const PayloadBuild& build,
                                     InstallerOptions options = {});

// The installer's whole file and its size, assembled or not.
std::vector<uint8_t> InstallerBytes(const BuiltInstaller& built);
uint64_t InstallerSize(const BuiltInstaller& built);

// Writes the installer to `path` and the volume files beside it.
void WriteInstallerAndVolumes(const std::filesystem::path& path, const BuiltInstaller& built);

}  // namespace veltpack
