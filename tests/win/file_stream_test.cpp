// FileStream and the whole-file helpers against the system's real file
// behaviour.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/date_time.h"
#include "core/path.h"
#include "files_support.h"
#include "platform/environment.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"
#include "win/full_disk.h"

namespace {

using files_test::FileHolder;
using files_test::FileSize;
using files_test::GetFile;
using files_test::PathExists;
using files_test::PutFile;

// Checks a FileStream's opening, sharing, positions, reads, writes and file times, then the free
// functions that treat a whole file in one call. A typical case puts a file into the fixture's
// scratch directory, works on it through the stream, and compares the outcome with GetFile or a
// plain Win32 call, so the stream's answers are held against what the system has stored. Steps
// inside a case build on each other: the content, position or attributes left by one call are the
// input of the next. An open stream may shut out a second opener, so cases close it, or let its
// scope end, before they look at the file from outside. Full disks, read-only files and creation
// times depend on the host, and those cases skip or accept two outcomes.
class FileStreamTest : public files_test::ScratchTest {};

// The process id keeps test programs running side by side apart, and the counter keeps calls
// within one process apart: the first call in process 812 gives a name ending in velt-files-812-1.
// The counter is a plain static int, so names have to be asked for from one thread at a time.
std::string PipeName() {
    static int counter = 0;
    return "\\\\.\\pipe\\velt-files-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
}

// ---- Opening and its results ------------------------------------------------

TEST_F(FileStreamTest, EmptyPathIsAnInvalidNameWithoutAnySystemCall) {
    FileStream stream;
    // The cast gives both elements the type const char*; without it the braced list has no common
    // type for the loop to deduce.
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        // A system call would replace the last error.
        SetLastError(0xDEADBEEF);
        EXPECT_EQ(stream.Open(path, OpenAlways), FileInvalidName);
        // Has to be read directly after Open, since other calls in between could replace the
        // thread's last error themselves.
        EXPECT_EQ(GetLastError(), 0xDEADBEEFu);
        EXPECT_STREQ(stream.ErrorText().CStr(), "The filename is invalid.");
        EXPECT_FALSE(stream.IsOpen());
    }
}

// A missing file in an existing directory and a missing directory are told apart, even for
// dispositions that would have created the file. After a failure the stream must look like one
// that was not opened at all.
TEST_F(FileStreamTest, FailedOpensMapToTheirResults) {
    // The one file that exists here; the CreateNew row needs it to collide with, while the rows
    // for missing.txt rely on no other row creating that name.
    PutFile(In("exists.txt"), "x");
    struct Case {
        std::string path;
        uint32_t flags;
        int result;
    } cases[] = {
        {In("missing.txt"), OpenExisting, FileNotFound},
        {In("missing.txt"), kOpenForReading, FileNotFound},
        {In("no-dir\\f.txt"), OpenExisting, FileNoDirectory},
        {In("no-dir\\f.txt"), CreateAlways, FileNoDirectory},
        {In("no-dir\\deeper\\f.txt"), OpenAlways, FileNoDirectory},
        {In("exists.txt"), CreateNew, FileAlreadyExists},
        {In("bad*name.txt"), CreateAlways, FileInvalidName},
        {In("bad?name.txt"), OpenExisting, FileInvalidName},
        // The system refuses a directory opened as a file, and it is no
        // read-only file: 12, not 13.
        {Scratch(), kOpenForReading, FileAccessDenied},
        {Scratch(), OpenExisting, FileAccessDenied},
    };
    for (const Case& c : cases) {
        // A new stream for each row, so neither the error text nor an open handle of the previous
        // row can satisfy the checks.
        FileStream stream;
        EXPECT_EQ(stream.Open(c.path.c_str(), c.flags), c.result) << c.path;
        EXPECT_STREQ(stream.ErrorText().CStr(), FileResultText(c.result)) << c.path;
        EXPECT_FALSE(stream.IsOpen());
        // A closed stream shows a null handle, not INVALID_HANDLE_VALUE, so callers must test for
        // null.
        EXPECT_EQ(stream.Handle(), nullptr);
        EXPECT_FALSE(stream.Readable());
        EXPECT_FALSE(stream.Writable());
    }
    // The refused creates leave nothing behind: no file under a mangled name, and no directory
    // made on the way to f.txt.
    EXPECT_FALSE(PathExists(In("bad*name.txt")));
    EXPECT_FALSE(PathExists(In("no-dir")));
}

// One file goes through its states in order: missing, created, filled with 5 bytes, kept by
// OpenAlways, refused by CreateNew, emptied by CreateAlways. Reordering the opens changes the
// expected results.
TEST_F(FileStreamTest, DispositionsCreateTruncateAndKeep) {
    std::string path = In("f.txt");
    FileStream stream;
    EXPECT_EQ(stream.Open(path.c_str(), OpenExisting), FileNotFound);
    EXPECT_EQ(stream.Open(path.c_str(), OpenAlways), FileOk);
    EXPECT_TRUE(stream.IsOpen());
    // OpenAlways alone carries no access flag, and the stream can then both read and write.
    EXPECT_TRUE(stream.Readable());
    EXPECT_TRUE(stream.Writable());
    EXPECT_STREQ(stream.Path().CStr(), path.c_str());
    EXPECT_TRUE(stream.WriteText("hello"));
    stream.Close();

    // OpenAlways on an existing file keeps the 5 bytes of "hello" but starts at position 0, so a
    // write here would overwrite, not append.
    EXPECT_EQ(stream.Open(path.c_str(), OpenAlways), FileOk);
    EXPECT_EQ(stream.Size(), 5);
    EXPECT_EQ(stream.Tell(), 0);
    // There is no Close before this on purpose of the check: Open lets go of the old file even
    // when the new open then fails, so a caller cannot fall back on the earlier file.
    EXPECT_EQ(stream.Open(path.c_str(), CreateNew), FileAlreadyExists);
    EXPECT_FALSE(stream.IsOpen()) << "a new open closes the old file first";
    EXPECT_EQ(stream.Open(path.c_str(), CreateAlways), FileOk);
    EXPECT_EQ(stream.Size(), 0);
    stream.Close();
    EXPECT_EQ(stream.Open(In("new.txt").c_str(), CreateNew), FileOk);
    stream.Close();
    EXPECT_TRUE(PathExists(In("new.txt")));
}

TEST_F(FileStreamTest, AppendStartsAtTheEndAndOpenThenCloseOnlyTests) {
    std::string path = In("log.txt");
    PutFile(path, "first\r\n");
    FileStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), kOpenForAppend), FileOk);
    // "first\r\n" is 5 letters and 2 line-end bytes, so the end is at 7. Line ends are counted and
    // written as given, without translation.
    EXPECT_EQ(stream.Tell(), 7);
    EXPECT_TRUE(stream.WriteText("second\r\n"));
    stream.Close();
    EXPECT_EQ(GetFile(path), "first\r\nsecond\r\n");

    // OpenThenClose reports the result of the open and leaves the stream closed, so FileOk here
    // does not mean that reading can start.
    EXPECT_EQ(stream.Open(path.c_str(), OpenExisting | OpenThenClose), FileOk);
    EXPECT_FALSE(stream.IsOpen());
    EXPECT_FALSE(stream.Readable());
    // The file can be deleted at once: nothing holds it.
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

TEST_F(FileStreamTest, SharingFollowsFromAccess) {
    std::string path = In("shared.bin");
    PutFile(path, "0123456789");
    // The probe shares both reading and writing itself. If it did not, the system could refuse it
    // because of the access the stream already has, and the result would say nothing about what
    // the stream shares.
    auto othersCanWrite = [&] {
        HANDLE other = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (other == INVALID_HANDLE_VALUE) return false;
        CloseHandle(other);
        return true;
    };
    auto othersCanRead = [&] {
        HANDLE other = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (other == INVALID_HANDLE_VALUE) return false;
        CloseHandle(other);
        return true;
    };
    // The flags of the stream, then whether another handle can be opened for reading and for
    // writing while the stream is open. OpenExisting without a share flag shuts out both.
    struct Case {
        uint32_t flags;
        bool read;
        bool write;
    } cases[] = {
        // A stream that does not write and shares reading also shares writing.
        {kOpenForReading, true, true},
        {OpenExisting | ShareRead, true, false},
        // A stream that does not read and shares writing also shares reading.
        {OpenExisting | NoRead | ShareWrite, true, true},
        {OpenExisting | ShareWrite, false, true},
        {kOpenForRewrite, true, true},
        {OpenExisting, false, false},
    };
    for (const Case& c : cases) {
        // Lives for one pass only: its destructor closes the file, otherwise the next row would
        // meet the share mode of this one.
        FileStream stream;
        ASSERT_EQ(stream.Open(path.c_str(), c.flags), FileOk) << std::hex << c.flags;
        EXPECT_EQ(othersCanRead(), c.read) << std::hex << c.flags;
        EXPECT_EQ(othersCanWrite(), c.write) << std::hex << c.flags;
    }
}

// The holder must keep the file through all refused opens and let go before the last one. A
// refused open must neither change the file nor stop the same stream from opening it later.
TEST_F(FileStreamTest, FileLockedByAnotherProgramGivesFiveAfterTheRetries) {
    std::string path = In("held.bin");
    PutFile(path, "held");
    FileHolder holder;
    ASSERT_TRUE(holder.Hold(path)) << "file_holder.exe did not take the file";

    FileStream stream;
    // The difference of two unsigned tick counts stays right even if the counter wraps between
    // them.
    DWORD start = GetTickCount();
    EXPECT_EQ(stream.Open(path.c_str(), kOpenForReading), FileLocked);
    DWORD elapsed = GetTickCount() - start;
    EXPECT_STREQ(stream.ErrorText().CStr(), "The file is locked by another application.");
    // Six attempts with five waits of 100 ms between them.
    EXPECT_GE(elapsed, 450u);
    // The five waits add up to 500 ms. The lower bound of 450 leaves room for the coarse steps of
    // GetTickCount, and the upper bound fails a retry loop that goes on far too long.
    EXPECT_LT(elapsed, 3000u);

    EXPECT_EQ(stream.Open(path.c_str(), CreateAlways), FileLocked);
    // The test open asks for no access at all, which the holder's share mode
    // does not refuse (so on Windows too): it succeeds, and either way the
    // file counts as there.
    EXPECT_EQ(stream.Open(path.c_str(), kOpenToTest), FileOk);
    EXPECT_TRUE(FileExistsOrLocked(path.c_str()));
    // GetFile gives "<missing>" also for a file it cannot open, so this shows that the file is
    // still held, not that it is gone.
    EXPECT_EQ(GetFile(path), "<missing>");

    EXPECT_EQ(holder.Release(), 0);
    EXPECT_EQ(stream.Open(path.c_str(), kOpenForReading), FileOk);
    // "held" has 4 bytes; a truncation by the refused CreateAlways would show as 0, and could not
    // be seen before the holder let go.
    EXPECT_EQ(stream.Size(), 4) << "the refused CreateAlways did not truncate";
}

// The system reports a read-only file and a refused directory with the same access error; the
// stream has to tell them apart and give FileReadOnly here, where a directory gives
// FileAccessDenied.
TEST_F(FileStreamTest, ReadOnlyFileOpenedToWriteGivesThirteen) {
    std::string path = In("readonly.txt");
    PutFile(path, "keep");
    // Set only after PutFile, because the attribute would stop the content from being written.
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // Wine run by root opens read-only files for writing anyway (Windows and
    // Wine as any other user refuse with ERROR_ACCESS_DENIED).
    HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        GTEST_SKIP() << "the system lets read-only files be opened for writing (Wine running as "
                        "root); run the tests as a non-root user to cover this case";
    }
    // Relies on the last error of the failed probe above, so no system call may come between the
    // two.
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    FileStream stream;
    EXPECT_EQ(stream.Open(path.c_str(), CreateAlways), FileReadOnly);
    EXPECT_STREQ(stream.ErrorText().CStr(), "The file's Read-Only attribute is set.");
    EXPECT_EQ(stream.Open(path.c_str(), OpenExisting), FileReadOnly);
    // The whole-file helper passes on the result of the refused open instead of a general write
    // failure, and the old content survives.
    EXPECT_EQ(WriteFileFromBuffer(path.c_str(), "new", kCStringLength), FileReadOnly);
    EXPECT_EQ(GetFile(path), "keep");
    // Reading it is fine.
    EXPECT_EQ(stream.Open(path.c_str(), kOpenForReading), FileOk);
}

// With TempName the path argument may be null, which is otherwise an invalid name; Open picks the
// name and Path() then gives it.
TEST_F(FileStreamTest, TempNameCreatesAFileInTheTemporaryDirectory) {
    FileStream stream;
    ASSERT_EQ(stream.Open(nullptr, TempName | OpenExisting), FileOk);
    // The name is known only from the stream, so it is kept here for the checks and the deletion
    // after Close.
    String path = stream.Path();
    EXPECT_TRUE(SamePath(DirectoryPart(path), TemporaryDirectory())) << path.CStr();
    EXPECT_TRUE(NamePart(path).StartsWith("QRT", true)) << path.CStr();
    EXPECT_TRUE(path.EndsWith(".tmp", true)) << path.CStr();
    // The disposition is CreateAlways whatever the flags said.
    EXPECT_TRUE(stream.WriteText("temp"));
    EXPECT_EQ(stream.Size(), 4);
    stream.Close();
    EXPECT_EQ(GetFile(path.CStr()), "temp");
    // Closing the stream does not remove the temporary file; whoever asked for it has to delete
    // it.
    EXPECT_TRUE(DeleteFileA(path.CStr()));
}

// ---- Reading and writing ----------------------------------------------------

TEST_F(FileStreamTest, ReadFailuresLeaveTheirTexts) {
    // The checks go through the refusals of ReadBlock in turn: no read access, a negative count, a
    // null buffer and too few bytes left. A count of 0 succeeds even on a closed stream, so it
    // says nothing about whether reading is possible.
    std::string path = In("ten.bin");
    PutFile(path, "0123456789");
    char buffer[32];
    FileStream stream;

    // Closed: nothing is readable.
    EXPECT_TRUE(stream.ReadBlock(buffer, 0));
    EXPECT_FALSE(stream.ReadBlock(buffer, 1));
    EXPECT_STREQ(stream.ErrorText().CStr(), "Read access denied");

    ASSERT_EQ(stream.Open(path.c_str(), kOpenForReading), FileOk);
    EXPECT_FALSE(stream.ReadBlock(buffer, -5));
    EXPECT_STREQ(stream.ErrorText().CStr(), "Illegal block size -5");
    EXPECT_FALSE(stream.ReadBlock(nullptr, 4));
    EXPECT_STREQ(stream.ErrorText().CStr(), "NULL block pointer");
    EXPECT_TRUE(stream.ReadBlock(nullptr, 0)) << "a count of 0 touches nothing";
    EXPECT_EQ(stream.Tell(), 0);
    EXPECT_TRUE(stream.ReadBlock(buffer, 4));
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // After the 4 bytes above, 6 of the 10 are left, so asking for 7 fails as a whole; a short
    // read is not reported as success.
    EXPECT_FALSE(stream.ReadBlock(buffer, 7));
    EXPECT_STREQ(stream.ErrorText().CStr(), "Read past end of file");
    // Success does not clear the last failure's text.
    ASSERT_TRUE(stream.SeekAbsolute(0));
    EXPECT_TRUE(stream.ReadBlock(buffer, 10));
    EXPECT_STREQ(stream.ErrorText().CStr(), "Read past end of file");

    // Opening again without closing first; NoRead gives the same text as a closed stream, so the
    // text alone does not tell the two apart.
    ASSERT_EQ(stream.Open(path.c_str(), OpenExisting | NoRead), FileOk);
    EXPECT_FALSE(stream.ReadBlock(buffer, 1));
    EXPECT_STREQ(stream.ErrorText().CStr(), "Read access denied");
}

// Byte-range locks of other handles do not stop ReadFile and WriteFile under
// Wine (they do on Windows), so a pipe whose other end has gone stands in
// for a file the system refuses to read or write.
TEST_F(FileStreamTest, FailedSystemReadsAndWritesGiveTheSystemText) {
    std::string name = PipeName();
    // The pipe is duplex because the stream below opens it with OpenExisting alone, which asks for
    // reading and writing together.
    HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096,
                                     4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    FileStream stream;
    ASSERT_EQ(stream.Open(name.c_str(), OpenExisting), FileOk);
    // The server end may go only after the stream has connected; closed earlier, there would be no
    // pipe left to open.
    CloseHandle(server);

    char buffer[10];
    EXPECT_FALSE(stream.ReadBlock(buffer, 10));
    DWORD count = 0;
    // Repeats the read directly on the stream's handle to learn the system's error code. The pipe
    // stays broken, so the same call fails the same way, and the text of that code must be what
    // the stream kept.
    ASSERT_FALSE(ReadFile(stream.Handle(), buffer, 10, &count, nullptr));
    // Taken at once, before the stream and string calls below can replace the last error.
    DWORD readError = GetLastError();
    EXPECT_FALSE(stream.ErrorText().IsEmpty());
    EXPECT_STREQ(stream.ErrorText().CStr(), SystemErrorText(readError).CStr());

    EXPECT_FALSE(stream.WriteText("b"));
    ASSERT_FALSE(WriteFile(stream.Handle(), "b", 1, &count, nullptr));
    DWORD writeError = GetLastError();
    EXPECT_FALSE(stream.ErrorText().IsEmpty());
    EXPECT_STREQ(stream.ErrorText().CStr(), SystemErrorText(writeError).CStr());
}

// A message pipe keeps the boundaries of each WriteFile, so the reading end
// sees the pieces the stream wrote.
TEST_F(FileStreamTest, WritesGoInPiecesOfOneMebibyte) {
    const int32_t mebibyte = 0x100000;
    // 2 * 1048576 + 12345 is 2109497 bytes, which must come out as two full pieces and a rest of
    // 12345.
    std::string data(2 * mebibyte + 12345, 0);
    // i * 7 alone repeats every 256 bytes; adding i / 4096 shifts the pattern by one in each
    // 4096-byte block, so neighbouring blocks that are swapped or doubled show up in the
    // comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 4096);

    std::string name = PipeName();
    // An inbound pipe lets the client only write, which is why the stream below must open it with
    // NoRead.
    HANDLE server = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 0,
                                     4 * mebibyte, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    std::vector<DWORD> pieces;
    std::string received;
    // Runs beside the writer because a pipe write can block until the other end reads; reading
    // after the write on the same thread could hang.
    std::thread reader([&] {
        // The result is not needed: if the stream connected before this call, it returns zero
        // although the connection stands, and the reads below work either way.
        ConnectNamedPipe(server, nullptr);
        // Larger than a whole piece, so each ReadFile takes one complete message. With a smaller
        // buffer ReadFile would return false for a message that does not fit, and the loop would
        // end early.
        std::vector<char> buffer(4 * mebibyte);
        DWORD count = 0;
        while (ReadFile(server, buffer.data(), static_cast<DWORD>(buffer.size()), &count,
                        nullptr)) {
            pieces.push_back(count);
            received.append(buffer.data(), count);
        }
    });
    {
        // The end of this scope closes the client end, which makes the reader's ReadFile fail and
        // ends its loop. Joining inside the scope would wait for ever.
        FileStream stream;
        // EXPECT and not ASSERT: an ASSERT would leave the test while the reader thread is still
        // joinable, and destroying such a std::thread ends the program.
        EXPECT_EQ(stream.Open(name.c_str(), OpenExisting | NoRead), FileOk);
        EXPECT_TRUE(stream.WriteBlock(data.data(), static_cast<int32_t>(data.size())));
    }
    reader.join();
    CloseHandle(server);
    // The vector and the string are filled by the reader thread without a lock, so they may be
    // looked at only after the join.
    EXPECT_EQ(pieces, (std::vector<DWORD>{0x100000, 0x100000, 12345}));
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 2 MiB each.
    EXPECT_TRUE(received == data);

    // Into a file, the same bytes arrive whole.
    std::string path = In("pieces.bin");
    {
        FileStream stream;
        ASSERT_EQ(stream.Open(path.c_str(), CreateAlways), FileOk);
        EXPECT_TRUE(stream.WriteBlock(data.data(), static_cast<int32_t>(data.size())));
    }
    EXPECT_TRUE(GetFile(path) == data);
}

// Needs a nearly full drive: VELT_TEST_FULL_DISK names an empty directory on
// a drive with less than 2 MiB free (for example a 1 MiB tmpfs linked into
// the prefix as a drive letter).
TEST_F(FileStreamTest, FullDiskKeepsWhatWasWritten) {
    char directory[MAX_PATH] = {};
    // Returns 0 when the variable is not set, which skips the case instead of failing it.
    if (!GetEnvironmentVariableA("VELT_TEST_FULL_DISK", directory, MAX_PATH)) {
        GTEST_SKIP() << "VELT_TEST_FULL_DISK is not set: no nearly full drive to write to";
    }
    velt_tests::FullDiskTurn turn;
    uint64_t freeBytes = FreeBytes(directory);
    // With less than 2 MiB free and 3 MiB to write in pieces of 1 MiB, the second piece at the
    // latest cannot be stored whole. More free space could let the write succeed and the checks
    // below would mean nothing.
    ASSERT_LT(freeBytes, 2u * 0x100000) << directory;
    std::string path = std::string(directory) + "\\full.bin";
    std::string data(3 * 0x100000, 'f');
    FileStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), CreateAlways), FileOk);
    EXPECT_FALSE(stream.WriteBlock(data.data(), static_cast<int32_t>(data.size())));
    // Wine's WriteFile takes what fits of a piece and reports success with a
    // short count; a piece of which nothing fits fails with ERROR_DISK_FULL.
    String text = stream.ErrorText();
    EXPECT_TRUE(text.EqualsText("Not all data could be written") ||
                text.Equals(SystemErrorText(ERROR_DISK_FULL)))
        << text.CStr();
    // Shows that a failed WriteBlock is not undone: the file holds part of the data, and a caller
    // who wants all or nothing must remove it.
    int32_t kept = stream.Size();
    EXPECT_GT(kept, 0) << "bytes written before the failure stay in the file";
    EXPECT_LT(kept, static_cast<int32_t>(data.size()));
    // Closed before the helper writes to the same path, since the stream was opened without
    // sharing.
    stream.Close();
    EXPECT_EQ(WriteFileFromBuffer(path.c_str(), data.data(), static_cast<int32_t>(data.size())),
              FileWriteFailed);
    // Gives the space back, so that a later run finds the drive as this one did.
    DeleteFileA(path.c_str());
}

TEST_F(FileStreamTest, WriteFailuresLeaveTheirTexts) {
    std::string path = In("w.bin");
    PutFile(path, "abc");
    FileStream stream;
    // As with reading, a count of 0 succeeds before access is looked at, even on a closed stream.
    EXPECT_TRUE(stream.WriteBlock("x", 0));
    EXPECT_FALSE(stream.WriteBlock("x", 1));
    EXPECT_STREQ(stream.ErrorText().CStr(), "Write access denied") << "closed";

    ASSERT_EQ(stream.Open(path.c_str(), kOpenForReading), FileOk);
    EXPECT_FALSE(stream.WriteBlock("x", 1));
    EXPECT_STREQ(stream.ErrorText().CStr(), "Write access denied");
    // Truncate and ReplaceContent need write access too, and both must refuse before they change
    // the length; the size stays 3.
    EXPECT_FALSE(stream.Truncate());
    EXPECT_FALSE(stream.ReplaceContent("zz"));
    EXPECT_EQ(stream.Size(), 3);

    ASSERT_EQ(stream.Open(path.c_str(), OpenExisting), FileOk);
    EXPECT_FALSE(stream.WriteBlock("x", -1));
    // Unlike the text for reading, this one does not carry the refused number.
    EXPECT_STREQ(stream.ErrorText().CStr(), "Illegal block size");
    // A null block with a positive count is refused, while a null text in the next line counts as
    // an empty one.
    EXPECT_FALSE(stream.WriteBlock(nullptr, 2));
    EXPECT_TRUE(stream.WriteText(nullptr)) << "a null text counts as written";
    EXPECT_EQ(stream.Size(), 3);
    stream.Close();
    EXPECT_EQ(GetFile(path), "abc");
}

// A closed stream answers each call with a fixed value instead of failing hard. AtEnd is true, so
// a loop that reads until the end stops at once.
TEST_F(FileStreamTest, ClosedStreamAnswers) {
    FileStream stream;
    uint8_t byte = 0x55;
    EXPECT_EQ(stream.Tell(), -1);
    EXPECT_EQ(stream.Size(), -1);
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_FALSE(stream.NotAtEnd());
    EXPECT_FALSE(stream.SeekAbsolute(0));
    EXPECT_FALSE(stream.SeekRelative(0));
    EXPECT_FALSE(stream.SeekToEnd());
    EXPECT_FALSE(stream.PeekByte(byte));
    EXPECT_EQ(stream.PeekChar(), -1);
    // Positions are signed 32-bit values and not negative, so they reach 0x7FFFFFFF at most, and
    // 0x80000000 cannot be mistaken for one that was pushed.
    EXPECT_EQ(stream.PopPosition(), 0x80000000u);
    String text("kept");
    EXPECT_FALSE(stream.ReadWhole(text));
    // A failed read leaves the target string as it was.
    EXPECT_STREQ(text.CStr(), "kept");
    // An empty range is refused on a closed stream, although ReadBlock accepts a count of 0 there.
    EXPECT_FALSE(stream.ReadRange(text, 0, 0));
    EXPECT_FALSE(stream.Truncate());
    // A valid date and time, so the refusals below can come only from the stream being closed.
    DateTime when{2020, 1, 2, 3, 4, 5};
    EXPECT_FALSE(stream.SetModificationTime(when));
    EXPECT_FALSE(stream.SetCreationTime(when));
    stream.Close();  // harmless
}

TEST_F(FileStreamTest, PositionsPeekAndPositionStack) {
    std::string path = In("pos.bin");
    PutFile(path, "ABCDEFGHIJ");
    FileStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), kOpenForReading), FileOk);
    EXPECT_EQ(stream.Size(), 10);
    EXPECT_FALSE(stream.AtEnd());
    EXPECT_TRUE(stream.NotAtEnd());

    EXPECT_EQ(stream.PeekChar(), 'A');
    uint8_t byte = 0;
    EXPECT_TRUE(stream.PeekByte(byte));
    EXPECT_EQ(byte, 'A');
    EXPECT_EQ(stream.Tell(), 0) << "peeking does not move";

    EXPECT_TRUE(stream.SeekAbsolute(3));
    // The stack now holds 3 and below gets 7 on top. PopPosition takes the last one first, and
    // also moves the stream there: 7, then 3.
    stream.PushPosition();
    EXPECT_TRUE(stream.SeekRelative(4));
    EXPECT_EQ(stream.Tell(), 7);
    stream.PushPosition();
    EXPECT_TRUE(stream.SeekToEnd());
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_FALSE(stream.NotAtEnd());
    EXPECT_EQ(stream.PeekChar(), -1);
    EXPECT_EQ(stream.PopPosition(), 7u);
    EXPECT_EQ(stream.Tell(), 7);
    EXPECT_EQ(stream.PopPosition(), 3u);
    EXPECT_EQ(stream.Tell(), 3);
    // Nothing left to pop: the position stays.
    EXPECT_EQ(stream.PopPosition(), 0x80000000u);
    EXPECT_EQ(stream.Tell(), 3);

    EXPECT_FALSE(stream.SeekAbsolute(-1));
    EXPECT_EQ(stream.Tell(), 3);
    // 3 - 4 would be -1. A seek to before the start is refused and leaves the position alone, so
    // the caller can go on from where it was.
    EXPECT_FALSE(stream.SeekRelative(-4));
    EXPECT_EQ(stream.Tell(), 3);

    // Read at leaves the position where it was.
    char four[4];
    EXPECT_TRUE(stream.ReadAt(6, four, 4));
    EXPECT_EQ(std::string(four, 4), "GHIJ");
    EXPECT_EQ(stream.Tell(), 3);
    // Only 2 bytes are left from offset 8, so the read of 4 fails, yet the position still has to
    // come back to 3.
    EXPECT_FALSE(stream.ReadAt(8, four, 4));
    EXPECT_EQ(stream.Tell(), 3);
    EXPECT_FALSE(stream.ReadAt(-2, four, 1)) << "a refused seek reads nothing";
    EXPECT_EQ(stream.Tell(), 3);

    // Closing empties the stack.
    stream.PushPosition();
    stream.Close();
    ASSERT_EQ(stream.Open(path.c_str(), kOpenForReading), FileOk);
    // A position pushed before Close must not survive into the next file opened with the same
    // stream.
    EXPECT_EQ(stream.PopPosition(), 0x80000000u);
}

TEST_F(FileStreamTest, WholeRangeAndNulTerminatedReads) {
    std::string path = In("data.bin");
    // The length is given because the text holds zero bytes: 4 + 1 + 6 + 1 + 4 = 16, with "second"
    // at offset 5 and "tail" at 12.
    std::string bytes("name\0second\0tail", 16);
    PutFile(path, bytes);
    FileStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), kOpenForReading), FileOk);
    // A start other than 0 makes it visible that ReadWhole and ReadRange put the position back.
    ASSERT_TRUE(stream.SeekAbsolute(5));

    String whole;
    EXPECT_TRUE(stream.ReadWhole(whole));
    EXPECT_EQ(std::string(whole.Data(), whole.Length()), bytes);
    EXPECT_EQ(stream.Tell(), 5);

    // A range is good when it ends at 16 or before: 12 + 4 fits and 12 + 5 does not. An empty
    // range may stand at the very end, 16, but not at 17. The last row adds up to more than a
    // signed 32-bit value can hold; a wrapped sum would be negative and pass a simple comparison
    // with the size.
    struct Case {
        int32_t offset;
        int32_t length;
        bool ok;
        const char* text;
    } ranges[] = {
        {5, 6, true, "second"},
        {12, 4, true, "tail"},
        {16, 0, true, ""},
        {0, 0, true, ""},
        {12, 5, false, "kept"},
        {17, 0, false, "kept"},
        {-1, 2, false, "kept"},
        {2, -1, false, "kept"},
        {0x7FFFFFF0, 0x7FFFFFF0, false, "kept"},
    };
    for (const auto& r : ranges) {
        // Filled beforehand, so that an empty result on success differs from a target left
        // untouched on failure.
        String out("kept");
        EXPECT_EQ(stream.ReadRange(out, r.offset, r.length), r.ok) << r.offset << "+" << r.length;
        EXPECT_STREQ(out.CStr(), r.text) << r.offset << "+" << r.length;
    }
    EXPECT_EQ(stream.Tell(), 5);

    String text;
    stream.ReadTextUpToNul(text);
    EXPECT_STREQ(text.CStr(), "second");
    // Starting at 5, 6 letters and the zero byte bring the position to 12, the first letter of
    // "tail", ready for the next call.
    EXPECT_EQ(stream.Tell(), 12) << "the zero byte is consumed";
    text.Clear();
    stream.ReadTextUpToNul(text);
    EXPECT_STREQ(text.CStr(), "tail") << "the end of the file ends the text too";
}

TEST_F(FileStreamTest, EmptyFileReadsWholeAsEmpty) {
    std::string path = In("empty.bin");
    PutFile(path, "");
    FileStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), kOpenForReading), FileOk);
    // Old content must be replaced: a file of 0 bytes is a successful read with an empty result,
    // not a failure that keeps the string.
    String whole("old");
    EXPECT_TRUE(stream.ReadWhole(whole));
    EXPECT_TRUE(whole.IsEmpty());
    EXPECT_TRUE(stream.AtEnd());
}

TEST_F(FileStreamTest, TruncateAndReplaceContent) {
    std::string path = In("edit.txt");
    PutFile(path, "a long first content");
    FileStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), kOpenForRewrite), FileOk);
    ASSERT_TRUE(stream.SeekAbsolute(6));
    // Cuts at the current position, so the seek to 6 just before decides the new length.
    EXPECT_TRUE(stream.Truncate());
    EXPECT_EQ(stream.Size(), 6);
    // Replaces the whole file whatever the position was: going from 6 bytes to 3 must leave no
    // tail of the old text.
    EXPECT_TRUE(stream.ReplaceContent("new"));
    EXPECT_EQ(stream.Size(), 3);
    EXPECT_TRUE(stream.ReplaceContent(String()));
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_TRUE(stream.ReplaceContent("final text"));
    stream.Close();
    // Comparing all bytes also shows that the last replacement began at offset 0; written at a
    // leftover position, the text would have a gap before it.
    EXPECT_EQ(GetFile(path), "final text");
}

// The calls go through Writer and Reader references, so code that knows only these interfaces gets
// the behaviour of the file stream.
TEST_F(FileStreamTest, StreamWorksThroughItsInterfaces) {
    std::string path = In("iface.bin");
    {
        FileStream stream;
        ASSERT_EQ(stream.Open(path.c_str(), CreateAlways), FileOk);
        Writer& writer = stream;
        EXPECT_TRUE(writer.WriteText("xyz"));
        // Writes just the characters, without a length or an ending zero: the file is "xyz123", 6
        // bytes.
        EXPECT_TRUE(writer.WriteString(String("123")));
    }
    FileStream stream;
    ASSERT_EQ(stream.Open(path.c_str(), kOpenForReading), FileOk);
    Reader& reader = stream;
    char two[2];
    EXPECT_EQ(reader.PeekChar(), 'x');
    EXPECT_TRUE(reader.SeekRelative(2));
    EXPECT_TRUE(reader.ReadBlock(two, 2));
    // Positions 2 and 3 hold the last letter of the first write and the first digit of the second,
    // so the two writes follow each other directly.
    EXPECT_EQ(std::string(two, 2), "z1");
    EXPECT_EQ(reader.Tell(), 4);
    EXPECT_TRUE(reader.NotAtEnd());
    // Seeking to 6, the size of the file, is allowed and means the end.
    EXPECT_TRUE(reader.SeekAbsolute(6));
    EXPECT_FALSE(reader.NotAtEnd());
}

// ---- File times ---------------------------------------------------------------

TEST_F(FileStreamTest, ModificationAndCreationTimesInLocalTime) {
    std::string path = In("times.bin");
    PutFile(path, "t");
    DateTime written{2019, 7, 14, 13, 45, 30};
    DateTime created{2001, 2, 3, 4, 5, 6};
    {
        FileStream stream;
        ASSERT_EQ(stream.Open(path.c_str(), kOpenForRewrite), FileOk);
        ASSERT_TRUE(stream.SeekToEnd());
        // Written before the times are set: if these bytes reached the file only at Close, the
        // system could stamp it with the current time and the check after the scope would fail.
        ASSERT_TRUE(stream.WriteText("buffered"));
        EXPECT_TRUE(stream.SetModificationTime(written));
        EXPECT_TRUE(stream.SetCreationTime(created));
        // The refused dates come after the good one, so the checks below also show that a refusal
        // leaves the time already set alone.
        EXPECT_FALSE(stream.SetModificationTime(DateTime{})) << "no date";
        EXPECT_FALSE(stream.SetModificationTime(DateTime{2019, 13, 1, 0, 0, 0}));
        EXPECT_FALSE(stream.SetModificationTime(DateTime{2019, 7, 14, -1, 0, 0})) << "no time";
    }
    // Read after the stream is closed, so this is the time that lasts, not one that Close could
    // still change.
    FileInfo info;
    ASSERT_TRUE(FileInformation(path.c_str(), info));
    EXPECT_EQ(info.LastWriteTime.Year, 2019);
    EXPECT_EQ(info.LastWriteTime.Month, 7);
    EXPECT_EQ(info.LastWriteTime.Day, 14);
    EXPECT_EQ(info.LastWriteTime.Hour, 13);
    EXPECT_EQ(info.LastWriteTime.Minute, 45);
    EXPECT_EQ(info.LastWriteTime.Second, 30);

    // The set time is local: the file's universal time differs by the bias.
    FILETIME universal;
    ASSERT_TRUE(LocalDateTimeToFileTime(written, universal));
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
    // Both halves of the 64-bit time must match exactly; the date has whole seconds, so nothing is
    // lost in the conversion.
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, universal.dwLowDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, universal.dwHighDateTime);

    // Wine accepts a creation time but does not keep it: it reads back the
    // last write time. Windows keeps what was set.
    bool kept = info.CreationTime.Year == 2001 && info.CreationTime.Month == 2 &&
                info.CreationTime.Day == 3 && info.CreationTime.Hour == 4 &&
                info.CreationTime.Minute == 5 && info.CreationTime.Second == 6;
    bool wineForm = info.CreationTime.Year == 2019 && info.CreationTime.Month == 7 &&
                    info.CreationTime.Day == 14 && info.CreationTime.Hour == 13 &&
                    info.CreationTime.Minute == 45 && info.CreationTime.Second == 30;
    EXPECT_TRUE(kept || wineForm) << info.CreationTime.Year << "-" << info.CreationTime.Month;
}

// ---- Whole-file helpers ------------------------------------------------------

TEST_F(FileStreamTest, WriteFileFromBufferAndString) {
    std::string path = In("out.txt");
    // With kCStringLength the text ends at its first zero byte, so 15 bytes are written; an
    // explicit length, as in the 7 bytes of "bin\0ary" below, takes zero bytes along.
    EXPECT_EQ(WriteFileFromBuffer(path.c_str(), "text up to here\0not this", kCStringLength),
              FileOk);
    EXPECT_EQ(GetFile(path), "text up to here");
    EXPECT_EQ(WriteFileFromBuffer(path.c_str(), "bin\0ary", 7), FileOk);
    EXPECT_EQ(GetFile(path), std::string("bin\0ary", 7));
    EXPECT_EQ(WriteStringToFile(path.c_str(), String("from a String")), FileOk);
    EXPECT_EQ(GetFile(path), "from a String");
    // An empty buffer leaves an empty file.
    EXPECT_EQ(WriteFileFromBuffer(path.c_str(), nullptr, 0), FileOk);
    // The file held text before, so a size of 0 shows that the old content is dropped even when
    // there is nothing to write.
    EXPECT_EQ(FileSize(path), 0);
    EXPECT_EQ(WriteStringToFile(path.c_str(), String()), FileOk);
    EXPECT_EQ(FileSize(path), 0);

    EXPECT_EQ(WriteFileFromBuffer("", "x", 1), FileInvalidName);
    EXPECT_EQ(WriteFileFromBuffer(nullptr, "x", 1), FileInvalidName);
    EXPECT_EQ(WriteFileFromBuffer(In("none\\f.txt").c_str(), "x", 1), FileNoDirectory);
    // Bad lengths are refused before the file is touched.
    PutFile(path, "precious");
    EXPECT_EQ(WriteFileFromBuffer(path.c_str(), "x", -2), FileInvalidParameter);
    // Null data is accepted only with a length of 0; with a positive length it is a bad parameter.
    EXPECT_EQ(WriteFileFromBuffer(path.c_str(), nullptr, 5), FileInvalidParameter);
    EXPECT_EQ(GetFile(path), "precious");
}

// The content is taken by length, so zero bytes survive, and a failed open passes on the same
// results as FileStream::Open.
TEST_F(FileStreamTest, ReadFileToString) {
    std::string path = In("in.bin");
    PutFile(path, std::string("a\0b", 3));
    String out;
    EXPECT_EQ(ReadFileToString(path.c_str(), out), FileOk);
    EXPECT_EQ(std::string(out.Data(), out.Length()), std::string("a\0b", 3));

    PutFile(path, "");
    out = "old";
    EXPECT_EQ(ReadFileToString(path.c_str(), out), FileOk);
    EXPECT_TRUE(out.IsEmpty());

    EXPECT_EQ(ReadFileToString("", out), FileInvalidName);
    EXPECT_EQ(ReadFileToString(In("missing").c_str(), out), FileNotFound);
    EXPECT_EQ(ReadFileToString(In("none\\f").c_str(), out), FileNoDirectory);
}

// The first call creates the file and later ones add to its end. A null text succeeds without
// adding anything, and a missing directory is not created.
TEST_F(FileStreamTest, AppendTextToFile) {
    std::string path = In("Install.LOG");
    EXPECT_TRUE(AppendTextToFile(path.c_str(), "one\r\n"));
    EXPECT_TRUE(AppendTextToFile(path.c_str(), "two\r\n"));
    EXPECT_TRUE(AppendTextToFile(path.c_str(), nullptr));
    EXPECT_EQ(GetFile(path), "one\r\ntwo\r\n");
    EXPECT_FALSE(AppendTextToFile("", "x"));
    EXPECT_FALSE(AppendTextToFile(In("none\\log.txt").c_str(), "x"));
}

TEST_F(FileStreamTest, FileHasContentComparesPieceByPiece) {
    std::string path = In("cmp.bin");
    // 12388 bytes: three pieces of 4096 and a short one of 100.
    std::string data(3 * 4096 + 100, 0);
    // 4096 is not a multiple of 251, so each piece starts at another point of the pattern (the
    // second at 80), and comparing with the wrong piece is noticed.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    PutFile(path, data);
    EXPECT_TRUE(FileHasContent(path.c_str(), data.data(), static_cast<int32_t>(data.size())));

    std::string changed = data;
    // Offset 8199 lies in the third piece, which runs from 8192 to 12287. Flipping one bit makes
    // the byte differ for certain.
    changed[2 * 4096 + 7] ^= 1;  // in the third piece
    EXPECT_FALSE(FileHasContent(path.c_str(), changed.data(), static_cast<int32_t>(changed.size())));
    // Takes back the first change, so only the last byte can cause the mismatch.
    changed = data;
    changed.back() ^= 1;  // in the short last piece
    EXPECT_FALSE(FileHasContent(path.c_str(), changed.data(), static_cast<int32_t>(changed.size())));
    // All bytes given do match, but the file is one byte longer; equal content needs equal length.
    EXPECT_FALSE(FileHasContent(path.c_str(), data.data(), static_cast<int32_t>(data.size() - 1)));
    // A missing file is not the same as an empty one, even when there is nothing to compare.
    EXPECT_FALSE(FileHasContent(In("missing").c_str(), "", 0));

    PutFile(path, "");
    EXPECT_TRUE(FileHasContent(path.c_str(), nullptr, 0));
    EXPECT_FALSE(FileHasContent(path.c_str(), "x", 1));
}

TEST_F(FileStreamTest, WriteTemporaryFile) {
    String path;
    // The text stops at the zero byte, and the chosen name comes back through the pointer; the
    // caller needs it to delete the file.
    ASSERT_TRUE(WriteTemporaryFile("temporary\0ignored", kCStringLength, &path));
    EXPECT_TRUE(SamePath(DirectoryPart(path), TemporaryDirectory())) << path.CStr();
    EXPECT_TRUE(NamePart(path).StartsWith("QRT", true)) << path.CStr();
    EXPECT_EQ(GetFile(path.CStr()), "temporary");
    EXPECT_TRUE(DeleteFileA(path.CStr()));

    String empty;
    ASSERT_TRUE(WriteTemporaryFile(nullptr, 0, &empty));
    EXPECT_EQ(FileSize(empty.CStr()), 0);
    EXPECT_FALSE(empty.Equals(path)) << "each call has a name of its own";
    EXPECT_TRUE(DeleteFileA(empty.CStr()));
    EXPECT_FALSE(WriteTemporaryFile("x", -3, nullptr));
}

TEST_F(FileStreamTest, FileExistsOrLocked) {
    PutFile(In("here.txt"), "x");
    EXPECT_TRUE(FileExistsOrLocked(In("here.txt").c_str()));
    EXPECT_FALSE(FileExistsOrLocked(In("gone.txt").c_str()));
    EXPECT_FALSE(FileExistsOrLocked(In("none\\gone.txt").c_str()));
    EXPECT_FALSE(FileExistsOrLocked(""));
    // A directory is no file: the system refuses to open it as one.
    EXPECT_FALSE(FileExistsOrLocked(Scratch().c_str()));
    // Held open without sharing by this process itself.
    HANDLE held = CreateFileA(In("here.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // A file that is there but refuses to be shared still counts as existing, so false means that
    // it could not be found or is no file, not that it is busy.
    EXPECT_TRUE(FileExistsOrLocked(In("here.txt").c_str()));
    CloseHandle(held);
}

// ---- System error text -------------------------------------------------------

TEST(SystemErrorText, TextsOfCodes) {
    // Code 0 means success, and gives no text although the system has a message for it.
    EXPECT_TRUE(SystemErrorText(0).IsEmpty());
    String notFound = SystemErrorText(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(notFound.IsEmpty());
    // Two codes must give two texts, which rules out one general text for all failures.
    EXPECT_FALSE(SystemErrorText(ERROR_ACCESS_DENIED).Equals(notFound));
    // A message with an insert comes back with the insert left in place.
    EXPECT_TRUE(SystemErrorText(ERROR_BAD_EXE_FORMAT).Contains("%1")) <<
        SystemErrorText(ERROR_BAD_EXE_FORMAT).CStr();
    // A code without a message has no text.
    EXPECT_TRUE(SystemErrorText(0x2FFFFFFF).IsEmpty());
    // LastErrorText works on the thread's last error, so it has to be set directly before the
    // call.
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(LastErrorText().Equals(notFound));
}

}  // namespace
