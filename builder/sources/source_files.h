// The files a project names, read as the builder needs them: texts (a UTF-8
// byte-order mark dropped), bytes, the time of a file's last change, and a
// BMP file as the packed bitmap the installer's background window draws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace veltpack {

// A path as a project file writes it: a relative one starts in `directory`.
std::filesystem::path ResolvePath(const std::filesystem::path& directory, const std::string& path);

// The whole file as text; `problem` says why when it cannot be read.
std::optional<std::string> ReadTextFile(const std::filesystem::path& path, std::string* problem);
std::optional<std::vector<uint8_t>> ReadBinaryFile(const std::filesystem::path& path);

// Seconds since 1970 of a file's last change.
std::optional<int64_t> ModificationTime(const std::filesystem::path& path);

// A BMP file as the packed bitmap the background window draws: the bytes
// after the 14-byte file header. The window reads the 12-byte core header
// and the 40-byte information header; the longer headers that many painting
// programs write (64, 108 and 124 bytes) are cut to the 40-byte one, keeping
// the colour masks that follow it for bit-field bitmaps. None, with the
// reason in `problem`, for a file the window cannot draw.
std::optional<std::vector<uint8_t>> PackedBitmap(const std::vector<uint8_t>& file,
                                                 std::string* problem);

}  // namespace veltpack
