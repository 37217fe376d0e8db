// The program's icon: an .ico file read, and the stub's icon group (group
// 1 and its images) replaced by it. The icon's size is the file's, so the
// replacement cannot be written in place: the whole resource tree, with the
// new icon in it, goes into a resource section of its own behind the
// stub's sections, and the resource directory entry points at it. The old
// tree stays where it was, unused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltpack {

constexpr uint32_t kResourceTypeIcon = 3;        // RT_ICON
constexpr uint32_t kResourceTypeIconGroup = 14;  // RT_GROUP_ICON
constexpr uint32_t kIconGroupId = 1;             // the one Windows shows for the program

// One image of an icon, with its directory entry's fields.
struct IconImage {
    uint8_t Width = 0;   // 0 stands for 256
    uint8_t Height = 0;
    uint8_t Colors = 0;  // 0: 256 or more
    uint16_t Planes = 0;
    uint16_t BitCount = 0;
    std::vector<uint8_t> Data;  // a BITMAPINFOHEADER and its bits, or a PNG
};

// The images of an .ico file. None, with the reason in `problem`, when the
// file is no icon or an image lies outside it.
std::optional<std::vector<IconImage>> ParseIconFile(const std::vector<uint8_t>& file,
                                                    std::string* problem);

// The image with its icon groups and icon images replaced by `icon` as
// group 1, in a new last section. Throws ArchiveBuildError when the image's
// resources cannot be read or there is no room for another section.
std::vector<uint8_t> WithIcon(const std::vector<uint8_t>& image, const std::vector<IconImage>& icon);

// The images of icon group 1 as the resource directory gives them, with the
// group's fields; none when the image has no such group. Throws
// ArchiveBuildError when the resources are damaged.
std::optional<std::vector<IconImage>> ProgramIcon(const std::vector<uint8_t>& image);

}  // namespace veltpack
