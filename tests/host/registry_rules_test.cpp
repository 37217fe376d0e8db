// The string and value rules of registry access: path splitting, the walk up
// to the parents, the type table and the choice Write variant makes.
#include "core/registry_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Copies by length because registry data may hold zero bytes; a copy up to the first zero would
// cut the REG_BINARY and REG_MULTI_SZ results short.
std::string Text(const String& s) {
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

TEST(RegistryPathSplit, LastBackslashElseColonElseAllName) {
    // The separator stays with the key, so key and name put together give the path back unchanged.
    // The colon counts just as the second character, and just when there is no backslash: "ab:c"
    // is all name.
    struct Case {
        const char* path;
        const char* key;
        const char* name;
    } cases[] = {
        {"Software\\Maker\\Value", "Software\\Maker\\", "Value"},
        {"A\\B", "A\\", "B"},
        {"\\Value", "\\", "Value"},
        {"Key\\", "Key\\", ""},  // a trailing backslash leaves an empty name
        {"Value", "", "Value"},
        {"V", "", "V"},
        {"C:Value", "C:", "Value"},  // second character a colon: split after it
        {"C:", "C:", ""},
        {":Value", "", ":Value"},  // a colon elsewhere does not split
        {"ab:c", "", "ab:c"},
        {"C:\\dir:x\\Name", "C:\\dir:x\\", "Name"},  // a backslash wins over the colon
        {"A\\\\B", "A\\\\", "B"},
    };
    for (const auto& c : cases) {
        // Both outputs start with old text to show that the split overwrites them even when a part
        // is empty.
        String key("stale");
        String name("stale");
        ASSERT_TRUE(SplitRegistryPath(c.path, key, name)) << c.path;
        EXPECT_EQ(Text(key), c.key) << c.path;
        EXPECT_EQ(Text(name), c.name) << c.path;
    }
}

TEST(RegistryPathSplit, OnlyTheEmptyPathCannotBeSplit) {
    String key("stale");
    String name("stale");
    // The failing call still clears both outputs, so nothing stale from an earlier split can be
    // used by mistake.
    EXPECT_FALSE(SplitRegistryPath(String(), key, name));
    EXPECT_TRUE(key.IsEmpty());
    EXPECT_TRUE(name.IsEmpty());
    EXPECT_TRUE(SplitRegistryPath("\\", key, name));
    EXPECT_EQ(Text(key), "\\");
    EXPECT_EQ(Text(name), "");
}

TEST(RegistryParentPath, DropsOneComponentAndItsSeparator) {
    // One trailing backslash is removed, then the text is cut at the last remaining one: "A\B\C\"
    // becomes "A\B\C" and then "A\B". With no backslash left, or just a leading one, the parent is
    // empty.
    struct Case {
        const char* path;
        const char* parent;
    } cases[] = {
        {"A\\B\\C", "A\\B"},
        {"A\\B", "A"},
        {"A", ""},
        {"A\\B\\C\\", "A\\B"},  // one trailing backslash is dropped first
        {"A\\", ""},
        {"\\A", ""},
        {"Maker\\Product 2.0\\Settings", "Maker\\Product 2.0"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(ParentRegistryPath(c.path)), c.parent) << c.path;
    }
    // The walk from a three-level path visits each parent once and ends.
    String path("A\\B\\C");
    std::string visited;
    // The loop ends because every step shortens the path until it is empty. The empty path is its
    // own parent, so a loop must test for it rather than wait for the path to stop changing.
    while (!path.IsEmpty()) {
        visited += Text(path) + "|";
        path = ParentRegistryPath(path);
    }
    EXPECT_EQ(visited, "A\\B\\C|A\\B|A|");
}

TEST(RegistryPathText, ProductKeysRootsAndJoins) {
    EXPECT_EQ(Text(ProductKeyPath("Maker\\Product")), "Software\\Maker\\Product");
    // A null product path is treated like an empty one and leaves the bare prefix with its
    // backslash.
    EXPECT_EQ(Text(ProductKeyPath(nullptr)), "Software\\");

    EXPECT_STREQ(RegistryRootName(0x80000000), "HKEY_CLASSES_ROOT");
    EXPECT_STREQ(RegistryRootName(0x80000001), "HKEY_CURRENT_USER");
    EXPECT_STREQ(RegistryRootName(0x80000002), "HKEY_LOCAL_MACHINE");
    EXPECT_STREQ(RegistryRootName(0x80000003), "HKEY_USERS");
    EXPECT_STREQ(RegistryRootName(0x80000005), "HKEY_CURRENT_CONFIG");
    EXPECT_EQ(RegistryRootName(0x80000004),
              nullptr);  // performance data is no root of this program
    EXPECT_EQ(RegistryRootName(0), nullptr);

    // Exactly one backslash ends up between the parts, whether neither or one of them brings it.
    // If the parent is empty, or the subkey is empty or null, no separator is added.
    struct Case {
        const char* parent;
        const char* subkey;
        const char* joined;
    } cases[] = {
        {"HKEY_CURRENT_USER", "Software\\X", "HKEY_CURRENT_USER\\Software\\X"},
        {"HKEY_CURRENT_USER\\Software", "", "HKEY_CURRENT_USER\\Software"},
        {"HKEY_CURRENT_USER\\Software", nullptr, "HKEY_CURRENT_USER\\Software"},
        {"", "Sub", "Sub"},
        {"Key\\", "Sub", "Key\\Sub"},
        {"Key", "\\Sub", "Key\\Sub"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(JoinRegistryPath(c.parent, c.subkey)), c.joined) << c.parent;
    }
}

TEST(RegistryTypeTable, StoredDataBecomesTextOrIntegerOrNothing) {
    const uint8_t abc[] = {'a', 'b', 'c', 0};
    const uint8_t multi[] = {'a', 0, 'b', 0, 0};
    const uint8_t bytes[] = {0x01, 0x00, 0xFF};
    // For types 1 and 2 the last byte is dropped without checking that it is a zero: size 1 of
    // "abc" gives "", although that byte is 'a'. Size 0 must not be reduced further, as an
    // unsigned 0 - 1 would become a huge length. The expected texts for types 3 and 7 are built
    // with a length so that their zero bytes count.
    struct Case {
        uint32_t type;
        const uint8_t* data;
        uint32_t size;
        std::string text;
    } texts[] = {
        {1, abc, 4, "abc"},  // REG_SZ: without its terminator
        {1, abc, 1, ""},
        {1, abc, 0, ""},     // never below zero
        {2, abc, 4, "abc"},  // REG_EXPAND_SZ: likewise, not expanded
        {2, abc, 0, ""},
        {3, bytes, 3, std::string("\x01\x00\xFF", 3)},  // REG_BINARY: every byte
        {3, bytes, 0, ""},
        {7, multi, 5, std::string("a\0b\0\0", 5)},  // REG_MULTI_SZ: every byte
    };
    for (const auto& c : texts) {
        Variant out;
        ASSERT_TRUE(RegistryDataToVariant(c.type, c.data, c.size, out)) << c.type;
        EXPECT_EQ(out.GetType(), Variant::Text) << c.type;
        EXPECT_EQ(Text(out.GetText()), c.text) << c.type << "/" << c.size;
    }

    // Read as little-endian, the first four bytes are 0xFFFFFFFE, which is -2 as a signed number.
    // The fifth byte gives the refused size of 5 below real memory to point at.
    const uint8_t minusTwo[] = {0xFE, 0xFF, 0xFF, 0xFF, 0x00};
    Variant number;
    ASSERT_TRUE(RegistryDataToVariant(4, minusTwo, 4, number));
    EXPECT_EQ(number.GetType(), Variant::Int32);
    EXPECT_EQ(number.Whole(), -2);
    // The lowest byte comes first, so this order must yield 0x12345678.
    const uint8_t big[] = {0x78, 0x56, 0x34, 0x12};
    ASSERT_TRUE(RegistryDataToVariant(4, big, 4, number));
    EXPECT_EQ(number.Whole(), 0x12345678);

    // REG_DWORD of another size, and every type outside the table, fail and
    // leave the output alone.
    struct Refused {
        uint32_t type;
        uint32_t size;
    } refused[] = {{4, 0}, {4, 3}, {4, 5},  {0, 4},  {5, 4},      {6, 4},
                   {8, 4}, {9, 4}, {10, 4}, {11, 4}, {0x12345, 4}};
    for (const auto& r : refused) {
        // The output starts with a known text, which shows that a refused type or size leaves the
        // caller's value as it was.
        Variant out("kept");
        EXPECT_FALSE(RegistryDataToVariant(r.type, minusTwo, r.size, out))
            << r.type << "/" << r.size;
        EXPECT_EQ(Text(out.GetText()), "kept");
    }
}

TEST(RegistryTypeTable, LongValuesTakeTheSameLengthsAsShortOnes) {
    // Types 1 and 2 lose one byte for the terminator but never go below 0, types 3 and 7 keep
    // their full size, and -1 means the type has no text. A size of 0x80000000 is refused too,
    // even though one less would still fit a signed 32-bit length.
    struct Case {
        uint32_t type;
        uint32_t size;
        int32_t length;
    } cases[] = {
        {1, 33, 32}, {1, 5000, 4999}, {1, 0, 0},   {2, 33, 32},  {3, 33, 33},
        {7, 40, 40}, {4, 40, -1},     {0, 40, -1}, {11, 40, -1}, {1, 0x80000000u, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RegistryTextLength(c.type, c.size), c.length) << c.type << "/" << c.size;
    }
    // The long path and the short one agree for every text type.
    uint8_t data[20];
    // The data has no terminator at all, yet types 1 and 2 must still give 19 characters and types
    // 3 and 7 all 20. If the two functions disagreed, a buffer sized by one would not fit the text
    // of the other.
    std::memset(data, 'x', sizeof data);
    for (uint32_t type : {1u, 2u, 3u, 7u}) {
        Variant out;
        ASSERT_TRUE(RegistryDataToVariant(type, data, sizeof data, out));
        EXPECT_EQ(out.GetText().Length(), RegistryTextLength(type, sizeof data)) << type;
    }
}

TEST(RegistryVariantWrite, EmptyDeletesWholeNumbersAreDwordsTheRestIsText) {
    CalendarDate noDate;  // month 0: not a valid date
    // An empty variant deletes the value even without options. DeleteWhenEmpty extends this to 0,
    // false, 0.0, an empty text and an invalid date, while values with content keep their usual
    // form. Whole numbers and booleans go out as Dword, including the 64-bit type; reals, texts,
    // dates and times go out as text.
    struct Case {
        const char* what;
        Variant value;
        VariantWrite plain;      // without options
        VariantWrite whenEmpty;  // with DeleteWhenEmpty
    } cases[] = {
        {"empty", Variant(), VariantWrite::DeleteValue, VariantWrite::DeleteValue},
        {"int 0", Variant(int32_t(0)), VariantWrite::Dword, VariantWrite::DeleteValue},
        {"int 7", Variant(int32_t(7)), VariantWrite::Dword, VariantWrite::Dword},
        {"uint32", Variant(uint32_t(0xFFFFFFFF)), VariantWrite::Dword, VariantWrite::Dword},
        {"int64", Variant(int64_t(5)), VariantWrite::Dword, VariantWrite::Dword},
        {"boolean", Variant::MakeBoolean(true), VariantWrite::Dword, VariantWrite::Dword},
        {"false", Variant::MakeBoolean(false), VariantWrite::Dword, VariantWrite::DeleteValue},
        {"real 0", Variant(0.0), VariantWrite::Text, VariantWrite::DeleteValue},
        {"real", Variant(2.5), VariantWrite::Text, VariantWrite::Text},
        {"text", Variant("abc"), VariantWrite::Text, VariantWrite::Text},
        {"empty text", Variant(""), VariantWrite::Text, VariantWrite::DeleteValue},
        {"no date", Variant(noDate), VariantWrite::Text, VariantWrite::DeleteValue},
        {"date", Variant(CalendarDateFromSerial(40000)), VariantWrite::Text, VariantWrite::Text},
        {"time", Variant::MakeTime(12, 30, 0), VariantWrite::Text, VariantWrite::Text},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseVariantWrite(c.value, 0), c.plain) << c.what;
        // ExpandString must not sway the choice, neither alone nor together with DeleteWhenEmpty,
        // so it is tried in both combinations.
        EXPECT_EQ(ChooseVariantWrite(c.value, ExpandString), c.plain) << c.what;
        EXPECT_EQ(ChooseVariantWrite(c.value, DeleteWhenEmpty), c.whenEmpty) << c.what;
        EXPECT_EQ(ChooseVariantWrite(c.value, DeleteWhenEmpty | ExpandString), c.whenEmpty)
            << c.what;
    }
}

}  // namespace
