/*
 * Turns a result number into a fixed sentence by direct table lookup, so the texts must stay in
 * the order of the FileResult values.
 */
#include "core/file_result.h"

const char* FileResultText(int result) {
    static const char* const kTexts[] = {
        "The file was successfully opened.",
        "An unknown error occurred.",
        "The filename is invalid.",
        "The file was not found.",
        "The directory does not exist.",
        "The file is locked by another application.",
        "Failed to read the file into memory.",
        "Failed to write data to the file.",
        "Too many files are already open.",
        "An invalid parameter was used.",
        "The file already exists.",
        "Too many indexed files exist.",
        "Access denied.",
        "The file's Read-Only attribute is set.",
        "The file's contents are corrupted.",
        "Deletion failed.",
    };
    // The table ends at index 15, so -1 and 16 both become 1 before indexing.
    if (result < 0 || result >= static_cast<int>(sizeof kTexts / sizeof kTexts[0])) result = 1;
    return kTexts[result];
}
