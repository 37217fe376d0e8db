// The run's localized strings. The table itself is core/string_table.h; the
// stub keeps one, filled by the settings reader (or by the uninstaller from
// its data file), and looks strings up by number with the product name and
// the Windows directory substituted.
#pragma once

#include "core/string.h"
#include "core/string_table.h"

// The run's one table. Empty until the settings have been read.
StringTable& Strings();

// The string of `number` in the current language with "<product>" and "<os>"
// substituted; empty for any number outside the table (always, before the
// table is filled).
String GetString(int number);
// The same text, for passing straight to a call: each result stays valid
// until the second call after it, so one expression may use two.
const char* GetStringText(int number);

// The entries of the "[Strings]" section of "Uninstall.DAT", after
// substitution, in the current language.
String UninstallStrings();
