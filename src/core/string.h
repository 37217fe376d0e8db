// String: the one 8-bit text and byte buffer of the program, in the ANSI code
// page. A String without buffer is the empty text; when there is a buffer the
// byte after the last one in use is always zero, so the bytes can go to the
// system as a C string. Zero bytes inside are allowed (file contents, bitmaps).
// Case rules apply to the ASCII letters only.
#pragma once

#include <cstdarg>
#include <cstdint>

class String {
public:
    // Options of the find operations.
    enum : unsigned {
        IgnoreCase = 0x1,
        SkipQuoted = 0x2,  // text between double quotes is not searched
        Backwards = 0x4,   // find text: scan from the end towards start
        Wildcard = 0x8,    // find text: "?" matches any byte
    };

    String() = default;
    String(const char* text);  // NOLINT: texts convert implicitly
    String(const char* bytes, int32_t n);
    String(const String& other);
    String(String&& other) noexcept;
    ~String();
    String& operator=(const String& other);
    String& operator=(String&& other) noexcept;
    String& operator=(const char* text);

    // Never null: the empty text when there is no buffer. Out of line: the
    // program calls it in hundreds of places.
    __attribute__((noinline)) const char* CStr() const;
    // Null when there is no buffer.
    char* Data() { return buffer_; }
    const char* Data() const { return buffer_; }
    int32_t Length() const { return length_; }
    int32_t Capacity() const { return capacity_; }
    bool IsEmpty() const { return length_ == 0; }
    bool HasBuffer() const { return buffer_ != nullptr; }

    // The byte at `index`; an index outside the bytes is an internal error.
    char At(int32_t index) const;
    char& At(int32_t index);
    // The first and last byte, 0 when empty.
    char First() const { return length_ > 0 ? buffer_[0] : 0; }
    char Last() const { return length_ > 0 ? buffer_[length_ - 1] : 0; }

    // Growth: keeps the buffer while capacity - 512 <= n < capacity, else
    // reallocates to n + 33 bytes. n <= 0 empties. Bytes beyond the old
    // length read as zeros. Requests of 1 GiB or more end the program
    // ("String overflow"), on both forms.
    void SetLength(int32_t n);
    // The same, but a failed allocation returns false and leaves the String as it was.
    bool TrySetLength(int32_t n);
    // SetLength for a caller that writes every byte of the new length itself
    // (a decoder filling its reserved output): the bytes are not zeroed first.
    void SetLengthForOverwrite(int32_t n);
    void Clear();
    // Gives up the buffer to the caller (who frees it with MemFree).
    char* Release();

    void Assign(const char* text);
    void Assign(const char* bytes, int32_t n);
    void Assign(const String& other) { Assign(other.buffer_, other.length_); }

    void Append(const char* text);
    void Append(const char* bytes, int32_t n);
    void Append(char c);
    void Append(const String& other) { Append(other.buffer_, other.length_); }
    void AppendLineBreak();  // "\r\n"
    // Formats one piece of at most 65,535 characters (longer ones are cut) and appends it.
    void AppendFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void AppendFormattedV(const char* format, va_list args);
    static String Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Position 0 to length; any other fails without change.
    bool Insert(int32_t position, const char* bytes, int32_t n);
    bool Insert(int32_t position, const char* text);
    // Removes n bytes at position; n is cut at the end.
    void Erase(int32_t position, int32_t n);
    bool ReplaceRange(int32_t position, int32_t n, const char* bytes, int32_t m);
    String Substring(int32_t position, int32_t n = 0x7FFFFFFF) const;
    String Left(int32_t n) const { return Substring(0, n); }

    void Trim();
    void TrimStart();
    void TrimEnd();
    bool IsBlank() const;

    bool StartsWith(char c) const;
    bool EndsWith(char c) const;
    bool StartsWith(const char* text, bool ignoreCase = false) const;
    bool EndsWith(const char* text, bool ignoreCase = false) const;
    bool DropLeading(char c);
    bool DropTrailing(char c);
    void DropAllTrailing(char c);
    bool Unquote(char c = '"');
    void Quote();
    void ToUpper();
    void ToLower();

    // Positions, or -1 when there is none.
    int32_t FindChar(char c, int32_t start = 0, unsigned options = 0) const;
    // The last position before `before` (the whole text for -1 or beyond).
    int32_t FindLastChar(char c, int32_t before = -1, unsigned options = 0) const;
    int32_t FindAnyOf(const char* set, int32_t start = 0) const;
    int32_t FindNoneOf(const char* set, int32_t start = 0) const;
    // With Backwards, the last occurrence that starts at or after `start`.
    int32_t FindText(const char* text, int32_t start = 0, unsigned options = 0) const;
    bool Contains(const char* text, bool ignoreCase = false) const {
        return FindText(text, 0, ignoreCase ? unsigned(IgnoreCase) : 0u) >= 0;
    }
    // Replaces every occurrence found left to right in the text as it was;
    // inserted text is never examined again. Returns the count.
    int32_t ReplaceAll(const char* oldText, const char* newText, bool ignoreCase = false);
    int32_t ReplaceAll(char oldChar, char newChar);

    // Compares including the terminating zero (so texts of different length
    // differ); <0, 0, >0. Ignoring case folds A to Z only.
    int Compare(const char* text, bool ignoreCase = false) const;
    bool Equals(const String& other) const;
    bool EqualsText(const char* text, bool ignoreCase = false) const {
        return Compare(text, ignoreCase) == 0;
    }
    bool operator==(const String& other) const { return Equals(other); }
    bool operator!=(const String& other) const { return !Equals(other); }

    // Removes and returns the text up to the first CR, LF or zero byte; the
    // line break (CR, LF, CR LF or LF CR) is removed too.
    String TakeLine();
    // Removes and returns the part before the first `c`; `c` is removed too.
    // Without it the whole text is taken.
    String SplitAt(char c);

    // The block checksum of the bytes; the hash of String keys.
    uint32_t Hash() const;

private:
    bool Resize(int64_t n, bool fatalOnFailure, bool zeroNewBytes = true);

    char* buffer_ = nullptr;
    int32_t length_ = 0;
    int32_t capacity_ = 0;
};

// ASCII-only case rules used across the program.
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsBlankChar(char c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; }
// Length of a C string, 0 for null.
int32_t TextLength(const char* text);
// C-string comparison with the String rules (null is the empty text).
int CompareText(const char* a, const char* b, bool ignoreCase);
