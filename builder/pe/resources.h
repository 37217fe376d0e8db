// The stub's application manifest and version resource, rewritten in a copy
// of the stub without a resource compiler: each field the builder sets was
// made wide enough in the stub (src/ui/stub.rc) and is written over in place,
// so no offset, size or other byte of the image moves.
//
// Resources are found through the PE resource directory (type, then id, then
// the first language), never by searching the file's bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veltpack {

// Resource types and ids the builder looks for.
constexpr uint32_t kResourceTypeVersion = 16;   // RT_VERSION
constexpr uint32_t kResourceTypeManifest = 24;  // RT_MANIFEST
constexpr uint32_t kManifestId = 1;             // the process's own manifest
constexpr uint32_t kVersionId = 1;

// Where a resource's data lies in the file.
struct ResourceLocation {
    uint32_t FileOffset = 0;
    uint32_t Size = 0;
};

// The data of resource `type`/`id` (its first language). None when the image
// has no resource directory or no such resource; throws ArchiveBuildError
// when the image or its resource directory is damaged.
std::optional<ResourceLocation> FindResourceData(const std::vector<uint8_t>& image, uint32_t type,
                                                 uint32_t id);

// The values `requestedExecutionLevel` takes.
const std::vector<std::string>& ExecutionLevels();

// The manifest's text (resource 24/1). Throws ArchiveBuildError when the
// image has none.
std::string ManifestText(const std::vector<uint8_t>& image);

// The level the manifest requests, or an empty text when it names none.
std::string ManifestExecutionLevel(const std::string& manifest);

// Writes `level` (one of ExecutionLevels) over the manifest's level
// attribute, filling the rest of the old value with blanks. Throws
// ArchiveBuildError when the image has no manifest, the manifest has no
// level attribute, or the new value does not fit.
void SetExecutionLevel(std::vector<uint8_t>& image, const std::string& level);

// The version texts the builder sets, in UTF-8. A field left empty is
// written as an empty text.
struct VersionTexts {
    std::string CompanyName;
    std::string FileDescription;
    std::string ProductName;
    std::string ProductVersion;
};

// A text of the version resource's first string table, or none when the
// resource or the key is missing. Trailing blanks and zero characters of the
// stored field are left out.
std::optional<std::string> VersionText(const std::vector<uint8_t>& image, const std::string& key);

// Writes the texts into the version resource's string fields, each padded
// with zero characters to the field's width, and, when ProductVersion is
// made of one to four numbers ("2.1", "1.0.3.7"), the fixed product version
// too. Throws ArchiveBuildError when the image has no version resource, a
// field is missing, or a text is wider than its field.
void SetVersionTexts(std::vector<uint8_t>& image, const VersionTexts& texts);

}  // namespace veltpack
