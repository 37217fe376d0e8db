// The archive header written, the archive laid out behind a copy of the stub,
// the stub read, and the installer file written through a temporary one
// (see archive_writer.h).
#include "writer/archive_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include "core/checksum.h"

namespace veltpack {

namespace {

// The nine fixed fields in front of FileSizes.
constexpr uint32_t kFixedFields = 9;
// The offsets come from kArchiveHeaderSize while the fields are written one by one, so a field
// added to the header has to change both, or the settings would not start where SettingsOffset
// says.
static_assert(kFixedFields * 4 == kArchiveHeaderSize, "the header's fixed fields are 32-bit words");
// The largest value of the signed 32-bit header fields; a larger size would turn negative when
// cast to int32_t.
constexpr uint64_t kMaxSigned = 0x7FFFFFFF;

[[noreturn]] void Fail(const std::string& text) {
    throw ArchiveBuildError(text);
}

// Shifting makes the byte order independent of the host: 0x01020304 goes out as 04 03 02 01.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Presence decides, not the value, so an override of 0 is written as 0.
template <typename T>
T Pick(const std::optional<T>& override, T derived) {
    return override ? *override : derived;
}

std::string Describe(const std::filesystem::path& path) {
    return "\"" + path.u8string() + "\"";
}

// Needs errno set to 0 before the failing operation, and must run before another call can change
// it.
std::string ErrnoText() {
    return errno ? std::string(std::strerror(errno)) : std::string("unknown error");
}

// Checks the contents where the header derives its values from them; an
// overridden value is the caller's on purpose and is not checked.
void CheckContents(const ArchiveContents& c, const ArchiveOverrides& o) {
    if (!o.SettingsSize && (c.Settings.empty() || c.Settings.size() > kMaxSettingsSize)) {
        Fail("The settings block is " + std::to_string(c.Settings.size()) +
             " bytes; the installer accepts 1 to 52,428,799 bytes.");
    }
    if (!o.FileSizes) {
        for (size_t i = 0; i < c.FileSizes.size(); ++i) {
            if (c.FileSizes[i] > kMaxStoredFileSize) {
                Fail("Payload file " + std::to_string(i + 1) + " is " +
                     std::to_string(c.FileSizes[i]) +
                     " bytes as stored; the installer accepts at most 1,073,741,824 bytes (1 GiB) "
                     "per file.");
            }
        }
    }
    if (!o.FileCount && c.FileSizes.size() > kMaxSigned) {
        Fail("The payload has " + std::to_string(c.FileSizes.size()) +
             " files; an archive can hold at most 2,147,483,647.");
    }
    // Measures the whole payload, the volume files' share included, since PayloadSize describes
    // all of it; the installer's own share has its separate limit in BuildInstaller.
    if (!o.PayloadSize && c.Payload.size() > kMaxSigned) {
        Fail("The payload is " + std::to_string(c.Payload.size()) +
             " bytes; an archive can hold at most 2 GiB - 1.");
    }
}

}  // namespace

// Three files give 36 + 4 * 3 = 48 bytes. The 64-bit result lets the caller compare it with the
// limits before narrowing.
uint64_t ArchiveHeaderLength(uint64_t entries) {
    return kArchiveHeaderSize + 4 * entries;
}

void WriteArchiveHeader(const ArchiveHeaderValues& h, std::vector<uint8_t>& out) {
    out.reserve(out.size() + ArchiveHeaderLength(h.FileSizes.size()));
    Put32(out, h.Magic);
    Put32(out, h.Version);
    Put32(out, h.SettingsSize);
    Put32(out, h.SettingsKey);
    Put32(out, h.StubChecksum);
    // The cast keeps the bit pattern of a negative override: -1 is written as FF FF FF FF.
    Put32(out, static_cast<uint32_t>(h.SectionDataSize));
    Put32(out, static_cast<uint32_t>(h.FileCount));
    Put32(out, static_cast<uint32_t>(h.PayloadSize));
    Put32(out, h.PayloadChecksum);
    // The table's own length decides how many entries follow, not h.FileCount, which an override
    // can set to something else.
    for (uint32_t size : h.FileSizes) Put32(out, size);
}

// Needs SectionPayload to be no more than PayloadInInstaller, and that many readable bytes at
// `payload`. The order of the pieces must stay the same as in WriteInstallerParts, which makes the
// same file without the buffer.
std::vector<uint8_t> JoinInstallerParts(const InstallerParts& parts, const uint8_t* payload) {
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(parts.Size()));
    out.insert(out.end(), parts.Head.begin(), parts.Head.end());
    out.insert(out.end(), payload, payload + parts.SectionPayload);
    out.resize(out.size() + static_cast<size_t>(parts.SectionPadding), 0);
    out.insert(out.end(), payload + parts.SectionPayload, payload + parts.PayloadInInstaller);
    out.insert(out.end(), parts.Tail.begin(), parts.Tail.end());
    return out;
}

bool WriteInstallerParts(std::ostream& out, const InstallerParts& parts, const uint8_t* payload) {
    auto put = [&out](const uint8_t* bytes, uint64_t length) {
        out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(length));
    };
    put(parts.Head.data(), parts.Head.size());
    put(payload, parts.SectionPayload);
    static const uint8_t zeros[4096] = {};
    // Padding goes out in blocks of at most 4096 bytes: 5000 zeros are written as 4096 and then
    // 904.
    for (uint64_t left = parts.SectionPadding; left > 0;) {
        const uint64_t n = std::min<uint64_t>(left, sizeof zeros);
        put(zeros, n);
        left -= n;
    }
    put(payload + parts.SectionPayload, parts.PayloadInInstaller - parts.SectionPayload);
    put(parts.Tail.data(), parts.Tail.size());
    // A failed stream ignores further writes, so one test at the end covers them all. Nothing is
    // flushed here: bytes still buffered can fail later, when the caller flushes or closes the
    // stream.
    return static_cast<bool>(out);
}

// The layout is settled first, in 64-bit sizes; then the section is planned, because the header
// needs the plan's checksum, and the parts are filled last. The payload itself is copied only if
// Assemble is set.
InstallerImage BuildInstaller(const std::vector<uint8_t>& stub, const ArchiveContents& contents,
                              const InstallerOptions& options) {
    const ArchiveOverrides& o = options.Overrides;
    CheckContents(contents, o);

    InstallerImage image;
    ArchiveHeaderValues& h = image.Header;
    // Chosen before the offsets are computed, because the table's length moves everything behind
    // it: 2 entries put the settings at 44, 5 entries at 56.
    h.FileSizes = o.FileSizes ? *o.FileSizes : contents.FileSizes;

    const uint64_t payloadSize = contents.Payload.size();
    const uint64_t inInstaller = options.PayloadInInstaller.value_or(payloadSize);
    if (inInstaller > payloadSize) {
        Fail("The installer is to carry " + std::to_string(inInstaller) +
             " payload bytes, but the payload has only " + std::to_string(payloadSize) + ".");
    }
    const bool volumesFollow = inInstaller < payloadSize;

    // The archive share of the installer: header, settings, the payload's first bytes.
    const uint64_t settingsOffset = ArchiveHeaderLength(h.FileSizes.size());
    // Counts the settings bytes really present; an overridden SettingsSize changes the header
    // field but not the layout.
    const uint64_t payloadOffset = settingsOffset + contents.Settings.size();
    const uint64_t archiveBytes = payloadOffset + inInstaller;
    // Must come before the narrowing casts below: payloadOffset and sectionBytes are never larger
    // than archiveBytes, so they fit as well.
    if (archiveBytes > kMaxSigned) {
        Fail("The installer's share of the archive is " + std::to_string(archiveBytes) +
             " bytes; it can be at most 2 GiB - 1. Move more of the payload into volume files.");
    }

    // How much of it the section holds. Read from the file, the payload must
    // run on from the section's raw data without padding in between, so the
    // section then ends at a section-alignment boundary inside the archive.
    uint64_t sectionBytes = archiveBytes;
    if (options.Placement == PayloadPlacement::InFile) {
        // This first plan serves only to learn the section alignment; the plan that is used
        // follows once sectionBytes is known.
        const uint32_t alignment = PlanArchiveSection(stub, static_cast<uint32_t>(payloadOffset))
                                       .Placement.SectionAlignment;
        // Rounds up to the next boundary: with a payloadOffset of 5000 and an alignment of 4096
        // this is 8192, so the section takes the first 3192 payload bytes. An exact multiple stays
        // as it is.
        const uint64_t filled = (payloadOffset + alignment - 1) / alignment * alignment;
        // An archive of 7000 bytes would leave 1192 bytes of that section to padding, in the
        // middle of a payload that goes on in a volume file. Without volume files the payload ends
        // there, so a short archive is accepted.
        if (volumesFollow && archiveBytes < filled) {
            Fail(
                "With the payload read from the installer file and continued in volume files, "
                "the installer must carry at least " +
                std::to_string(filled - payloadOffset) + " payload bytes (it carries " +
                std::to_string(inInstaller) +
                "), or the section's padding would be taken for payload.");
        }
        // A short archive fits in the section whole; of one with 20000 bytes the section holds
        // 8192 and the other 11808 follow its raw data.
        sectionBytes = std::min(archiveBytes, filled);
    }
    if (volumesFollow && options.Placement == PayloadPlacement::InFile &&
        !options.TrailingBytes.empty()) {
        Fail(
            "Trailing bytes cannot follow a payload that is read from the installer file and "
            "continued in volume files: the installer would take them for payload.");
    }

    SectionPlan plan = PlanArchiveSection(stub, static_cast<uint32_t>(sectionBytes));

    h.Magic = Pick(o.Magic, kArchiveMagic);
    h.Version = Pick(o.Version, contents.Version);
    h.SettingsSize = Pick(o.SettingsSize, static_cast<uint32_t>(contents.Settings.size()));
    h.SettingsKey = Pick(o.SettingsKey, contents.SettingsKey);
    h.StubChecksum = Pick(o.StubChecksum, plan.StubChecksum());
    h.SectionDataSize = Pick(o.SectionDataSize, static_cast<int32_t>(sectionBytes));
    // Taken from the table being written, so an overridden table brings its own count unless
    // FileCount is overridden too.
    h.FileCount = Pick(o.FileCount, static_cast<int32_t>(h.FileSizes.size()));
    h.PayloadSize = Pick(o.PayloadSize, static_cast<int32_t>(payloadSize));
    // Covers the whole stored payload, not just the installer's share.
    h.PayloadChecksum = Pick(o.PayloadChecksum, BlockChecksum(contents.Payload.data(),
                                                              static_cast<int32_t>(payloadSize)));

    // The payload is not copied here: the parts name how much of it goes
    // where, and the bytes are joined or written from the payload itself.
    const uint64_t total =
        uint64_t{plan.Placement.PointerToRawData} + plan.Placement.SizeOfRawData +
        (archiveBytes - sectionBytes) + options.TrailingBytes.size();
    // The earlier limit covered the archive alone; with the stub's front, the raw data's padding
    // and the trailing bytes added, an archive that passed it can still be too large here.
    if (total > kMaxSigned) {
        Fail("The installer would be " + std::to_string(total) +
             " bytes; it can be at most 2 GiB - 1. Move more of the payload into volume files.");
    }
    InstallerParts& parts = image.Parts;
    parts.Head.reserve(plan.Front.size() + static_cast<size_t>(payloadOffset));
    parts.Head = plan.Front;
    WriteArchiveHeader(h, parts.Head);
    parts.Head.insert(parts.Head.end(), contents.Settings.begin(), contents.Settings.end());
    // Not negative, as sectionBytes is at least payloadOffset in both placements; in the example
    // above it is 8192 - 5000 = 3192.
    parts.SectionPayload = sectionBytes - payloadOffset;
    // The subtraction is unsigned and relies on the planned raw size being at least sectionBytes.
    // With 7000 bytes in 7168 of raw data, 168 zeros are added.
    parts.SectionPadding = plan.Placement.SizeOfRawData - sectionBytes;
    parts.PayloadInInstaller = inInstaller;
    parts.Tail = options.TrailingBytes;
    if (options.Assemble) image.Bytes = JoinInstallerParts(parts, contents.Payload.data());

    image.Section = plan.Placement;
    image.SettingsOffset = static_cast<uint32_t>(settingsOffset);
    image.PayloadOffset = static_cast<uint32_t>(payloadOffset);
    image.PayloadInInstaller = static_cast<uint32_t>(inInstaller);
    return image;
}

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path, const char* what) {
    std::error_code ignored;
    // If the test itself fails, for instance on a missing path, it yields false and the open below
    // reports the problem.
    if (std::filesystem::is_directory(path, ignored)) {
        Fail(std::string("The ") + what + " " + Describe(path) + " is a directory, not a file.");
    }
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail(std::string("Cannot open the ") + what + " " + Describe(path) + ": " + ErrnoText() +
             ".");
    // The extra parentheses keep this from being parsed as a function declaration. An empty file
    // gives an empty vector, not an error.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    if (in.bad()) Fail(std::string("Cannot read the ") + what + " " + Describe(path) + ".");
    return bytes;
}

void WriteInstallerFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::path partial = path;
    // Appends to the file name, so setup.exe becomes setup.exe.partial in the same directory and
    // the rename need not cross file systems. A leftover of that name is truncated.
    partial += ".partial";
    std::error_code ignored;
    errno = 0;
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) {
            Fail("Cannot create the installer " + Describe(path) + ": " + ErrnoText() + ".");
        }
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a full disk may show only now; the stream is tested after
        // it for that reason. The file must also be closed before it is removed or renamed, which
        // Windows can refuse while it is open.
        out.close();
        if (!out) {
            // Saved before the removal, which may change errno.
            std::string reason = ErrnoText();
            std::filesystem::remove(partial, ignored);
            Fail("Cannot write the installer " + Describe(path) + ": " + reason + ".");
        }
    }
    std::error_code renamed;
    // Replaces an existing installer in one step; until then the old one is untouched.
    std::filesystem::rename(partial, path, renamed);
    if (renamed) {
        std::filesystem::remove(partial, ignored);
        Fail("Cannot write the installer " + Describe(path) + ": " + renamed.message() + ".");
    }
}

InstallerImage BuildInstallerFile(const std::filesystem::path& stub,
                                  const ArchiveContents& contents, const InstallerOptions& options,
                                  const std::filesystem::path& output) {
    // Reading and building both finish before the output is touched, so an error in the stub or
    // the contents leaves an existing installer as it was.
    InstallerImage image = BuildInstaller(ReadFileBytes(stub, "stub"), contents, options);
    WriteInstallerFile(output, image.Bytes);
    return image;
}

}  // namespace veltpack
