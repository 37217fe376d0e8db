// LoadPayload: the payload phase on Windows. The logic is LoadPayloadBlock
// (archive/payload.h); this module gives it the installer file, the volume
// files, the message boxes and the progress dialog, and turns its failures
// into the run's end: the corruption message, the read failure box, or the
// exit path after a cancelled volume prompt.
#pragma once

#include <cstdint>

#include "archive/archive_header.h"
#include "archive/payload.h"
#include "archive/pe_section.h"
#include "core/string.h"
#include "platform/file_stream.h"
#include "run/context.h"

// Where the installer's bytes are: handed over by the driver.
struct PayloadOrigin {
    const uint8_t* Section = nullptr;  // the archive section as the loader mapped it
    uint32_t SectionBytes = 0;         // bytes mapped for it
    FileStream* Installer = nullptr;   // the installer's own file, open for reading
    uint32_t SectionFileOffset = 0;    // PointerToRawData
    String InstallerDirectory;         // where the volume files lie (%InstallerDir%)
};

// The origin of the running installer: its own mapped image and directory.
PayloadOrigin RunningInstallerOrigin(FileStream& installer, const SectionFacts& facts);

// The layout LoadPayloadBlock works from: the header's sizes, the origin,
// and the settings PayloadFromFile, FirstVolumeNumber, VolumeBaseName and
// Flags 0x20.
PayloadLayout MakePayloadLayout(const ArchiveHeader& header, const PayloadOrigin& origin,
                                const InstallContext& context);

// The fatal text when the payload's first part cannot be read from the file.
extern const char kPayloadReadFailedText[];

// Loads, verifies and unpacks the payload into `payload`, with the volume
// prompts owned by the progress dialog and every phase wait taking
// MinimumPhaseTime, then checks every file record (CheckFileRecords), so
// that a damaged record or an unsafe name ends the run before the system
// is changed. Returns only when the payload is loaded: a failure ends
// the run (ArchiveCorrupt, FatalError, or ExitInstaller after Yes to the
// cancel question).
void LoadPayload(const ArchiveHeader& header, const PayloadOrigin& origin, LoadedPayload& payload);
