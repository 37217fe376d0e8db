/*
 * Builds tagged values and converts them between storage classes. The Make functions fit a number
 * to its type before storing it, and the To functions pick the stored field by the type code.
 * ConvertTo chains the two, reading with a To function and storing under the new type. Numbers and
 * text become dates by way of a real serial day number.
 */
#include "core/variant.h"

#include <cmath>

#include "core/convert.h"

namespace {

constexpr int32_t kSecondsPerDay = 86400;

int32_t SecondsOfDay(const CalendarDateTime& value) {
    return value.Hour * 3600 + value.Minute * 60 + value.Second;
}

// The whole number as the given whole-number type holds it: cut to its width
// in two's complement, unsigned types read back as positive.
int64_t CutToWidth(Variant::Type type, int64_t value) {
    // As UInt16, -1 becomes 65535. Int64 reaches the default and keeps all its bits.
    switch (type) {
        case Variant::Boolean:
            return value != 0 ? 1 : 0;
        case Variant::Int8:
            return static_cast<int8_t>(value);
        case Variant::UInt8:
            return static_cast<uint8_t>(value);
        case Variant::Int16:
            return static_cast<int16_t>(value);
        case Variant::UInt16:
            return static_cast<uint16_t>(value);
        case Variant::Int32:
            return static_cast<int32_t>(value);
        case Variant::UInt32:
            return static_cast<uint32_t>(value);
        default:
            return value;
    }
}

// Truncation toward zero that stays defined beyond the 64-bit range.
int64_t TruncateReal(double value) {
    if (std::isnan(value)) return 0;
    // The bound is 2^63 because a double holds it exactly, unlike INT64_MAX. Casting a real
    // outside the range would be undefined.
    if (value >= 9223372036854775808.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
}

// A real read as a serial day number and a fraction of the day, rounded to
// the second; a day outside the 32-bit serials, or serial 0, is no date.
CalendarDateTime DateTimeFromReal(double value) {
    CalendarDateTime result;
    if (!std::isfinite(value)) return result;
    // Rounding down keeps the fraction from going negative: -1.25 is day -2 plus 0.75, which is
    // 18:00:00.
    double day = std::floor(value);
    int64_t seconds = static_cast<int64_t>(std::lround((value - day) * kSecondsPerDay));
    // Rounding can fill the whole day: 1.999999 gives 86400 seconds, which must become day 2 at
    // 00:00:00 rather than hour 24.
    if (seconds >= kSecondsPerDay) {
        seconds -= kSecondsPerDay;
        day += 1.0;
    }
    // Tested before the cast, which is undefined out of range. When it fails, the date stays at
    // its default but the time of day is still set.
    if (day >= INT32_MIN && day <= INT32_MAX) {
        result.Date = CalendarDateFromSerial(static_cast<int32_t>(day));
    }
    result.Hour = static_cast<int32_t>(seconds / 3600);
    result.Minute = static_cast<int32_t>(seconds / 60 % 60);
    result.Second = static_cast<int32_t>(seconds % 60);
    return result;
}

}  // namespace

Variant Variant::MakeBoolean(bool value) {
    return MakeWhole(Boolean, value ? 1 : 0);
}

Variant Variant::MakeWhole(Type type, int64_t value) {
    Variant v;
    // The whole-number codes are contiguous, so two comparisons cover them.
    if (type < Boolean || type > Int64) return v;
    v.type_ = type;
    v.whole_ = CutToWidth(type, value);
    return v;
}

Variant Variant::MakeReal(Type type, double value) {
    Variant v;
    if (type != Real32 && type != Real64) return v;
    v.type_ = type;
    // The round trip through float drops the extra precision, so 0.1 stored as Real32 no longer
    // equals the double 0.1.
    v.real_ = type == Real32 ? static_cast<double>(static_cast<float>(value)) : value;
    return v;
}

// The parts are stored unchecked; validity is tested only when the value is read.
Variant Variant::MakeTime(int32_t hour, int32_t minute, int32_t second) {
    Variant v;
    v.type_ = Time;
    v.dateTime_.Hour = hour;
    v.dateTime_.Minute = minute;
    v.dateTime_.Second = second;
    return v;
}

bool Variant::HasValidDate() const {
    return (type_ == Date || type_ == DateAndTime) && IsValidDate(dateTime_.Date);
}

bool Variant::HasValidTimeOfDay() const {
    return (type_ == Time || type_ == DateAndTime) && HasValidTime(dateTime_);
}

bool Variant::IsEmpty() const {
    if (IsWholeType()) return whole_ == 0;
    if (IsRealType()) return real_ == 0.0;
    switch (type_) {
        case Text:
            return text_.IsEmpty();
        case Date:
        case DateAndTime:
        case Time:
            // Each check also tests the type, so a Date is judged by its date alone and a Time by
            // its time alone.
            return !HasValidDate() && !HasValidTimeOfDay();
        default:
            return true;
    }
}

int64_t Variant::ToInteger() const {
    if (IsWholeType()) return whole_;
    if (IsRealType()) return TruncateReal(real_);
    if (type_ == Text) return TextToInt64(text_.CStr(), true);
    if (HasValidDate()) return dateTime_.Date.Serial;
    return 0;
}

double Variant::ToReal() const {
    if (IsWholeType()) return static_cast<double>(whole_);
    if (IsRealType()) return real_;
    if (type_ == Text) return TextToReal(text_.CStr(), true);
    // The two parts add up: serial 2 at 06:00:00 gives 2.25. An invalid part adds nothing.
    double value = HasValidDate() ? dateTime_.Date.Serial : 0.0;
    if (HasValidTimeOfDay()) value += static_cast<double>(SecondsOfDay(dateTime_)) / kSecondsPerDay;
    return value;
}

bool Variant::ToBoolean() const {
    // Text is handled first because IsEmpty would judge it by length alone.
    if (type_ == Text) return TextToBoolean(text_.CStr());
    return !IsEmpty();
}

String Variant::ToText() const {
    if (IsWholeType()) return IntegerToText(whole_);
    if (IsRealType()) return RealToText(real_);
    if (type_ == Text) return text_;
    bool date = HasValidDate();
    bool time = HasValidTimeOfDay();
    const char* pattern = date && time ? "m/d/yy HH:ii:ss"
                          : date       ? "m/d/yy"
                          : time       ? "HH:ii:ss"
                                       : "";
    return FormatDateTime(dateTime_, pattern);
}

Variant Variant::ConvertTo(Type type) const {
    if (type == type_) return *this;
    switch (type) {
        case Boolean:
            // Taken from ToBoolean, not ToInteger: 0.5 is true, but truncated first it would be 0
            // and false.
            return MakeBoolean(ToBoolean());
        case Int8:
        case UInt8:
        case Int16:
        case UInt16:
        case Int32:
        case UInt32:
        case Int64:
            // Two steps can lose value here: 300.7 to UInt8 truncates to 300, then is cut to 44.
            return MakeWhole(type, ToInteger());
        case Real32:
        case Real64:
            return MakeReal(type, ToReal());
        case Text:
            return Variant(ToText());
        case Date:
        case DateAndTime:
        case Time:
            break;
        default:
            return Variant();
    }
    CalendarDateTime value;
    if (type_ == Date || type_ == DateAndTime || type_ == Time) {
        value = dateTime_;  // a date's time and a time's date are empty already
    } else {
        // An empty Variant reads as 0.0 here, so it yields serial 0 and time 00:00:00.
        value = DateTimeFromReal(ToReal());
    }
    Variant result;
    result.type_ = type;
    // Only the parts the target type holds are copied. The rest keep their defaults, which a later
    // conversion between calendar types relies on.
    if (type == Date) {
        result.dateTime_.Date = value.Date;
    } else if (type == Time) {
        result.dateTime_.Hour = value.Hour;
        result.dateTime_.Minute = value.Minute;
        result.dateTime_.Second = value.Second;
    } else {
        result.dateTime_ = value;
    }
    return result;
}
