// Before-and-after pictures of the places a run may change: directory trees
// (every entry with its size) and registry subtrees (every key and value with
// its type and data), as sorted text lines, so that "changes nothing" and
// "leaves nothing behind" are one comparison with a readable difference.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace e2e {

// One line per entry below `directory`, sorted: "dir <relative>\" or
// "file <relative> <size>"; a missing directory is the one line
// "missing <directory>".
std::vector<std::string> DirectoryListing(const std::string& directory);

// One line per key and value below `root`\`path`, the key itself included,
// sorted: "key <relative>" and "value <relative>\[<name>] <type> <data>",
// strings as quoted C-escaped text, numbers in hexadecimal, anything else
// as hexadecimal bytes; a missing key is the one line "missing <path>".
std::vector<std::string> RegistryDump(HKEY root, const std::string& path);

struct Snapshot {
    std::vector<std::string> Lines;
};

// The places to picture, taken again for each snapshot.
class SnapshotPlaces {
  public:
    SnapshotPlaces& Directory(const std::string& directory);
    SnapshotPlaces& Registry(HKEY root, const std::string& path);
    // The places in the order they were added, each under a heading line.
    Snapshot Take() const;

  private:
    struct Place {
        bool IsDirectory = true;
        HKEY Root = nullptr;
        std::string Path;
    };
    std::vector<Place> places_;
};

// The whole machine as a round trip must leave it: every folder of drive C:
// ("dir <path>\ <attributes>") and every file with its size, attributes,
// creation and last write times and a hash of its content ("file <path>
// <size> a<attributes> c<created> w<written> h<hash>"), then every key and
// value of HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and HKEY_CLASSES_ROOT as
// RegistryDump writes them, each line under the heading of its root. Left
// out, because Wine or the test harness changes them on its own (see
// kMachineAllowances in the source): the harness's program folder C:\velt,
// the display driver's keys that each process start writes again, the
// console's defaults, Wine's store of the session's system parameters,
// and the classes below Software of both roots, which HKEY_CLASSES_ROOT
// already shows. Folder times are left out: a folder's write time changes
// whenever an entry comes and goes, also when the folder ends as it was.
Snapshot MachineSnapshot();

// Success when both hold the same lines; otherwise the lines only `before`
// has ("- ") and those only `after` has ("+ "), at most 40 of them.
testing::AssertionResult SameSnapshot(const Snapshot& before, const Snapshot& after);

}  // namespace e2e
