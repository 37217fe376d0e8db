// Runs the process start-up set-up in a fresh process and writes what it
// found, one value a line, to the file named on the command line:
// Windows directory, command interpreter, temporary directory. Lets tests
// start it with an environment of their choosing. Exit code 0 when written.
#include <windows.h>

#include "platform/environment.h"
#include "platform/file_stream.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    StartupSetup();
    String text;
    text.Append(WindowsDirectory());
    text.Append("\r\n");
    text.Append(CommandInterpreter());
    text.Append("\r\n");
    text.Append(TemporaryDirectory());
    text.Append("\r\n");
    return WriteStringToFile(argv[1], text) == FileOk ? 0 : 3;
}
