// A resource directory for the synthetic stub: an application manifest
// (24/1) and a version resource (16/1) laid out as the resource compiler
// lays them out, with text fields of a fixed width, so that builder tests
// can rewrite them without the real stub.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

inline const char kSyntheticManifest[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
    "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>\n"
    "<requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>\n"
    "</requestedPrivileges></security></trustInfo>\n"
    "</assembly>\n";

// The version resource: VS_VERSION_INFO with a fixed part and one string
// table whose texts are `width` characters wide (blank-padded, plus the
// terminating zero).
inline std::vector<uint8_t> SyntheticVersionResource(
    const std::vector<std::pair<std::u16string, std::u16string>>& strings, size_t width) {
    std::vector<uint8_t> out;
    auto u16 = [&](uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    auto align = [&] {
        while (out.size() % 4) out.push_back(0);
    };
    auto text = [&](const std::u16string& s) {
        for (char16_t c : s) u16(c);
        u16(0);
    };
    // A node's header; its length is filled in by `close`.
    auto open = [&](uint32_t valueLength, uint32_t type, const std::u16string& key) {
        const size_t at = out.size();
        u16(0);
        u16(valueLength);
        u16(type);
        text(key);
        align();
        return at;
    };
    auto close = [&](size_t at) {
        const size_t length = out.size() - at;
        out[at] = static_cast<uint8_t>(length);
        out[at + 1] = static_cast<uint8_t>(length >> 8);
    };
    const size_t root = open(52, 0, u"VS_VERSION_INFO");
    u32(0xFEEF04BD);
    u32(0x10000);
    for (int i = 0; i < 11; ++i) u32(0);
    align();
    const size_t info = open(0, 1, u"StringFileInfo");
    const size_t table = open(0, 1, u"040904E4");
    for (const auto& [key, value] : strings) {
        align();
        std::u16string field = value;
        field.resize(width, u' ');
        const size_t s = open(static_cast<uint32_t>(width + 1), 1, key);
        text(field);
        close(s);
    }
    close(table);
    close(info);
    close(root);
    return out;
}

// Writes a resource directory with the manifest and the version resource
// into the synthetic stub's third section (RVA 0x3000, file offset 0xC00):
// directory at its start, then the two resources; and points data directory
// 2 at it.
inline void AddSyntheticResources(std::vector<uint8_t>& b, const std::string& manifest,
                                  const std::vector<uint8_t>& version) {
    auto put = [&](size_t at, uint32_t v, int width) {
        for (int i = 0; i < width; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const uint32_t fileBase = 0xC00, rvaBase = 0x3000;
    // Root (types 16 and 24), one id table per type, one language table
    // each, then two data entries.
    auto directory = [&](uint32_t at, uint32_t id, uint32_t target) {
        put(fileBase + at + 14, 1, 2);
        put(fileBase + at + 16, id, 4);
        put(fileBase + at + 20, target, 4);
    };
    put(fileBase + 14, 2, 2);
    put(fileBase + 16, 16, 4);
    put(fileBase + 20, 0x80000000u | 0x20, 4);
    put(fileBase + 24, 24, 4);
    put(fileBase + 28, 0x80000000u | 0x38, 4);
    directory(0x20, 1, 0x80000000u | 0x50);  // version: id 1
    directory(0x38, 1, 0x80000000u | 0x68);  // manifest: id 1
    directory(0x50, 0x409, 0x80);            // version: language, data entry
    directory(0x68, 0x409, 0x90);            // manifest: language, data entry
    const uint32_t manifestAt = 0xA0;
    const uint32_t versionAt = (manifestAt + static_cast<uint32_t>(manifest.size()) + 3) & ~3u;
    put(fileBase + 0x80, rvaBase + versionAt, 4);
    put(fileBase + 0x84, static_cast<uint32_t>(version.size()), 4);
    put(fileBase + 0x90, rvaBase + manifestAt, 4);
    put(fileBase + 0x94, static_cast<uint32_t>(manifest.size()), 4);
    for (size_t i = 0; i < manifest.size(); ++i) b[fileBase + manifestAt + i] = manifest[i];
    for (size_t i = 0; i < version.size(); ++i) b[fileBase + versionAt + i] = version[i];
    // Data directory 2 of the optional header at 0x98.
    put(0x98 + 96 + 2 * 8, rvaBase, 4);
    put(0x98 + 96 + 2 * 8 + 4, 0xA0, 4);
}

inline void AddSyntheticResources(std::vector<uint8_t>& b) {
    AddSyntheticResources(b, kSyntheticManifest,
                          SyntheticVersionResource({{u"CompanyName", u""},
                                                    {u"FileDescription", u"Velt installer"},
                                                    {u"ProductName", u"Velt"},
                                                    {u"ProductVersion", u""}},
                                                   24));
}

}  // namespace testsupport
