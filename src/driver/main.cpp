// The stub's entry point: hands the argument text to the run, which ends
// through the one exit path.
#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "driver/command_line.h"
#include "driver/start.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR arguments, int) {
    RunStub(instance, arguments);
}

#ifdef VELT_OWN_ENTRY
// The stub starts here instead of in the toolchain's start-up code, which
// brings argument vectors, thread-local storage and runtime relocation that
// the stub does not use. The system C library sets itself up when it is
// loaded; what remains is the floating-point state, the static constructors
// and the argument text behind the program name.

extern "C" {
// The constructor table that the linker builds: either a count or -1 in the
// first slot, then the constructors, then a null slot. They run last to
// first, as in the toolchain's own start-up.
extern void (*__CTOR_LIST__[])();
// Resets the x87 unit to its full precision, as the toolchain's start-up does.
void _fpreset();

// Static destructors are not registered: the run always ends through
// ExitProcess (ExitInstaller), and the objects with static storage only hold
// memory, which goes with the process. The one open file, the installer's
// own, is closed by ExitInstaller itself.
int atexit(void (*)()) { return 0; }
}

namespace {

void RunStaticConstructors() {
    uintptr_t count = reinterpret_cast<uintptr_t>(__CTOR_LIST__[0]);
    if (count == static_cast<uintptr_t>(-1)) {
        for (count = 0; __CTOR_LIST__[count + 1]; ++count) {
        }
    }
    for (uintptr_t i = count; i >= 1; --i) __CTOR_LIST__[i]();
}

}  // namespace

extern "C" __attribute__((force_align_arg_pointer, noreturn, used)) void WinMainCRTStartup() {
    _fpreset();
    RunStaticConstructors();
    STARTUPINFOA startup;
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
    char* arguments = const_cast<char*>(ArgumentsAfterProgramName(GetCommandLineA()));
    ExitProcess(static_cast<UINT>(WinMain(GetModuleHandleA(nullptr), nullptr, arguments, show)));
}
#endif
