// The text of the install log's block: the header that opens each
// installation's entry in "Install.LOG", and the block built from it, the
// log text and the problems. Pure text; the file and the notices are in
// install/install_log.cpp.
#pragma once

#include "core/string.h"

// The date pattern of the header's "Install date" line.
extern const char kInstallDatePattern[];
// The installer version the header names, written "%.1f".
constexpr double kInstallerVersion = 17.0;

// What the header says about one installation.
struct InstallLogFacts {
    String ProductName;
    String InstallDate;             // already formatted
    bool UninstallSupport = false;  // Flags 0x4: the "Install type" line is written
    bool Reinstall = false;
    String InstallDirectory;
    String ProductVersion;  // blank: no "Product version" line
};

// "\r\nInstallation log for: ...", the date, the install type (with
// uninstall support only), the location, the installer version, the product
// version (when not blank), then an empty line.
String InstallLogHeader(const InstallLogFacts& facts);

// The header, then the log text and "\r\n" unless the log text is blank,
// then the report.
String InstallLogBlock(const InstallLogFacts& facts, const String& logText, const String& report);

// A text from the language tables used as a format with one text argument:
// the first "%s" takes `argument`, "%%" gives "%", and everything else,
// other "%" sequences included, is copied as it stands. Unlike printf, a
// string with unexpected conversions cannot read arguments that are not there.
String FormatWithOneText(const String& format, const char* argument);
