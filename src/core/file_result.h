// The numbered results of opening a file, with their fixed texts. Numbers are
// stable: they appear in messages users report.
#pragma once

enum FileResult : int {
    FileOk = 0,                 // "The file was successfully opened."
    FileUnknown = 1,            // any error without a number of its own
    FileInvalidName = 2,        // empty or malformed name
    FileNotFound = 3,           // ERROR_FILE_NOT_FOUND
    FileNoDirectory = 4,        // ERROR_PATH_NOT_FOUND
    FileLocked = 5,             // sharing violation after the retries
    FileReadFailed = 6,         // the whole-file read failed
    FileWriteFailed = 7,        // the whole-file write failed
    FileTooManyOpen = 8,        // ERROR_TOO_MANY_OPEN_FILES
    FileInvalidParameter = 9,   // ERROR_INVALID_PARAMETER
    FileAlreadyExists = 10,     // ERROR_FILE_EXISTS
    FileTooManyIndexed = 11,    // kept for its text; never returned
    FileAccessDenied = 12,      // ERROR_ACCESS_DENIED
    FileReadOnly = 13,          // ERROR_ACCESS_DENIED on a read-only file opened to write
    FileCorrupted = 14,         // kept for its text; never returned
    FileDeleteFailed = 15,      // kept for its text; never returned
};

// The fixed English text of a result; numbers outside the table give the text of 1.
const char* FileResultText(int result);
