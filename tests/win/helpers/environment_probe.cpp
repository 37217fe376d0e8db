// Runs the process start-up set-up in a fresh process and writes what it
// found, one value a line, to the file named on the command line:
// Windows directory, command interpreter, temporary directory. Lets tests
// start it with an environment of their choosing. Exit code 0 when written.
#include <windows.h>

#include <cstdio>

#include "platform/environment.h"
#include "platform/file_stream.h"
#include "run/exit_path.h"

namespace {

// A helper shows no boxes: a fatal text goes to the console.
void FatalToConsole(const char* text) {
    std::fprintf(stderr, "FATAL ERROR: %s\n", text ? text : "");
    ExitProcess(1);
}

}  // namespace

int main(int argc, char** argv) {
    SetFatalHook(FatalToConsole);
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
