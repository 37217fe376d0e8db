// Variant: the tagged value through which registry values pass. The type code
// is the precise type; the storage class is one of: whole number (kept as 64
// bits), real (kept as a 64-bit double), text, date, date and time, or time.
#pragma once

#include <cstdint>

#include "core/date_time.h"
#include "core/string.h"

class Variant {
  public:
    enum Type : int32_t {
        Empty = 0,
        Boolean = 1,
        Int8 = 2,
        UInt8 = 3,
        Int16 = 4,
        UInt16 = 5,
        Int32 = 6,
        UInt32 = 7,
        Int64 = 8,
        Real32 = 10,
        Real64 = 11,
        Text = 12,
        Date = 13,
        DateAndTime = 14,
        Time = 15,
    };

    Variant() = default;
    Variant(int32_t value) : type_(Int32), whole_(value) {}    // NOLINT: implicit by design
    Variant(uint32_t value) : type_(UInt32), whole_(value) {}  // NOLINT
    Variant(int64_t value) : type_(Int64), whole_(value) {}    // NOLINT
    Variant(double value) : type_(Real64), real_(value) {}     // NOLINT
    Variant(const char* text) : type_(Text), text_(text) {}    // NOLINT
    Variant(const String& text) : type_(Text), text_(text) {}  // NOLINT
    Variant(const CalendarDate& date) : type_(Date) { dateTime_.Date = date; }        // NOLINT
    Variant(const CalendarDateTime& value) : type_(DateAndTime), dateTime_(value) {}  // NOLINT

    static Variant MakeBoolean(bool value);
    // A whole number of one of the whole-number types (Boolean to Int64): the
    // value is cut to that type's width (so UInt8 of 300 holds 44, Int8 of 255
    // holds -1; Boolean holds 0 or 1). Another type code gives an empty Variant.
    static Variant MakeWhole(Type type, int64_t value);
    // Real32 values are rounded to 32-bit precision and kept as a double.
    static Variant MakeReal(Type type, double value);
    static Variant MakeTime(int32_t hour, int32_t minute, int32_t second);

    Type GetType() const { return type_; }
    bool IsWholeType() const { return type_ >= Boolean && type_ <= Int64; }
    bool IsRealType() const { return type_ == Real32 || type_ == Real64; }

    // The stored values; each is meaningful for its storage class only.
    int64_t Whole() const { return whole_; }
    double Real() const { return real_; }
    const String& GetText() const { return text_; }
    // Date: its date; date and time: the whole record; time: hour, minute
    // and second with an empty date.
    const CalendarDateTime& GetDateTime() const { return dateTime_; }

    // Empty when the type is 0, the whole number is 0, the real is 0.0, the
    // text has length 0, or the date, date and time, or time is not valid (a
    // date and time counts as valid while either of its parts is).
    bool IsEmpty() const;

    // A real is truncated toward zero (beyond the 64-bit range it is held at
    // the nearest end; NaN gives 0), a text is read as a 64-bit integer after
    // its leading white space, a date or date and time gives its serial day
    // number (0 when not valid), a time 0.
    int64_t ToInteger() const;
    // A date is its serial day number; a time adds its fraction of the day.
    double ToReal() const;
    // A whole number or real not zero; a text by the text-to-boolean rule; a
    // date, date and time, or time when valid.
    bool ToBoolean() const;
    // A whole number in decimal; a real as by the real-to-text rule without
    // precision; a text unchanged; a date as "m/d/yy", a time as "HH:ii:ss",
    // a date and time as "m/d/yy HH:ii:ss" or only its valid part; an empty
    // text for an empty Variant and for an invalid date or time.
    String ToText() const;

    // The value as another type, through the conversions above: whole
    // numbers from ToInteger (cut to the width, Boolean from ToBoolean),
    // reals from ToReal, text from ToText. Between date, date and time and
    // time the parts are carried over (a missing part is no date or no
    // time); other values become dates through ToReal, its whole part the
    // serial day number and its fraction the time of day.
    Variant ConvertTo(Type type) const;

  private:
    bool HasValidDate() const;
    bool HasValidTimeOfDay() const;

    Type type_ = Empty;
    int64_t whole_ = 0;
    double real_ = 0.0;
    String text_;
    CalendarDateTime dateTime_;
};
