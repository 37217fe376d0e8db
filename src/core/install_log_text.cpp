/*
 * Builds one installation's log entry in memory and fills a single text argument into a format.
 * InstallLogBlock starts from the result of InstallLogHeader and appends to it, so the header
 * comes first even when the log text and the report are empty. Neither reads a clock or a file:
 * the caller supplies the date and all other facts.
 */
#include "core/install_log_text.h"

const char kInstallDatePattern[] = "d-M-yy h:ii:ssap";

String InstallLogHeader(const InstallLogFacts& facts) {
    String header;
    header.Append("\r\nInstallation log for: ");
    header.Append(facts.ProductName);
    header.Append("\r\nInstall date: ");
    header.Append(facts.InstallDate);
    header.AppendLineBreak();
    // Reinstall is read only inside this branch, so without uninstall support its value leaves no
    // trace in the text.
    if (facts.UninstallSupport) {
        header.Append("Install type: ");
        header.Append(facts.Reinstall ? "Reinstall" : "New");
        header.AppendLineBreak();
    }
    header.Append("Install location: ");
    header.Append(facts.InstallDirectory);
    header.AppendLineBreak();
    header.AppendFormatted("Installer version: %.1f\r\n", kInstallerVersion);
    if (!facts.ProductVersion.IsBlank()) {
        header.Append("Product version: ");
        header.Append(facts.ProductVersion);
        header.AppendLineBreak();
    }
    header.AppendLineBreak();
    return header;
}

String InstallLogBlock(const InstallLogFacts& facts, const String& logText, const String& report) {
    String block = InstallLogHeader(facts);
    if (!logText.IsBlank()) {
        block.Append(logText);
        block.AppendLineBreak();
    }
    block.Append(report);
    return block;
}

String FormatWithOneText(const String& format, const char* argument) {
    String result;
    bool used = false;
    int32_t n = format.Length();
    for (int32_t i = 0; i < n; ++i) {
        char c = format.At(i);
        // The bound keeps the look-ahead inside the text; a "%" in last place is copied as it is.
        if (c == '%' && i + 1 < n) {
            char next = format.At(i + 1);
            if (next == '%') {
                result.Append('%');
                ++i;
                continue;
            }
            // With the argument "A", "%s of %s" gives "A of %s", because the second "%s" falls
            // through to the plain copy.
            if (next == 's' && !used) {
                result.Append(argument);
                used = true;
                ++i;
                continue;
            }
        }
        result.Append(c);
    }
    return result;
}
