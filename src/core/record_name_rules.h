// Whether a payload file's name is safe to place: a relative path below the
// folder it goes to, made of components that Windows stores as written.
// The installer refuses any other name as a damaged archive, the builder
// refuses it with the file, `veltpack extract` never writes it, and verify
// reports it. Portable; bytes of the installer's code page.
#pragma once

#include <cstdint>

// Null when `name` (`length` bytes, no zero byte expected) is a safe record
// name, otherwise why not, as a clause for a message ("it is an absolute
// path"). Components are split at "\" and "/". Refused: an empty name; a
// leading separator (absolute) or an empty component; a colon anywhere (a
// drive or a stream); a control character (below 0x20, or 0x7F); and any
// component that UnsafeNameComponent refuses.
const char* UnsafeRecordName(const char* name, int32_t length);

// The same for one component (no separators in it): "." or "..", a trailing
// dot or blank (dropped by Windows, so the file gets another name), or a
// device name with or without extension, in any case: CON, PRN, AUX, NUL,
// COM0-COM9, LPT0-LPT9 (and the superscript digits 1-3 of Windows-1252),
// CONIN$, CONOUT$; blanks in front of the extension count as none.
const char* UnsafeNameComponent(const char* component, int32_t length);
