// The uninstaller image: the installer file with its archive section cut
// out and its PE headers corrected, built in memory as a byte buffer.
// Portable: the installer's bytes come through a Reader (the open installer
// file in the stub, memory in tests), and failures come back as a
// corruption code for the caller to report.
#pragma once

#include <cstdint>

#include "archive/pe_section.h"
#include "core/settings_records.h"
#include "core/stream.h"
#include "core/string.h"

// Fills `image` with the uninstaller file as it will be written:
//
//   1. the installer's bytes [0, PointerToRawData)               (code 35)
//   2. with `verifyStub` (Flags2 0x1): their BlockChecksum must equal
//      `stubChecksum`                                            (code 40)
//   3. the tail bytes behind the section's raw data, if any, up to the
//      installer's certificate table when the security directory entry
//      places it among them                                       (code 42)
//   4. NumberOfSections - 1 at e_lfanew + 6
//   5. SizeOfInitializedData (e_lfanew + 32) and SizeOfImage (e_lfanew + 80)
//      less SizeOfRawData
//   6. the section table closed up over the archive's entry: each entry
//      behind it moves one place forward, and the last place receives the
//      40 bytes that followed the table. Every remaining entry whose raw
//      data lay behind the archive's data gets PointerToRawData less
//      SizeOfRawData, since that data moved down; an entry without raw data
//      (pointer 0) or with its data in front of the archive's keeps its
//      pointer.
//   7. `patch` copied over the image when its offset is above 0 and it fits
//      in the image; otherwise nothing is written.
//
// Every header read and write happens only where it lies within the image,
// so damaged facts or files never reach outside the buffer. Returns 0, or
// the corruption code with `image` left empty.
int BuildUninstallerImage(Reader& installer, const SectionFacts& facts, bool verifyStub,
                          uint32_t stubChecksum, const UninstallerPatch& patch, String& image);
