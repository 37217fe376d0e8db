/*
 * Defines the fallback corruption message; the included extern declaration is what gives this
 * const array external linkage.
 */
#include "archive/corrupt.h"

// A literal percent sign in this format must be doubled.
const char kCorruptTextBuiltIn[] =
    "This installation program is corrupt.  This is usually caused by a faulty download, but it "
    "can also be caused by a virus on your computer.  The installation cannot proceed.\r\n\r\n"
    "Delete the corrupted installer (to prevent caching), then re-download it.  If the problem "
    "persists, check your system for viruses.\r\n\r\nError code: %d";
