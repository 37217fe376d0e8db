// The string and value rules of registry access, kept free of system calls so
// that they run on the build machine too: the option bits and result numbers
// of RegistryKey, the splitting of key paths, the product key paths, how a
// stored value becomes a Variant and how a Variant is written.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "core/variant.h"

// Option bits shared by the RegistryKey operations.
enum RegistryOption : uint32_t {
    DeleteWhenEmpty = 0x8,    // an empty string, an empty variant or the number 0 deletes the value
    OnlyIfEmpty = 0x20,       // delete a key only when it has neither subkeys nor values
    OpenExistingOnly = 0x40,  // open only an existing key; without it open creates missing keys
    ExpandString = 0x100,     // store strings as REG_EXPAND_SZ instead of REG_SZ
};

// The numbered results of opening and deleting. Open answers 0, 1 or 2; the
// deletes answer 1 to 4, so the same number means one thing for each family.
enum RegistryResult : int {
    // Open: the key could not be opened or created; nothing changed.
    RegistryOpenFailed = 0,
    // Open: an existing key was opened.
    RegistryOpened = 1,
    // Open: the key was missing and has been created.
    RegistryCreated = 2,
    // Delete: done (all subkeys: every one of them went).
    RegistryDeleted = 1,
    // Delete: no key open, no name, no subkeys, a path that cannot be split
    // or a parent that cannot be opened.
    RegistryNoTarget = 2,
    // Delete: the system refused (all subkeys: at least one stayed).
    RegistryDeleteFailed = 3,
    // Delete with OnlyIfEmpty: the key has subkeys or values; nothing deleted.
    RegistryNotEmpty = 4,
};

// Stored value types, numbered as the system numbers them.
enum RegistryValueType : uint32_t {
    RegistryTypeNone = 0,          // REG_NONE
    RegistryTypeString = 1,        // REG_SZ
    RegistryTypeExpandString = 2,  // REG_EXPAND_SZ
    RegistryTypeBinary = 3,        // REG_BINARY
    RegistryTypeDword = 4,         // REG_DWORD (little-endian)
    RegistryTypeMultiString = 7,   // REG_MULTI_SZ
};

// The predefined root keys by their handle values.
enum RegistryRoot : uint32_t {
    RegistryClassesRoot = 0x80000000,
    RegistryCurrentUser = 0x80000001,
    RegistryLocalMachine = 0x80000002,
    RegistryUsers = 0x80000003,
    RegistryCurrentConfig = 0x80000005,
};

// Splits at the last backslash: the key is everything up to and including
// it, the name what follows. Without a backslash, a path whose second
// character is a colon splits after the colon, any other path is all name
// with an empty key. False (outputs emptied) only for an empty path.
bool SplitRegistryPath(const String& path, String& key, String& name);

// The path one level up, as the removal of empty parents walks it: one
// trailing backslash and the last component go, and so does the backslash
// that separated it. "A\B\C" gives "A\B", "A" the empty text.
String ParentRegistryPath(const String& path);

// "Software\" followed by the name (or path) of a product key.
String ProductKeyPath(const char* name);

// The root's name as it is written ("HKEY_LOCAL_MACHINE"); null for a value
// that is no predefined root.
const char* RegistryRootName(uint32_t root);

// The text of a key path for diagnostics: parent and subkey joined by one
// backslash; either part alone when the other is empty.
String JoinRegistryPath(const String& parent, const char* subkey);

// A value that the first query read whole into the caller's buffer, as a
// Variant. REG_SZ and REG_EXPAND_SZ lose their terminating zero (the size
// minus one, never below zero); REG_BINARY and REG_MULTI_SZ keep every
// reported byte; REG_DWORD of exactly 4 bytes is a signed 32-bit integer;
// other types, and a REG_DWORD of another size, give false and leave `out`.
bool RegistryDataToVariant(uint32_t type, const uint8_t* data, uint32_t size, Variant& out);

// For a value too large for the first buffer: how many bytes of its reported
// size the text takes, by the same rule (the string types one byte less, the
// byte types all, never below zero); -1 for a type that is not read as text.
int32_t RegistryTextLength(uint32_t type, uint32_t size);

// What Write variant does with a value.
enum class VariantWrite {
    DeleteValue,  // an empty variant, or one that counts as empty under DeleteWhenEmpty
    Dword,        // a whole number: REG_DWORD of its low 32 bits
    Text,         // anything else: its text form, written as a string with the options
};
VariantWrite ChooseVariantWrite(const Variant& value, uint32_t options);
