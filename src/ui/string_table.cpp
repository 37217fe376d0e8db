#include "ui/string_table.h"

// No language table is loaded before the settings have been read.
String GetString(int /*number*/) { return String(); }
