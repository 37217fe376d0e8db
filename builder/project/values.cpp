// The values of a project's keys as the installer's (see values.h).
#include "project/values.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>

#include "project/code_page.h"

namespace veltpack {

// The text is converted to the code page first and given its line ends second. One that cannot be
// converted is reported at `line` and comes back empty, so the return value alone does not tell a
// failure from an empty text.
std::string InstallerText(const Table& t, const std::string& key, const std::string& utf8,
                          int line) {
    std::string problem;
    std::optional<std::string> text = ToInstallerText(utf8, &problem);
    if (!text) {
        t.Reader().Error(line, "The text of " + t.Where(key) + " cannot be used: " + problem + ".");
        return std::string();
    }
    return WithCrLf(*text);
}

// The fallback is returned as it stands, neither converted nor given CR LF, so it must be in the
// installer's form already.
std::string InstallerText(Table& t, const std::string& key, const std::string& fallback) {
    std::optional<std::string> text = t.Text(key);
    if (!text) return fallback;
    return InstallerText(t, key, *text, t.LineOfKey(key));
}

std::string WindowsPath(std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

// The slashes are turned after the fallback has been chosen, so a fallback may be written with
// forward slashes too.
std::string InstallerPath(Table& t, const std::string& key, const std::string& fallback) {
    return WindowsPath(InstallerText(t, key, fallback));
}

std::optional<char> BadFileNameChar(const std::string& name) {
    for (char c : name) {
        // Where char is signed, a byte from 0x80 up would be negative without the cast, count as
        // below 32 and be refused.
        if (static_cast<unsigned char>(c) < 32 || std::strchr("<>:\"|?*\\/", c)) return c;
    }
    return std::nullopt;
}

std::string CharName(char c) {
    if (static_cast<unsigned char>(c) < 32) return "a control character";
    return Quote(std::string(1, c));
}

std::string ShownPath(const std::string& asWritten) { return Quote(asWritten); }

std::optional<uint32_t> Colour(Table& t, const std::string& key) {
    std::optional<std::string> text = t.Text(key);
    if (!text) return std::nullopt;
    const std::string& s = *text;
    bool ok = s.size() == 7 && s[0] == '#';
    // stoul below would also take signs, spaces and "0x", so each character behind the "#" must
    // prove to be a hex digit first.
    for (size_t i = 1; ok && i < s.size(); ++i) ok = std::isxdigit(static_cast<unsigned char>(s[i]));
    if (!ok) {
        t.Reader().Error(t.LineOfKey(key), t.Where(key) + " is " + Quote(s) +
                                               "; write a colour as \"#RRGGBB\", for example "
                                               "\"#1E90FF\".");
        return std::nullopt;
    }
    const uint32_t rgb = static_cast<uint32_t>(std::stoul(s.substr(1), nullptr, 16));
    // Red and blue change places while green stays: "#1E90FF" is read as 0x1E90FF and returned as
    // 0xFF901E.
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

std::optional<uint64_t> Size(Table& t, const std::string& key) {
    const toml::node* n = t.Get(key);
    if (!n) return std::nullopt;
    if (n->is_integer()) {
        const int64_t v = n->as_integer()->get();
        // Zero and negative numbers fall through to the error at the end, as a value of another
        // type does.
        if (v > 0) return static_cast<uint64_t>(v);
    } else if (n->is_string()) {
        const std::string s = n->as_string()->get();
        char* end = nullptr;
        errno = 0;
        const double number = std::strtod(s.c_str(), &end);
        std::string unit(end ? end : "");
        // If only spaces follow the number, find_first_not_of gives npos and all of them go, which
        // leaves the empty unit: plain bytes.
        unit.erase(0, unit.find_first_not_of(' '));
        for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::map<std::string, double> units = {
            {"", 1},           {"B", 1},          {"K", 1024.0},          {"KB", 1024.0},
            {"KIB", 1024.0},   {"M", 1048576.0},  {"MB", 1048576.0},      {"MIB", 1048576.0},
            {"G", 1073741824.0}, {"GB", 1073741824.0}, {"GIB", 1073741824.0}};
        auto u = units.find(unit);
        // strtod leaves `end` at the start when it finds no number and sets errno when one is out
        // of range. The limit stays below 2^64, since converting a larger double to uint64_t is
        // undefined. "1.44 MB" gives 1.44 * 1048576 = 1509949.44, cut to 1509949.
        if (end != s.c_str() && errno == 0 && u != units.end() && number > 0 &&
            number * u->second < 1.8e19) {
            return static_cast<uint64_t>(std::floor(number * u->second));
        }
    }
    t.Reader().Error(*n, t.Where(key) +
                             " must be a size above 0: a number of bytes, or a text such as "
                             "\"700 MB\" or \"1.44 MB\" (KB, MB and GB count in 1024s).");
    return std::nullopt;
}

DateTime LocalDateTime(int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    DateTime d;
    // A tm counts its years from 1900 and its months from 0.
    d.Year = tm.tm_year + 1900;
    d.Month = tm.tm_mon + 1;
    d.Day = tm.tm_mday;
    d.Hour = tm.tm_hour;
    d.Minute = tm.tm_min;
    d.Second = tm.tm_sec;
    return d;
}

namespace {

// Days from 1970-01-01 to a Gregorian date. The year is taken to begin in March, which puts the
// leap day at its end, and 400-year eras of 146097 days keep the rest small. For 1970-01-01, y
// becomes 1969, era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

std::optional<DateTime> DateValue(Table& t, const std::string& key) {
    const toml::node* n = t.Get(key);
    if (!n) return std::nullopt;
    DateTime d;
    if (n->is_date()) {
        const toml::date v = n->as_date()->get();
        d.Year = v.year;
        d.Month = v.month;
        d.Day = v.day;
        return d;
    }
    if (n->is_date_time()) {
        const toml::date_time v = n->as_date_time()->get();
        // The offset is subtracted to reach UTC, then the local zone is applied: 12:00 at +02:00
        // is 10:00 UTC. A time without an offset counts as local already and is copied field by
        // field. Fractions of a second are dropped either way.
        if (v.offset) {
            const int64_t seconds =
                DaysFromCivil(v.date.year, v.date.month, v.date.day) * 86400 + v.time.hour * 3600 +
                v.time.minute * 60 + v.time.second - static_cast<int64_t>(v.offset->minutes) * 60;
            return LocalDateTime(seconds);
        }
        d.Year = v.date.year;
        d.Month = v.date.month;
        d.Day = v.date.day;
        d.Hour = v.time.hour;
        d.Minute = v.time.minute;
        d.Second = v.time.second;
        return d;
    }
    t.Reader().Error(*n, t.Where(key) + " must be a date, written without quotes: 2024-05-01, or "
                                        "2024-05-01 14:30:00 with a time of day.");
    return std::nullopt;
}

void SetBit(uint32_t& word, uint32_t bit, bool on) {
    if (on) {
        word |= bit;
    } else {
        word &= ~bit;
    }
}

// `fallback` is meant in the key's own sense, before the inversion: an inverted key that is
// missing, with the fallback true, clears the bit.
void FlagKey(Table& t, const std::string& key, uint32_t& word, uint32_t bit, bool fallback,
             bool inverted) {
    const bool value = t.Bool(key, fallback);
    SetBit(word, bit, inverted ? !value : value);
}

}  // namespace veltpack
