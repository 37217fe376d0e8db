// RegistryKey against the system's real registry. Each test works below a
// scratch key of its own, HKCU\Software\VeltTest.<suite>.<test> (product keys
// under HKLM get names of the same form), which the fixture removes again, so
// tests may run side by side. The scratch keys sit directly below "Software"
// and share no parent that a test could delete: creating a path of several
// new levels goes one level at a time, and a parent that another process
// deletes between two levels makes the creation fail. The fixture's own helpers use the system
// calls directly, never the code under test.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/variant.h"
#include "win/registry_support.h"

namespace {

using velt_tests::DeleteTree;
using velt_tests::KeyExists;

// ---- Direct registry helpers ------------------------------------------------

void CreateKey(HKEY root, const std::string& path) {
    HKEY key;
    ASSERT_EQ(
        RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS)
        << path;
    RegCloseKey(key);
}

void PutRaw(HKEY root, const std::string& path, const char* name, DWORD type,
            const std::string& bytes) {
    HKEY key;
    ASSERT_EQ(
        RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void PutText(HKEY root, const std::string& path, const char* name, const std::string& text) {
    PutRaw(root, path, name, REG_SZ, text + '\0');
}

struct RawValue {
    bool exists = false;
    DWORD type = 0;
    std::string bytes;
};

RawValue GetRaw(HKEY root, const std::string& path, const char* name) {
    RawValue value;
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
        value.exists = true;
        value.bytes.resize(size);
        RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(&value.bytes[0]),
                         &size);
        value.bytes.resize(size);
    }
    RegCloseKey(key);
    return value;
}

std::string Dword(uint32_t v) {
    return std::string(reinterpret_cast<const char*>(&v), 4);
}
std::string Text(const String& s) {
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}
std::string Pattern(size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

// A closed handle no longer answers.
bool HandleIsOpen(HKEY key) {
    return RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// ---- Fixture ----------------------------------------------------------------

class RegistryKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        product_ = std::string("VeltTest.") + info->test_suite_name() + "." + info->name();
        scratch_ = "Software\\" + product_;
        DeleteTree(HKEY_CURRENT_USER, scratch_);
        DeleteTree(HKEY_LOCAL_MACHINE, scratch_);
        CreateKey(HKEY_CURRENT_USER, scratch_);
    }
    void TearDown() override {
        DeleteTree(HKEY_CURRENT_USER, scratch_);
        DeleteTree(HKEY_LOCAL_MACHINE, scratch_);
    }
    // A path below the scratch key.
    std::string At(const std::string& sub) const {
        return sub.empty() ? scratch_ : scratch_ + "\\" + sub;
    }
    // The scratch key opened in `key`.
    void OpenScratch(RegistryKey& key) {
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, scratch_.c_str(), OpenExistingOnly), RegistryOpened);
    }

    std::string product_;  // "VeltTest.<suite>.<test>"
    std::string scratch_;  // "Software\" + product_
};

// ---- Opening, closing and the stacks ----------------------------------------

TEST_F(RegistryKeyTest, OpenAnswersCreatedOpenedOrFailed) {
    RegistryKey key;
    EXPECT_EQ(key.Open(HKEY_CURRENT_USER, At("New").c_str()), RegistryCreated);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, At("New")));
    key.Close();
    EXPECT_EQ(key.Open(HKEY_CURRENT_USER, At("New").c_str()), RegistryOpened);
    key.Close();
    EXPECT_EQ(key.Open(HKEY_CURRENT_USER, At("New").c_str(), OpenExistingOnly), RegistryOpened);
    key.Close();
    // Creation makes every missing level.
    EXPECT_EQ(key.Open(HKEY_CURRENT_USER, At("A\\B\\C").c_str()), RegistryCreated);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, At("A\\B\\C")));
    key.Close();
    EXPECT_EQ(key.Depth(), 0);
}

TEST_F(RegistryKeyTest, FailedOpenLeavesTheCurrentKeyUsable) {
    RegistryKey key;
    OpenScratch(key);
    HKEY current = key.Current();
    std::string path = Text(key.CurrentPath());

    EXPECT_EQ(key.Open(HKEY_CURRENT_USER, At("Missing").c_str(), OpenExistingOnly),
              RegistryOpenFailed);
    EXPECT_EQ(key.OpenSubkey("Missing\\Deeper", OpenExistingOnly), RegistryOpenFailed);
    EXPECT_EQ(key.Open(nullptr, "Software"), RegistryOpenFailed);  // no parent
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, At("Missing")));

    EXPECT_EQ(key.Current(), current);
    EXPECT_EQ(key.Depth(), 1);
    EXPECT_EQ(Text(key.CurrentPath()), path);
    EXPECT_TRUE(key.WriteString("Still", "usable"));
    EXPECT_EQ(GetRaw(HKEY_CURRENT_USER, scratch_, "Still").bytes, std::string("usable", 7));
}

TEST_F(RegistryKeyTest, NestedOpensCloseBackOutInOrder) {
    RegistryKey key;
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(key.OpenSubkey("A"), RegistryOpenFailed);  // no key open yet
    EXPECT_EQ(key.Depth(), 0);

    OpenScratch(key);
    HKEY outer = key.Current();
    EXPECT_EQ(key.OpenSubkey("A"), RegistryCreated);
    HKEY middle = key.Current();
    EXPECT_EQ(key.OpenSubkey("B\\C"), RegistryCreated);
    HKEY inner = key.Current();
    EXPECT_EQ(key.Depth(), 3);
    EXPECT_EQ(Text(key.CurrentPath()), "HKEY_CURRENT_USER\\" + At("A\\B\\C"));

    key.Close();
    EXPECT_FALSE(HandleIsOpen(inner));
    EXPECT_EQ(key.Current(), middle);
    EXPECT_EQ(Text(key.CurrentPath()), "HKEY_CURRENT_USER\\" + At("A"));
    // The value lands in the key that is current again.
    EXPECT_TRUE(key.WriteInteger("Level", 2));
    EXPECT_EQ(GetRaw(HKEY_CURRENT_USER, At("A"), "Level").bytes, Dword(2));

    key.Close();
    EXPECT_EQ(key.Current(), outer);
    key.CloseAll();
    EXPECT_FALSE(HandleIsOpen(outer));
    EXPECT_FALSE(HandleIsOpen(middle));
    EXPECT_EQ(key.Current(), nullptr);
    EXPECT_EQ(key.Depth(), 0);
    EXPECT_TRUE(key.CurrentPath().IsEmpty());
    key.Close();  // nothing open: nothing happens
    EXPECT_EQ(key.Depth(), 0);

    // A key opened below a handle of someone else's names only the subkey.
    HKEY foreign;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, scratch_.c_str(), 0, KEY_ALL_ACCESS, &foreign),
              ERROR_SUCCESS);
    EXPECT_EQ(key.Open(foreign, "A"), RegistryOpened);
    EXPECT_EQ(Text(key.CurrentPath()), "A");
    key.Close();
    RegCloseKey(foreign);
}

TEST_F(RegistryKeyTest, DestructorClosesEveryOpenKey) {
    HKEY outer;
    HKEY inner;
    {
        RegistryKey key;
        OpenScratch(key);
        outer = key.Current();
        ASSERT_EQ(key.OpenSubkey("A"), RegistryCreated);
        inner = key.Current();
        EXPECT_TRUE(HandleIsOpen(outer));
        EXPECT_TRUE(HandleIsOpen(inner));
    }
    EXPECT_FALSE(HandleIsOpen(outer));
    EXPECT_FALSE(HandleIsOpen(inner));
}

TEST_F(RegistryKeyTest, RootsAndProductKeys) {
    std::string product = product_ + "\\Product";
    RegistryKey key;
    EXPECT_FALSE(RegistryKey::ProductKeyExists(product.c_str(), true));
    EXPECT_EQ(key.OpenProductKey(product.c_str(), true, OpenExistingOnly), RegistryOpenFailed);
    EXPECT_EQ(key.OpenProductKey(product.c_str(), true), RegistryCreated);
    EXPECT_EQ(Text(key.CurrentPath()), "HKEY_CURRENT_USER\\Software\\" + product);
    key.Close();
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\" + product));
    EXPECT_TRUE(RegistryKey::ProductKeyExists(product.c_str(), true));
    EXPECT_FALSE(RegistryKey::ProductKeyExists(product.c_str(), false));
    EXPECT_EQ(key.OpenProductKey(product.c_str(), true), RegistryOpened);
    key.Close();

    // Without the current-user flag the key lives under HKEY_LOCAL_MACHINE.
    EXPECT_EQ(key.OpenProductKey(product.c_str(), false), RegistryCreated);
    EXPECT_EQ(Text(key.CurrentPath()), "HKEY_LOCAL_MACHINE\\Software\\" + product);
    key.Close();
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\" + product));
    EXPECT_TRUE(RegistryKey::ProductKeyExists(product.c_str(), false));

    // No name, no product.
    EXPECT_FALSE(RegistryKey::ProductKeyExists(nullptr, true));
    EXPECT_FALSE(RegistryKey::ProductKeyExists("", false));

    EXPECT_EQ(key.Open(HKEY_CLASSES_ROOT, "", OpenExistingOnly), RegistryOpened);
    EXPECT_EQ(Text(key.CurrentPath()), "HKEY_CLASSES_ROOT");
    key.Close();
}

// ---- Reading ------------------------------------------------------------------

TEST_F(RegistryKeyTest, StringsRoundTripAtEveryLengthAroundTheFirstBuffer) {
    RegistryKey key;
    OpenScratch(key);
    // 31 characters and their terminator fill the first buffer exactly; from
    // 32 on, the second query reads the value.
    for (size_t length : {0u, 1u, 3u, 30u, 31u, 32u, 33u, 64u, 200u, 5000u, 70000u}) {
        std::string text = Pattern(length);
        SCOPED_TRACE(length);
        ASSERT_TRUE(key.WriteString("S", text.c_str()));
        RawValue raw = GetRaw(HKEY_CURRENT_USER, scratch_, "S");
        EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
        // The system stores the terminator that the count left out, except
        // for a count of 0: the empty text is a value of no bytes.
        EXPECT_EQ(raw.bytes, length > 0 ? text + '\0' : std::string());
        EXPECT_EQ(Text(key.ReadString("S", "default")), text);
        Variant value;
        ASSERT_TRUE(key.ReadValue("S", value));
        EXPECT_EQ(value.GetType(), Variant::Text);
        EXPECT_EQ(value.GetText().Length(), static_cast<int32_t>(length));
    }
    // The String form takes its length, not its C-string length.
    String withZero("ab\0cd", 5);
    ASSERT_TRUE(key.WriteString("Z", withZero));
    EXPECT_EQ(GetRaw(HKEY_CURRENT_USER, scratch_, "Z").bytes, std::string("ab\0cd\0", 6));
}

TEST_F(RegistryKeyTest, ExpandStringsAreStoredAsSuchAndReadWithoutExpansion) {
    RegistryKey key;
    OpenScratch(key);
    for (std::string text : {std::string("%TEMP%\\x"), "%SystemRoot%\\" + Pattern(60)}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(key.WriteString("E", text.c_str(), ExpandString));
        RawValue raw = GetRaw(HKEY_CURRENT_USER, scratch_, "E");
        EXPECT_EQ(raw.type, static_cast<DWORD>(REG_EXPAND_SZ));
        EXPECT_EQ(raw.bytes, text + '\0');
        // The terminator is not part of the text, in either query.
        EXPECT_EQ(Text(key.ReadString("E")), text);
    }
}

TEST_F(RegistryKeyTest, EveryStoredTypeReadsByTheTypeTable) {
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
        bool readable;
        Variant::Type variantType;
        std::string text;  // ReadString's answer ("default" when unreadable)
    } cases[] = {
        {"sz", REG_SZ, std::string("abc\0", 4), true, Variant::Text, "abc"},
        {"sz long", REG_SZ, Pattern(40) + '\0', true, Variant::Text, Pattern(40)},
        {"sz empty", REG_SZ, std::string(), true, Variant::Text, ""},
        {"expand", REG_EXPAND_SZ, std::string("%PATH%\0", 7), true, Variant::Text, "%PATH%"},
        {"binary", REG_BINARY, std::string("\x01\x00\xFE", 3), true, Variant::Text,
         std::string("\x01\x00\xFE", 3)},
        {"binary long", REG_BINARY, std::string(100, '\x7F'), true, Variant::Text,
         std::string(100, '\x7F')},
        {"binary empty", REG_BINARY, std::string(), true, Variant::Text, ""},
        {"multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5), true, Variant::Text,
         std::string("a\0b\0\0", 5)},
        {"multi long", REG_MULTI_SZ, Pattern(20) + '\0' + Pattern(20) + '\0' + '\0', true,
         Variant::Text, Pattern(20) + '\0' + Pattern(20) + '\0' + '\0'},
        {"dword", REG_DWORD, Dword(0xFFFFFFF9), true, Variant::Int32, "-7"},
        {"dword 3 bytes", REG_DWORD, std::string("\x01\x02\x03", 3), false, Variant::Empty,
         "default"},
        {"dword 8 bytes", REG_DWORD, Dword(1) + Dword(2), false, Variant::Empty, "default"},
        {"dword 40 bytes", REG_DWORD, std::string(40, '\x01'), false, Variant::Empty, "default"},
        {"none", REG_NONE, std::string("abc", 3), false, Variant::Empty, "default"},
        {"none long", REG_NONE, std::string(100, 'n'), false, Variant::Empty, "default"},
        {"big endian", REG_DWORD_BIG_ENDIAN, Dword(1), false, Variant::Empty, "default"},
        {"qword", REG_QWORD, Dword(1) + Dword(0), false, Variant::Empty, "default"},
        {"link", REG_LINK, std::string("ab", 2), false, Variant::Empty, "default"},
    };
    for (const auto& c : cases) PutRaw(HKEY_CURRENT_USER, scratch_, c.name, c.type, c.bytes);

    RegistryKey key;
    OpenScratch(key);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(key.ValueExists(c.name));
        Variant value("untouched");
        EXPECT_EQ(key.ReadValue(c.name, value), c.readable);
        if (c.readable) {
            EXPECT_EQ(value.GetType(), c.variantType);
        } else {
            EXPECT_EQ(Text(value.GetText()), "untouched");
        }
        EXPECT_EQ(Text(key.ReadString(c.name, "default")), c.text);
    }
    Variant value;
    EXPECT_FALSE(key.ValueExists("missing"));
    EXPECT_FALSE(key.ReadValue("missing", value));
    EXPECT_EQ(Text(key.ReadString("missing", "default")), "default");
    EXPECT_EQ(Text(key.ReadString("missing", nullptr)), "");
}

TEST_F(RegistryKeyTest, IntegersAndBooleansConvertWhatWasStored) {
    PutRaw(HKEY_CURRENT_USER, scratch_, "d0", REG_DWORD, Dword(0));
    PutRaw(HKEY_CURRENT_USER, scratch_, "d5", REG_DWORD, Dword(5));
    PutRaw(HKEY_CURRENT_USER, scratch_, "dmax", REG_DWORD, Dword(0x80000000));
    PutText(HKEY_CURRENT_USER, scratch_, "t-42", "-42x");
    PutText(HKEY_CURRENT_USER, scratch_, "tabc", "abc");
    PutText(HKEY_CURRENT_USER, scratch_, "tno", "No");
    PutText(HKEY_CURRENT_USER, scratch_, "tyes", "yes");
    PutText(HKEY_CURRENT_USER, scratch_, "t0", " 0 ");
    PutText(HKEY_CURRENT_USER, scratch_, "tempty", "");
    PutRaw(HKEY_CURRENT_USER, scratch_, "q", REG_QWORD, Dword(1) + Dword(0));

    RegistryKey key;
    OpenScratch(key);
    struct Case {
        const char* name;
        int32_t integer;  // with default 99
        bool boolean;     // with default true for the unreadable ones
    } cases[] = {
        {"d0", 0, false},     {"d5", 5, true},   {"dmax", INT32_MIN, true}, {"t-42", -42, true},
        {"tabc", 0, true},    {"tno", 0, false}, {"tyes", 0, true},         {"t0", 0, false},
        {"tempty", 0, false}, {"q", 99, true},   {"missing", 99, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(key.ReadInteger(c.name, 99), c.integer) << c.name;
        EXPECT_EQ(key.ReadBoolean(c.name, true), c.boolean) << c.name;
    }
    EXPECT_FALSE(key.ReadBoolean("missing", false));
}

// ---- Writing ------------------------------------------------------------------

TEST_F(RegistryKeyTest, IntegersAndBooleansAreDwordsAndZeroMayDelete) {
    RegistryKey key;
    OpenScratch(key);
    EXPECT_TRUE(key.WriteInteger("N", -2));
    EXPECT_EQ(GetRaw(HKEY_CURRENT_USER, scratch_, "N").type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(GetRaw(HKEY_CURRENT_USER, scratch_, "N").bytes, Dword(0xFFFFFFFE));
    EXPECT_EQ(key.ReadInteger("N"), -2);

    // Without options 0 is stored; with DeleteWhenEmpty it removes the value.
    EXPECT_TRUE(key.WriteInteger("N", 0));
    EXPECT_EQ(GetRaw(HKEY_CURRENT_USER, scratch_, "N").bytes, Dword(0));
    EXPECT_TRUE(key.WriteInteger("N", 0, DeleteWhenEmpty));
    EXPECT_FALSE(GetRaw(HKEY_CURRENT_USER, scratch_, "N").exists);
    // Even when there was nothing to delete.
    EXPECT_TRUE(key.WriteInteger("N", 0, DeleteWhenEmpty));
    EXPECT_TRUE(key.WriteInteger("N", 3, DeleteWhenEmpty));
    EXPECT_EQ(GetRaw(HKEY_CURRENT_USER, scratch_, "N").bytes, Dword(3));

    EXPECT_TRUE(key.WriteBoolean("B", true));
    EXPECT_EQ(GetRaw(HKEY_CURRENT_USER, scratch_, "B").bytes, Dword(1));
    EXPECT_TRUE(key.WriteBoolean("B", false));  // no options: false is stored, not deleted
    RawValue raw = GetRaw(HKEY_CURRENT_USER, scratch_, "B");
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(raw.bytes, Dword(0));
}

TEST_F(RegistryKeyTest, EmptyStringsAreStoredOrDeleted) {
    RegistryKey key;
    OpenScratch(key);
    // Without options an empty text is an empty REG_SZ value.
    EXPECT_TRUE(key.WriteString("S", ""));
    RawValue raw = GetRaw(HKEY_CURRENT_USER, scratch_, "S");
    EXPECT_TRUE(raw.exists);
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(Text(key.ReadString("S", "default")), "");
    EXPECT_TRUE(key.WriteString("S", static_cast<const char*>(nullptr)));
    EXPECT_TRUE(GetRaw(HKEY_CURRENT_USER, scratch_, "S").exists);

    // With DeleteWhenEmpty the value goes, and the answer is whether it went.
    struct Case {
        const char* what;
        bool viaString;
        const char* text;
    } cases[] = {
        {"empty C string", false, ""}, {"null", false, nullptr}, {"empty String", true, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutText(HKEY_CURRENT_USER, scratch_, "S", "x");
        auto write = [&] {
            return c.viaString ? key.WriteString("S", String(c.text), DeleteWhenEmpty)
                               : key.WriteString("S", c.text, DeleteWhenEmpty);
        };
        EXPECT_TRUE(write());
        EXPECT_FALSE(GetRaw(HKEY_CURRENT_USER, scratch_, "S").exists);
        EXPECT_FALSE(write());  // nothing left to delete
    }
    // A text that is not empty is written despite the option.
    EXPECT_TRUE(key.WriteString("S", "y", DeleteWhenEmpty | ExpandString));
    EXPECT_EQ(GetRaw(HKEY_CURRENT_USER, scratch_, "S").type, static_cast<DWORD>(REG_EXPAND_SZ));
}

TEST_F(RegistryKeyTest, VariantsAreWrittenByWhatTheyHold) {
    CalendarDate noDate;
    struct Case {
        const char* what;
        Variant value;
        uint32_t options;
        bool stored;
        DWORD type;
        std::string bytes;
    } cases[] = {
        {"whole", Variant(int32_t(7)), 0, true, REG_DWORD, Dword(7)},
        {"whole 0", Variant(int32_t(0)), 0, true, REG_DWORD, Dword(0)},
        {"whole 0 deletes", Variant(int32_t(0)), DeleteWhenEmpty, false, 0, ""},
        {"unsigned", Variant(uint32_t(0xFFFFFFFF)), 0, true, REG_DWORD, Dword(0xFFFFFFFF)},
        {"boolean", Variant::MakeBoolean(true), DeleteWhenEmpty, true, REG_DWORD, Dword(1)},
        {"text", Variant("abc"), 0, true, REG_SZ, std::string("abc\0", 4)},
        {"text expand", Variant("%x%"), ExpandString, true, REG_EXPAND_SZ, std::string("%x%\0", 4)},
        {"empty text", Variant(""), 0, true, REG_SZ, std::string()},
        {"empty text deletes", Variant(""), DeleteWhenEmpty, false, 0, ""},
        {"real", Variant(2.5), 0, true, REG_SZ, std::string("2.5\0", 4)},
        {"real 0 deletes", Variant(0.0), DeleteWhenEmpty, false, 0, ""},
        {"date", Variant(MakeCalendarDate(2024, 3, 9)), 0, true, REG_SZ,
         std::string("3/9/2024\0", 9)},
        {"no date deletes", Variant(noDate), DeleteWhenEmpty, false, 0, ""},
        {"time", Variant::MakeTime(8, 5, 0), 0, true, REG_SZ, std::string("08:05:00\0", 9)},
        {"empty variant deletes", Variant(), 0, false, 0, ""},
    };
    RegistryKey key;
    OpenScratch(key);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PutText(HKEY_CURRENT_USER, scratch_, "V", "old");
        EXPECT_TRUE(key.WriteVariant("V", c.value, c.options));
        RawValue raw = GetRaw(HKEY_CURRENT_USER, scratch_, "V");
        ASSERT_EQ(raw.exists, c.stored);
        if (c.stored) {
            EXPECT_EQ(raw.type, c.type);
            EXPECT_EQ(raw.bytes, c.bytes);
        }
        // A deleting write succeeds whether or not the value was there.
        if (!c.stored) {
            EXPECT_TRUE(key.WriteVariant("V", c.value, c.options));
        }
    }
}

TEST_F(RegistryKeyTest, DeleteValueAnswersDoneNoKeyOrFailed) {
    PutText(HKEY_CURRENT_USER, scratch_, "X", "x");
    RegistryKey key;
    EXPECT_EQ(key.DeleteValue("X"), RegistryNoTarget);
    OpenScratch(key);
    EXPECT_EQ(key.DeleteValue("X"), RegistryDeleted);
    EXPECT_FALSE(GetRaw(HKEY_CURRENT_USER, scratch_, "X").exists);
    EXPECT_EQ(key.DeleteValue("X"), RegistryDeleteFailed);
}

TEST_F(RegistryKeyTest, WithoutAnOpenKeyEverythingFailsQuietly) {
    RegistryKey key;
    Variant value("kept");
    Array names;
    EXPECT_FALSE(key.ValueExists("X"));
    EXPECT_FALSE(key.ReadValue("X", value));
    EXPECT_EQ(Text(value.GetText()), "kept");
    EXPECT_EQ(Text(key.ReadString("X", "default")), "default");
    EXPECT_EQ(key.ReadInteger("X", 5), 5);
    EXPECT_TRUE(key.ReadBoolean("X", true));
    EXPECT_FALSE(key.WriteString("X", "x"));
    EXPECT_FALSE(key.WriteString("X", String("x")));
    EXPECT_FALSE(key.WriteInteger("X", 1));
    EXPECT_FALSE(key.WriteBoolean("X", true));
    EXPECT_FALSE(key.WriteVariant("X", Variant("x")));
    EXPECT_FALSE(key.WriteString("X", "", DeleteWhenEmpty));  // the deletion answered 2
    EXPECT_EQ(key.SubkeyCount(), -1);
    EXPECT_FALSE(key.HasSubkeys());
    EXPECT_TRUE(key.IsEmpty());
    EXPECT_EQ(key.EnumerateSubkeys(&names), 0);
    EXPECT_EQ(names.Count(), 0);
    EXPECT_EQ(key.DeleteSubkey("X"), RegistryNoTarget);
    EXPECT_EQ(key.DeleteAllSubkeys(), RegistryNoTarget);
}

// ---- Subkeys ------------------------------------------------------------------

TEST_F(RegistryKeyTest, CountsEmptinessAndEnumeration) {
    RegistryKey key;
    OpenScratch(key);
    EXPECT_EQ(key.SubkeyCount(), 0);
    EXPECT_FALSE(key.HasSubkeys());
    EXPECT_TRUE(key.IsEmpty());

    key.WriteString("V", "x");
    EXPECT_FALSE(key.IsEmpty());  // a value alone makes it non-empty
    EXPECT_FALSE(key.HasSubkeys());
    key.DeleteValue("V");

    // Names up to the system's longest (255 characters) are delivered. (The
    // long one is created relative to the scratch key: under Wine the ANSI
    // registry calls refuse a subkey path of more than 260 characters with
    // ERROR_MORE_DATA (234); Windows takes longer paths.)
    std::string longName = std::string(255, 'L');
    std::vector<std::string> made = {"Alpha", "beta", longName};
    for (const auto& n : made) CreateKey(key.Current(), n);
    CreateKey(HKEY_CURRENT_USER, At("Alpha\\Nested"));  // grandchildren are not counted
    EXPECT_EQ(key.SubkeyCount(), 3);
    EXPECT_TRUE(key.HasSubkeys());
    EXPECT_FALSE(key.IsEmpty());

    Array names;
    names.Append(String("already there"));  // the receiver is appended to
    SetLastError(12345);
    EXPECT_EQ(key.EnumerateSubkeys(&names), 3);
    EXPECT_EQ(GetLastError(), 0u);  // the enumeration reached its end
    ASSERT_EQ(names.Count(), 4);
    EXPECT_EQ(Text(names[0]), "already there");
    std::vector<std::string> got;
    for (int32_t i = 1; i < names.Count(); ++i) got.push_back(Text(names[i]));
    std::sort(got.begin(), got.end());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(got, made);
    EXPECT_EQ(key.EnumerateSubkeys(nullptr), 0);
}

TEST_F(RegistryKeyTest, DeleteSubkeyRemovesTheWholeTreeDepthFirst) {
    for (const char* sub : {"T\\A\\A1\\A2", "T\\A\\B1", "T\\C"})
        CreateKey(HKEY_CURRENT_USER, At(sub));
    PutText(HKEY_CURRENT_USER, At("T"), "v", "x");
    PutText(HKEY_CURRENT_USER, At("T\\A\\A1\\A2"), "v", "x");
    CreateKey(HKEY_CURRENT_USER, At("Sibling"));

    RegistryKey key;
    OpenScratch(key);
    HKEY current = key.Current();
    EXPECT_EQ(key.DeleteSubkey("T"), RegistryDeleted);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, At("T")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, At("Sibling")));
    // The descent went through the stack and came back out.
    EXPECT_EQ(key.Current(), current);
    EXPECT_EQ(key.Depth(), 1);

    EXPECT_EQ(key.DeleteSubkey("T"), RegistryDeleteFailed);  // no longer there
    EXPECT_EQ(key.DeleteSubkey(""), RegistryNoTarget);
    EXPECT_EQ(key.DeleteSubkey(nullptr), RegistryNoTarget);
    // A path below the current key works as a name.
    CreateKey(HKEY_CURRENT_USER, At("P\\Q\\R"));
    EXPECT_EQ(key.DeleteSubkey("P\\Q"), RegistryDeleted);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, At("P")));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, At("P\\Q")));
}

TEST_F(RegistryKeyTest, OnlyIfEmptyDeletesNothingThatHoldsAnything) {
    CreateKey(HKEY_CURRENT_USER, At("WithValue"));
    PutText(HKEY_CURRENT_USER, At("WithValue"), "v", "x");
    CreateKey(HKEY_CURRENT_USER, At("WithSubkey\\Empty"));
    CreateKey(HKEY_CURRENT_USER, At("Empty"));
    PutRaw(HKEY_CURRENT_USER, At("DefaultOnly"), nullptr, REG_SZ, std::string("d\0", 2));

    RegistryKey key;
    OpenScratch(key);
    EXPECT_EQ(key.DeleteSubkey("WithValue", OnlyIfEmpty), RegistryNotEmpty);
    EXPECT_TRUE(GetRaw(HKEY_CURRENT_USER, At("WithValue"), "v").exists);
    // A key with subkeys is not empty, even when the subkeys are.
    EXPECT_EQ(key.DeleteSubkey("WithSubkey", OnlyIfEmpty), RegistryNotEmpty);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, At("WithSubkey\\Empty")));
    // The default value counts as a value.
    EXPECT_EQ(key.DeleteSubkey("DefaultOnly", OnlyIfEmpty), RegistryNotEmpty);
    EXPECT_EQ(key.DeleteSubkey("Empty", OnlyIfEmpty), RegistryDeleted);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, At("Empty")));
    // A subkey that cannot be opened counts as empty; its deletion then fails.
    EXPECT_EQ(key.DeleteSubkey("Missing", OnlyIfEmpty), RegistryDeleteFailed);
    EXPECT_EQ(key.Depth(), 1);

    // Without the option the same keys go with everything in them.
    EXPECT_EQ(key.DeleteSubkey("WithValue"), RegistryDeleted);
    EXPECT_EQ(key.DeleteSubkey("WithSubkey"), RegistryDeleted);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, At("WithSubkey")));
}

TEST_F(RegistryKeyTest, DeleteAllSubkeysAnswersForTheWholeSet) {
    RegistryKey key;
    OpenScratch(key);
    EXPECT_EQ(key.DeleteAllSubkeys(), RegistryNoTarget);  // none there

    for (const char* sub : {"A\\A1", "B", "C"}) CreateKey(HKEY_CURRENT_USER, At(sub));
    PutText(HKEY_CURRENT_USER, At("B"), "v", "x");
    // One non-empty subkey spoils the answer, but the others still go.
    EXPECT_EQ(key.DeleteAllSubkeys(OnlyIfEmpty), RegistryDeleteFailed);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, At("A\\A1")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, At("B")));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, At("C")));

    EXPECT_EQ(key.DeleteAllSubkeys(), RegistryDeleted);
    EXPECT_EQ(key.SubkeyCount(), 0);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, scratch_));  // the key itself stays
}

// ---- By path --------------------------------------------------------------------

TEST_F(RegistryKeyTest, ReadStringByPath) {
    PutText(HKEY_CURRENT_USER, At("K"), "Value", "stored");
    PutText(HKEY_CURRENT_USER, At("K"), nullptr, "default value");
    HKEY hkcu = HKEY_CURRENT_USER;
    EXPECT_EQ(Text(RegistryKey::ReadStringByPath(hkcu, At("K\\Value").c_str(), "dflt")), "stored");
    EXPECT_EQ(
        Text(RegistryKey::ReadStringByPath(hkcu, At("K\\Value").c_str(), "dflt", OpenExistingOnly)),
        "stored");
    // A key that opens but lacks the value gives the empty text, not the default.
    EXPECT_EQ(Text(RegistryKey::ReadStringByPath(hkcu, At("K\\Other").c_str(), "dflt")), "");
    // A trailing backslash names the key's default value.
    EXPECT_EQ(Text(RegistryKey::ReadStringByPath(hkcu, At("K\\").c_str(), "dflt")),
              "default value");
    // Only the empty path cannot be split.
    EXPECT_EQ(Text(RegistryKey::ReadStringByPath(hkcu, "", "dflt")), "dflt");
    EXPECT_EQ(Text(RegistryKey::ReadStringByPath(hkcu, nullptr, "dflt")), "dflt");

    // A missing key is created unless OpenExistingOnly is given.
    EXPECT_EQ(Text(RegistryKey::ReadStringByPath(hkcu, At("New1\\Value").c_str(), "dflt",
                                                 OpenExistingOnly)),
              "dflt");
    EXPECT_FALSE(KeyExists(hkcu, At("New1")));
    EXPECT_EQ(Text(RegistryKey::ReadStringByPath(hkcu, At("New2\\Value").c_str(), "dflt")), "");
    EXPECT_TRUE(KeyExists(hkcu, At("New2")));
}

TEST_F(RegistryKeyTest, DeleteKeyByPath) {
    HKEY hkcu = HKEY_CURRENT_USER;
    CreateKey(hkcu, At("K\\Sub\\Deeper"));
    PutText(hkcu, At("K\\Sub"), "v", "x");
    EXPECT_EQ(RegistryKey::DeleteKeyByPath(hkcu, At("K").c_str(), OnlyIfEmpty), RegistryNotEmpty);
    EXPECT_TRUE(KeyExists(hkcu, At("K\\Sub\\Deeper")));
    EXPECT_EQ(RegistryKey::DeleteKeyByPath(hkcu, At("K").c_str()), RegistryDeleted);
    EXPECT_FALSE(KeyExists(hkcu, At("K")));
    EXPECT_TRUE(KeyExists(hkcu, scratch_));

    EXPECT_EQ(RegistryKey::DeleteKeyByPath(hkcu, At("K").c_str()),
              RegistryDeleteFailed);  // gone already
    EXPECT_EQ(RegistryKey::DeleteKeyByPath(hkcu, At("NoParent\\K").c_str()), RegistryNoTarget);
    EXPECT_FALSE(KeyExists(hkcu, At("NoParent")));  // the parent is only opened, never created
    EXPECT_EQ(RegistryKey::DeleteKeyByPath(hkcu, ""), RegistryNoTarget);
    EXPECT_EQ(RegistryKey::DeleteKeyByPath(hkcu, nullptr), RegistryNoTarget);
    CreateKey(hkcu, At("T"));
    EXPECT_EQ(RegistryKey::DeleteKeyByPath(hkcu, At("T\\").c_str()),
              RegistryNoTarget);  // empty name
    EXPECT_TRUE(KeyExists(hkcu, At("T")));
}

TEST_F(RegistryKeyTest, DeleteProductKeyUnderEitherRoot) {
    for (bool currentUser : {true, false}) {
        SCOPED_TRACE(currentUser);
        HKEY root = currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        CreateKey(root, At("P\\Sub"));
        PutText(root, At("P"), "v", "x");
        std::string product = product_ + "\\P";
        EXPECT_EQ(RegistryKey::DeleteProductKey(product.c_str(), currentUser, OnlyIfEmpty),
                  RegistryNotEmpty);
        EXPECT_EQ(RegistryKey::DeleteProductKey(product.c_str(), currentUser), RegistryDeleted);
        EXPECT_FALSE(KeyExists(root, At("P")));
        EXPECT_EQ(RegistryKey::DeleteProductKey(product.c_str(), currentUser),
                  RegistryDeleteFailed);
    }
}

TEST_F(RegistryKeyTest, DeleteProductKeyAndEmptyParentsStopsAtTheFirstThatHoldsSomething) {
    for (bool currentUser : {true, false}) {
        SCOPED_TRACE(currentUser);
        HKEY root = currentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        // The product key itself goes with everything in it.
        CreateKey(root, At("A\\B\\C\\Sub"));
        PutText(root, At("A\\B\\C"), "v", "x");
        PutText(root, At("A"), "keep", "x");
        RegistryKey::DeleteProductKeyAndEmptyParents((product_ + "\\A\\B\\C").c_str(), currentUser);
        EXPECT_FALSE(KeyExists(root, At("A\\B")));  // empty once C went
        EXPECT_TRUE(KeyExists(root, At("A")));      // holds a value
        EXPECT_TRUE(KeyExists(root, scratch_));

        // A parent with another subkey stays as well.
        CreateKey(root, At("A\\B\\C"));
        CreateKey(root, At("A\\Other"));
        RegistryKey::DeleteProductKeyAndEmptyParents((product_ + "\\A\\B\\C").c_str(), currentUser);
        EXPECT_FALSE(KeyExists(root, At("A\\B")));
        EXPECT_TRUE(KeyExists(root, At("A\\Other")));

        // When the product key cannot be deleted nothing above it is tried.
        CreateKey(root, At("Lone"));
        RegistryKey::DeleteProductKeyAndEmptyParents((product_ + "\\Lone\\Missing").c_str(),
                                                     currentUser);
        EXPECT_TRUE(KeyExists(root, At("Lone")));
        DeleteTree(root, At("Lone"));

        // With nothing else below it the walk takes every level it was given,
        // the scratch key included; "Software" itself is never a candidate.
        DeleteTree(root, At("A"));
        CreateKey(root, At("A\\B\\C"));
        RegistryKey::DeleteProductKeyAndEmptyParents((product_ + "\\A\\B\\C").c_str(), currentUser);
        EXPECT_FALSE(KeyExists(root, scratch_));
        EXPECT_TRUE(KeyExists(root, "Software"));
        CreateKey(root, scratch_);
    }
}

}  // namespace
