// libFuzzer target over the stub's small text readers: the date and time
// reader, file specifications with wildcards, and the command line. The
// first byte picks the reader and a few of its inputs; the rest is the text.
// Each must end with a result and never read outside the text; what it
// returns must hold the properties its callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "archive/install_context.h"
#include "core/date_time.h"
#include "core/file_spec.h"
#include "driver/command_line.h"

namespace {

void FuzzDate(uint8_t choice, const String& text) {
    int32_t year = 1990 + (choice & 0x3F);
    int32_t offset = ((choice >> 6) - 2) * 330;
    CalendarDateTime value = ParseDateTime(text.CStr(), year, offset);
    // A time of day is valid whenever one was read.
    if (value.Hour >= 0 && !IsValidTime(value.Hour, value.Minute, value.Second)) __builtin_trap();
    // Whatever was read formats without trouble.
    String shown = FormatDateTime(value, "dddd, mmmm d, yyyy h:ii:ss AP b", offset);
    (void)shown;
}

void FuzzFileSpecs(const String& text) {
    Vector<FileSpecItem> items;
    SplitFileSpecs(text, String("C:\\Default"), items);
    for (int32_t i = 0; i < items.Count(); ++i) {
        const FileSpecItem& item = items[i];
        if (item.Pattern.IsBlank()) __builtin_trap();  // blank items are skipped
        MatchesWildcard(item.Pattern.CStr(), "setup.exe");
        MatchesWildcard(item.Pattern.CStr(), item.Pattern.CStr());
    }
    // Every pattern matches itself when it holds no wildcard.
    String plain = text;
    if (plain.FindAnyOf("*?") < 0 && !MatchesWildcard(plain.CStr(), plain.CStr())) {
        __builtin_trap();
    }
}

void FuzzCommandLine(const String& text) {
    String rest = text;
    int32_t before = rest.Length();
    for (int atoms = 0; atoms < 64; ++atoms) {
        String atom = NextAtom(rest);
        if (rest.Length() > before) __builtin_trap();  // the text only shrinks
        before = rest.Length();
        if (atom.IsEmpty()) break;
    }
    InstallContext context;
    CommandLineResult result = ParseCommandLine(text.CStr(), context);
    if (!result.Ok && result.UsageMessage.IsEmpty()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) return 0;
    uint8_t choice = data[0];
    // The readers take zero-terminated texts: a zero byte ends the text.
    String text(reinterpret_cast<const char*>(data + 1), static_cast<int32_t>(size - 1));
    text = String(text.CStr());
    switch (choice % 3) {
        case 0: FuzzDate(static_cast<uint8_t>(choice / 3), text); break;
        case 1: FuzzFileSpecs(text); break;
        default: FuzzCommandLine(text); break;
    }
    return 0;
}
