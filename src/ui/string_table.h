// Localized strings by number in the current language. Until the archive's
// language tables are loaded every number gives the empty text.
#pragma once

#include "core/string.h"

// The string of `number` with "<product>" and "<os>" substituted; empty for
// any number outside the current table.
String GetString(int number);
