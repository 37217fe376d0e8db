/*
 * Checks String, a byte string that grows on demand and knows its length, through its public
 * methods, and BlockChecksum, which must agree with a String's hash. Many tests walk a table of
 * cases: each row builds a fresh String, applies one operation and compares the text, the returned
 * value and often the state of the buffer. Two helpers serve the groups: one copies the contents
 * by length, the other checks how length, capacity and terminator fit together. Fatal paths run as
 * gtest exit tests, where a child process must end with code 1 and print a matching message.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/checksum.h"
#include "core/string.h"

namespace {

// The String's bytes, zero bytes inside included.
std::string Bytes(const String& s) {
    // The length is passed because a std::string built from the pointer alone would stop at the
    // first zero byte, and "a\0b" would compare as "a".
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

// Every String with a buffer keeps a zero byte after its contents.
void ExpectTerminated(const String& s) {
    // With a buffer the length stays strictly below the capacity, because the capacity counts the
    // terminator's byte too. Without one both numbers must be 0.
    if (s.HasBuffer()) {
        EXPECT_EQ(s.Data()[s.Length()], 0);
        EXPECT_LT(s.Length(), s.Capacity());
    } else {
        EXPECT_EQ(s.Length(), 0);
        EXPECT_EQ(s.Capacity(), 0);
    }
}

// A new buffer gets 33 bytes more than the length asked for, so 100 gives 133. It is kept as long
// as the length and the terminator fit and the capacity exceeds the length by no more than 512.
TEST(StringGrowth, KeepsTheBufferWithinTheHysteresisAndAddsSpareBytes) {
    String s;
    s.SetLength(100);
    EXPECT_EQ(s.Capacity(), 133);
    const char* buffer = s.Data();
    s.Append('x');
    EXPECT_EQ(s.Length(), 101);
    EXPECT_EQ(s.Capacity(), 133);
    // EXPECT_EQ on two char pointers compares addresses, not text, so this shows that the append
    // stayed in the same buffer.
    EXPECT_EQ(s.Data(), buffer);

    // 600 bytes do not fit into 133, so a new buffer of 600 + 33 is made.
    s.SetLength(600);
    EXPECT_EQ(s.Capacity(), 633);
    s.SetLength(50);  // below 633 - 512
    EXPECT_EQ(s.Capacity(), 83);
    ExpectTerminated(s);
}

// At the lower edge 633 - 121 = 512 is still kept, while 633 - 120 = 513 is too much slack and
// gives 120 + 33 = 153. At the upper edge 632 bytes and the terminator fill the 633 exactly; one
// byte more needs 633 + 33 = 666.
TEST(StringGrowth, KeepOrReallocateAtTheEdges) {
    // From length 600 and capacity 633, the buffer stays for 121 to 632.
    struct Case {
        int32_t length;
        int32_t capacity;
    } cases[] = {{121, 633}, {632, 633}, {120, 153}, {633, 666}, {1000, 1033}};
    for (const Case& c : cases) {
        String s;
        // This call only sets the starting capacity of 633. The next one is the call under test,
        // and a fresh String per row keeps the rows independent.
        s.SetLength(600);
        s.SetLength(c.length);
        EXPECT_EQ(s.Length(), c.length);
        EXPECT_EQ(s.Capacity(), c.capacity) << "length " << c.length;
        ExpectTerminated(s);
    }
}

// Cutting "hello world" to 5 bytes can leave " world" behind in the buffer. Growing to 11 again
// must clear those six bytes, or the old text would come back inside the length.
TEST(StringGrowth, GrownBytesReadAsZeros) {
    // Once on the path that keeps the buffer, once on the one that reallocates.
    for (int32_t grow : {11, 200}) {
        String s("hello world");
        s.SetLength(5);
        s.SetLength(grow);
        EXPECT_EQ(Bytes(s), std::string("hello") + std::string(static_cast<size_t>(grow - 5), '\0'))
            << "grow to " << grow;
    }
}

TEST(StringGrowth, EmptyingFreesTheBuffer) {
    // Lambdas without captures convert to plain function pointers, which lets one array hold all
    // the operations.
    void (*empty[])(String&) = {
        [](String& s) { s = ""; },
        [](String& s) { s.Assign(nullptr); },
        [](String& s) { s.Assign("abc", 0); },
        [](String& s) { s.SetLength(0); },
        [](String& s) { s.SetLength(-5); },
        [](String& s) { s.Erase(0, 100); },
        [](String& s) { s.Trim(); },
    };
    for (auto operation : empty) {
        // The text is made of blanks only, so that Trim empties it just as the others do. Erase
        // asks for 100 bytes and is cut to the three that exist.
        String s(" \t ");
        // Without a buffer at this point the checks below would pass even if the operation freed
        // nothing.
        ASSERT_TRUE(s.HasBuffer());
        operation(s);
        EXPECT_FALSE(s.HasBuffer());
        EXPECT_EQ(s.Length(), 0);
        // CStr must give a readable empty text even when there is no buffer behind it.
        EXPECT_STREQ(s.CStr(), "");
    }
}

// The message reports the sum, not the length: 0x40000000 - 33 plus 33 is 1073741824, and
// 2147483647 plus 33 is 2147483680, which needs more than 32 signed bits. TrySetLength ends the
// program here as well, so its return value is no way to catch an oversized request.
TEST(StringGrowth, RequestsOfOneGibibyteOrMoreAreFatal) {
    // The request is the length plus the 33 spare bytes.
    EXPECT_EXIT(String().SetLength(0x40000000 - 33), ::testing::ExitedWithCode(1),
                "FATAL ERROR: String overflow \\(1073741824\\)");
    EXPECT_EXIT(String().TrySetLength(0x40000000 - 33), ::testing::ExitedWithCode(1),
                "String overflow \\(1073741824\\)");
    // Sizes beyond the 32-bit range are reported as they are, not wrapped.
    EXPECT_EXIT(String("x").SetLength(0x7FFFFFFF), ::testing::ExitedWithCode(1),
                "String overflow \\(2147483680\\)");
}

// The source pointers lie inside the String's own buffer. An edit must not overwrite or free those
// bytes before it has copied them.
TEST(StringAssign, PartOfItselfAndZeroBytes) {
    String s("hello world");
    s.Assign(s.Data() + 6, 5);
    EXPECT_STREQ(s.CStr(), "world");
    ExpectTerminated(s);

    // The argument is the String that is changing, so the number of bytes to add has to be the
    // length from before the append: 5 more, not 10.
    s.Append(s);
    EXPECT_STREQ(s.CStr(), "worldworld");
    // Offset 5 is the start of the second "world", so three bytes from there add "wor".
    s.Append(s.Data() + 5, 3);
    EXPECT_STREQ(s.CStr(), "worldworldwor");

    // The count of 3 makes the zero byte part of the contents. Equals must then compare all three
    // bytes, since a comparison that stopped at the zero byte would find "a\0b" and "a\0c" equal.
    String bytes("a\0b", 3);
    EXPECT_EQ(bytes.Length(), 3);
    EXPECT_EQ(Bytes(bytes), std::string("a\0b", 3));
    EXPECT_FALSE(bytes.Equals(String("a")));
    EXPECT_TRUE(bytes.Equals(String("a\0b", 3)));
    EXPECT_FALSE(bytes.Equals(String("a\0c", 3)));
}

// The limit holds for the piece that one call formats, not for the whole String: the 3 bytes
// already there and 65535 new ones give a length of 65538.
TEST(StringAppendFormatted, FormatsAndCutsLongPiecesAt65535) {
    String s("n=");
    // "%05.1f" fills 2.5 up to five characters with zeros, which gives "002.5".
    s.AppendFormatted("%d %s %05.1f", -42, "x", 2.5);
    EXPECT_STREQ(s.CStr(), "n=-42 x 002.5");

    std::string big;
    // A running alphabet reveals a part that was shifted or copied twice; one repeated letter
    // would hide it.
    for (int i = 0; i < 70000; ++i) big.push_back(static_cast<char>('a' + i % 26));
    String cut("pre");
    cut.AppendFormatted("%s", big.c_str());
    // ASSERT leaves the test on a wrong length, so a failure does not go on to compare and print
    // two texts of more than 65000 bytes.
    ASSERT_EQ(cut.Length(), 3 + 65535);
    EXPECT_EQ(Bytes(cut), "pre" + big.substr(0, 65535));
    ExpectTerminated(cut);

    EXPECT_STREQ(String::Format("%s-%c", "a", 'b').CStr(), "a-b");
}

// A position equal to the length appends. Positions outside 0 to 3 are refused with false and
// leave "abc" as it was; they are not moved to the nearest end.
TEST(StringEdit, InsertOnlyFromZeroToLength) {
    struct Case {
        int32_t position;
        bool ok;
        const char* result;
    } cases[] = {
        {0, true, "Xabc"}, {2, true, "abXc"},  {3, true, "abcX"},
        {4, false, "abc"}, {-1, false, "abc"},
    };
    for (const Case& c : cases) {
        String s("abc");
        EXPECT_EQ(s.Insert(c.position, "X"), c.ok) << c.position;
        EXPECT_STREQ(s.CStr(), c.result) << c.position;
    }
    String empty;
    EXPECT_TRUE(empty.Insert(0, "new"));
    EXPECT_STREQ(empty.CStr(), "new");

    // Making room at position 1 shifts "bc", which is part of the source. The inserted bytes must
    // still be the old "abc", giving "a" + "abc" + "bc".
    String self("abc");
    EXPECT_TRUE(self.Insert(1, self.Data(), 3));
    EXPECT_STREQ(self.CStr(), "aabcbc");
}

// Ten bytes from position 4 remove just "ef". A negative position is not taken as 0 with a shorter
// count: -1 with 2 bytes changes nothing, and neither does position 6, the end of the text.
TEST(StringEdit, EraseCutsAtTheEnd) {
    struct Case {
        int32_t position, n;
        const char* result;
    } cases[] = {
        {0, 2, "cdef"},   {4, 10, "abcd"},   {2, 1, "abdef"}, {2, 0, "abcdef"},
        {6, 1, "abcdef"}, {-1, 2, "abcdef"}, {0, 6, ""},
    };
    for (const Case& c : cases) {
        String s("abcdef");
        s.Erase(c.position, c.n);
        EXPECT_STREQ(s.CStr(), c.result) << c.position << "," << c.n;
        ExpectTerminated(s);
    }
}

// The count is cut at the end of the text, but the position is checked: 6 is the end and still
// valid, so replacing 0 bytes there appends, while 7 is refused with the text unchanged.
TEST(StringEdit, ReplaceRange) {
    struct Case {
        int32_t position, n;
        const char* bytes;
        bool ok;
        const char* result;
    } cases[] = {
        {1, 2, "XYZ", true, "aXYZdef"}, {4, 10, "!", true, "abcd!"}, {6, 0, "+", true, "abcdef+"},
        {0, 6, "", true, ""},           {0, 0, "", true, "abcdef"},  {7, 0, "x", false, "abcdef"},
    };
    for (const Case& c : cases) {
        String s("abcdef");
        EXPECT_EQ(s.ReplaceRange(c.position, c.n, c.bytes, TextLength(c.bytes)), c.ok);
        EXPECT_STREQ(s.CStr(), c.result) << c.position << "," << c.n;
    }
    // The source "def" lies behind the replaced "ab", and the text grows by one byte, so the
    // source itself moves during the edit. The old bytes must arrive: "def" + "cdef".
    String self("abcdef");
    self.ReplaceRange(0, 2, self.Data() + 3, 3);
    EXPECT_STREQ(self.CStr(), "defcdef");
}

TEST(StringEdit, TrimAndBlank) {
    struct Case {
        const char* text;
        const char *both, *start, *end;
        bool blank;
    } cases[] = {
        {"  a b \r\n\t", "a b", "a b \r\n\t", "  a b", false},
        {"\t\r\n ", "", "", "", true},
        {"", "", "", "", true},
        {"x", "x", "x", "x", false},
        {"\va\f", "\va\f", "\va\f", "\va\f", false},  // only space, CR, LF and TAB count
    };
    for (const Case& c : cases) {
        // Each method trims in place, so every row needs three separate copies of its text.
        String both(c.text), start(c.text), end(c.text);
        both.Trim();
        start.TrimStart();
        end.TrimEnd();
        EXPECT_STREQ(both.CStr(), c.both);
        EXPECT_STREQ(start.CStr(), c.start);
        EXPECT_STREQ(end.CStr(), c.end);
        EXPECT_EQ(String(c.text).IsBlank(), c.blank) << c.text;
    }
}

// An empty String behaves as if its first and last byte were the terminator, so '\0' matches there
// but not in "Hello". An empty or null text counts as a prefix, and a text longer than the String
// simply does not match.
TEST(StringEdit, StartsEndsAndDrops) {
    String empty;
    EXPECT_TRUE(empty.StartsWith('\0'));
    EXPECT_TRUE(empty.EndsWith('\0'));
    EXPECT_FALSE(empty.StartsWith('a'));
    String s("Hello");
    EXPECT_TRUE(s.StartsWith('H'));
    EXPECT_FALSE(s.StartsWith('\0'));
    EXPECT_TRUE(s.EndsWith('o'));
    EXPECT_TRUE(s.StartsWith("He"));
    EXPECT_FALSE(s.StartsWith("he"));
    EXPECT_TRUE(s.StartsWith("he", true));
    EXPECT_TRUE(s.EndsWith("LO", true));
    EXPECT_FALSE(s.EndsWith("LO"));
    EXPECT_TRUE(s.StartsWith(""));
    EXPECT_TRUE(s.StartsWith(nullptr));
    EXPECT_FALSE(s.StartsWith("Hello!"));
    EXPECT_FALSE(s.EndsWith("xHello"));

    // Escaped, this reads as two backslashes, "dir" and two more. DropTrailing and DropLeading
    // take one per call and report whether there was one; DropAllTrailing takes the rest.
    String path("\\\\dir\\\\");
    EXPECT_TRUE(path.DropTrailing('\\'));
    EXPECT_STREQ(path.CStr(), "\\\\dir\\");
    path.DropAllTrailing('\\');
    EXPECT_STREQ(path.CStr(), "\\\\dir");
    EXPECT_FALSE(path.DropTrailing('\\'));
    EXPECT_TRUE(path.DropLeading('\\'));
    EXPECT_STREQ(path.CStr(), "\\dir");
    EXPECT_FALSE(empty.DropLeading('\\'));
}

// Unquote needs the quote at both ends and at least two characters, so a lone quote is not taken
// as both the opening and the closing one. One call removes one pair: the doubled quotes around x
// leave a single pair.
TEST(StringEdit, UnquoteAndQuote) {
    struct Case {
        const char* text;
        char quote;
        bool changed;
        const char* result;
    } cases[] = {
        {"\"x y\"", '"', true, "x y"},     {"\"x", '"', false, "\"x"}, {"x\"", '"', false, "x\""},
        {"'x'", '\'', true, "x"},          {"\"", '"', false, "\""},   {"\"\"", '"', true, ""},
        {"\"\"x\"\"", '"', true, "\"x\""}, {"", '"', false, ""},
    };
    for (const Case& c : cases) {
        String s(c.text);
        EXPECT_EQ(s.Unquote(c.quote), c.changed) << c.text;
        EXPECT_STREQ(s.CStr(), c.result) << c.text;
    }
    String q("a b");
    q.Quote();
    EXPECT_STREQ(q.CStr(), "\"a b\"");
    String e;
    e.Quote();
    EXPECT_STREQ(e.CStr(), "\"\"");
}

// Whether a position is quoted depends on the text from its beginning, not on the start of the
// search: from 3 the comma at 4 is still skipped and 7 is found. A negative start counts as 0, and
// a start behind the end finds nothing.
TEST(StringFind, CharWithOptions) {
    // Positions: a0 ,1 "2 b3 ,4 c5 "6 ,7 d8
    const String s("a,\"b,c\",d");
    struct Case {
        char c;
        int32_t start;
        unsigned options;
        int32_t found;
    } cases[] = {
        {',', 0, 0, 1},
        {',', 2, 0, 4},
        {',', 2, String::SkipQuoted, 7},
        {',', 3, String::SkipQuoted, 7},  // starting inside the quotes
        {',', 0, String::SkipQuoted, 1},
        {'"', 3, String::SkipQuoted, 6},  // the quotes themselves are found
        {'"', 0, String::SkipQuoted, 2},
        {'B', 0, 0, -1},
        {'B', 0, String::IgnoreCase, 3},
        {'B', 0, String::IgnoreCase | String::SkipQuoted, -1},
        {'D', 0, String::IgnoreCase | String::SkipQuoted, 8},
        {',', 8, 0, -1},
        {',', -5, 0, 1},
        {',', 100, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.FindChar(c.c, c.start, c.options), c.found)
            << "'" << c.c << "' from " << c.start << " options " << c.options;
    }
    EXPECT_EQ(String().FindChar('a'), -1);
}

// The position is exclusive and -1 stands for the end of the text. The comma at 7 is therefore
// found with -1, but with 7 the result is the one at 4. A position past the end acts like the end.
TEST(StringFind, LastCharBeforeAPosition) {
    const String s("a,\"b,c\",d");
    struct Case {
        char c;
        int32_t before;
        unsigned options;
        int32_t found;
    } cases[] = {
        {',', -1, 0, 7},
        {',', 7, 0, 4},
        {',', 7, String::SkipQuoted, 1},
        {',', 1, 0, -1},
        {',', 100, 0, 7},
        {'D', -1, 0, -1},
        {'D', -1, String::IgnoreCase, 8},
        {'"', -1, String::SkipQuoted, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.FindLastChar(c.c, c.before, c.options), c.found)
            << "'" << c.c << "' before " << c.before << " options " << c.options;
    }
}

// The argument is a set of characters, not a text to find. FindNoneOf(" x=", 2) passes over 'x'
// and '=' and stops at the '1' in position 4.
TEST(StringFind, AnyOfAndNoneOf) {
    const String s("  x=1;y");
    EXPECT_EQ(s.FindAnyOf("=;"), 3);
    EXPECT_EQ(s.FindAnyOf("=;", 4), 5);
    EXPECT_EQ(s.FindAnyOf("#"), -1);
    EXPECT_EQ(s.FindNoneOf(" "), 2);
    EXPECT_EQ(s.FindNoneOf(" x=", 2), 4);
    EXPECT_EQ(s.FindNoneOf(" x=1;y"), -1);
}

// With Backwards the start is the lowest position allowed, so 7 still gives the match at 7 and 8
// gives none. A '?' stands for exactly one byte, and only with Wildcard: "c?a" fails at 2, where
// "cab" stands, and fits "cXa" at 5. Ten of them fill the ten bytes; eleven cannot fit.
TEST(StringFind, TextForwardBackwardWildcard) {
    // Positions: a0 b1 c2 a3 b4 c5 X6 a7 b8 c9
    const String s("abcabcXabc");
    struct Case {
        const char* text;
        int32_t start;
        unsigned options;
        int32_t found;
    } cases[] = {
        {"abc", 0, 0, 0},
        {"abc", 1, 0, 3},
        {"abc", 4, 0, 7},
        {"abc", 8, 0, -1},
        {"abc", 0, String::Backwards, 7},
        {"abc", 7, String::Backwards, 7},
        {"abc", 8, String::Backwards, -1},
        {"bca", 0, String::Backwards, 1},
        {"ABC", 0, 0, -1},
        {"ABC", 1, String::IgnoreCase, 3},
        {"c?a", 0, 0, -1},
        {"c?a", 0, String::Wildcard, 5},
        {"a?c", 0, String::Wildcard | String::Backwards, 7},
        {"x?B", 0, String::Wildcard | String::IgnoreCase, 6},
        {"??????????", 0, String::Wildcard, 0},
        {"???????????", 0, String::Wildcard, -1},
        {"", 0, 0, -1},
        {"abcabcXabcd", 0, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.FindText(c.text, c.start, c.options), c.found)
            << c.text << " from " << c.start << " options " << c.options;
    }
    EXPECT_TRUE(s.Contains("CX", true));
    EXPECT_FALSE(s.Contains("CX"));
}

// The search must go on behind the inserted text: in the first row the new text contains the old
// one, and examining it again would never end. Matches do not overlap, so "aaa" holds one "aa" and
// the last 'a' stays. An empty old text replaces nothing.
TEST(StringReplaceAll, InsertedTextIsNotExaminedAgain) {
    struct Case {
        const char *text, *oldText, *newText;
        bool ignoreCase;
        int32_t count;
        const char* result;
    } cases[] = {
        {"Install <product> now. <product>!", "<product>", "Acme <product> Suite", false, 2,
         "Install Acme <product> Suite now. Acme <product> Suite!"},
        {"<PRODUCT> and <product>", "<product>", "X", true, 2, "X and X"},
        {"<PRODUCT> and <product>", "<product>", "X", false, 1, "<PRODUCT> and X"},
        {"aaa", "aa", "b", false, 1, "ba"},
        {"a-b-c", "-", "", false, 2, "abc"},
        {"abc", "x", "y", false, 0, "abc"},
        {"abc", "", "y", false, 0, "abc"},
        {"", "a", "b", false, 0, ""},
    };
    for (const Case& c : cases) {
        String s(c.text);
        EXPECT_EQ(s.ReplaceAll(c.oldText, c.newText, c.ignoreCase), c.count) << c.text;
        EXPECT_STREQ(s.CStr(), c.result) << c.text;
    }
    String chars("a/b/c");
    EXPECT_EQ(chars.ReplaceAll('/', '\\'), 2);
    EXPECT_STREQ(chars.CStr(), "a\\b\\c");
}

// "abc" sorts after "ab" because 'c' is compared with the terminator's 0. For "abc" and "ABD" the
// exact rule decides at once, 'a' being 97 and 'A' 65, while the folded rule gets as far as 'c'
// before 'd' and gives the opposite sign.
TEST(StringCompare, IncludesTheTerminatorUnderBothCaseRules) {
    struct Case {
        const char *a, *b;
        int exact, folded;  // sign of the result
    } cases[] = {
        {"abc", "ab", 1, 1},   {"ab", "abc", -1, -1},    {"abc", "abc", 0, 0},
        {"ABC", "abc", -1, 0}, {"abc", "ABD", 1, -1},    {"", "", 0, 0},
        {"a", "", 1, 1},       {"\xC4", "\xE4", -1, -1},  // only A to Z fold
        {"\xFF", "a", 1, 1},                              // bytes compare unsigned
    };
    // The tests rely on the sign alone, so any positive or negative result is reduced to 1 or -1.
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(String(c.a).Compare(c.b)), c.exact) << c.a << " / " << c.b;
        EXPECT_EQ(sign(String(c.a).Compare(c.b, true)), c.folded) << c.a << " / " << c.b;
        EXPECT_EQ(sign(CompareText(c.a, c.b, false)), c.exact) << c.a << " / " << c.b;
        EXPECT_EQ(sign(CompareText(c.a, c.b, true)), c.folded) << c.a << " / " << c.b;
    }
    // A null text compares as an empty one, on either side of CompareText or as the argument of
    // Compare.
    EXPECT_EQ(String().Compare(nullptr), 0);
    EXPECT_EQ(CompareText(nullptr, "", false), 0);
    EXPECT_TRUE(String("Abc").EqualsText("aBC", true));
    EXPECT_FALSE(String("Abc").EqualsText("aB", true));
}

// CR and LF together are one break in either order, while the same character twice is two breaks,
// so "\r\r" leaves one behind. A zero byte ends a line too and is removed with it.
TEST(StringLines, TakeLineRemovesOneLineBreak) {
    struct Case {
        std::string text;
        const char *line, *rest;
    } cases[] = {
        {"one\r\ntwo", "one", "two"},
        {"one\rtwo", "one", "two"},
        {"one\ntwo", "one", "two"},
        {"one\n\rtwo", "one", "two"},
        {"one\r\rtwo", "one", "\rtwo"},
        {"one\n\ntwo", "one", "\ntwo"},
        {"one", "one", ""},
        {"\r\nx", "", "x"},
        {"", "", ""},
        {std::string("ab\0cd", 5), "ab", "cd"},
    };
    for (const Case& c : cases) {
        // The size is passed explicitly because the last row has a zero byte in its middle.
        String s(c.text.data(), static_cast<int32_t>(c.text.size()));
        String line = s.TakeLine();
        EXPECT_STREQ(line.CStr(), c.line);
        EXPECT_EQ(Bytes(s), c.rest);
    }
    // The loop below ends because each call takes something off the text. The break after "d"
    // closes that line and does not start a fifth, empty one.
    String text("a\r\nb\n\rc\rd\n");
    std::string lines;
    while (!text.IsEmpty()) lines += std::string(text.TakeLine().CStr()) + "|";
    EXPECT_EQ(lines, "a|b|c|d|");
}

// The first separator decides, so the rest may contain more of them, as in "value=x". Without a
// separator the whole text is taken and the rest is empty, so "x" and "x=" give the same two
// parts.
TEST(StringLines, SplitAtTakesThePartBefore) {
    struct Case {
        const char *text, *head, *rest;
    } cases[] = {
        {"key=value=x", "key", "value=x"},
        {"novalue", "novalue", ""},
        {"=x", "", "x"},
        {"x=", "x", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        String s(c.text);
        EXPECT_STREQ(s.SplitAt('=').CStr(), c.head) << c.text;
        EXPECT_STREQ(s.CStr(), c.rest) << c.text;
    }
}

// Valid indexes run from 0 to the length minus 1; index 2 of "ab" is refused although the
// terminator is stored there. The pattern leaves the number in the message open, so changes to
// string.cpp do not break the test.
TEST(StringAccess, OutsideTheBytesIsAnInternalError) {
    String s("ab");
    EXPECT_EQ(s.At(1), 'b');
    EXPECT_EXIT((void)s.At(2), ::testing::ExitedWithCode(1),
                "FATAL ERROR: Internal Fatal Error\r\nModule: string\\.cpp\r\nLine: [0-9]+");
    EXPECT_EXIT((void)String().At(0), ::testing::ExitedWithCode(1), "Internal Fatal Error");
    EXPECT_EXIT((void)s.At(-1), ::testing::ExitedWithCode(1), "Internal Fatal Error");
}

// "abc" has no full word: 97 + 98 + 99 and the length 3 add 0x129 to the 0x79E2BC9D of the empty
// input. The byte 0xFF counts as -1 and cancels its length of 1. "abcd" adds the little-endian
// word 0x64636261 and then 4.
TEST(BlockChecksum, SumsWordsThenSignedTailBytesThenTheLength) {
    struct Case {
        std::string bytes;
        uint32_t sum;
    } cases[] = {
        {"", 0x79E2BC9Du},     {"abc", 0x79E2BDC6u},       {"\xFF", 0x79E2BC9Du},
        {"abcd", 0xDE461F02u}, {"abcde\x80", 0xDE461EE9u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlockChecksum(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.sum)
            << c.bytes.size() << " bytes";
        // The hash of a String key is the same checksum.
        EXPECT_EQ(String(c.bytes.data(), static_cast<int32_t>(c.bytes.size())).Hash(), c.sum);
    }
    // Null or a negative count gives the seed alone. The 10 is not added as a length.
    EXPECT_EQ(BlockChecksum(nullptr, 10), kChecksumSeed);
    EXPECT_EQ(BlockChecksum("abc", -1), kChecksumSeed);
}

}  // namespace
