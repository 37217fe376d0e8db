/*
 * Looks strings up in one shared table, taking the product name from the context afresh at each
 * call.
 */
#include "run/string_table.h"

#include "platform/environment.h"
#include "run/context.h"

namespace {

StringTable g_strings;
String g_texts[2];  // the last two results of GetStringText
int g_lastText = 0;

}  // namespace

StringTable& Strings() { return g_strings; }

String GetString(int number) {
    return g_strings.Get(number, Context().ProductName.CStr(), WindowsDirectory().CStr());
}

const char* GetStringText(int number) {
    // 0 becomes 1 and 1 becomes 0, so the older of the two results is overwritten.
    g_lastText ^= 1;
    String& text = g_texts[g_lastText];
    text = GetString(number);
    return text.CStr();
}

String UninstallStrings() {
    return UninstallStringsText(g_strings, Context().ProductName.CStr(),
                                WindowsDirectory().CStr());
}
