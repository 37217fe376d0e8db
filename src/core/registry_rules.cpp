/*
 * Splits and joins registry paths, converts raw registry data into a Variant and picks how a
 * Variant is written back. RegistryDataToVariant handles a DWORD itself and leaves the length of
 * all other types to RegistryTextLength, whose -1 means the value cannot be read. Nothing here
 * calls the registry.
 */
#include "core/registry_rules.h"

#include <cstring>

bool SplitRegistryPath(const String& path, String& key, String& name) {
    key.Clear();
    name.Clear();
    if (path.IsEmpty()) return false;
    int32_t split = path.FindLastChar('\\');
    if (split >= 0) {
        // "Software\App\Ver" gives key "Software\App\" and name "Ver"; a path ending in a
        // backslash gives an empty name.
        split += 1;  // the key keeps its backslash
    } else if (path.Length() >= 2 && path.At(1) == ':') {
        // "C:name" splits into "C:" and "name". This applies only when the path has no backslash.
        split = 2;
    } else {
        split = 0;
    }
    key = path.Left(split);
    name = path.Substring(split);
    return true;
}

String ParentRegistryPath(const String& path) {
    String parent = path;
    // Without this, the last backslash of "A\B\" would be the trailing one and the result "A\B"
    // instead of "A".
    parent.DropTrailing('\\');
    int32_t split = parent.FindLastChar('\\');
    if (split < 0) return String();
    parent.SetLength(split);  // drops the component and its separating backslash
    return parent;
}

String ProductKeyPath(const char* name) {
    String path("Software\\");
    path.Append(name);
    return path;
}

const char* RegistryRootName(uint32_t root) {
    switch (root) {
        case RegistryClassesRoot:
            return "HKEY_CLASSES_ROOT";
        case RegistryCurrentUser:
            return "HKEY_CURRENT_USER";
        case RegistryLocalMachine:
            return "HKEY_LOCAL_MACHINE";
        case RegistryUsers:
            return "HKEY_USERS";
        case RegistryCurrentConfig:
            return "HKEY_CURRENT_CONFIG";
        default:
            return nullptr;
    }
}

String JoinRegistryPath(const String& parent, const char* subkey) {
    String path = parent;
    if (TextLength(subkey) == 0) return path;
    // Adds a backslash only when neither side brings one, and none after an empty parent, so the
    // result does not gain a leading backslash.
    if (!path.IsEmpty() && !path.EndsWith('\\') && subkey[0] != '\\') path.Append('\\');
    path.Append(subkey);
    return path;
}

// Gives the number of bytes to take as text, or -1 for a type or size that is not read.
int32_t RegistryTextLength(uint32_t type, uint32_t size) {
    // A size the 32-bit length cannot hold is no value this program reads.
    if (size > 0x7FFFFFFFu) return -1;
    int32_t length = static_cast<int32_t>(size);
    switch (type) {
        case RegistryTypeString:
        // Size 4 for "abc" and its zero gives 3. Size 0 stays 0 instead of becoming -1, which
        // would mean failure.
        case RegistryTypeExpandString:
            // The stored terminating zero is not part of the text.
            return length > 0 ? length - 1 : 0;
        case RegistryTypeBinary:
        case RegistryTypeMultiString:
            return length;
        default:
            return -1;
    }
}

bool RegistryDataToVariant(uint32_t type, const uint8_t* data, uint32_t size, Variant& out) {
    if (type == RegistryTypeDword) {
        if (size != 4 || !data) return false;
        int32_t value;
        // Copied bytewise because the buffer need not be aligned for an int32_t.
        std::memcpy(&value, data, 4);  // little-endian, as this platform stores it
        out = Variant(value);
        return true;
    }
    int32_t length = RegistryTextLength(type, size);
    if (length < 0) return false;
    // Null data yields an empty text and still succeeds. The length is passed explicitly, so zero
    // bytes inside binary or multi-string data do not decide where it ends.
    out = Variant(String(reinterpret_cast<const char*>(data), data ? length : 0));
    return true;
}

VariantWrite ChooseVariantWrite(const Variant& value, uint32_t options) {
    // An Empty variant deletes the value whatever the options say. Other values that count as
    // empty are deleted only with DeleteWhenEmpty, and this must be tested before the type picks
    // Dword or Text.
    if (value.GetType() == Variant::Empty) return VariantWrite::DeleteValue;
    if ((options & DeleteWhenEmpty) && value.IsEmpty()) return VariantWrite::DeleteValue;
    if (value.IsWholeType()) return VariantWrite::Dword;
    return VariantWrite::Text;
}
