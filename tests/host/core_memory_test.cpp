/*
 * Checks the out-of-memory report, the allocation calls that end in it and the internal-error
 * report. The formatter is tested first, directly on known words and buffers, and the fatal paths
 * then run as death tests that match the text printed before exit code 1. Both failing allocators
 * and a failing operator new must lead to the same report, while the trying variant returns null.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/fatal.h"
#include "core/memory.h"
#include "core/string.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator ends the process itself on impossible requests.
constexpr bool kSanitizedAllocator = true;
#else
// Lets the allocation test run, because here an impossible request comes back to the caller as a
// failure.
constexpr bool kSanitizedAllocator = false;
#endif

const char kHeader[] =
    "Out Of Memory.  Make sure the hard drive is not full.\r\n"
    "Requested size = 1234 (0x000004D2)\r\n\r\nStack contents:";

// Each word takes nine characters, a separator and eight hex digits. The separator is a carriage
// return before words 0, 8, 16 and so on, and a space before the others, so the tenth word here
// ends a short second line.
TEST(FormatOutOfMemory, SizeTwiceThenEightWordsALine) {
    uint32_t words[10];
    for (uint32_t i = 0; i < 10; ++i) words[i] = i == 9 ? 0xDEADBEEFu : 0x11111111u * i;
    char out[512];
    int length = FormatOutOfMemory(1234, words, 10, out, sizeof out);
    const std::string expected =
        std::string(kHeader) +
        "\r00000000 11111111 22222222 33333333 44444444 55555555 66666666 77777777"
        "\r88888888 DEADBEEF";
    EXPECT_EQ(std::string(out), expected);
    EXPECT_EQ(length, static_cast<int>(expected.size()));

    // The stub's dump of 80 words fits the handler's buffer: ten lines.
    uint32_t eighty[80] = {0x11223344u, 0x55667788u};
    static char full[1024];
    length = FormatOutOfMemory(0xFFFFFFFFu, eighty, 80, full, sizeof full);
    std::string text(full);
    EXPECT_EQ(static_cast<size_t>(length), text.size());
    EXPECT_NE(text.find("Requested size = 4294967295 (0xFFFFFFFF)"), std::string::npos);
    EXPECT_NE(text.find("Stack contents:\r11223344 55667788 00000000"), std::string::npos);
    size_t crs = 0;
    for (char c : text) crs += c == '\r';
    EXPECT_EQ(crs, 3u + 10u);  // three in the header, one before every eighth word
    // Nothing may follow the dump: after the heading come exactly 80 * 9 = 720 characters.
    EXPECT_EQ(text.size(),
              text.find("Stack contents:") + std::strlen("Stack contents:") + 80u * 9u);
}

TEST(FormatOutOfMemory, CutsToTheCallersBuffer) {
    uint32_t words[16] = {};
    char whole[512];
    FormatOutOfMemory(1234, words, 16, whole, sizeof whole);
    // The whole text has 108 + 16 * 9 = 252 characters, so each capacity cuts it: 1 leaves room
    // for the terminator alone, 20 ends in the header, the third stops after four digits of the
    // first word, and 200 stops within the dump.
    for (int capacity : {1, 20, static_cast<int>(sizeof kHeader) + 5, 200}) {
        char out[400];
        std::memset(out, 'x', sizeof out);
        int length = FormatOutOfMemory(1234, words, 16, out, capacity);
        EXPECT_EQ(length, capacity - 1) << capacity;
        EXPECT_EQ(out[capacity], 'x') << capacity;  // nothing written beyond
        EXPECT_EQ(std::string(out), std::string(whole, static_cast<size_t>(capacity - 1)))
            << capacity;
    }
    char untouched = 'x';
    // With capacity 0 there is no room even for a terminator, so nothing may be written.
    EXPECT_EQ(FormatOutOfMemory(1, words, 16, &untouched, 0), 0);
    EXPECT_EQ(untouched, 'x');
}

TEST(OutOfMemory, ShowsTheReportWithTheMarkerWordsFirst) {
    EXPECT_EXIT(
        OutOfMemory(1234), ::testing::ExitedWithCode(1),
        "FATAL ERROR: Out Of Memory\\.  Make sure the hard drive is not full\\.\r\n"
        "Requested size = 1234 \\(0x000004D2\\)\r\n\r\nStack contents:\r11223344 55667788 ");
}

TEST(OutOfMemory, FailedAllocationsEndTheProgramUnlessTried) {
    if (kSanitizedAllocator)
        GTEST_SKIP() << "the sanitizer's allocator handles impossible requests";
    // Being volatile, the size is unknown to the compiler, which therefore cannot judge or drop
    // the impossible request beforehand.
    volatile size_t impossible = SIZE_MAX / 2;
    EXPECT_EXIT(MemReallocate(nullptr, impossible), ::testing::ExitedWithCode(1),
                "FATAL ERROR: Out Of Memory\\.");

    void* block = MemReallocate(nullptr, 16);
    std::memcpy(block, "kept", 5);
    EXPECT_EQ(MemTryReallocate(block, impossible), nullptr);
    EXPECT_STREQ(static_cast<char*>(block), "kept");  // the block stays the caller's
    MemFree(block);

    // The handler is installed inside the death test's child process, so the parent keeps its own.
    // Calling operator new directly matters, since a compiler may leave out a new expression whose
    // result is unused.
    EXPECT_EXIT(
        {
            InstallAllocationFailureHandler();
            void* p = ::operator new(impossible);
            ::operator delete(p);
        },
        ::testing::ExitedWithCode(1), "FATAL ERROR: Out Of Memory\\.");
}

TEST(InternalError, NamesTheModuleByItsFileName) {
    // The path mixes both kinds of separator, and the name must start after the last one of either
    // kind.
    EXPECT_EXIT(InternalError("C:\\build\\src/core/colour.cpp", 77), ::testing::ExitedWithCode(1),
                "FATAL ERROR: Internal Fatal Error\r\nModule: colour\\.cpp\r\nLine: 77\n");
    // The macro supplies its own file and line; the line is matched as any number so that edits
    // above do not break the test.
    EXPECT_EXIT(VELT_CHECK(1 + 1 == 3), ::testing::ExitedWithCode(1),
                "Module: core_memory_test\\.cpp\r\nLine: [0-9]+");
}

}  // namespace
