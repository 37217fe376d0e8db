// What the installation asks about the running system beyond its folders:
// the Windows version, the system directory and boot drive, the system's
// font key, and whether this 32-bit program runs on 64-bit Windows with the
// switch of file-system redirection. The Wow64 functions exist only on some
// systems and are looked up at run time.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/os_version.h"
#include "core/string.h"

// GetVersionExA, called afresh with the 148-byte record; all zero when the
// call fails.
OsVersion CurrentOsVersion();
// The classification and tests of core/os_version.h for the running system.
uint32_t OsClassificationBit();
String OsName();
bool IsNt();
bool IsWindows95Or98();

// GetSystemDirectoryA; when it yields nothing, the Windows directory joined
// with "System32" on NT or "System" otherwise.
String SystemDirectory();
// The letter of the "BootDir" setup value, upper case; 'C' when it names no drive.
char BootDriveLetter();

// The system's font list under HKEY_LOCAL_MACHINE (the NT key on NT, the
// Windows key otherwise). Both fail when the key cannot be opened or created.
bool SetFontEntry(const char* valueName, const char* fileName);
// True when the value was deleted.
bool RemoveFontEntry(const char* valueName);

using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
using DisableRedirectionFunction = BOOL(WINAPI*)(PVOID*);
using RevertRedirectionFunction = BOOL(WINAPI*)(PVOID);

// IsWow64Process of "kernel32" for the current process; false when the
// function is missing, fails or reports false.
bool Is32BitOn64Bit();
bool Is32BitOn64Bit(IsWow64ProcessFunction function);
// Wow64DisableWow64FsRedirection, looked up in "Kernel32.dll" loaded for the
// call; the state to restore goes to `previous`. False when missing.
bool DisableRedirection(void** previous);
bool DisableRedirection(DisableRedirectionFunction function, void** previous);
// Wow64RevertWow64FsRedirection with the state Disable saved; false when missing.
bool RevertRedirection(void* previous);
bool RevertRedirection(RevertRedirectionFunction function, void* previous);
