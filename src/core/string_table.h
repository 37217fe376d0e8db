// StringTable: the localized strings of the archive, S rows (string numbers
// 0 to S - 1) of one text per language, plus the language names and the
// current language. Portable; the stub's global table and GetString are in
// run/string_table.h.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "core/string.h"

// Makes every line break CR LF: a lone CR, a lone LF and the pair LF CR
// become CR LF; CR LF stays.
void NormalizeLineEnds(String& text);

class StringTable {
public:
    // Starts an empty table of `stringCount` rows with no languages;
    // language 0 becomes current.
    void Begin(int32_t stringCount);

    // Loading in stored order. Texts are normalized to CR LF. A language
    // named exactly "English" (letter case included) becomes current, so the
    // last such one wins.
    void AddLanguage(const String& name);
    // Appends `text` as the next language's entry of row `number`; a number
    // outside the rows is ignored.
    void AddText(int32_t number, const String& text);

    int32_t LanguageCount() const { return names_.Count(); }
    int32_t StringCount() const { return rows_.Count(); }
    // Empty for an index outside the names.
    String LanguageName(int32_t language) const;
    int32_t CurrentLanguage() const { return current_; }
    void SetCurrentLanguage(int32_t language) { current_ = language; }

    // The text of `number` in the current language; empty for a number
    // outside the rows or a row without an entry for that language. The
    // first lookup of an entry replaces, in the table itself, every
    // "<product>" by `productName` and then every "<os>" by
    // `windowsDirectory`, ignoring letter case; later lookups return the
    // text as it was substituted then.
    String Get(int32_t number, const char* productName, const char* windowsDirectory);

    // The entry as stored (after any substitution), or null.
    const String* Stored(int32_t number, int32_t language) const;

private:
    struct Entry {
        String Text;
        bool Substituted = false;
    };
    Array names_;
    Vector<Vector<Entry>> rows_;
    int32_t current_ = 0;
};

// The strings the uninstaller needs, in the order it expects them.
extern const int kUninstallStringNumbers[20];

// The entries of the "[Strings]" section of the uninstall data file: for
// each number of kUninstallStringNumbers, "~<number>\r\n<text>\r\n" with the
// text that Get returns for it (substituted in the table as a lookup does).
// The section's heading is the caller's.
String UninstallStringsText(StringTable& table, const char* productName,
                            const char* windowsDirectory);
