// RegistryKey: the program's only way to the registry. One current key and a
// stack of the keys that were current before, so that a caller can open a
// product key, descend into subkeys and come back out by closing. Values are
// read into a Variant and converted as asked; writes may delete an empty
// value instead of storing it; keys are deleted with all their subkeys. Every
// open asks for KEY_ALL_ACCESS. The string and value rules are in
// core/registry_rules.h.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/containers.h"
#include "core/registry_rules.h"
#include "core/string.h"
#include "core/variant.h"

VELT_TYPE_NAME(HKEY, "HKEY");

// Told just before a RegistryKey changes the registry, so that the change
// can be undone: a key `name` below `key` that may be created
// (KeyMayBeCreated) or is deleted (KeyDeleted; its subkeys were reported
// before it), or the value `name` of the open `key` that is written or
// deleted (ValueChanged). `keyPath` is the path text of `key`
// ("HKEY_LOCAL_MACHINE\Software\..."), as CurrentPath() gives it.
enum class RegistryChange { KeyMayBeCreated, KeyDeleted, ValueChanged };
using RegistryChangeObserver = void (*)(RegistryChange change, HKEY key, const char* keyPath,
                                        const char* name);
// One observer for the process; null (the default) for none.
void SetRegistryChangeObserver(RegistryChangeObserver observer);

class RegistryKey {
  public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    // Closes every key this object still holds open.
    ~RegistryKey() { CloseAll(); }

    // Opens `subkey` below `parent` (a root or any open handle) and makes it
    // current, pushing the previous one. With OpenExistingOnly a missing key
    // fails; otherwise it is created. RegistryOpened, RegistryCreated, or
    // RegistryOpenFailed with nothing changed.
    int Open(HKEY parent, const char* subkey, uint32_t options = 0);
    // Gives `key`, a handle held open for the whole run, the path text of
    // what it opens ("HKEY_CURRENT_USER\Software\Classes"), so that keys
    // opened below it carry their full path like those below a root. One
    // handle at a time.
    static void NameHandle(HKEY key, const char* path);
    // "Software\<name>" under HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
    int OpenProductKey(const char* name, bool currentUser, uint32_t options = 0);
    // Below the current key; RegistryOpenFailed when no key is open.
    int OpenSubkey(const char* path, uint32_t options = 0);
    // Closes the current key; the one below it on the stack (none at the
    // bottom) becomes current again. Nothing happens when nothing is open.
    void Close();
    void CloseAll();

    HKEY Current() const { return current_; }
    bool IsOpen() const { return current_ != nullptr; }
    // How many opens are not yet closed.
    int32_t Depth() const { return keyStack_.Count(); }
    // The current key's path ("HKEY_CURRENT_USER\Software\..."), for
    // diagnostics; empty when no key is open.
    const String& CurrentPath() const { return currentPath_; }

    // Reading. A null or empty value name is the key's default value.
    bool ValueExists(const char* name);
    // Strings and bytes as a text Variant, REG_DWORD as a 32-bit integer;
    // false when no key is open, the value is missing or of another type.
    bool ReadValue(const char* name, Variant& out);
    String ReadString(const char* name, const char* defaultText = "");
    int32_t ReadInteger(const char* name, int32_t defaultValue = 0);
    bool ReadBoolean(const char* name, bool defaultValue = false);

    // Writing. Strings are REG_SZ, or REG_EXPAND_SZ with ExpandString; with
    // DeleteWhenEmpty an empty text deletes the value and answers whether
    // that deletion succeeded.
    bool WriteString(const char* name, const char* text, uint32_t options = 0);
    bool WriteString(const char* name, const String& text, uint32_t options = 0);
    // REG_DWORD; with DeleteWhenEmpty the value 0 deletes the value and
    // answers true whether or not there was one.
    bool WriteInteger(const char* name, int32_t value, uint32_t options = 0);
    bool WriteBoolean(const char* name, bool value);
    // An empty variant (or, with DeleteWhenEmpty, one that counts as empty)
    // deletes the value and answers true; a whole number is written as
    // REG_DWORD, anything else as its text form with the options.
    bool WriteVariant(const char* name, const Variant& value, uint32_t options = 0);
    // RegistryDeleted, RegistryNoTarget (no key open) or RegistryDeleteFailed.
    int DeleteValue(const char* name);

    // Subkeys of the current key. -1 when no key is open or the query fails.
    int32_t SubkeyCount();
    bool HasSubkeys();
    // No subkeys and no values; also true when no key is open or the query fails.
    bool IsEmpty();
    // Appends the names of the subkeys to `names` and answers how many.
    // Afterwards the last error is 0 when the enumeration reached its end,
    // else the code that stopped it.
    int32_t EnumerateSubkeys(Array* names);
    // Deletes the subkey `name` of the current key with all its subkeys,
    // depth first, each with the same options. RegistryDeleted,
    // RegistryNoTarget (no key open or no name), RegistryDeleteFailed, or
    // RegistryNotEmpty (OnlyIfEmpty and the key has subkeys or values).
    int DeleteSubkey(const char* name, uint32_t options = 0);
    // RegistryDeleted when every subkey went, RegistryNoTarget when there
    // were none, else RegistryDeleteFailed.
    int DeleteAllSubkeys(uint32_t options = 0);

    // Whether "Software\<name>" opens for all access; false without a name.
    static bool ProductKeyExists(const char* name, bool currentUser);
    // The string value named by the last part of `path` in the key named by
    // the rest (split as SplitRegistryPath does). The default when the path
    // cannot be split or the key cannot be opened (without OpenExistingOnly a
    // missing key is created); a missing value in a key that opened gives
    // the empty text.
    static String ReadStringByPath(HKEY root, const char* path, const char* defaultText,
                                   uint32_t options = 0);
    // Deletes the key named by `path` (split into parent and name) as
    // DeleteSubkey does. RegistryNoTarget when the path cannot be split or
    // the parent does not open.
    static int DeleteKeyByPath(HKEY root, const char* path, uint32_t options = 0);
    // DeleteKeyByPath of "Software\<path>" under the chosen root.
    static int DeleteProductKey(const char* path, bool currentUser, uint32_t options = 0);
    // Deletes "Software\<path>" and then each parent up to (not including)
    // "Software" as long as the deletes succeed; the parents only when they
    // have become empty. At most 20 levels.
    static void DeleteProductKeyAndEmptyParents(const char* path, bool currentUser);

  private:
    bool WriteText(const char* name, const char* bytes, int32_t length, uint32_t options);
    bool ReadLongValue(const char* name, Variant& out);

    HKEY current_ = nullptr;
    // The keys that were current before each open; the bottom one is the
    // null handle a new object starts with.
    Stack<HKEY> keyStack_;
    // In step with keyStack_: the path that was current before each open.
    Stack<String> pathStack_;
    String currentPath_;
};
