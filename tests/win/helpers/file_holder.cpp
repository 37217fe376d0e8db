// Holds a file open without sharing until told to let go, so that tests see
// a file locked by another program.
//   file_holder <path> <ready event> <release event>
// Opens <path> (creating it when missing) with share mode 0, signals the ready
// event and waits for the release event; gives up after 60 s. Exit code 0 when
// released, 2 for bad arguments, 3 when the file cannot be opened, 4 when the
// events are missing, 5 on time-out.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: file_holder <path> <ready event> <release event>\n");
        return 2;
    }
    HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "file_holder: cannot open %s (error %lu)\n", argv[1],
                     GetLastError());
        return 3;
    }
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (!ready || !release) {
        std::fprintf(stderr, "file_holder: events missing (error %lu)\n", GetLastError());
        return 4;
    }
    SetEvent(ready);
    DWORD waited = WaitForSingleObject(release, 60000);
    CloseHandle(file);
    return waited == WAIT_OBJECT_0 ? 0 : 5;
}
