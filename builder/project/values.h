// The values a project's keys hold, turned into the installer's: texts in its
// code page with CR LF line ends, Windows paths, names from a list of
// choices, colours, sizes, dates, and flag bits. Each reports a value it
// cannot use as a mistake at its key. Shared by the project's readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/date_time.h"
#include "project/table.h"

namespace veltpack {

// A text for the installer: UTF-8 converted to its code page, line ends CR LF.
std::string InstallerText(const Table& t, const std::string& key, const std::string& utf8,
                          int line);
std::string InstallerText(Table& t, const std::string& key, const std::string& fallback = "");

// A Windows path: forward slashes become backslashes.
std::string WindowsPath(std::string text);
std::string InstallerPath(Table& t, const std::string& key, const std::string& fallback = "");

// Characters Windows refuses in a file name, and the control characters.
std::optional<char> BadFileNameChar(const std::string& name);
// The character as a message names it.
std::string CharName(char c);

// A path as the user wrote it, for messages.
std::string ShownPath(const std::string& asWritten);

// One of `names`, as the index into `values`.
template <typename V>
std::optional<V> Choice(Table& t, const std::string& key,
                        const std::vector<std::pair<std::string, V>>& choices) {
    std::optional<std::string> text = t.Text(key);
    if (!text) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& [name, value] : choices) {
        if (*text == name) return value;
        names.push_back(name);
    }
    t.Reader().Error(t.LineOfKey(key), Quote(*text) + " is not a value of " + t.Where(key) +
                                           Alternatives(*text, names, "it takes"));
    return std::nullopt;
}

// "#RRGGBB" as a COLORREF (red in the low byte).
std::optional<uint32_t> Colour(Table& t, const std::string& key);

// A size in bytes: a whole number, or a text such as "1.44 MB" (K, M and G
// are multiples of 1024).
std::optional<uint64_t> Size(Table& t, const std::string& key);

// Seconds since 1970 as the builder's local date and time.
DateTime LocalDateTime(int64_t seconds);

// A TOML date, time of day optional, as the installer's local DateTime. A
// time with an offset is moved into the builder's local time zone.
std::optional<DateTime> DateValue(Table& t, const std::string& key);

void SetBit(uint32_t& word, uint32_t bit, bool on);

// A named boolean that sets `bit` of `word`; `inverted` keys say "on" for a clear bit.
void FlagKey(Table& t, const std::string& key, uint32_t& word, uint32_t bit, bool fallback,
             bool inverted = false);

}  // namespace veltpack
