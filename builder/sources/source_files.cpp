// Reading the files a project names (see source_files.h).
#include "sources/source_files.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace veltpack {

namespace {

// Little-endian, with no bounds check: the caller makes sure four bytes are there. The top byte is
// cast first, since shifting a value of 128 or more by 24 would overflow int.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Only joins the two; the result is neither normalised nor checked for existence.
fs::path ResolvePath(const fs::path& directory, const std::string& path) {
    fs::path p = fs::u8path(path);
    return p.is_absolute() ? p : directory / p;
}

std::optional<std::string> ReadTextFile(const fs::path& path, std::string* problem) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (problem) *problem = "it cannot be opened";
        return std::nullopt;
    }
    std::ostringstream s;
    s << in.rdbuf();
    // Tests the input stream, not `s`: an empty file sets the fail bit on `s` because nothing was
    // inserted, yet it must come back as empty text and not as an error.
    if (in.bad()) {
        if (problem) *problem = "it cannot be read";
        return std::nullopt;
    }
    std::string text = s.str();
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // a UTF-8 byte-order mark
    return text;
}

std::optional<std::vector<uint8_t>> ReadBinaryFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // The extra parentheses keep this from being parsed as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Seconds since 1970 of a file's last change.
std::optional<int64_t> ModificationTime(const fs::path& path) {
#ifdef _WIN32
    struct _stat64 st {};
    if (_wstat64(path.wstring().c_str(), &st) != 0) return std::nullopt;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
#endif
    return static_cast<int64_t>(st.st_mtime);
}

// Returns the bitmap without its 14-byte file header. Info headers of 12 or 40 bytes pass
// unchanged; longer ones are rebuilt with 40. `problem` must not be null, unlike in ReadTextFile.
std::optional<std::vector<uint8_t>> PackedBitmap(const std::vector<uint8_t>& file,
                                                 std::string* problem) {
    if (file.size() < 14 + 12 || file[0] != 'B' || file[1] != 'M') {
        *problem = "it is not a BMP file; save the picture as a Windows bitmap (.bmp)";
        return std::nullopt;
    }
    std::vector<uint8_t> packed(file.begin() + 14, file.end());
    const uint32_t headerSize = Get32(packed, 0);
    // Returned before the fields at offsets 14, 16 and 32 are read, as those belong to the layout
    // of the longer headers.
    if (headerSize == 12) return packed;
    if (headerSize < 40 || headerSize > packed.size()) {
        *problem = "its bitmap header of " + std::to_string(headerSize) +
                   " bytes is not one the installer reads; save it as a Windows bitmap (.bmp)";
        return std::nullopt;
    }
    const uint32_t compression = Get32(packed, 16);
    if (compression != 0 && compression != 1 && compression != 2 && compression != 3) {
        *problem = "it is compressed in a way the installer cannot draw; save it as an "
                   "uncompressed Windows bitmap";
        return std::nullopt;
    }
    if (headerSize == 40) return packed;

    // Longer header: rebuild as 40 bytes, [masks,] colour table, pixels.
    const uint16_t bits = Get16(packed, 14);
    uint32_t colours = Get32(packed, 32);
    // A count of 0 stands for a full table below 16 bits: 8 bits give 256 colours, or 1024 bytes
    // of table.
    if (colours == 0 && bits < 16) colours = 1u << bits;
    if (bits >= 16 && colours > 256) colours = 0;
    // Counted from the start of the file, so it is used with `file`, while tableAt counts within
    // `packed`, 14 bytes further on.
    const uint32_t pixelOffset = Get32(file, 10);
    const size_t tableAt = headerSize;
    const size_t tableBytes = static_cast<size_t>(colours) * 4;
    if (pixelOffset < 14 || pixelOffset > file.size() || tableAt + tableBytes > packed.size()) {
        *problem = "it is cut short or its header is damaged; save it again as a Windows bitmap";
        return std::nullopt;
    }
    std::vector<uint8_t> out(packed.begin(), packed.begin() + 40);
    // The longer header begins with the same fields; its size must now say 40, or a reader would
    // look for the table in the wrong place.
    Put32(out, 0, 40);
    // In a longer header the three masks are part of it, at bytes 40 to 51; behind a 40-byte
    // header they stand between it and the table.
    if (compression == 3) out.insert(out.end(), packed.begin() + 40, packed.begin() + 52);
    // Writes the count actually copied, so that a reader finds the pixels right behind the table.
    Put32(out, 32, colours);
    out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(tableAt),
               packed.begin() + static_cast<std::ptrdiff_t>(tableAt + tableBytes));
    // Packed data has no pixel offset, so the pixels must follow at once; taking them from
    // pixelOffset drops any gap behind the table.
    out.insert(out.end(), file.begin() + pixelOffset, file.end());
    return out;
}

}  // namespace veltpack
