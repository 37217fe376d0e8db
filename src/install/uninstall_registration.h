// The uninstaller of the run: its image, built at start-up from the open
// installer file, and its writing among the uninstall phases. The phases
// that register the product for uninstallation are in later_phases.h.
#pragma once

#include "archive/pe_section.h"
#include "core/stream.h"
#include "core/string.h"

struct InstallContext;

// Builds the image over the installer's bytes with the settings' patch and,
// with Flags2 0x1, the stub check against `stubChecksum`, and keeps it for
// the run together with the installer's path ("InstallSource"). A failure
// ends the run with its corruption code (35, 40 or 42) before anything on
// the system has changed.
void PrepareUninstaller(Reader& installer, const SectionFacts& facts, uint32_t stubChecksum,
                        const InstallContext& context, const String& installerPath);

// The image kept by PrepareUninstaller; empty before.
const String& UninstallerImage();
// The installer's path as it was opened at start-up.
const String& InstallerSourcePath();

// The uninstall directory joined with UninstallerName.
String UninstallerPath();

// Writes the image to UninstallerPath() as an installed file: replaced at
// the next start when it cannot be written now, every attribute bit
// cleared, problems appended to ErrorReport(); then given UninstallerTime
// when that holds a date and a time of day. True when it was written now.
// A blank UninstallerName writes nothing (the builder refuses one).
bool WriteUninstaller();

class RegistryKey;

// The uninstall key's value with the SHA-256 of "Uninstall.DAT" as last
// written (lower-case hexadecimal). The key lies where only administrators
// write; the data file, in the installation folder, may not.
extern const char kUninstallDataDigestValue[];

// Records the digest of `content`, the data file just written, in `key`;
// when the system gives none, the value goes, so that no stale digest stays.
void RecordUninstallDataDigest(RegistryKey& key, const String& content);

// Whether `content`, the data file as read, is what `key` records. True
// when no digest is recorded (an installation of an older build).
bool UninstallDataMatchesRecord(RegistryKey& key, const String& content);

// Whether the earlier installation's data file, `content` as read, is what
// the product's registration records (true when it records no digest): a
// reinstallation takes over only what a sound file lists.
bool EarlierUninstallDataMatchesRecord(const String& content);
