// The file-system helpers against the system's real behaviour.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "core/path.h"
#include "files_support.h"
#include "platform/environment.h"
#include "platform/file_stream.h"
#include "platform/file_system.h"

namespace {

using files_test::ExecutableDirectory;
using files_test::GetFile;
using files_test::PathExists;
using files_test::PutFile;

// Runs the file-system helpers on real files, directories and drives, and checks their answers
// against direct Win32 calls or the file contents. A test builds its starting state in the scratch
// directory, calls a helper and then looks at the outcome by a second route where there is one, so
// that a helper need not vouch for itself. Some state belongs to the whole process: the current
// directory and the name set through SetDiskFreeSpaceExName. A test that changes either must put
// it back before it ends, even when an assertion stops it early.
class FileSystemTest : public files_test::ScratchTest {};

// INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so without the first
// comparison a missing path would pass as a directory.
bool IsDirectory(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A drive letter the system does not have; 0 when every letter is taken.
char UnusedDriveLetter() {
    // Bit 0 of the mask is A and bit 25 is Z. The search runs from Z down to D (i = 3), so A, B
    // and C are never offered; with Z in use and Y free, i = 24 gives 'Y'.
    DWORD drives = GetLogicalDrives();
    for (int i = 25; i >= 3; --i) {
        if (!(drives & (1u << i))) return static_cast<char>('A' + i);
    }
    return 0;
}

// ---- Attributes --------------------------------------------------------------

TEST_F(FileSystemTest, AttributesReadSetAndChanged) {
    std::string path = In("a.txt");
    PutFile(path, "x");
    EXPECT_EQ(AttributesOf(nullptr), kUnknownAttributes);
    EXPECT_EQ(AttributesOf(In("missing").c_str()), kUnknownAttributes);
    EXPECT_EQ(AttributesOf(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_NE(AttributesOf(Scratch().c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);

    // Only the masked bits move. (Wine run by a non-root user cannot change
    // the hidden or system bit of a file while it is read-only, and still
    // answers success; so the read-only bit comes last here.)
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_SYSTEM));
    // The second argument says which bits may change and the third gives their new values. Hidden
    // is in both and gets set, read-only is in the mask alone and must end clear, and system is in
    // neither and must survive.
    EXPECT_TRUE(ChangeAttributes(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY,
                                 FILE_ATTRIBUTE_HIDDEN));
    uint32_t attributes = AttributesOf(path.c_str());
    EXPECT_NE(attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_SYSTEM, 0u);
    EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, 0u);

    EXPECT_FALSE(IsReadOnly(path.c_str()));
    EXPECT_TRUE(SetReadOnly(path.c_str(), true));
    EXPECT_TRUE(IsReadOnly(path.c_str()));
    EXPECT_TRUE(SetReadOnly(path.c_str(), true)) << "nothing to change is success";
    // Turning read-only on twice must not have cost the file its hidden bit.
    EXPECT_NE(AttributesOf(path.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_FALSE(IsReadOnly(In("missing").c_str()));

    EXPECT_TRUE(ClearAttributeBits(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    attributes = AttributesOf(path.c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), 0u);
    EXPECT_NE(attributes & FILE_ATTRIBUTE_SYSTEM, 0u);
    // The bit is already clear by now, and having nothing to clear still counts as success.
    EXPECT_TRUE(ClearAttributeBits(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(SetReadOnly(path.c_str(), false));

    EXPECT_TRUE(SetAttributes(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_TRUE(IsReadOnly(path.c_str()));
    // FILE_ATTRIBUTE_NORMAL means no other attribute is set, so this takes the read-only bit away
    // again.
    EXPECT_TRUE(SetAttributes(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(IsReadOnly(path.c_str()));

    // Blank paths and unknown attributes.
    for (const char* blank : {static_cast<const char*>(nullptr), "", "  ", " \r\n\t"}) {
        EXPECT_FALSE(SetAttributes(blank, FILE_ATTRIBUTE_NORMAL));
        EXPECT_FALSE(ChangeAttributes(blank, 0, FILE_ATTRIBUTE_READONLY));
    }
    std::string missing = In("missing");
    // Clearing a bit that is already clear succeeds on a real file, but a missing file has no
    // attributes to work from, so the same request must fail here.
    EXPECT_FALSE(ChangeAttributes(missing.c_str(), 0, FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(SetReadOnly(missing.c_str(), false));
    EXPECT_FALSE(ClearAttributeBits(missing.c_str(), FILE_ATTRIBUTE_READONLY));
}

// ---- Directories -------------------------------------------------------------

// Puts the process's current directory back however the test ends.
class CurrentDirectoryGuard {
public:
    CurrentDirectoryGuard() { GetCurrentDirectoryA(MAX_PATH, saved_); }
    // Windows will not remove a directory that is some process's current one. The guard is a local
    // of the test body, so the process has left the scratch directory before the fixture is torn
    // down.
    ~CurrentDirectoryGuard() { SetCurrentDirectoryA(saved_); }

private:
    char saved_[MAX_PATH] = {};
};

TEST_F(FileSystemTest, CurrentDirectoryOfAnyLength) {
    // Has to be built before the first change of directory, since it saves whatever is current at
    // that moment. A failed ASSERT returns from the test body and so still runs its destructor.
    CurrentDirectoryGuard guard;

    ASSERT_TRUE(SetCurrentDirectoryA(Scratch().c_str()));
    EXPECT_TRUE(SamePath(CurrentDirectory(), Scratch().c_str())) << CurrentDirectory().CStr();

    // Past the first 100-byte buffer: the second call with the reported size.
    std::string deep = Scratch();
    // Each round adds 27 characters and makes that level at once, because CreateDirectoryA makes
    // just the last part of a path. From a 60-character scratch path the lengths are 87, 114, 141
    // and 168, past the first buffer yet well below MAX_PATH.
    while (deep.size() < 150) {
        deep += "\\directory-with-a-long-name";
        ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr)) << deep;
    }
    ASSERT_TRUE(SetCurrentDirectoryA(deep.c_str()));
    EXPECT_STREQ(CurrentDirectory().CStr(), deep.c_str());
    // Exactly 99 characters fits the first buffer but not with its terminator.
    std::string edge = Scratch() + "\\";
    // Pads the last name so that the whole path is 99 characters: a 60-character scratch path plus
    // the backslash is 61, which leaves 38 letters. The subtraction is unsigned, so the scratch
    // path must be short enough to leave room.
    edge += std::string(99 - edge.size(), 'e');
    ASSERT_EQ(edge.size(), 99u);
    ASSERT_TRUE(CreateDirectoryA(edge.c_str(), nullptr)) << edge;
    ASSERT_TRUE(SetCurrentDirectoryA(edge.c_str()));
    EXPECT_STREQ(CurrentDirectory().CStr(), edge.c_str());
}

TEST_F(FileSystemTest, DirectoryExistsLeavesTheCurrentDirectory) {
    PutFile(In("file.txt"), "x");
    char before[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, before);
    struct Case {
        std::string path;
        bool exists;
    } cases[] = {
        {Scratch(), true},
        {Scratch() + "\\", true},
        {"C:\\", true},
        {In("missing"), false},
        {In("file.txt"), false},
        {"", false},
        {"  \t", false},
    };
    // The current directory is compared after each case, so a check that changes into a directory
    // and does not come back is caught at the path that caused it.
    for (const Case& c : cases) {
        EXPECT_EQ(DirectoryExists(c.path.c_str()), c.exists) << c.path;
        char after[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, after);
        EXPECT_STREQ(after, before) << c.path;
    }
    // Tested apart from the table because a std::string cannot hold a null pointer.
    EXPECT_FALSE(DirectoryExists(nullptr));
}

TEST_F(FileSystemTest, CreateDirectoryPathMakesMissingParents) {
    std::string deep = In("a\\b\\c");
    // None of the three levels exists yet. CreateDirectoryA alone would fail here, as it needs the
    // parent to be there.
    EXPECT_TRUE(CreateDirectoryPath(deep.c_str()));
    EXPECT_TRUE(IsDirectory(In("a")));
    EXPECT_TRUE(IsDirectory(In("a\\b")));
    EXPECT_TRUE(IsDirectory(deep));
    EXPECT_TRUE(CreateDirectoryPath(deep.c_str())) << "an existing directory is success";
    EXPECT_TRUE(CreateDirectoryPath((In("a\\x\\y") + "\\").c_str()));
    EXPECT_TRUE(IsDirectory(In("a\\x\\y")));

    // A bare drive is its own parent: nothing to create.
    EXPECT_TRUE(CreateDirectoryPath("C:"));

    // A file in the way cannot become a directory.
    PutFile(In("file"), "x");
    EXPECT_FALSE(CreateDirectoryPath(In("file\\sub").c_str()));
    // The path exists, but as a file. Success means that a directory is there, not merely that the
    // name is taken.
    EXPECT_FALSE(CreateDirectoryPath(In("file").c_str()));
    EXPECT_FALSE(CreateDirectoryPath(""));
    EXPECT_FALSE(CreateDirectoryPath(" "));
    EXPECT_FALSE(CreateDirectoryPath(nullptr));
    // Windows allows no asterisk in a name, so the parent cannot be made and the call must report
    // that.
    EXPECT_FALSE(CreateDirectoryPath(In("bad*name\\sub").c_str()));
    EXPECT_EQ(GetFile(In("file")), "x");

    // A drive that does not exist: its root is never created, so nothing below it is.
    char letter = UnusedDriveLetter();
    if (letter) {
        std::string onMissingDrive = std::string(1, letter) + ":\\velt\\sub";
        EXPECT_FALSE(CreateDirectoryPath(onMissingDrive.c_str())) << onMissingDrive;
    }
}

TEST_F(FileSystemTest, RemoveEmptyDirectoryOnly) {
    ASSERT_TRUE(CreateDirectoryA(In("empty").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(In("full").c_str(), nullptr));
    PutFile(In("full\\f.txt"), "x");

    // Also shows that the backslash is no obstacle to the removal itself, which the next line
    // confirms.
    EXPECT_TRUE(RemoveEmptyDirectory((In("empty") + "\\").c_str())) << "one trailing backslash";
    EXPECT_FALSE(PathExists(In("empty")));
    EXPECT_FALSE(RemoveEmptyDirectory(In("full").c_str()));
    EXPECT_TRUE(PathExists(In("full\\f.txt")));
    EXPECT_FALSE(RemoveEmptyDirectory(In("missing").c_str()));
    // Drive roots and anything as short are refused without asking the system.
    for (const char* path : {"C:\\", "C:", "C", "", static_cast<const char*>(nullptr)}) {
        // Plants a recognisable last-error value. A system call that failed on one of these paths
        // would overwrite it, so finding it unchanged afterwards shows that the refusal came from
        // the helper's own check.
        SetLastError(0xDEADBEEF);
        EXPECT_FALSE(RemoveEmptyDirectory(path)) << (path ? path : "(null)");
        EXPECT_EQ(GetLastError(), 0xDEADBEEFu) << (path ? path : "(null)");
    }
    EXPECT_TRUE(IsDirectory("C:\\"));
}

// ---- Drives and disk space ---------------------------------------------------

TEST_F(FileSystemTest, DriveExists) {
    EXPECT_TRUE(DriveExists("C:\\windows"));
    EXPECT_TRUE(DriveExists("c:"));
    // A bare letter is enough, in either case; whatever follows the drive, such as a directory,
    // does not have to be given.
    EXPECT_TRUE(DriveExists("c"));
    EXPECT_FALSE(DriveExists("1:\\"));
    EXPECT_FALSE(DriveExists("\\\\server\\share"));
    EXPECT_FALSE(DriveExists(""));
    EXPECT_FALSE(DriveExists(nullptr));
    char letter = UnusedDriveLetter();
    // The other tests leave out their missing-drive part when no letter is free; this one fails
    // instead.
    ASSERT_NE(letter, 0) << "every drive letter is in use";
    EXPECT_FALSE(DriveExists((std::string(1, letter) + ":\\x").c_str()));
}

TEST_F(FileSystemTest, DiskSpaceOfADrive) {
    uint64_t freeBytes = 0, totalBytes = 0;
    ASSERT_TRUE(DiskSpace(Scratch().c_str(), &freeBytes, &totalBytes));
    EXPECT_GT(totalBytes, 0u);
    EXPECT_LE(freeBytes, totalBytes);
    // Either output may be left out.
    uint64_t onlyTotal = 0;
    EXPECT_TRUE(DiskSpace("c:", nullptr, &onlyTotal));
    // The first query named the scratch directory and this one names C:, so the test needs the
    // scratch directory to be on drive C.
    EXPECT_EQ(onlyTotal, totalBytes);
    EXPECT_TRUE(DiskSpace("C:\\", nullptr, nullptr));

    // The free count agrees with the system's (free space may move a little meanwhile).
    ULARGE_INTEGER available, total, totalFree;
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &available, &total, &totalFree));
    EXPECT_EQ(totalBytes, total.QuadPart);
    // Compared with totalFree rather than available, because available can be cut down by a quota
    // on the calling user.
    uint64_t free = FreeBytes("C:\\anything");
    // Both counts are unsigned, so the smaller is taken from the larger; the other way round would
    // wrap to a huge number. The tolerance below is 64 MiB, 67108864 bytes.
    uint64_t difference = free > totalFree.QuadPart ? free - totalFree.QuadPart
                                                    : totalFree.QuadPart - free;
    EXPECT_LT(difference, 64u << 20);

    EXPECT_FALSE(DiskSpace("\\\\server\\share", &freeBytes, &totalBytes));
    EXPECT_FALSE(DiskSpace("", &freeBytes, &totalBytes));
    // An unknown amount is reported as the largest 64-bit value, which keeps it apart from the 0
    // of a full disk.
    EXPECT_EQ(FreeBytes(""), ~static_cast<uint64_t>(0));
    char letter = UnusedDriveLetter();
    if (letter) {
        std::string missing = std::string(1, letter) + ":\\";
        EXPECT_FALSE(DiskSpace(missing.c_str(), &freeBytes, &totalBytes));
        EXPECT_EQ(FreeBytes(missing.c_str()), ~static_cast<uint64_t>(0));
        EXPECT_EQ(BytesPerCluster(missing.c_str()), -1);
    }

    int64_t cluster = BytesPerCluster("C:\\");
    EXPECT_GT(cluster, 0);
    // Sector sizes are multiples of 512 bytes, and a cluster is a whole number of sectors.
    EXPECT_EQ(cluster % 512, 0);
    EXPECT_EQ(BytesPerCluster("\\\\server\\share"), -1);
}

TEST_F(FileSystemTest, DiskSpaceFallsBackWhenTheExtendedQueryIsMissing) {
    uint64_t extendedTotal = 0;
    // Taken while the extended query is still in use, to have a figure to hold the fallback
    // against.
    ASSERT_TRUE(DiskSpace("C:\\", nullptr, &extendedTotal));

    // With a name that no library exports, the lookup of the extended query fails and DiskSpace
    // has to take its other route.
    SetDiskFreeSpaceExName("NoSuchDiskFreeSpaceFunction");
    uint64_t freeBytes = 0, totalBytes = 0;
    // The result is kept and asserted only after the name is reset. Asserting at once would return
    // from the test on failure and leave the bogus name in place for later tests.
    bool ok = DiskSpace("C:\\", &freeBytes, &totalBytes);
    SetDiskFreeSpaceExName(nullptr);
    ASSERT_TRUE(ok);

    // Clusters times cluster size, as the older query counts.
    DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
    ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &sectorsPerCluster, &bytesPerSector, &freeClusters,
                                  &totalClusters));
    // The cast comes first so that the product is formed in 64 bits; 8 sectors of 512 bytes give
    // 4096.
    uint64_t cluster = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
    EXPECT_EQ(totalBytes, totalClusters * cluster);
    // The free count may shift between the two queries, so it is checked for being whole clusters
    // and not for an exact value.
    EXPECT_EQ(freeBytes % cluster, 0u);
    EXPECT_LE(freeBytes, totalBytes);
    // The older query cannot count past 2^32 clusters; below that it agrees.
    if (extendedTotal / cluster < 0xFFFFFFFFull) {
        EXPECT_EQ(totalBytes, extendedTotal);
    }

    char letter = UnusedDriveLetter();
    if (letter) {
        SetDiskFreeSpaceExName("NoSuchDiskFreeSpaceFunction");
        bool missing = DiskSpace((std::string(1, letter) + ":\\").c_str(), &freeBytes, nullptr);
        SetDiskFreeSpaceExName(nullptr);
        EXPECT_FALSE(missing);
    }
}

// ---- Names ---------------------------------------------------------------------

TEST_F(FileSystemTest, TemporaryFileNames) {
    String first = TemporaryFileName(Scratch().c_str());
    // The file behind the first name still exists, so the system has to choose another number.
    String second = TemporaryFileName(Scratch().c_str());
    ASSERT_FALSE(first.IsEmpty());
    EXPECT_FALSE(first.Equals(second));
    for (const String& name : {first, second}) {
        EXPECT_TRUE(SamePath(DirectoryPart(name), Scratch().c_str())) << name.CStr();
        // "QRT", the unique number in hexadecimal, ".tmp". Wine writes the
        // digits in lower case without leading zeros (QRT5c9.tmp); Windows
        // in upper case.
        String file = NamePart(name);
        EXPECT_TRUE(file.StartsWith("QRT")) << file.CStr();
        EXPECT_TRUE(file.EndsWith(".tmp", true)) << file.CStr();
        // Seven characters are fixed, three in front and four in ".tmp". QRT5c9.tmp has ten, so
        // three digits remain, at positions 3 to 5. The number has 16 bits, hence at most four
        // digits.
        int32_t digits = file.Length() - 7;
        EXPECT_GE(digits, 1) << file.CStr();
        EXPECT_LE(digits, 4) << file.CStr();
        for (int32_t i = 3; i < 3 + digits; ++i) {
            EXPECT_TRUE(isxdigit(static_cast<unsigned char>(file.At(i)))) << file.CStr();
        }
        // The system made the file, empty.
        EXPECT_EQ(files_test::FileSize(name.CStr()), 0);
    }

    // An empty or null directory stands for the system's temporary directory. Those files lie
    // outside the scratch directory, so the test deletes them itself.
    String inTemp = TemporaryFileName("");
    ASSERT_FALSE(inTemp.IsEmpty());
    EXPECT_TRUE(SamePath(DirectoryPart(inTemp), TemporaryDirectory())) << inTemp.CStr();
    DeleteFileA(inTemp.CStr());
    inTemp = TemporaryFileName(nullptr);
    ASSERT_FALSE(inTemp.IsEmpty());
    DeleteFileA(inTemp.CStr());

    // The system has to create the file to reserve the name, which it cannot do in a missing
    // directory; the answer is then an empty string.
    EXPECT_TRUE(TemporaryFileName(In("missing").c_str()).IsEmpty());
}

TEST_F(FileSystemTest, ShortPath) {
    EXPECT_TRUE(ShortPath("").IsEmpty());
    EXPECT_TRUE(ShortPath(nullptr).IsEmpty());
    std::string missing = In("no such long file name.text");
    // There is no short form for a file that does not exist, so the path comes back as it was
    // given.
    EXPECT_STREQ(ShortPath(missing.c_str()).CStr(), missing.c_str());

    std::string longName = In("A long file name.text");
    PutFile(longName, "short");
    // The drive must keep 8.3 names, which can be switched off per volume on Windows; without them
    // this test fails.
    String shortPath = ShortPath(longName.c_str());
    // The 8.3 form names the same file. (Wine's short names are hashed,
    // such as A_LO~PHD.TEX, Windows counts: ALONGF~1.TEX.)
    EXPECT_FALSE(shortPath.IsEmpty());
    // Eight characters, a dot and three more make 12 at most.
    EXPECT_LE(NamePart(shortPath).Length(), 12) << shortPath.CStr();
    EXPECT_FALSE(NamePart(shortPath).Contains(" ")) << shortPath.CStr();
    EXPECT_EQ(GetFile(shortPath.CStr()), "short") << shortPath.CStr();

    // A path longer than 130 characters gets a buffer of twice its length.
    std::string deep = Scratch();
    // Every round adds a 23-character name with blanks, which has to be shortened. The finished
    // path is 200 to 223 characters long, enough for the larger buffer.
    while (deep.size() < 200) {
        deep += "\\a directory with spaces";
        ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr));
    }
    String deepShort = ShortPath(deep.c_str());
    EXPECT_LT(deepShort.Length(), static_cast<int32_t>(deep.size()));
    EXPECT_TRUE(IsDirectory(deepShort.CStr())) << deepShort.CStr();
}

TEST(ModulePath, IsTheRunningExecutable) {
    // The old content must be replaced, not added to, so the string does not start out empty.
    String path("stale");
    ASSERT_TRUE(GetModulePath(path));
    EXPECT_TRUE(IsAbsolutePath(path)) << path.CStr();
    // Ties the test to the file name of the test program; renaming that executable means changing
    // this line too.
    EXPECT_TRUE(NamePart(path).EqualsText("velt_win_tests.exe", true)) << path.CStr();
    EXPECT_TRUE(SamePath(DirectoryPart(path), ExecutableDirectory().c_str()));
    EXPECT_TRUE(PathExists(path.CStr()));
}

// ---- Enumeration ---------------------------------------------------------------

TEST_F(FileSystemTest, EnumerationYieldsOnlyCountedNames) {
    PutFile(In("one.txt"), "1");
    PutFile(In("two.txt"), "22");
    ASSERT_TRUE(CreateDirectoryA(In("sub").c_str(), nullptr));
    PutFile(In("sub\\inner.txt"), "x");

    FileFinder finder;
    FileInfo info;
    std::set<std::string> names;
    std::string pattern = In("*");
    for (bool more = finder.First(pattern.c_str(), info); more; more = finder.Next(info)) {
        EXPECT_TRUE(IsCountedEntryName(info.Name.CStr())) << info.Name.CStr();
        // The insert reports false for a name already in the set, so an entry listed twice is
        // caught here.
        EXPECT_TRUE(names.insert(info.Name.CStr()).second) << info.Name.CStr();
    }
    // The directory "sub" is listed, but inner.txt below it is not: the enumeration does not
    // descend.
    EXPECT_EQ(names, (std::set<std::string>{"one.txt", "sub", "two.txt"}));
    EXPECT_FALSE(finder.IsOpen()) << "the end of the entries closes the enumeration";
    EXPECT_TRUE(SamePath(finder.Directory(), Scratch().c_str())) << finder.Directory().CStr();
    // Asking again after the end is allowed and keeps answering false.
    EXPECT_FALSE(finder.Next(info));

    // A pattern that matches only "." and ".." yields nothing.
    std::string dots = In("sub\\.*");
    EXPECT_FALSE(finder.First(dots.c_str(), info)) << info.Name.CStr();
    EXPECT_FALSE(finder.IsOpen());
    EXPECT_FALSE(finder.First(In("none\\*").c_str(), info));
    EXPECT_FALSE(finder.First(In("*.nothing").c_str(), info));
    EXPECT_FALSE(finder.First(nullptr, info));

    // A new first closes the earlier enumeration.
    ASSERT_TRUE(finder.First(In("*.txt").c_str(), info));
    ASSERT_TRUE(finder.First(In("sub\\*").c_str(), info));
    EXPECT_STREQ(info.Name.CStr(), "inner.txt");
    EXPECT_FALSE(finder.Next(info));
}

// Names no Windows program can create, made from the Unix side of Wine:
// Wine lists Unix names with the invalid characters as they are. Elsewhere
// the names cannot be made and the tests using them are skipped.
class UnixNames {
public:
    UnixNames(const std::string& directory, const std::vector<std::string>& names)
        : names_(names) {
        using UnixName = char*(CDECL*)(const WCHAR*);
        // Wine's kernel32 exports this function and the one in Windows does not, so a null pointer
        // means there is no Unix side. made_ then stays false and unixDirectory_ empty.
        auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
        if (!unixName) return;
        // Widens the path byte by byte, which is right for ASCII paths.
        std::wstring wide(directory.begin(), directory.end());
        char* unixDirectory = unixName(wide.c_str());
        if (!unixDirectory) return;
        // Copied before the buffer is released; the function allocates it on the process heap and
        // leaves the freeing to its caller.
        unixDirectory_ = unixDirectory;
        HeapFree(GetProcessHeap(), 0, unixDirectory);
        Run("Z:\\usr\\bin\\touch");
        // A Unix program's handle is not waited for: watch for the names instead.
        for (int i = 0; i < 100 && Listed(directory) < names_.size(); ++i) Sleep(50);
        // Counted afresh, since the loop may have ended by running out of time. A partial set
        // counts as not made.
        made_ = Listed(directory) == names_.size();
    }
    // Windows programs cannot delete these names either.
    ~UnixNames() {
        // With no Unix directory known the paths would start at the root, "/a?b.txt" for instance,
        // so nothing is run then.
        if (!unixDirectory_.empty()) Run("Z:\\bin\\rm -f");
        // The remover is not waited for either; the pause gives it time to finish before the
        // fixture is torn down.
        Sleep(200);
    }
    bool Made() const { return made_; }

private:
    void Run(const std::string& program) {
        std::string line = program;
        // Builds one command line with a full Unix path for each name. Blanks separate the paths
        // and nothing is quoted, so neither the directory nor the names may contain one.
        for (const std::string& name : names_) line += " " + unixDirectory_ + "/" + name;
        files_test::RunHelper(line, nullptr, 5000);
    }
    // Uses the system's own listing because FileFinder leaves out the very names being looked for.
    size_t Listed(const std::string& directory) const {
        size_t count = 0;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((directory + "\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return 0;
        do {
            // Each comparison adds 0 or 1. A directory holds a name once, so with distinct names
            // the count reaches names_.size() exactly when all are present.
            for (const std::string& name : names_) count += name == data.cFileName;
        } while (FindNextFileA(find, &data));
        FindClose(find);
        return count;
    }

    std::vector<std::string> names_;
    std::string unixDirectory_;
    bool made_ = false;
};

TEST_F(FileSystemTest, EnumerationSkipsNamesWithInvalidCharacters) {
    // One name for each character that is refused. Windows itself permits the semicolon in file
    // names, but the enumeration skips it all the same.
    const std::vector<std::string> invalid = {"a?b.txt", "c:d.txt", "e*f.txt", "i<j.txt",
                                              "x>y.txt", "k|l.txt", "m;n.txt"};
    // Must stay alive until the test ends, as its destructor removes the files.
    UnixNames unixNames(Scratch(), invalid);
    if (!unixNames.Made()) GTEST_SKIP() << "names with invalid characters cannot be made here";
    PutFile(In("plain.txt"), "p");

    FileFinder finder;
    FileInfo info;
    std::vector<std::string> names;
    std::string pattern = In("*");
    for (bool more = finder.First(pattern.c_str(), info); more; more = finder.Next(info)) {
        names.push_back(info.Name.CStr());
    }
    EXPECT_EQ(names, std::vector<std::string>{"plain.txt"});
    // The first entry that counts may come after invalid ones.
    std::string firstPattern = In("a*");
    PutFile(In("az.txt"), "z");
    // The pattern matches both a?b.txt and az.txt, so First has to pass over the one that does not
    // count, whichever order the system lists them in.
    ASSERT_TRUE(finder.First(firstPattern.c_str(), info));
    EXPECT_STREQ(info.Name.CStr(), "az.txt");
    EXPECT_FALSE(finder.Next(info));
    // No entry counts: nothing at all.
    EXPECT_FALSE(FileInformation(In("e*f.txt").c_str(), info));
}

TEST_F(FileSystemTest, FileInformationOfOneFile) {
    std::string path = In("Information File.dat");
    PutFile(path, std::string(5000, 'i'));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    SYSTEMTIME nowUtc;
    GetSystemTime(&nowUtc);

    FileInfo info;
    ASSERT_TRUE(FileInformation(path.c_str(), info));
    EXPECT_STREQ(info.Name.CStr(), "Information File.dat");
    EXPECT_EQ(info.Size, 5000u);
    // The mask checks two things at once: read-only is set and directory is not. The archive bit
    // is left out of the comparison.
    EXPECT_EQ(info.Attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY),
              static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY));
    // A long name with a blank has an 8.3 name beside it.
    EXPECT_FALSE(info.ShortName.IsEmpty());
    EXPECT_FALSE(info.ShortName.Contains(" "));
    // Written just now: today's date (in local time; give midnight a margin).
    EXPECT_TRUE(info.LastWriteTime.HasDate());
    EXPECT_TRUE(info.LastWriteTime.HasTime());
    // Local time can be in another year than UTC around New Year, so a year either way is
    // accepted.
    EXPECT_GE(info.LastWriteTime.Year, nowUtc.wYear - 1);
    EXPECT_LE(info.LastWriteTime.Year, nowUtc.wYear + 1);
    EXPECT_TRUE(info.LastAccessTime.HasDate());
    EXPECT_TRUE(info.CreationTime.HasDate());

    FileInfo directory;
    ASSERT_TRUE(FileInformation(Scratch().c_str(), directory));
    EXPECT_NE(directory.Attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_TRUE(SamePath(directory.Name, NamePart(Scratch().c_str())));

    EXPECT_FALSE(FileInformation(In("missing").c_str(), info));
    // Windows refuses to delete a read-only file, so the attribute is dropped before the test
    // ends.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(FileTimeConversion, LocalRoundTripAndInvalidRecords) {
    // A leap day two seconds before midnight: a conversion that is off by a few seconds or a time
    // zone would change the hour, the day or even the month.
    DateTime local{2024, 2, 29, 23, 59, 58};
    FILETIME universal;
    ASSERT_TRUE(LocalDateTimeToFileTime(local, universal));
    DateTime back = FileTimeToLocalDateTime(universal);
    EXPECT_EQ(back.Year, 2024);
    EXPECT_EQ(back.Month, 2);
    EXPECT_EQ(back.Day, 29);
    EXPECT_EQ(back.Hour, 23);
    EXPECT_EQ(back.Minute, 59);
    EXPECT_EQ(back.Second, 58);

    const DateTime invalid[] = {
        DateTime{},                      // no date
        DateTime{2023, 2, 29, 0, 0, 0},  // no such day
        DateTime{2023, 1, 1, -1, 0, 0},  // no time
        DateTime{2023, 1, 1, 24, 0, 0},
        DateTime{2023, 1, 1, 0, 60, 0},
    };
    for (const DateTime& d : invalid) {
        EXPECT_FALSE(LocalDateTimeToFileTime(d, universal)) << d.Year << "-" << d.Month;
    }
    // A file time beyond what the system can break down is no date.
    FILETIME huge = {0xFFFFFFFF, 0xFFFFFFFF};
    DateTime none = FileTimeToLocalDateTime(huge);
    EXPECT_FALSE(none.HasDate());
    EXPECT_FALSE(none.HasTime());
}

}  // namespace
