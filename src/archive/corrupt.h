// Every code the "installation program is corrupt" message can carry, with
// the check that guards it. Numbers are stable: users report them.
#pragma once

enum CorruptCode : int {
    kCorruptNegativeWrite = 5,       // a file's data to be written with a negative length
    kCorruptNoSectionData = 9,       // PointerToRawData of the archive section is 0
    kCorruptSectionSeek = 10,        // the file cannot be positioned at PointerToRawData
    kCorruptPhaseTime = 19,          // minimum phase time above 9999
    kCorruptMagic = 20,              // Magic is not 0xA4F23DE5
    kCorruptVolumeName = 21,         // volume base name blank
    kCorruptSettingsSize = 22,       // SettingsSize not in 1..52,428,799
    kCorruptPatchLength = 23,        // uninstaller patch length negative or too large
    kCorruptLicensePages = 24,       // more than 20 license pages
    kCorruptSettingsChecksum = 25,   // unpacked settings checksum differs from SettingsKey
    kCorruptReadmePages = 26,        // more than 20 readme pages
    kCorruptFileCount = 27,          // FileCount negative
    kCorruptFileSize = 28,           // a FileSizes entry above 0x40000000
    kCorruptPayloadSize = 29,        // PayloadSize negative
    kCorruptLanguageCount = 30,      // language count not in 1..100
    kCorruptStringCount = 31,        // strings per language not in 1..10000
    kCorruptEndMarker = 32,          // settings end marker is not 0xD3E82B97
    kCorruptSettingsAdditions = 33,  // the additions behind the end marker are malformed
    kCorruptStubUnreadable = 35,     // bytes in front of the archive section unreadable
    kCorruptAssociations = 36,       // more than 10000 file associations
    kCorruptUninstallValues = 37,    // more than 10000 uninstall registry values
    kCorruptDeletions = 38,          // more than 1001 deletion rules
    kCorruptBitmapSize = 39,         // bitmap size above 100
    kCorruptStubChecksum = 40,       // checksum of the bytes in front of the section differs
    kCorruptTailUnreadable = 42,     // bytes behind the archive section unreadable
    kCorruptNewHeader = 43,          // e_lfanew unreadable or outside 0x40..0x1000
    kCorruptSectionCount = 44,       // NumberOfSections unreadable or outside 4..99
    kCorruptSectionDataSize = 45,    // SectionDataSize negative
    kCorruptSettingsUnpack = 47,     // the settings block does not unpack
    kCorruptShortcuts = 48,          // more than 10000 shortcuts
    kCorruptVolumeRead = 50,         // a volume file cannot be read
    kCorruptPayloadChecksum = 55,    // payload checksum differs from PayloadChecksum
    kCorruptVolumeDigest = 56,       // a volume's SHA-256 differs from the recorded one
    kCorruptNoDigestService = 57,    // digests recorded, but the system has no SHA-256
    kCorruptPayloadUnpack = 60,      // the payload does not unpack
    kCorruptDeletionDate = 65,       // a deletion rule's date condition is invalid
    kCorruptRecordName = 70,         // a payload file record has an empty name
    kCorruptRecordNegative = 71,     // a payload file's size is negative
    kCorruptRecordTooLarge = 72,     // a payload file's size is above 0x40000000
    kCorruptRecordUnsafeName = 73,   // a payload file's name would leave its folder (record_name_rules.h)
    kCorruptFileChecksum = 100,      // checksum of a payload file's data is wrong
    kCorruptDestinationKind = 110,   // a record names an undefined destination kind
};

// The built-in text, used while the archive's own string 13 is empty; one %d.
extern const char kCorruptTextBuiltIn[];
