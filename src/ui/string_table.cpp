/*
 * Keeps one string table for the whole program and passes it the current product name and Windows
 * directory.
 */
#include "ui/string_table.h"

#include "driver/context.h"
#include "platform/environment.h"

namespace {

StringTable g_strings;

}  // namespace

StringTable& Strings() { return g_strings; }

// Both values are read afresh on each call, so set ProductName first.
String GetString(int number) {
    return g_strings.Get(number, Context().ProductName.CStr(), WindowsDirectory().CStr());
}

String UninstallStrings() {
    return UninstallStringsText(g_strings, Context().ProductName.CStr(),
                                WindowsDirectory().CStr());
}
