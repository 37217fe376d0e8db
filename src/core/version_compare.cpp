#include "core/version_compare.h"

#include <climits>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void AddNumber(VersionParts& parts, uint32_t number) {
    if (parts.Count < VersionParts::kMaxNumbers) parts.Numbers[parts.Count++] = number;
}

}  // namespace

VersionParts ParseVersion(const char* text) {
    VersionParts parts;
    const char* p = text ? text : "";
    while (*p) {
        char c = *p;
        if (IsDigit(c)) {
            // Digits beyond 32 bits hold the number at its largest value, so
            // an absurdly long run still counts as very new, never wraps.
            uint64_t value = 0;
            while (IsDigit(*p)) {
                value = value * 10 + static_cast<uint64_t>(*p - '0');
                if (value > UINT32_MAX) value = UINT32_MAX;
                ++p;
            }
            AddNumber(parts, static_cast<uint32_t>(value));
            // The character that ends the run is consumed with it.
            if (*p == 0) break;
            if (IsAsciiLetter(*p)) parts.Suffix = *p;
            ++p;
            continue;
        }
        if (c == '.' && parts.Count == 0) {
            AddNumber(parts, 0);
        } else if (IsAsciiLetter(c)) {
            parts.Suffix = c;
        }
        ++p;
    }
    return parts;
}

int CompareVersions(const char* a, const char* b) {
    VersionParts x = ParseVersion(a);
    VersionParts y = ParseVersion(b);
    for (int32_t i = 0;; ++i) {
        bool xEnds = i >= x.Count;
        bool yEnds = i >= y.Count;
        if (xEnds && yEnds) {
            return static_cast<int>(static_cast<signed char>(x.Suffix)) -
                   static_cast<int>(static_cast<signed char>(y.Suffix));
        }
        if (xEnds) return -1;
        if (yEnds) return 1;
        if (x.Numbers[i] != y.Numbers[i]) {
            // The difference, kept inside int for numbers far apart.
            int64_t d = static_cast<int64_t>(x.Numbers[i]) - static_cast<int64_t>(y.Numbers[i]);
            if (d > INT_MAX) return INT_MAX;
            if (d < -INT_MAX) return -INT_MAX;
            return static_cast<int>(d);
        }
    }
}

int CompareVersions(const String& a, const String& b) { return CompareVersions(a.CStr(), b.CStr()); }
