/*
 * Works the registry through a cursor: Open makes a key current and pushes the previous one with
 * its path text, and Close pops both. Reads of a value's data go through ReadValue into a Variant,
 * texts are written through WriteText, and a key is deleted by DeleteSubkey, which recurses
 * through DeleteAllSubkeys on the same stack. The static functions that take a path split it and
 * do their work on a temporary RegistryKey. The observer and the named handle are shared by the
 * whole process, and NameHandle has to run before the opens whose paths depend on it.
 */
#include "platform/registry.h"

namespace {

// Bytes, not characters: a REG_DWORD or a text of 31 characters with its zero fits, and longer
// texts cost ReadValue a second query.
constexpr DWORD kFirstBufferSize = 32;
// Key names have at most 255 characters; the buffer holds the longest one.
constexpr DWORD kKeyNameBufferSize = 256;
// How many levels the removal of empty parents walks up at most.
constexpr int kMaxParentLevels = 20;

HKEY ProductRoot(bool currentUser) {
    return currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Keeps the low 32 bits, which are enough to tell the predefined roots apart: HKEY_LOCAL_MACHINE
// gives 0x80000002 in 32-bit and 64-bit builds alike.
uint32_t HandleValue(HKEY key) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
}

RegistryChangeObserver g_observer = nullptr;
// One handle held for the whole run and the path text it stands for.
HKEY g_namedHandle = nullptr;
String g_namedHandlePath;

// Called before the system call, so the observer can still read the old state. The change it is
// told of may fail afterwards.
void Observe(RegistryChange change, HKEY key, const String& keyPath, const char* name) {
    if (g_observer) g_observer(change, key, keyPath.CStr(), name);
}

}  // namespace

void SetRegistryChangeObserver(RegistryChangeObserver observer) { g_observer = observer; }

// The handle stays the caller's; nothing here closes it. A second call replaces the first, while
// keys already open keep the path text they were given.
void RegistryKey::NameHandle(HKEY key, const char* path) {
    g_namedHandle = key;
    g_namedHandlePath = path;
}

// Nothing is pushed until the system call has succeeded, so a failed open leaves the current key,
// its path and both stacks as they were.
int RegistryKey::Open(HKEY parent, const char* subkey, uint32_t options) {
    if (!subkey) subkey = "";
    // The new key's path text: below the current key's, below a root's name
    // or the named handle's, or only the subkey for a handle this object did
    // not open.
    String parentPath;
    // The null test matters on a new object: its current key is null too, and a null parent would
    // otherwise count as that key.
    if (parent && parent == current_) {
        parentPath = currentPath_;
    } else if (const char* rootName = RegistryRootName(HandleValue(parent))) {
        parentPath = rootName;
    } else if (parent && parent == g_namedHandle) {
        parentPath = g_namedHandlePath;
    }
    HKEY key = nullptr;
    int result;
    if (options & OpenExistingOnly) {
        if (RegOpenKeyExA(parent, subkey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) {
            return RegistryOpenFailed;
        }
        result = RegistryOpened;
    } else {
        static char emptyClass[] = "";
        DWORD disposition = 0;
        // Reported for existing keys as well, since only the disposition, known after the call,
        // tells whether the key was new.
        if (g_observer) Observe(RegistryChange::KeyMayBeCreated, parent, parentPath, subkey);
        if (RegCreateKeyExA(parent, subkey, 0, emptyClass, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                            nullptr, &key, &disposition) != ERROR_SUCCESS) {
            return RegistryOpenFailed;
        }
        result = disposition == REG_CREATED_NEW_KEY ? RegistryCreated : RegistryOpened;
    }

    // What is pushed is the key that was current, not `parent`. After opening a key below another
    // root, Close therefore returns to the earlier key. The two pushes must stay paired, or a
    // later Close would join a handle with the wrong path.
    keyStack_.Push(current_);
    pathStack_.Push(currentPath_);
    current_ = key;
    currentPath_ = JoinRegistryPath(parentPath, subkey);
    return result;
}

int RegistryKey::OpenProductKey(const char* name, bool currentUser, uint32_t options) {
    return Open(ProductRoot(currentUser), ProductKeyPath(name).CStr(), options);
}

int RegistryKey::OpenSubkey(const char* path, uint32_t options) {
    if (!current_) return RegistryOpenFailed;
    return Open(current_, path, options);
}

// The stack, not the handle, decides whether something is open. The handle has to be closed before
// the pop overwrites it; the last pop brings back the null handle and the empty path.
void RegistryKey::Close() {
    if (keyStack_.IsEmpty()) return;
    if (current_) RegCloseKey(current_);
    current_ = keyStack_.Pop();
    currentPath_ = pathStack_.Pop();
}

void RegistryKey::CloseAll() {
    while (!keyStack_.IsEmpty()) Close();
}

// Asks for neither type nor data, so a value of a type that ReadValue turns down still exists
// here.
bool RegistryKey::ValueExists(const char* name) {
    if (!current_) return false;
    return RegQueryValueExA(current_, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool RegistryKey::ReadValue(const char* name, Variant& out) {
    if (!current_) return false;
    uint8_t buffer[kFirstBufferSize];
    DWORD type = 0;
    // Goes in as the room and comes back as the bytes stored or, with ERROR_MORE_DATA, as the
    // bytes needed, from which the second read is sized.
    DWORD size = sizeof buffer;
    LONG status = RegQueryValueExA(current_, name, nullptr, &type, buffer, &size);
    if (status == ERROR_SUCCESS) return RegistryDataToVariant(type, buffer, size, out);
    if (status != ERROR_MORE_DATA) return false;

    // Too long for the first buffer: size the text from the reported size
    // and read again straight into it. Only the text types get here; a
    // longer value of another type fails as it would have in the buffer.
    int32_t length = RegistryTextLength(type, size);
    if (length < 0) return false;
    String text;
    if (length > 0) {
        text.SetLength(length);
        // The String always has the byte for a terminator after its length,
        // so the system may store the terminating zero there.
        DWORD room = static_cast<DWORD>(length) + 1;
        DWORD secondType = 0;
        // A value that grew since the first query fails here with ERROR_MORE_DATA, so the caller
        // gets no cut text.
        if (RegQueryValueExA(current_, name, nullptr, &secondType,
                             reinterpret_cast<BYTE*>(text.Data()), &room) != ERROR_SUCCESS) {
            return false;
        }
        // A value that another program shortened or retyped in between keeps
        // only what the second query delivered.
        int32_t delivered = RegistryTextLength(secondType, room);
        if (delivered < 0) return false;
        if (delivered < length) text.SetLength(delivered);
        // Data stored without a terminator can fill the extra byte: with length 40 the room is 41,
        // and 41 bytes of plain text would leave no zero at index 40.
        if (text.HasBuffer()) text.Data()[text.Length()] = 0;
    }
    out = Variant(text);
    return true;
}

// The default stands in for a failed read only: a stored empty text comes back empty, and a
// REG_DWORD comes back in its text form.
String RegistryKey::ReadString(const char* name, const char* defaultText) {
    Variant value;
    if (!ReadValue(name, value)) return String(defaultText);
    return value.ToText();
}

int32_t RegistryKey::ReadInteger(const char* name, int32_t defaultValue) {
    Variant value;
    if (!ReadValue(name, value)) return defaultValue;
    return static_cast<int32_t>(value.ToInteger());
}

bool RegistryKey::ReadBoolean(const char* name, bool defaultValue) {
    Variant value;
    if (!ReadValue(name, value)) return defaultValue;
    return value.ToBoolean();
}

bool RegistryKey::WriteText(const char* name, const char* bytes, int32_t length, uint32_t options) {
    if (!current_) return false;
    // Deleting a value that is not there answers false here, whereas WriteInteger ignores the
    // outcome of its delete.
    if ((options & DeleteWhenEmpty) && length == 0) return DeleteValue(name) == RegistryDeleted;
    DWORD type = (options & ExpandString) ? REG_EXPAND_SZ : REG_SZ;
    // The count leaves out the terminating zero that follows the text in
    // memory; the system stores the value with it.
    Observe(RegistryChange::ValueChanged, current_, currentPath_, name);
    return RegSetValueExA(current_, name, 0, type, reinterpret_cast<const BYTE*>(bytes),
                          static_cast<DWORD>(length)) == ERROR_SUCCESS;
}

bool RegistryKey::WriteString(const char* name, const char* text, uint32_t options) {
    return WriteText(name, text ? text : "", TextLength(text), options);
}

bool RegistryKey::WriteString(const char* name, const String& text, uint32_t options) {
    return WriteText(name, text.CStr(), text.Length(), options);
}

bool RegistryKey::WriteInteger(const char* name, int32_t value, uint32_t options) {
    if ((options & DeleteWhenEmpty) && value == 0) {
        DeleteValue(name);
        return true;
    }
    if (!current_) return false;
    Observe(RegistryChange::ValueChanged, current_, currentPath_, name);
    return RegSetValueExA(current_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof value) == ERROR_SUCCESS;
}

bool RegistryKey::WriteBoolean(const char* name, bool value) {
    return WriteInteger(name, value ? 1 : 0, 0);
}

bool RegistryKey::WriteVariant(const char* name, const Variant& value, uint32_t options) {
    switch (ChooseVariantWrite(value, options)) {
        case VariantWrite::DeleteValue:
            DeleteValue(name);
            return true;
        case VariantWrite::Dword:
            // Options 0 on purpose: with DeleteWhenEmpty passed on, WriteInteger would delete a
            // zero that was chosen to be stored.
            return WriteInteger(name, static_cast<int32_t>(value.Whole()), 0);
        case VariantWrite::Text:
            break;
    }
    // The options go along, so an empty text can still end as a delete in WriteText.
    return WriteString(name, value.ToText(), options);
}

int RegistryKey::DeleteValue(const char* name) {
    if (!current_) return RegistryNoTarget;
    // Whether the value exists is not checked first, so the observer may hear of a value that was
    // never there.
    Observe(RegistryChange::ValueChanged, current_, currentPath_, name);
    return RegDeleteValueA(current_, name) == ERROR_SUCCESS ? RegistryDeleted
                                                            : RegistryDeleteFailed;
}

int32_t RegistryKey::SubkeyCount() {
    if (!current_) return -1;
    DWORD subkeys = 0;
    if (RegQueryInfoKeyA(current_, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return -1;
    }
    return static_cast<int32_t>(subkeys);
}

bool RegistryKey::HasSubkeys() {
    return SubkeyCount() > 0;
}

bool RegistryKey::IsEmpty() {
    if (!current_) return true;
    DWORD subkeys = 0;
    DWORD values = 0;
    if (RegQueryInfoKeyA(current_, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return true;
    }
    return subkeys == 0 && values == 0;
}

// `count` is both the next index and the result. Names are added after those already in the array,
// which is not cleared.
int32_t RegistryKey::EnumerateSubkeys(Array* names) {
    if (!current_ || !names) return 0;
    int32_t count = 0;
    char name[kKeyNameBufferSize];
    LONG status;
    while ((status = RegEnumKeyA(current_, static_cast<DWORD>(count), name, sizeof name)) ==
           ERROR_SUCCESS) {
        names->Append(String(name));
        ++count;
    }
    SetLastError(status == ERROR_NO_MORE_ITEMS ? 0 : static_cast<DWORD>(status));
    return count;
}

int RegistryKey::DeleteAllSubkeys(uint32_t options) {
    // The names are taken first: deleting while enumerating would shift the indexes.
    Array names;
    if (EnumerateSubkeys(&names) == 0) return RegistryNoTarget;
    bool all = true;
    for (const String& name : names) {
        // One failure does not stop the loop; the remaining subkeys are still tried.
        if (DeleteSubkey(name.CStr(), options) != RegistryDeleted) all = false;
    }
    return all ? RegistryDeleted : RegistryDeleteFailed;
}

// RegDeleteKeyA refuses a key that has subkeys, so the children go first. For A holding B holding
// C, the calls nest down to C, and the keys are reported and deleted in the order C, B, A.
int RegistryKey::DeleteSubkey(const char* name, uint32_t options) {
    if (!current_ || TextLength(name) == 0) return RegistryNoTarget;
    if (options & OnlyIfEmpty) {
        // A subkey that cannot be opened counts as empty.
        if (OpenSubkey(name, OpenExistingOnly) != RegistryOpenFailed) {
            bool empty = IsEmpty();
            Close();
            if (!empty) return RegistryNotEmpty;
        }
    }
    // Its subkeys first, depth first, through this object's own stack.
    if (OpenSubkey(name, OpenExistingOnly) != RegistryOpenFailed) {
        // The result can be ignored: a subkey left behind makes the delete of this key fail below.
        DeleteAllSubkeys(options);
        Close();
    }
    // Close has made the parent current again, so `current_` and its path are those of the key
    // that holds `name`.
    Observe(RegistryChange::KeyDeleted, current_, currentPath_, name);
    return RegDeleteKeyA(current_, name) == ERROR_SUCCESS ? RegistryDeleted : RegistryDeleteFailed;
}

bool RegistryKey::ProductKeyExists(const char* name, bool currentUser) {
    if (TextLength(name) == 0) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(ProductRoot(currentUser), ProductKeyPath(name).CStr(), 0, KEY_ALL_ACCESS,
                      &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

String RegistryKey::ReadStringByPath(HKEY root, const char* path, const char* defaultText,
                                     uint32_t options) {
    String keyPath;
    String valueName;
    if (!SplitRegistryPath(String(path), keyPath, valueName)) return String(defaultText);
    RegistryKey key;
    if (key.Open(root, keyPath.CStr(), options) == RegistryOpenFailed) return String(defaultText);
    String text = key.ReadString(valueName.CStr(), "");
    key.Close();
    return text;
}

int RegistryKey::DeleteKeyByPath(HKEY root, const char* path, uint32_t options) {
    String parentPath;
    String name;
    if (!SplitRegistryPath(String(path), parentPath, name)) return RegistryNoTarget;
    RegistryKey parent;
    // Opens existing keys only, so that a delete does not create the parent it looks for.
    if (parent.Open(root, parentPath.CStr(), OpenExistingOnly) == RegistryOpenFailed) {
        return RegistryNoTarget;
    }
    int result = parent.DeleteSubkey(name.CStr(), options);
    parent.Close();
    return result;
}

int RegistryKey::DeleteProductKey(const char* path, bool currentUser, uint32_t options) {
    return DeleteKeyByPath(ProductRoot(currentUser), ProductKeyPath(path).CStr(), options);
}

void RegistryKey::DeleteProductKeyAndEmptyParents(const char* path, bool currentUser) {
    // Each attempt puts "Software\" in front, so "Software" itself never goes.
    String rest(path);
    for (int level = 0; level < kMaxParentLevels && !rest.IsEmpty(); ++level) {
        uint32_t options = level == 0 ? 0u : uint32_t(OnlyIfEmpty);
        // RegistryNotEmpty ends the walk like a failure does. For "Vendor\App", level 0 deletes
        // Software\Vendor\App with its subkeys, and level 1 deletes Software\Vendor only if
        // nothing else is in it.
        if (DeleteProductKey(rest.CStr(), currentUser, options) != RegistryDeleted) return;
        rest = ParentRegistryPath(rest);
    }
}
