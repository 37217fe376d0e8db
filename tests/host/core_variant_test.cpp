/*
 * Checks Variant, a value that carries its own type, by building values of many types and
 * comparing what the conversions make of them. The tables hold finished Variants, so a row passes
 * through a constructor or a Make function first and then through the method under test. The tests
 * go from storage to emptiness, then to integer, real, boolean and text, and end with ConvertTo,
 * whose results are judged by type and text together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/variant.h"

namespace {

CalendarDateTime At(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                    int32_t second) {
    // Nothing is checked here, and the tests depend on that: they pass hour -1 or 24, or February
    // 30, to get a value with one or both halves invalid.
    return CalendarDateTime{MakeCalendarDate(year, month, day), hour, minute, second};
}

const CalendarDate kMarch5 = MakeCalendarDate(2008, 3, 5);
// This day does not exist. It serves wherever a test needs an invalid date.
const CalendarDate kFebruary30 = MakeCalendarDate(2008, 2, 30);

// The low bits are kept and read with the type's sign: 300 - 256 = 44 as UInt8, and 40000 - 65536
// = -25536 as Int16. Boolean follows another rule, where a value other than 0 becomes 1.
TEST(Variant, WholeNumbersAreCutToTheirTypesWidth) {
    struct Case {
        Variant::Type type;
        int64_t value, stored;
    } cases[] = {
        {Variant::Boolean, 5, 1},
        {Variant::Boolean, 0, 0},
        {Variant::Int8, 255, -1},
        {Variant::UInt8, 300, 44},
        {Variant::Int16, 40000, -25536},
        {Variant::UInt16, -1, 65535},
        {Variant::Int32, 0x100000005LL, 5},
        {Variant::UInt32, -1, 4294967295LL},
        {Variant::Int64, INT64_MIN, INT64_MIN},
    };
    for (const Case& c : cases) {
        Variant v = Variant::MakeWhole(c.type, c.value);
        EXPECT_EQ(v.GetType(), c.type);
        EXPECT_EQ(v.Whole(), c.stored) << c.type << " " << c.value;
        EXPECT_EQ(v.ToInteger(), c.stored);
    }
    // A type that does not fit the Make function gives an Empty Variant, not an error, so a caller
    // has to look at the type to notice.
    EXPECT_EQ(Variant::MakeWhole(Variant::Text, 5).GetType(), Variant::Empty);
    EXPECT_EQ(Variant(uint32_t{0xFFFFFFFFu}).Whole(), 4294967295LL);
    EXPECT_EQ(Variant(int32_t{-1}).GetType(), Variant::Int32);
    EXPECT_EQ(Variant(int64_t{-1}).GetType(), Variant::Int64);
    // Real32 rounds when the value is stored, so reading it back gives the nearest float to 0.1,
    // widened to double, and not the double 0.1.
    EXPECT_EQ(Variant::MakeReal(Variant::Real32, 0.1).Real(), static_cast<double>(0.1f));
    EXPECT_EQ(Variant::MakeReal(Variant::Int32, 0.1).GetType(), Variant::Empty);
}

// Zero is empty for numbers, but a text is empty only without any bytes, so "0" and " " are not. A
// date with a time is empty only if both halves are invalid. Midnight is a valid time and
// therefore not empty.
TEST(Variant, EmptyByTypeAndValue) {
    struct Case {
        Variant value;
        bool empty;
    } cases[] = {
        {Variant(), true},
        {Variant(int32_t{0}), true},
        {Variant(int32_t{-1}), false},
        {Variant::MakeBoolean(false), true},
        {Variant::MakeBoolean(true), false},
        {Variant(0.0), true},
        {Variant(-0.0), true},
        {Variant(1e-300), false},
        {Variant(""), true},
        {Variant(" "), false},
        {Variant("0"), false},
        {Variant(kMarch5), false},
        {Variant(kFebruary30), true},
        {Variant(CalendarDate()), true},
        {Variant(At(2008, 3, 5, 15, 7, 9)), false},
        {Variant(At(2008, 3, 5, -1, 0, 0)), false},   // the date alone is valid
        {Variant(At(2008, 2, 30, 15, 7, 9)), false},  // the time alone is valid
        {Variant(At(2008, 2, 30, 24, 0, 0)), true},
        {Variant::MakeTime(0, 0, 0), false},
        {Variant::MakeTime(23, 60, 0), true},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(cases[i].value.IsEmpty(), cases[i].empty) << "case " << i;
        // Apart from text, which has its own rule, boolean is "not empty".
        if (cases[i].value.GetType() != Variant::Text) {
            EXPECT_EQ(cases[i].value.ToBoolean(), !cases[i].empty) << "case " << i;
        }
    }
}

// Reals are cut towards zero and held within the int64 range, and NaN gives 0. Text is read up to
// the first character that does not fit. A date gives its serial day number, and the time of day
// is dropped: 23:59:59 still gives 2451544.
TEST(Variant, ToInteger) {
    struct Case {
        Variant value;
        int64_t integer;
    } cases[] = {
        {Variant(2.9), 2},
        {Variant(-2.9), -2},
        {Variant(1e30), INT64_MAX},
        {Variant(-1e30), INT64_MIN},
        {Variant(std::numeric_limits<double>::quiet_NaN()), 0},
        {Variant(" 42x"), 42},
        {Variant("-7"), -7},
        {Variant("abc"), 0},
        {Variant("9000000000"), 9000000000LL},
        {Variant(MakeCalendarDate(2000, 1, 1)), 2451544},
        {Variant(At(2000, 1, 1, 23, 59, 59)), 2451544},
        {Variant(kFebruary30), 0},
        {Variant::MakeTime(12, 0, 0), 0},
        {Variant::MakeBoolean(true), 1},
        {Variant(), 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(cases[i].value.ToInteger(), cases[i].integer) << "case " << i;
    }
}

// The time is a fraction of the day, so 18:00 is 18 / 24 = 0.75. An invalid half adds nothing:
// February 30 at 18:00 gives 0.75 alone. Text is read without exponents, so " 2.5e1" is 2.5 and
// not 25.
TEST(Variant, ToReal) {
    struct Case {
        Variant value;
        double real;
    } cases[] = {
        {Variant(int32_t{-3}), -3.0},
        {Variant(" 2.5e1"), 2.5},
        {Variant("x"), 0.0},
        {Variant(MakeCalendarDate(2000, 1, 1)), 2451544.0},
        {Variant(At(2000, 1, 1, 12, 0, 0)), 2451544.5},
        {Variant(At(2000, 2, 30, 18, 0, 0)), 0.75},
        {Variant::MakeTime(6, 0, 0), 0.25},
        {Variant::MakeTime(6, 0, 60), 0.0},
        {Variant(), 0.0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        // Exact comparison works because the halves and quarters used here have exact binary
        // forms.
        EXPECT_EQ(cases[i].value.ToReal(), cases[i].real) << "case " << i;
    }
}

// Case and surrounding blanks do not matter for the words that mean false. A real is tested
// against zero and not cut first, so 0.5 is true.
TEST(Variant, TextToBooleanRule) {
    struct Case {
        const char* text;
        bool value;
    } cases[] = {{"No", false}, {"yes", true},    {" 0 ", false},
                 {"", false},   {"FALSE", false}, {"2", true}};
    for (const Case& c : cases) EXPECT_EQ(Variant(c.text).ToBoolean(), c.value) << c.text;
    EXPECT_TRUE(Variant(0.5).ToBoolean());
    EXPECT_FALSE(Variant(int64_t{0}).ToBoolean());
}

// The stored Real32 is slightly more than 0.1 but must print as "0.1", without the digits of the
// wider type. Dates are written month first without padding, times with 24 hours and two digits
// each. When one half of a date and time is invalid, the other stands alone with no blank beside
// it.
TEST(Variant, ToText) {
    struct Case {
        Variant value;
        const char* text;
    } cases[] = {
        {Variant(int32_t{-42}), "-42"},
        {Variant::MakeBoolean(true), "1"},
        {Variant(uint32_t{0xFFFFFFFFu}), "4294967295"},
        {Variant(int64_t{INT64_MIN}), "-9223372036854775808"},
        {Variant(2.50), "2.5"},
        {Variant(3.0), "3"},
        {Variant::MakeReal(Variant::Real32, 0.1), "0.1"},
        {Variant("a b "), "a b "},
        {Variant(kMarch5), "3/5/2008"},
        {Variant(kFebruary30), ""},
        {Variant::MakeTime(15, 7, 9), "15:07:09"},
        {Variant::MakeTime(1, 2, 3), "01:02:03"},
        {Variant::MakeTime(24, 0, 0), ""},
        {Variant(At(2008, 3, 5, 15, 7, 9)), "3/5/2008 15:07:09"},
        {Variant(At(2008, 3, 5, -1, 0, 0)), "3/5/2008"},
        {Variant(At(2008, 2, 30, 15, 7, 9)), "15:07:09"},
        {Variant(At(2008, 2, 30, -1, 0, 0)), ""},
        {Variant(), ""},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_STREQ(cases[i].value.ToText().CStr(), cases[i].text) << "case " << i;
    }
}

// The result has the requested type even if there is nothing to convert: a date turned into a Time
// is a Time with empty text. Text goes through the integer, so "300" becomes 44 as UInt8. In
// 2451544.75 the whole part gives the date and 0.75 * 24 = 18 the hour.
TEST(Variant, ConvertToOtherTypes) {
    struct Case {
        Variant value;
        Variant::Type type;
        const char* text;  // the result's text
    } cases[] = {
        {Variant("42"), Variant::Int32, "42"},
        {Variant("300"), Variant::UInt8, "44"},
        {Variant("-1"), Variant::UInt32, "4294967295"},
        {Variant(2.7), Variant::Int16, "2"},
        {Variant(0.5), Variant::Boolean, "1"},  // by the boolean rule, not through 0
        {Variant("no"), Variant::Boolean, "0"},
        {Variant(int32_t{3}), Variant::Text, "3"},
        {Variant(int32_t{3}), Variant::Real64, "3"},
        {Variant("2.5"), Variant::Real32, "2.5"},
        {Variant(kMarch5), Variant::Int32, "2454530"},
        {Variant(kMarch5), Variant::Text, "3/5/2008"},
        {Variant(int32_t{2451544}), Variant::Date, "1/1/2000"},
        {Variant(2451544.75), Variant::DateAndTime, "1/1/2000 18:00:00"},
        {Variant(2451544.75), Variant::Time, "18:00:00"},
        {Variant(0.999999999), Variant::Time, "00:00:00"},  // rounds to the next midnight
        {Variant(0.5), Variant::DateAndTime, "12:00:00"},   // serial 0: no date
        {Variant(At(2008, 3, 5, 15, 7, 9)), Variant::Date, "3/5/2008"},
        {Variant(At(2008, 3, 5, 15, 7, 9)), Variant::Time, "15:07:09"},
        {Variant(kMarch5), Variant::DateAndTime, "3/5/2008"},
        {Variant(kMarch5), Variant::Time, ""},
        {Variant::MakeTime(15, 7, 9), Variant::DateAndTime, "15:07:09"},
        {Variant::MakeTime(15, 7, 9), Variant::Date, ""},
        {Variant(int32_t{5}), Variant::Empty, ""},
        {Variant(1e300), Variant::Date, ""},  // beyond the serial numbers
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        Variant converted = cases[i].value.ConvertTo(cases[i].type);
        // Several rows expect an empty text, which an Empty Variant would give as well. Only the
        // type tells them apart.
        EXPECT_EQ(converted.GetType(), cases[i].type) << "case " << i;
        EXPECT_STREQ(converted.ToText().CStr(), cases[i].text) << "case " << i;
    }
    // A code that names no type gives an empty Variant.
    EXPECT_EQ(Variant(int32_t{5}).ConvertTo(static_cast<Variant::Type>(9)).GetType(),
              Variant::Empty);
    // The same type is a copy.
    Variant text("same");
    EXPECT_STREQ(text.ConvertTo(Variant::Text).GetText().CStr(), "same");
    // 2.0 is exact in single precision, so no rounding shows here.
    EXPECT_EQ(Variant(2.0).ConvertTo(Variant::Real32).Real(), 2.0);
}

}  // namespace
