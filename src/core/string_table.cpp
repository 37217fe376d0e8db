#include "core/string_table.h"

const int kUninstallStringNumbers[20] = {10, 15, 20, 30, 34, 35, 39, 49, 53, 55,
                                         56, 57, 58, 59, 67, 68, 69, 70, 71, 74};

void NormalizeLineEnds(String& text) {
    const char* bytes = text.Data();
    int32_t n = text.Length();
    // Most texts already use CR LF or have no line break at all.
    bool uniform = true;
    for (int32_t i = 0; i < n && uniform; ++i) {
        if (bytes[i] == '\r') {
            if (i + 1 < n && bytes[i + 1] == '\n') {
                ++i;
            } else {
                uniform = false;
            }
        } else if (bytes[i] == '\n') {
            uniform = false;
        }
    }
    if (uniform) return;

    String result;
    for (int32_t i = 0; i < n; ++i) {
        char c = bytes[i];
        if (c == '\r' || c == '\n') {
            // CR LF and LF CR are one break each; a lone CR or LF is one too.
            char other = c == '\r' ? '\n' : '\r';
            if (i + 1 < n && bytes[i + 1] == other) ++i;
            result.Append("\r\n", 2);
        } else {
            result.Append(c);
        }
    }
    text = static_cast<String&&>(result);
}

void StringTable::Begin(int32_t stringCount) {
    names_.Clear();
    rows_.Clear();
    current_ = 0;
    for (int32_t i = 0; i < stringCount; ++i) rows_.Append(Vector<Entry>());
}

void StringTable::AddLanguage(const String& name) {
    String& stored = names_.Append(name);
    NormalizeLineEnds(stored);
    if (stored.EqualsText("English")) current_ = names_.Count() - 1;
}

void StringTable::AddText(int32_t number, const String& text) {
    if (number < 0 || number >= rows_.Count()) return;
    Entry& entry = rows_[number].Append(Entry());
    entry.Text = text;
    NormalizeLineEnds(entry.Text);
}

String StringTable::LanguageName(int32_t language) const {
    if (language < 0 || language >= names_.Count()) return String();
    return names_[language];
}

const String* StringTable::Stored(int32_t number, int32_t language) const {
    if (number < 0 || number >= rows_.Count()) return nullptr;
    const Vector<Entry>& row = rows_[number];
    if (language < 0 || language >= row.Count()) return nullptr;
    return &row[language].Text;
}

String StringTable::Get(int32_t number, const char* productName, const char* windowsDirectory) {
    if (number < 0 || number >= rows_.Count()) return String();
    Vector<Entry>& row = rows_[number];
    if (current_ < 0 || current_ >= row.Count()) return String();
    Entry& entry = row[current_];
    // Once only: a product name that itself holds "<product>" must not make
    // the text grow with every lookup.
    if (!entry.Substituted) {
        entry.Text.ReplaceAll("<product>", productName ? productName : "", true);
        entry.Text.ReplaceAll("<os>", windowsDirectory ? windowsDirectory : "", true);
        entry.Substituted = true;
    }
    return entry.Text;
}

String UninstallStringsText(StringTable& table, const char* productName,
                            const char* windowsDirectory) {
    String out;
    for (int number : kUninstallStringNumbers) {
        // Built piece by piece: a formatted piece would be cut at 65,535 bytes.
        out.AppendFormatted("~%d\r\n", number);
        out.Append(table.Get(number, productName, windowsDirectory));
        out.Append("\r\n", 2);
    }
    return out;
}
