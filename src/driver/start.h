// The stub's run: start-up, mode choice, and the hand-over to the archive.
#pragma once

#include <windows.h>

#include "archive/pe_section.h"
#include "platform/file_stream.h"

// Runs the whole program on the argument text of its command line. Never returns.
[[noreturn]] void RunStub(HINSTANCE instance, const char* arguments);
HINSTANCE Instance();

// What follows once the archive section was found. Never returns.
[[noreturn]] void ContinueWithArchive(FileStream& installer, const SectionFacts& facts);
