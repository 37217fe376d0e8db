// A payload file record as the stub holds it, with the file flags its stored
// layout depends on. The layout itself, field by field, and the reader are
// archive/payload.h; the kinds and the other file flags are
// core/placement_rules.h.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/string.h"

// With either shortcut bit the record carries the shortcut's icon.
constexpr uint32_t kFileFlagDesktopShortcut = 0x1;
constexpr uint32_t kFileFlagStartMenuShortcut = 0x2;
constexpr uint32_t kShortcutFileFlags = kFileFlagDesktopShortcut | kFileFlagStartMenuShortcut;

// Attributes value that leaves a written file's attributes alone.
constexpr uint32_t kKeepFileAttributes = 0xFFFFFFFFu;

// A file record as read. Data points into the loaded payload, which must
// outlive the record.
struct FileRecord {
    String Name;
    uint32_t Kind = 0;
    uint32_t FileFlags = 0;
    uint32_t Attributes = kKeepFileAttributes;
    const uint8_t* Data = nullptr;
    int32_t DataLength = 0;
    uint32_t DataChecksum = 0;
    DateTime LastWriteTime;
    String Label;
    String ShortcutIcon;
    String Arguments;
    String Destination;
    String WorkingDirectory;
};
