// Raw memory for the core library, with the process-wide failure policy: a
// failed allocation ends the program with the "Out Of Memory" report, except
// through the Try forms, which report failure to their caller.
#pragma once

#include <cstddef>
#include <cstdint>


void* MemReallocate(void* block, size_t size);     // fatal on failure
void* MemTryReallocate(void* block, size_t size);  // null on failure, block kept
void MemFree(void* block);

// Installs the handler for failed allocations (object and raw allocations).
void InstallAllocationFailureHandler();

// Shows the "Out Of Memory" report for a request of `size` bytes and ends the program.
[[noreturn]] void OutOfMemory(size_t size);

// The report's text: the size twice, then the stack words, eight to a line.
// Writes into a caller's buffer (memory is short when it is needed) and cuts
// the text to fit; returns the length written.
int FormatOutOfMemory(uint32_t size, const uint32_t* words, int count, char* out, int capacity);
