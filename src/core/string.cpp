/*
 * Implements a byte string that owns one zero-terminated heap block, with editing, searching,
 * comparing and formatting on top of it. An empty String has a null buffer and a length and
 * capacity of 0, so code that touches bytes looks at the length first. Length changes go through
 * Resize, apart from Clear, Release and the moves, and the appending and inserting functions size
 * the buffer before they fill it. A resize can move the block, so a pointer into the buffer holds
 * only until the next change.
 */
#include "core/string.h"

#include <cstdio>
#include <cstring>

#include "core/checksum.h"
#include "core/convert.h"
#include "core/fatal.h"
#include "core/memory.h"

namespace {

// A String may shrink within its block until more than this many bytes of capacity would lie idle;
// beyond that the block is reallocated.
constexpr int32_t kShrinkHysteresis = 512;
// Added to each requested length: one byte for the terminator and room for 32 more characters
// before the next reallocation.
constexpr int32_t kSpare = 33;
// Bounds length plus spare, which also keeps the capacity within int32_t. The longest text is
// 1,073,741,790 bytes.
constexpr int64_t kOverflowLimit = 0x40000000;
constexpr int kFormatLimit = 65535;

bool BytesEqual(const char* a, const char* b, int32_t n, bool ignoreCase) {
    if (!ignoreCase) return std::memcmp(a, b, static_cast<size_t>(n)) == 0;
    for (int32_t i = 0; i < n; ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

// Compares n bytes without a bounds check, so the caller must guarantee that many at `at`. With
// Wildcard, a ? in the sought text matches any one byte; a ? in the searched bytes has no special
// meaning.
bool MatchAt(const char* at, const char* text, int32_t n, unsigned options) {
    bool ignoreCase = options & String::IgnoreCase;
    bool wildcard = options & String::Wildcard;
    for (int32_t i = 0; i < n; ++i) {
        if (wildcard && text[i] == '?') continue;
        char a = at[i], b = text[i];
        if (ignoreCase) {
            a = AsciiLower(a);
            b = AsciiLower(b);
        }
        if (a != b) return false;
    }
    return true;
}

}  // namespace

int32_t TextLength(const char* text) {
    return text ? static_cast<int32_t>(std::strlen(text)) : 0;
}

int CompareText(const char* a, const char* b, bool ignoreCase) {
    if (!a) a = "";
    if (!b) b = "";
    for (;; ++a, ++b) {
        // Compared as unsigned bytes, so 0xE9 sorts after z even where char is signed.
        unsigned char x = static_cast<unsigned char>(ignoreCase ? AsciiLower(*a) : *a);
        unsigned char y = static_cast<unsigned char>(ignoreCase ? AsciiLower(*b) : *b);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

String::String(const char* text) { Assign(text); }
String::String(const char* bytes, int32_t n) { Assign(bytes, n); }
String::String(const String& other) { Assign(other.buffer_, other.length_); }

String::String(String&& other) noexcept
    : buffer_(other.buffer_), length_(other.length_), capacity_(other.capacity_) {
    // The source must give up the block, or both destructors would free it. It stays usable as an
    // empty String.
    other.buffer_ = nullptr;
    other.length_ = other.capacity_ = 0;
}

String::~String() { MemFree(buffer_); }

String& String::operator=(const String& other) {
    if (this != &other) Assign(other.buffer_, other.length_);
    return *this;
}

String& String::operator=(String&& other) noexcept {
    if (this != &other) {
        MemFree(buffer_);
        buffer_ = other.buffer_;
        length_ = other.length_;
        capacity_ = other.capacity_;
        other.buffer_ = nullptr;
        other.length_ = other.capacity_ = 0;
    }
    return *this;
}

// Never null, so an empty String can go straight to C functions.
const char* String::CStr() const { return buffer_ ? buffer_ : ""; }

String& String::operator=(const char* text) {
    Assign(text);
    return *this;
}

char String::At(int32_t index) const {
    // The index of the terminator is out of range too: for a length of 3, At(3) is an error.
    if (index < 0 || index >= length_) VELT_INTERNAL_ERROR();
    return buffer_[index];
}

char& String::At(int32_t index) {
    if (index < 0 || index >= length_) VELT_INTERNAL_ERROR();
    return buffer_[index];
}

// Sets the length and keeps the contents up to the shorter of the old and new lengths. A length of
// 0 or less frees the block. When an allocation fails and the failure is not fatal, the result is
// false and the String is unchanged, because the members are set only afterwards.
bool String::Resize(int64_t n, bool fatalOnFailure, bool zeroNewBytes) {
    if (n <= 0) {
        Clear();
        return true;
    }
    // A length of 1000 gets a capacity of 1033. Lengths from 521 to 1032 then stay in that block,
    // 1033 reallocates to 1066 and 520 shrinks it to 553. The strict n < capacity_ leaves a byte
    // for the terminator.
    if (buffer_ && n < capacity_ && n >= capacity_ - kShrinkHysteresis) {
        // Bytes past the old contents start as zeros on this path too, so a
        // grown String never shows what an earlier, longer text left there.
        if (zeroNewBytes && n > length_) {
            std::memset(buffer_ + length_, 0, static_cast<size_t>(n - length_));
        }
        length_ = static_cast<int32_t>(n);
        buffer_[n] = 0;
        return true;
    }
    // Too large a request ends the program on either path; only a failed
    // allocation may come back to the caller. The size is formatted without
    // printf, as it may lie beyond the 32-bit range when lengths were added.
    int64_t request = n + kSpare;
    if (request >= kOverflowLimit) {
        FatalErrorFormat("String overflow (%s)", IntegerToText(request).CStr());
    }
    char* block = static_cast<char*>(
        fatalOnFailure ? MemReallocate(buffer_, static_cast<size_t>(request))
                       : MemTryReallocate(buffer_, static_cast<size_t>(request)));
    if (!block) return false;
    if (zeroNewBytes && n > length_) {
        std::memset(block + length_, 0, static_cast<size_t>(n - length_));
    }
    buffer_ = block;
    capacity_ = static_cast<int32_t>(request);
    length_ = static_cast<int32_t>(n);
    buffer_[n] = 0;
    return true;
}

void String::SetLength(int32_t n) { Resize(n, true); }
bool String::TrySetLength(int32_t n) { return Resize(n, false); }
// Bytes added by growth are left uninitialized, so the caller must write them before they are
// read.
void String::SetLengthForOverwrite(int32_t n) { Resize(n, true, false); }

void String::Clear() {
    MemFree(buffer_);
    buffer_ = nullptr;
    length_ = capacity_ = 0;
}

// The caller takes over the block and has to free it with MemFree. An empty String gives null.
char* String::Release() {
    char* block = buffer_;
    buffer_ = nullptr;
    length_ = capacity_ = 0;
    return block;
}

void String::Assign(const char* text) { Assign(text, TextLength(text)); }

void String::Assign(const char* bytes, int32_t n) {
    if (!bytes || n <= 0) {
        Clear();
        return;
    }
    // The source may lie inside this String's own buffer.
    if (buffer_ && bytes >= buffer_ && bytes < buffer_ + capacity_) {
        // The bytes move to the front before the resize, which may reallocate the block and leave
        // `bytes` dangling.
        std::memmove(buffer_, bytes, static_cast<size_t>(n));
        SetLength(n);
        return;
    }
    SetLength(n);
    std::memcpy(buffer_, bytes, static_cast<size_t>(n));
}

void String::Append(const char* text) { Append(text, TextLength(text)); }

void String::Append(const char* bytes, int32_t n) {
    if (!bytes || n <= 0) return;
    int32_t old = length_;
    if (buffer_ && bytes >= buffer_ && bytes < buffer_ + capacity_) {
        // The source is remembered as an offset, because Resize may move the buffer. This is what
        // lets a String be appended to itself.
        int32_t offset = static_cast<int32_t>(bytes - buffer_);
        // Added in 64 bits, so an excessive sum reaches the limit check in Resize instead of
        // wrapping to a negative length, which would clear the text.
        Resize(static_cast<int64_t>(old) + n, true);
        std::memmove(buffer_ + old, buffer_ + offset, static_cast<size_t>(n));
        return;
    }
    Resize(static_cast<int64_t>(old) + n, true);
    std::memcpy(buffer_ + old, bytes, static_cast<size_t>(n));
}

void String::Append(char c) {
    int32_t old = length_;
    Resize(static_cast<int64_t>(old) + 1, true);
    // Resize has already written the terminator after this position.
    buffer_[old] = c;
}

// Out of line: the many line ends of the texts the stub builds share it.
void String::AppendLineBreak() { Append("\r\n", 2); }

void String::AppendFormattedV(const char* format, va_list args) {
    if (!format) return;
    // One formatted piece has at most 65,535 characters; a longer one is cut
    // there. The piece is formatted straight into this String's own buffer,
    // sized first, so nothing is ever written past it.
    va_list sizing;
    // Measuring uses up an argument list, so it works on a copy and args stays fresh for the real
    // formatting.
    va_copy(sizing, args);
#ifdef _WIN32
    int n = _vscprintf(format, sizing);
#else
    int n = std::vsnprintf(nullptr, 0, format, sizing);
#endif
    va_end(sizing);
    // Covers an empty result as well as a formatting error, reported as a negative count; the
    // String stays as it was.
    if (n <= 0) return;
    if (n > kFormatLimit) n = kFormatLimit;
    int32_t old = length_;
    Resize(static_cast<int64_t>(old) + n, true);
#ifdef _WIN32
    // The system library's form does not terminate a cut piece; SetLength did.
    _vsnprintf(buffer_ + old, static_cast<size_t>(n), format, args);
    buffer_[old + n] = 0;
#else
    // Here the size counts the terminator, hence n + 1; the byte at old + n is inside the block
    // that Resize made.
    std::vsnprintf(buffer_ + old, static_cast<size_t>(n) + 1, format, args);
#endif
}

void String::AppendFormatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormattedV(format, args);
    va_end(args);
}

String String::Format(const char* format, ...) {
    String result;
    va_list args;
    va_start(args, format);
    result.AppendFormattedV(format, args);
    va_end(args);
    return result;
}

// False only for a position outside 0 to the length; inserting nothing at a valid position
// succeeds. A position equal to the length appends.
bool String::Insert(int32_t position, const char* bytes, int32_t n) {
    if (position < 0 || position > length_) return false;
    if (!bytes || n <= 0) return true;
    String copy(bytes, n);  // the source may lie inside this String
    int32_t old = length_;
    Resize(static_cast<int64_t>(old) + n, true);
    std::memmove(buffer_ + position + n, buffer_ + position, static_cast<size_t>(old - position));
    std::memcpy(buffer_ + position, copy.buffer_, static_cast<size_t>(n));
    return true;
}

bool String::Insert(int32_t position, const char* text) {
    return Insert(position, text, TextLength(text));
}

// A count that runs past the end is cut to what is there, and a position outside the text does
// nothing. Erasing everything frees the block.
void String::Erase(int32_t position, int32_t n) {
    if (position < 0 || position >= length_ || n <= 0) return;
    if (n > length_ - position) n = length_ - position;
    std::memmove(buffer_ + position, buffer_ + position + n,
                 static_cast<size_t>(length_ - position - n));
    SetLength(length_ - n);
}

bool String::ReplaceRange(int32_t position, int32_t n, const char* bytes, int32_t m) {
    if (position < 0 || position > length_) return false;
    // Copied first, since Erase shifts or frees the bytes that the source may lie in.
    String copy(bytes, m);
    Erase(position, n);
    return Insert(position, copy.buffer_, copy.length_);
}

// A negative position becomes 0 without shortening n: Substring(-2, 5) gives the first five
// characters.
String String::Substring(int32_t position, int32_t n) const {
    if (position < 0) position = 0;
    if (position >= length_ || n <= 0) return String();
    if (n > length_ - position) n = length_ - position;
    return String(buffer_ + position, n);
}

void String::TrimStart() {
    int32_t i = 0;
    while (i < length_ && IsBlankChar(buffer_[i])) ++i;
    Erase(0, i);
}

void String::TrimEnd() {
    int32_t n = length_;
    while (n > 0 && IsBlankChar(buffer_[n - 1])) --n;
    SetLength(n);
}

void String::Trim() {
    // The end goes first, which leaves TrimStart fewer bytes to move.
    TrimEnd();
    TrimStart();
}

// An empty String counts as blank.
bool String::IsBlank() const {
    for (int32_t i = 0; i < length_; ++i) {
        if (!IsBlankChar(buffer_[i])) return false;
    }
    return true;
}

// An empty String starts and ends with the character 0, as its terminator would suggest.
bool String::StartsWith(char c) const { return length_ > 0 ? buffer_[0] == c : c == 0; }
bool String::EndsWith(char c) const { return length_ > 0 ? buffer_[length_ - 1] == c : c == 0; }

bool String::StartsWith(const char* text, bool ignoreCase) const {
    int32_t n = TextLength(text);
    return n <= length_ && (n == 0 || BytesEqual(buffer_, text, n, ignoreCase));
}

bool String::EndsWith(const char* text, bool ignoreCase) const {
    int32_t n = TextLength(text);
    return n <= length_ && (n == 0 || BytesEqual(buffer_ + length_ - n, text, n, ignoreCase));
}

bool String::DropLeading(char c) {
    if (length_ == 0 || buffer_[0] != c) return false;
    Erase(0, 1);
    return true;
}

bool String::DropTrailing(char c) {
    if (length_ == 0 || buffer_[length_ - 1] != c) return false;
    SetLength(length_ - 1);
    return true;
}

void String::DropAllTrailing(char c) {
    int32_t n = length_;
    while (n > 0 && buffer_[n - 1] == c) --n;
    SetLength(n);
}

bool String::Unquote(char c) {
    // The minimum of 2 keeps a lone quote from serving as both the opening and the closing one.
    if (length_ < 2 || buffer_[0] != c || buffer_[length_ - 1] != c) return false;
    SetLength(length_ - 1);
    Erase(0, 1);
    return true;
}

void String::Quote() {
    Insert(0, "\"", 1);
    Append('"');
}

void String::ToUpper() {
    for (int32_t i = 0; i < length_; ++i) buffer_[i] = AsciiUpper(buffer_[i]);
}

void String::ToLower() {
    for (int32_t i = 0; i < length_; ++i) buffer_[i] = AsciiLower(buffer_[i]);
}

// With SkipQuoted, characters between double quotes are passed over, and an unclosed quote hides
// everything after it. In "a;b";c a search for ; finds index 5, not 2.
int32_t String::FindChar(char c, int32_t start, unsigned options) const {
    if (start < 0) start = 0;
    bool ignoreCase = options & IgnoreCase;
    bool skipQuoted = options & SkipQuoted;
    bool quoted = false;
    if (skipQuoted && c != '"') {
        // Quote state counts from the start of the text. A search for the
        // quote itself finds every quote, so it has no state.
        for (int32_t i = 0; i < start && i < length_; ++i) {
            if (buffer_[i] == '"') quoted = !quoted;
        }
    }
    char want = ignoreCase ? AsciiLower(c) : c;
    for (int32_t i = start; i < length_; ++i) {
        char b = buffer_[i];
        if (skipQuoted && b == '"' && c != '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if ((ignoreCase ? AsciiLower(b) : b) == want) return i;
    }
    return -1;
}

// Looks only at positions below `before`; a negative or too large value means the whole text. The
// scan runs forwards and keeps the last hit, because whether a character is quoted depends on the
// quotes before it.
int32_t String::FindLastChar(char c, int32_t before, unsigned options) const {
    if (before < 0 || before > length_) before = length_;
    bool ignoreCase = options & IgnoreCase;
    bool skipQuoted = options & SkipQuoted;
    char want = ignoreCase ? AsciiLower(c) : c;
    int32_t found = -1;
    bool quoted = false;
    for (int32_t i = 0; i < before; ++i) {
        char b = buffer_[i];
        if (skipQuoted && b == '"' && c != '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        if ((ignoreCase ? AsciiLower(b) : b) == want) found = i;
    }
    return found;
}

int32_t String::FindAnyOf(const char* set, int32_t start) const {
    if (start < 0) start = 0;
    if (!set) return -1;
    for (int32_t i = start; i < length_; ++i) {
        // The zero test is needed because strchr finds the terminator of the set when asked for 0.
        // FindNoneOf has the same test and treats a zero byte as outside the set.
        if (buffer_[i] && std::strchr(set, buffer_[i])) return i;
    }
    return -1;
}

int32_t String::FindNoneOf(const char* set, int32_t start) const {
    if (start < 0) start = 0;
    for (int32_t i = start; i < length_; ++i) {
        if (!set || !buffer_[i] || !std::strchr(set, buffer_[i])) return i;
    }
    return -1;
}

// Gives the index of a match or -1, also for an empty sought text. Searching backwards, `start` is
// still the lowest index allowed, and the match nearest the end wins.
int32_t String::FindText(const char* text, int32_t start, unsigned options) const {
    int32_t n = TextLength(text);
    if (start < 0) start = 0;
    if (n == 0 || n > length_) return -1;
    // The last index with n bytes left, which keeps MatchAt inside the text.
    int32_t last = length_ - n;
    if (options & Backwards) {
        for (int32_t i = last; i >= start; --i) {
            if (MatchAt(buffer_ + i, text, n, options)) return i;
        }
        return -1;
    }
    for (int32_t i = start; i <= last; ++i) {
        if (MatchAt(buffer_ + i, text, n, options)) return i;
    }
    return -1;
}

// Builds the result apart from the original, so inserted text is not searched again and matches do
// not overlap: replacing aa by b in aaa gives ba and a count of 1. A ? is taken literally, as
// Wildcard is not set.
int32_t String::ReplaceAll(const char* oldText, const char* newText, bool ignoreCase) {
    int32_t n = TextLength(oldText);
    if (n == 0 || length_ == 0) return 0;
    String result;
    int32_t count = 0;
    int32_t from = 0;
    unsigned options = ignoreCase ? unsigned(IgnoreCase) : 0u;
    for (;;) {
        int32_t at = FindText(oldText, from, options);
        if (at < 0) break;
        result.Append(buffer_ + from, at - from);
        result.Append(newText);
        from = at + n;
        ++count;
    }
    if (count == 0) return 0;
    result.Append(buffer_ + from, length_ - from);
    *this = static_cast<String&&>(result);
    return count;
}

int32_t String::ReplaceAll(char oldChar, char newChar) {
    int32_t count = 0;
    for (int32_t i = 0; i < length_; ++i) {
        if (buffer_[i] == oldChar) {
            buffer_[i] = newChar;
            ++count;
        }
    }
    return count;
}

// Stops at the first zero byte that both sides share, so a String holding a, 0, b compares equal
// to "a". Equals looks at the full length instead.
int String::Compare(const char* text, bool ignoreCase) const {
    // Byte by byte over the String's bytes and its terminator.
    if (!text) text = "";
    for (int32_t i = 0;; ++i) {
        unsigned char x = i < length_ ? static_cast<unsigned char>(buffer_[i]) : 0;
        unsigned char y = static_cast<unsigned char>(text[i]);
        if (ignoreCase) {
            x = static_cast<unsigned char>(AsciiLower(static_cast<char>(x)));
            y = static_cast<unsigned char>(AsciiLower(static_cast<char>(y)));
        }
        if (x != y) return x < y ? -1 : 1;
        if (i >= length_ || !y) return 0;
    }
}

bool String::Equals(const String& other) const {
    return length_ == other.length_ &&
           (length_ == 0 || std::memcmp(buffer_, other.buffer_, static_cast<size_t>(length_)) == 0);
}

// Removes the first line with its end and returns it without the end. CR LF and LF CR count as one
// end, but two equal characters are two, so a\n\nb yields a, an empty line and b. A zero byte ends
// a line on its own.
String String::TakeLine() {
    int32_t end = 0;
    while (end < length_ && buffer_[end] != '\r' && buffer_[end] != '\n' && buffer_[end] != 0) ++end;
    String line(buffer_, end);
    int32_t cut = end;
    if (cut < length_) {
        char first = buffer_[cut];
        if (first == 0) {
            ++cut;
        } else {
            ++cut;
            if (cut < length_ && (buffer_[cut] == '\r' || buffer_[cut] == '\n') &&
                buffer_[cut] != first) {
                ++cut;
            }
        }
    }
    Erase(0, cut);
    return line;
}

// Returns the text before the first c and keeps what follows it; the separator is dropped. Without
// a separator the whole text moves out and this String becomes empty, so a;b gives a, then b.
String String::SplitAt(char c) {
    int32_t at = FindChar(c);
    if (at < 0) {
        String all = static_cast<String&&>(*this);
        return all;
    }
    String head(buffer_, at);
    Erase(0, at + 1);
    return head;
}

// Covers the same bytes that Equals compares, so equal Strings have equal hashes; letter case
// counts.
uint32_t String::Hash() const { return BlockChecksum(buffer_, length_); }
