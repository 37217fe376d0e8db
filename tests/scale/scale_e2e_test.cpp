// Installations at scale, end to end, each installed and uninstalled again:
// 50,000 small files in nested folders, one file of 1 GiB, and 100 languages
// of 100 strings each. Every run of the stub is watched for its peak memory,
// which is printed (a figure to read, not a limit: nothing here is timed).
// Slow; registered only in the build that scripts/scale.sh makes.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/checksum.h"
#include "core/settings_flags.h"
#include "e2e/installer_factory.h"
#include "e2e/robot/robot.h"
#include "e2e/scratch.h"
#include "e2e/stage.h"
#include "e2e/stub_run.h"
#include "e2e/system_snapshot.h"
#include "writer/payload_writer.h"

namespace {

using e2e::Exists;
using e2e::Quoted;
using e2e::ReadText;

constexpr DWORD kLongRun = 30 * 60 * 1000;

// The largest memory figures of a running process, read every few
// milliseconds: the system keeps a peak of the working set, but not every
// system keeps one of the private bytes.
class MemoryWatch {
  public:
    void Sample(HANDLE process) {
        PROCESS_MEMORY_COUNTERS_EX counters = {};
        counters.cb = sizeof counters;
        if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                 sizeof counters)) {
            peakWorkingSet_ = std::max(peakWorkingSet_, counters.PeakWorkingSetSize);
            peakPrivate_ =
                std::max({peakPrivate_, counters.PeakPagefileUsage, counters.PrivateUsage});
        }
    }
    // Samples until the process ends or `timeoutMs` have passed; true when
    // it ended. For a run without questions, given the process id, the wait
    // ends as soon as the process shows a message box, which `shown` then
    // describes.
    bool WaitSampling(HANDLE process, DWORD timeoutMs, DWORD boxlessId = 0,
                      std::string* shown = nullptr) {
        const DWORD start = GetTickCount();
        DWORD looked = start;
        for (;;) {
            if (WaitForSingleObject(process, 5) != WAIT_TIMEOUT) return true;
            Sample(process);
            const DWORD now = GetTickCount();
            if (now - start > timeoutMs) return false;
            if (boxlessId != 0 && now - looked > 1000) {
                looked = now;
                for (const robot::WindowInfo& w : robot::VisibleWindows(boxlessId)) {
                    if (w.Class != "#32770" || !GetDlgItem(w.Handle, robot::kMessageBoxTextId)) {
                        continue;  // the progress dialog, shown in automatic mode too
                    }
                    if (shown) *shown = robot::DescribeWindows(boxlessId);
                    return false;
                }
            }
        }
    }
    void Report(const std::string& what) const {
        std::printf("[ scale    ] %s: peak_ws_kib=%lu peak_private_kib=%lu\n", what.c_str(),
                    static_cast<unsigned long>(peakWorkingSet_ / 1024),
                    static_cast<unsigned long>(peakPrivate_ / 1024));
        std::fflush(stdout);
        testing::Test::RecordProperty(what + " peak_private_kib",
                                      std::to_string(peakPrivate_ / 1024));
    }

  private:
    SIZE_T peakWorkingSet_ = 0;
    SIZE_T peakPrivate_ = 0;
};

// Runs `commandLine` with `temp` as its temporary directory (when not
// empty), watching its memory, and expects it to end with exit code 0 (a
// success) within `timeoutMs`.
testing::AssertionResult RunWatched(const std::string& application, const std::string& commandLine,
                                    const std::string& temp, const std::string& what,
                                    DWORD timeoutMs = kLongRun) {
    char tmp[MAX_PATH] = {};
    char tempVariable[MAX_PATH] = {};
    GetEnvironmentVariableA("TMP", tmp, MAX_PATH);
    GetEnvironmentVariableA("TEMP", tempVariable, MAX_PATH);
    if (!temp.empty()) {
        SetEnvironmentVariableA("TMP", temp.c_str());
        SetEnvironmentVariableA("TEMP", temp.c_str());
    }
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::string line = commandLine;
    const DWORD start = GetTickCount();
    BOOL started = CreateProcessA(application.c_str(), &line[0], nullptr, nullptr, FALSE, 0,
                                  nullptr, nullptr, &startup, &info);
    SetEnvironmentVariableA("TMP", tmp);
    SetEnvironmentVariableA("TEMP", tempVariable);
    if (!started) return testing::AssertionFailure() << "cannot start " << commandLine;
    MemoryWatch watch;
    std::string shown;
    const bool ended = watch.WaitSampling(info.hProcess, timeoutMs, info.dwProcessId, &shown);
    DWORD exitCode = 0;
    if (!ended) {
        TerminateProcess(info.hProcess, 99);
        WaitForSingleObject(info.hProcess, 5000);
    } else {
        GetExitCodeProcess(info.hProcess, &exitCode);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    std::printf("[ scale    ] %s: ms=%lu\n", what.c_str(),
                static_cast<unsigned long>(GetTickCount() - start));
    watch.Report(what);
    if (!ended && !shown.empty())
        return testing::AssertionFailure() << what << " showed\n" << shown;
    if (!ended)
        return testing::AssertionFailure() << what << " did not end in " << timeoutMs << " ms";
    if (exitCode != e2e::kExitSuccess) {
        return testing::AssertionFailure() << what << ": exit code " << exitCode;
    }
    return testing::AssertionSuccess();
}

// An installation of its own on a stage: the installer, the directory it
// installs into and a temporary directory for the uninstaller's script.
// Removed at the end, with the product's key.
class ScaleRun : public e2e::Stage {
  public:
    explicit ScaleRun(const std::string& tag) : Stage("scale-" + tag) {}

    std::string DataFile() const { return Installed("Uninst\\Uninstall.DAT"); }
    std::string InstallCommand() const { return CommandLine(); }

    // Settings with uninstall support, the install log and this product.
    veltpack::Settings Settings() const {
        veltpack::Settings s = ProductSettings();
        s.Flags = kFlagUninstallSupport | kFlagAlwaysWriteLog | kFlagNoFinalMessage;
        return s;
    }

    // The automatic uninstallation, watched, and then the evidence that
    // nothing of the product is left: the directory gone once the script
    // has run, the script itself gone, the key gone, the root holding only
    // what was there before the installation.
    testing::AssertionResult UninstallLeavesNothing(const std::string& what) const {
        testing::AssertionResult step = RunWatched(
            Uninstaller(), UninstallCommand(true), Scripts(), what);
        if (!step) return step;
        const DWORD deadline = GetTickCount() + 120000;
        while (Exists(Directory()) || !e2e::DirectoryListing(Scripts()).empty()) {
            if (static_cast<LONG>(GetTickCount() - deadline) > 0) {
                testing::AssertionResult failure = testing::AssertionFailure();
                failure << "left after the uninstallation:";
                std::vector<std::string> left = e2e::DirectoryListing(Directory());
                for (size_t i = 0; i < left.size() && i < 20; ++i) failure << "\n  " << left[i];
                return failure;
            }
            Sleep(100);
        }
        if (Registered()) return testing::AssertionFailure() << "the key stayed";
        std::vector<std::string> root = e2e::DirectoryListing(Root());
        for (const std::string& entry : root) {
            if (entry != "dir tmp dir\\" && entry.rfind("file setup.exe ", 0) != 0) {
                return testing::AssertionFailure() << "left in the root: " << entry;
            }
        }
        return testing::AssertionSuccess();
    }

};

// Counts the files below `directory`.
size_t CountFiles(const std::string& directory) {
    size_t count = 0;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((directory + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            count += CountFiles(directory + "\\" + name);
        } else {
            ++count;
        }
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return count;
}

// --- 50,000 small files ----------------------------------------------------------------------

constexpr int kSmallFiles = 50000;

std::string SmallFileName(int i) {
    char name[64];
    std::snprintf(name, sizeof name, "data\\d%02d\\s%02d\\f%05d.txt", i % 50, (i / 50) % 20, i);
    return name;
}

std::string SmallFileText(int i) {
    return "file " + std::to_string(i) + " " + std::string(static_cast<size_t>(i % 61), 'x') +
           "\r\n";
}

TEST(Scale, FiftyThousandSmallFilesInstallAndUninstall) {
    ScaleRun run("files");
    std::vector<veltpack::PayloadFile> files(kSmallFiles);
    for (int i = 0; i < kSmallFiles; ++i) {
        files[i].Name = SmallFileName(i);
        const std::string text = SmallFileText(i);
        files[i].Data.assign(text.begin(), text.end());
    }
    e2e::WriteInstaller(run.Installer(), run.Settings(), files);
    files.clear();

    ASSERT_TRUE(RunWatched(run.Installer(), run.InstallCommand(), "", "50000 files: install"));
    EXPECT_EQ(CountFiles(run.Directory() + "\\data"), static_cast<size_t>(kSmallFiles));
    for (int i = 0; i < kSmallFiles; i += 997) {
        EXPECT_EQ(ReadText(run.Directory() + "\\" + SmallFileName(i)), SmallFileText(i)) << i;
    }
    const std::string last = SmallFileName(kSmallFiles - 1);
    EXPECT_EQ(ReadText(run.Directory() + "\\" + last), SmallFileText(kSmallFiles - 1));
    // Every file is listed for the uninstaller.
    const std::string data = ReadText(run.DataFile());
    EXPECT_NE(data.find(run.Directory() + "\\" + last + "\r\n"), std::string::npos);
    EXPECT_TRUE(run.UninstallLeavesNothing("50000 files: uninstall"));
}

// --- One file of 1 GiB --------------------------------------------------------------------

constexpr uint32_t kBigFileSize = 0x40000000;  // the largest file a payload may hold
constexpr size_t kChunk = 1 << 20;

// The file's content: 32-bit words, each a mix of the seed and its position,
// so that any chunk can be made again without the others.
uint32_t Word(uint32_t seed, uint32_t index) {
    uint32_t x = seed ^ (index * 0x9E3779B9u);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

void FillChunk(uint32_t seed, uint32_t offset, std::vector<uint8_t>& chunk) {
    for (size_t i = 0; i < chunk.size(); i += 4) {
        const uint32_t w = Word(seed, static_cast<uint32_t>((offset + i) / 4));
        chunk[i] = static_cast<uint8_t>(w);
        chunk[i + 1] = static_cast<uint8_t>(w >> 8);
        chunk[i + 2] = static_cast<uint8_t>(w >> 16);
        chunk[i + 3] = static_cast<uint8_t>(w >> 24);
    }
}

// BlockChecksum over bytes that arrive in pieces of any length.
class StreamedBlockChecksum {
  public:
    void Add(const uint8_t* p, size_t n) {
        length_ += n;
        while (n > 0 && carried_ > 0) {
            carry_[carried_++] = *p++;
            --n;
            if (carried_ == 4) {
                sum_ += Le(carry_);
                carried_ = 0;
            }
        }
        for (; n >= 4; n -= 4, p += 4) sum_ += Le(p);
        while (n-- > 0) carry_[carried_++] = *p++;
    }
    uint32_t Value() const {
        uint32_t sum = sum_;
        for (int i = 0; i < carried_; ++i) {
            sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(carry_[i])));
        }
        return sum + static_cast<uint32_t>(length_);
    }

  private:
    static uint32_t Le(const uint8_t* p) {
        return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
    uint32_t sum_ = kChecksumSeed;
    uint64_t length_ = 0;
    uint8_t carry_[4] = {};
    int carried_ = 0;
};

// FNV-1a over the bytes, 64 bits: the digest the installed file is checked by.
class Digest {
  public:
    void Add(const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) hash_ = (hash_ ^ p[i]) * 0x100000001B3ull;
    }
    uint64_t Value() const { return hash_; }

  private:
    uint64_t hash_ = 0xCBF29CE484222325ull;
};

bool WriteAll(HANDLE file, const void* bytes, size_t n) {
    DWORD written = 0;
    return WriteFile(file, bytes, static_cast<DWORD>(n), &written, nullptr) && written == n;
}

TEST(Scale, OneGibiByteFileInstallsAndUninstalls) {
    ScaleRun run("big");
    const uint32_t seed = 0x5EED1234u;
    veltpack::Settings settings = run.Settings();
    veltpack::DescribePayload(veltpack::PayloadBuild(), settings);  // stored, in the section
    const veltpack::SettingsBlockBytes block = veltpack::WriteSettingsBlock(settings);

    // The record as the builder writes it, its data cut out: what comes
    // before the data, and the data checksum with what follows it.
    veltpack::PayloadFile record;
    record.Name = "big.bin";
    const size_t headLength = record.Name.size() + 1 + 12;
    const std::vector<uint8_t> head = veltpack::SerializePayload({record});
    ASSERT_GT(head.size(), headLength);

    // The data's checksum and digest, and the payload's checksum, one chunk
    // at a time: the file is made from the seed and never held whole.
    std::vector<uint8_t> chunk(kChunk);
    StreamedBlockChecksum dataChecksum;
    StreamedBlockChecksum payloadChecksum;
    Digest digest;
    payloadChecksum.Add(head.data(), headLength);
    for (uint32_t offset = 0; offset < kBigFileSize; offset += kChunk) {
        FillChunk(seed, offset, chunk);
        dataChecksum.Add(chunk.data(), chunk.size());
        payloadChecksum.Add(chunk.data(), chunk.size());
        digest.Add(chunk.data(), chunk.size());
    }
    record.Damage.DataChecksum = dataChecksum.Value();
    const std::vector<uint8_t> withChecksum = veltpack::SerializePayload({record});
    const std::vector<uint8_t> tail(withChecksum.begin() + headLength, withChecksum.end());
    payloadChecksum.Add(tail.data(), tail.size());
    const uint64_t payloadSize = headLength + uint64_t{kBigFileSize} + tail.size();

    // The installer, laid out as the builder lays it out, written as it is
    // made: the stub's front, the archive header and settings, the payload,
    // and the section's padding. The whole payload lies in the section, so
    // the stub uses it where it is mapped.
    const std::vector<uint8_t> stub = e2e::ReadBytes(e2e::StubPath());
    const uint64_t settingsOffset = veltpack::ArchiveHeaderLength(1);
    const uint64_t sectionBytes = settingsOffset + block.Stored.size() + payloadSize;
    const veltpack::SectionPlan plan =
        veltpack::PlanArchiveSection(stub, static_cast<uint32_t>(sectionBytes));
    veltpack::ArchiveHeaderValues header;
    header.SettingsSize = static_cast<uint32_t>(block.Stored.size());
    header.SettingsKey = block.Key;
    header.StubChecksum = plan.StubChecksum();
    header.SectionDataSize = static_cast<int32_t>(sectionBytes);
    header.FileCount = 1;
    header.PayloadSize = static_cast<int32_t>(payloadSize);
    header.PayloadChecksum = payloadChecksum.Value();
    header.FileSizes = {kBigFileSize};
    std::vector<uint8_t> archive;
    veltpack::WriteArchiveHeader(header, archive);
    archive.insert(archive.end(), block.Stored.begin(), block.Stored.end());
    archive.insert(archive.end(), head.begin(), head.begin() + headLength);

    HANDLE out = CreateFileA(run.Installer().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    bool written = WriteAll(out, plan.Front.data(), plan.Front.size()) &&
                   WriteAll(out, archive.data(), archive.size());
    for (uint32_t offset = 0; written && offset < kBigFileSize; offset += kChunk) {
        FillChunk(seed, offset, chunk);
        written = WriteAll(out, chunk.data(), chunk.size());
    }
    written = written && WriteAll(out, tail.data(), tail.size());
    const std::vector<uint8_t> padding(plan.Placement.SizeOfRawData - sectionBytes, 0);
    written = written && WriteAll(out, padding.data(), padding.size());
    CloseHandle(out);
    ASSERT_TRUE(written) << "could not write " << run.Installer();

    ASSERT_TRUE(RunWatched(run.Installer(), run.InstallCommand(), "", "1 GiB file: install"));
    const std::string installed = run.Directory() + "\\big.bin";
    HANDLE in = CreateFileA(installed.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    ASSERT_NE(in, INVALID_HANDLE_VALUE);
    Digest seen;
    uint64_t total = 0;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(in, chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr) ||
            read == 0) {
            break;
        }
        seen.Add(chunk.data(), read);
        total += read;
    }
    CloseHandle(in);
    EXPECT_EQ(total, uint64_t{kBigFileSize});
    EXPECT_EQ(seen.Value(), digest.Value());
    EXPECT_TRUE(run.UninstallLeavesNothing("1 GiB file: uninstall"));
}

// --- 100 languages of 100 strings ----------------------------------------------------------

constexpr int kLanguages = 100;
constexpr int kStrings = 100;
constexpr int kEnglish = 37;  // neither first nor last, so that choosing it shows

std::string Code(int language) {
    char code[8];
    std::snprintf(code, sizeof code, "L%02d", language);
    return code;
}

std::string LanguageName(int language) {
    return language == kEnglish ? std::string("English") : "Language " + Code(language);
}

// Every string reads "<code>:<n>"; the welcome message names the product.
// The language's license and readme texts (63, 64) stay empty: they would
// bring pages of their own.
veltpack::Settings LanguageSettings(const ScaleRun& run) {
    veltpack::Settings s = run.Settings();
    s.LanguageNames.clear();
    for (int l = 0; l < kLanguages; ++l) s.LanguageNames.push_back(LanguageName(l));
    s.Strings.assign(kStrings, std::vector<std::string>());
    for (int n = 0; n < kStrings; ++n) {
        for (int l = 0; l < kLanguages; ++l) {
            std::string text = Code(l) + ":" + std::to_string(n) + (n == 1 ? " <product>" : "");
            s.Strings[n].push_back(n == 63 || n == 64 ? std::string() : text);
        }
    }
    return s;
}

void BuildLanguageInstaller(const ScaleRun& run, const veltpack::Settings& settings) {
    std::vector<veltpack::PayloadFile> files(3);
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].Name = "f" + std::to_string(i) + ".txt";
        files[i].Data.assign(files[i].Name.begin(), files[i].Name.end());
    }
    e2e::WriteInstaller(run.Installer(), settings, files);
}

// The language the run used, as the uninstaller's strings and the log tell it.
testing::AssertionResult InstalledIn(const ScaleRun& run, int language) {
    const std::string data = ReadText(run.DataFile());
    const std::string expected = "~34\r\n" + Code(language) + ":34\r\n";
    if (data.find(expected) == std::string::npos) {
        return testing::AssertionFailure() << "Uninstall.DAT without " << robot::Quote(expected)
                                           << ": " << robot::Quote(data.substr(0, 300));
    }
    const std::string log = ReadText(run.Directory() + "\\Uninst\\Install.LOG");
    const std::string success = "\r\n" + Code(language) + ":43\r\n";
    if (log.find(success) == std::string::npos) {
        return testing::AssertionFailure()
               << "the log has no " << robot::Quote(success) << ": " << robot::Quote(log);
    }
    return testing::AssertionSuccess();
}

TEST(Scale, HundredLanguagesAutomaticModeTakesEnglish) {
    ScaleRun run("languages-auto");
    BuildLanguageInstaller(run, LanguageSettings(run));
    ASSERT_TRUE(
        RunWatched(run.Installer(), run.InstallCommand(), "", "100 languages: automatic install"));
    EXPECT_TRUE(InstalledIn(run, kEnglish));
    EXPECT_TRUE(run.UninstallLeavesNothing("100 languages: uninstall"));
}

TEST(Scale, HundredLanguagesChosenThroughTheDialogShowTheirStrings) {
    ScaleRun run("languages-robot");
    veltpack::Settings settings = LanguageSettings(run);
    settings.Flags2 &= ~kFlag2NoWelcome;
    BuildLanguageInstaller(run, settings);
    const int chosen = 57;

    robot::Child child;
    ASSERT_TRUE(
        child.Start(run.Installer(), Quoted(run.Installer()) + " /d:\"" + run.Directory() + "\""));
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | SYNCHRONIZE, FALSE,
                                 child.ProcessId());
    ASSERT_NE(process, nullptr);
    MemoryWatch watch;

    HWND dialog = nullptr;
    ASSERT_TRUE(child.WaitForDialogWith("Choose Your Language", 1017, &dialog));
    watch.Sample(process);
    std::vector<std::string> names;
    for (int l = 0; l < kLanguages; ++l) names.push_back(LanguageName(l));
    std::vector<std::string> listed = robot::ListEntries(GetDlgItem(dialog, 1017));
    EXPECT_EQ(listed.size(), static_cast<size_t>(kLanguages));
    EXPECT_EQ(listed, names);
    // The user's language is English here: its entry is the one selected.
    EXPECT_TRUE(child.ExpectText(dialog, 1001, Code(kEnglish) + ":48"));
    ASSERT_TRUE(child.Pick(dialog, 1017, LanguageName(chosen)));
    for (int i = 0; i < 250 && robot::WindowText(GetDlgItem(dialog, 1001)) != Code(chosen) + ":48";
         ++i) {
        Sleep(20);
    }
    EXPECT_TRUE(child.ExpectText(dialog, 1001, Code(chosen) + ":48"));
    EXPECT_TRUE(child.ExpectText(dialog, 1003, Code(chosen) + ":49"));
    ASSERT_TRUE(child.Click(dialog, 1001));

    HWND box = nullptr;
    ASSERT_TRUE(child.WaitForDialogWith(Code(chosen) + ":65", robot::kMessageBoxTextId, &box));
    EXPECT_TRUE(
        child.ExpectText(box, robot::kMessageBoxTextId, Code(chosen) + ":1 " + run.Product()));
    watch.Sample(process);
    ASSERT_TRUE(child.Click(box, IDYES));
    EXPECT_TRUE(watch.WaitSampling(process, 120000)) << child.Describe();
    watch.Report("100 languages: install through the dialogs");
    CloseHandle(process);
    DWORD exitCode = 0;
    ASSERT_TRUE(child.WaitForExit(&exitCode));
    EXPECT_EQ(exitCode, e2e::kExitSuccess);

    EXPECT_TRUE(InstalledIn(run, chosen));
    EXPECT_TRUE(run.UninstallLeavesNothing("100 languages: uninstall after the dialogs"));
}

}  // namespace
