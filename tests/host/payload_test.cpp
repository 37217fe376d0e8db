// The payload: the stub's record reader against the builder's writer, each
// record check with its code, records cut short anywhere, the volume names,
// prompts and progress, the builder's volume split and installer share, and
// the whole loading sequence over installers the builder made, with the
// system played by a recording fake.
#include "archive/payload.h"

#include <gtest/gtest.h>

#include "host/support/synthetic_pe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/archive_header.h"
#include "archive/codec.h"
#include "archive/corrupt.h"
#include "archive/lzma_block.h"
#include "archive/settings_layout.h"
#include "core/checksum.h"
#include "writer/archive_writer.h"
#include "writer/payload_writer.h"
#include "writer/sha256.h"
#include "pe/pe_image.h"

// Lets a failed comparison print the outcome's name. The enum value indexes the array without a
// check, so a new outcome needs its name here at the position of its value.
std::ostream& operator<<(std::ostream& out, PayloadOutcome outcome) {
    const char* names[] = {"Loaded", "Corrupt", "ReadFailed", "Cancelled"};
    return out << names[static_cast<int>(outcome)];
}

namespace {

using veltpack::BuiltInstaller;
using veltpack::PayloadBuild;
using veltpack::PayloadFile;
using veltpack::PayloadPlacement;
using veltpack::VolumeFile;
using veltpack::VolumeOptions;

// Taking the length from the String keeps a zero character inside a text visible to the
// comparisons.
std::string Std(const String& s) {
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

// Makes repeatable bytes in which a shift shows. Since 29 is odd, 256 bytes in a row hold 256
// different values, and the last term moves each further block of 256 on by one. With seed 0x11,
// byte 0 is 0x11, byte 1 is 0x2E and byte 256 is 0x12, not 0x11 again.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 29 + (i >> 8));
    return b;
}

// The record reader takes its size table as the program's own Vector, while the builder returns a
// std::vector.
Vector<uint32_t> SizesOf(const std::vector<uint32_t>& sizes) {
    Vector<uint32_t> v;
    for (uint32_t s : sizes) v.Append(s);
    return v;
}

// Files whose every field holds a value no default gives, covering each
// kind and both shortcut bits with and without an icon.
std::vector<PayloadFile> UnusualFiles() {
    // Five files are filled by index and four more are appended, nine in all. Their kinds cover 0,
    // 1 and 4 to 9, which are the kinds the reader accepts. The code uses indexes instead of
    // references because push_back may move the elements.
    std::vector<PayloadFile> f(5);
    f[0].Name = "bin\\\xE9t\xE9.exe";
    f[0].Kind = 0;
    // The two extra bits must come back unchanged beside the shortcut bit, and the highest one
    // would show a flag value that was cut or sign-changed on the way.
    f[0].FileFlags = kFileFlagDesktopShortcut | 0x20 | 0x80000000u;
    f[0].Attributes = 0;
    f[0].Data = Pattern(1001, 0x11);
    f[0].LastWriteTime = DateTime{2024, 2, 29, 23, 59, 58};
    f[0].Label = "Shortcut name";
    f[0].ShortcutIcon = "%InstallDir%\\icon.ico";
    f[0].Arguments = "/quiet \"x y\"";
    f[0].Destination = "tools\\";
    f[0].WorkingDirectory = "%InstallDir%";
    f[1].Name = "a";  // one character, empty data and texts
    f[1].Kind = 9;
    f[1].FileFlags = kFileFlagStartMenuShortcut;
    f[1].Attributes = 0xFFFFFFFFu;
    f[1].LastWriteTime = DateTime{-1, 0, 0, -1, 0, 0};  // no date, no time
    f[2].Name = "shared.dll";
    f[2].Kind = 7;
    f[2].FileFlags = 0xC | 0x40;  // no shortcut bits: no icon
    f[2].Attributes = 0x21;
    f[2].Data = {0, 0, 0};
    f[2].LastWriteTime = DateTime{1601, 1, 1, 0, 0, 0};
    f[2].Label = "1.2.3.4";
    // Without a shortcut bit the writer leaves this text out, and ExpectSame then expects an empty
    // icon. If it were written after all, the fields behind it would shift.
    f[2].ShortcutIcon = "never written";
    f[2].Arguments = "arg";
    f[3].Name = "font.ttf";
    f[3].Kind = 4;
    f[3].FileFlags = kShortcutFileFlags;
    f[3].Data = {0xFF};
    f[3].LastWriteTime = DateTime{9999, 12, 31, 23, 59, 59};
    f[3].Label = "Font Face";
    f[3].ShortcutIcon = "";  // present, empty
    f[3].Destination = "x.ttf";
    for (uint32_t kind : {1u, 5u, 6u, 8u}) {
        PayloadFile more;
        more.Name = "k" + std::to_string(kind);
        more.Kind = kind;
        more.Data = Pattern(kind * 3, static_cast<uint8_t>(kind));
        f.push_back(more);
    }
    // This entry has index 4, so despite its name the four appended files follow it.
    f[4].Name = "last";
    f[4].Data = Pattern(4, 0x80);  // bytes that count as negative in the checksum
    return f;
}

// Compares a record that was read with the file it was built from. The checksum is computed again
// from the source bytes, so a matching pair of wrong values in record and reader would not pass.
void ExpectSame(const FileRecord& r, const PayloadFile& f, const std::string& where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(Std(r.Name), f.Name);
    EXPECT_EQ(r.Kind, f.Kind);
    EXPECT_EQ(r.FileFlags, f.FileFlags);
    EXPECT_EQ(r.Attributes, f.Attributes);
    // Has to be an ASSERT: the next line builds a vector from DataLength bytes and must not run
    // with a wrong length. It leaves just this helper, and the calling test goes on.
    ASSERT_EQ(r.DataLength, static_cast<int32_t>(f.Data.size()));
    EXPECT_EQ(std::vector<uint8_t>(r.Data, r.Data + r.DataLength), f.Data);
    EXPECT_EQ(r.DataChecksum, BlockChecksum(f.Data.data(), static_cast<int32_t>(f.Data.size())));
    // Compares the raw bytes of the two structures, which works as long as DateTime holds no
    // padding between its fields.
    EXPECT_EQ(std::memcmp(&r.LastWriteTime, &f.LastWriteTime, sizeof(DateTime)), 0);
    EXPECT_EQ(Std(r.Label), f.Label);
    // The icon is stored if at least one shortcut bit is set; otherwise the reader must give an
    // empty text, whatever the source file held.
    EXPECT_EQ(Std(r.ShortcutIcon), (f.FileFlags & kShortcutFileFlags) ? f.ShortcutIcon : "");
    EXPECT_EQ(Std(r.Arguments), f.Arguments);
    EXPECT_EQ(Std(r.Destination), f.Destination);
    EXPECT_EQ(Std(r.WorkingDirectory), f.WorkingDirectory);
}

// Reads every record of `payload`; the first failure's code, or 0. The bytes
// are copied into a buffer of exactly their size, so that a read past the
// end is caught under AddressSanitizer.
int ReadAll(const std::vector<uint8_t>& payload, const std::vector<uint32_t>& sizes,
            int* recordsRead = nullptr) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[payload.size() ? payload.size() : 1]);
    // An empty vector may return a null pointer from data(), which memcpy must not be given even
    // for zero bytes.
    if (!payload.empty()) std::memcpy(exact.get(), payload.data(), payload.size());
    PayloadCursor cursor;
    cursor.Bytes = exact.get();
    cursor.Length = static_cast<int32_t>(payload.size());
    Vector<uint32_t> table = SizesOf(sizes);
    // The size table sets how many records are attempted, not the number of bytes. A payload that
    // ends early, even exactly between two records, therefore gives an error instead of a shorter
    // list.
    for (int32_t i = 0; i < table.Count(); ++i) {
        FileRecord r;
        int code = ReadFileRecord(cursor, table, i, r);
        if (code) return code;
        // Counts records that were read without a code and adds to what the caller's counter
        // holds, so the caller starts it at 0.
        if (recordsRead) ++*recordsRead;
    }
    return 0;
}

TEST(PayloadRecords, RoundTripWithUnusualValues) {
    std::vector<PayloadFile> files = UnusualFiles();
    ASSERT_NO_THROW(veltpack::CheckPayloadFiles(files));
    veltpack::EncodedPayload p = veltpack::EncodePayload(files);
    // The default encoding does not pack, so the stored bytes are the plain records and can be
    // read without the loader.
    EXPECT_EQ(p.Stored, p.Unpacked);

    PayloadCursor cursor;
    cursor.Bytes = p.Unpacked.data();
    cursor.Length = static_cast<int32_t>(p.Unpacked.size());
    // The sizes of the files' data come from this separate table; the reader cannot find the end
    // of a record's data without it.
    Vector<uint32_t> sizes = SizesOf(p.FileSizes);
    for (size_t i = 0; i < files.size(); ++i) {
        FileRecord r;
        ASSERT_EQ(ReadFileRecord(cursor, sizes, static_cast<int32_t>(i), r), 0) << "record " << i;
        ExpectSame(r, files[i], "record " + std::to_string(i));
    }
    // The records fill the payload exactly: no gap, no padding.
    EXPECT_EQ(cursor.Position, cursor.Length);
}

// The stored form of one record, byte for byte: the field order and widths.
TEST(PayloadRecords, StoredLayout) {
    // Each field gets a value of its own, so that two fields exchanged in both writer and reader,
    // which a round trip would not notice, still change the bytes.
    PayloadFile f;
    f.Name = "n";
    f.Kind = 5;
    f.FileFlags = kFileFlagStartMenuShortcut;
    f.Attributes = 0x01020304;
    f.Data = {0xAA, 0xBB};
    f.LastWriteTime = DateTime{2000, 1, 2, -1, 4, 5};
    f.Label = "L";
    f.ShortcutIcon = "I";
    f.Arguments = "A";
    f.Destination = "D";
    f.WorkingDirectory = "W";
    std::vector<uint8_t> bytes = veltpack::SerializePayload({f});
    const uint32_t sum = BlockChecksum(f.Data.data(), 2);
    // Numbers are 32 bits wide with the lowest byte first: 0x01020304 becomes 4, 3, 2, 1, the year
    // 2000 (0x7D0) becomes D0 07 00 00, and the hour -1 becomes four bytes FF. The data stands raw
    // between the attributes and its checksum. Each text ends with a zero byte, and the icon
    // follows the label.
    std::vector<uint8_t> expected = {'n',
                                     0,
                                     5,
                                     0,
                                     0,
                                     0,
                                     2,
                                     0,
                                     0,
                                     0,
                                     4,
                                     3,
                                     2,
                                     1,
                                     0xAA,
                                     0xBB,
                                     static_cast<uint8_t>(sum),
                                     static_cast<uint8_t>(sum >> 8),
                                     static_cast<uint8_t>(sum >> 16),
                                     static_cast<uint8_t>(sum >> 24),
                                     0xD0,
                                     7,
                                     0,
                                     0,
                                     1,
                                     0,
                                     0,
                                     0,
                                     2,
                                     0,
                                     0,
                                     0,
                                     0xFF,
                                     0xFF,
                                     0xFF,
                                     0xFF,
                                     4,
                                     0,
                                     0,
                                     0,
                                     5,
                                     0,
                                     0,
                                     0,
                                     'L',
                                     0,
                                     'I',
                                     0,
                                     'A',
                                     0,
                                     'D',
                                     0,
                                     'W',
                                     0};
    EXPECT_EQ(bytes, expected);
    // The record itself holds no data length. The 2 for the two bytes of data stands in the table
    // that goes with the payload.
    EXPECT_EQ(veltpack::PayloadFileSizes({f}), std::vector<uint32_t>{2});
}

// Describes one way to spoil a list of files and the code the reader must return for it. Code 0
// stands for a list that still reads in full.
struct RecordCase {
    const char* Name;
    // Changes the files before they are encoded, so the writer itself produces the damaged bytes
    // or size table.
    std::function<void(std::vector<PayloadFile>&)> Damage;
    int Code;
    int ReadBeforeFailure = 1;  // records read cleanly before the code
};

// Google Test would otherwise print the parameter as raw bytes, since it knows no other way to
// show this structure.
void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.Name;
}

class DamagedRecord : public testing::TestWithParam<RecordCase> {};

// The damage goes into the second of three records; the first reads cleanly.
TEST_P(DamagedRecord, GivesItsCode) {
    const RecordCase& c = GetParam();
    std::vector<PayloadFile> files(3);
    // The data sizes are 10, 11 and 12 bytes, so a size taken from a neighbouring record does not
    // fit.
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].Name = "file" + std::to_string(i);
        files[i].Data = Pattern(10 + i, static_cast<uint8_t>(i));
    }
    c.Damage(files);
    // EncodePayload is called without CheckPayloadFiles, which would refuse some of these lists,
    // such as the one with an empty name. This is how the reader gets to see them.
    veltpack::EncodedPayload p = veltpack::EncodePayload(files);
    int read = 0;
    EXPECT_EQ(ReadAll(p.Unpacked, p.FileSizes, &read), c.Code);
    // The count tells that the failure came from the intended record: 1 means that the first
    // record was read and the second refused.
    if (c.Code) {
        EXPECT_EQ(read, c.ReadBeforeFailure);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Checks, DamagedRecord,
    testing::Values(
        RecordCase{"Sound", [](std::vector<PayloadFile>&) {}, 0},
        RecordCase{"EmptyName", [](std::vector<PayloadFile>& f) { f[1].Name.clear(); },
                   kCorruptRecordName},
        RecordCase{"SizeNegative",
                   [](std::vector<PayloadFile>& f) { f[1].Damage.StoredSize = 0x80000000u; },
                   kCorruptRecordNegative},
        RecordCase{"SizeMinusOne",
                   [](std::vector<PayloadFile>& f) { f[1].Damage.StoredSize = 0xFFFFFFFFu; },
                   kCorruptRecordNegative},
        RecordCase{"SizeAboveOneGiB",
                   [](std::vector<PayloadFile>& f) { f[1].Damage.StoredSize = 0x40000001u; },
                   kCorruptRecordTooLarge},
        // 1 GiB itself passes the size check and then runs past the end.
        RecordCase{"SizeOneGiB",
                   [](std::vector<PayloadFile>& f) { f[1].Damage.StoredSize = 0x40000000u; },
                   kCorruptRecordPastEnd},
        RecordCase{"SizeOneMore",
                   [](std::vector<PayloadFile>& f) {
                       // The reader takes 12 bytes instead of 11 and swallows the first checksum
                       // byte as data. What it then reads as the checksum is the other three bytes
                       // and the first byte of the date, so the comparison fails before a later
                       // field matters.
                       f[1].Damage.StoredSize = static_cast<uint32_t>(f[1].Data.size() + 1);
                   },
                   kCorruptFileChecksum},
        RecordCase{"ChecksumOffByOne",
                   [](std::vector<PayloadFile>& f) {
                       // The data stays sound and the stored sum alone is wrong, which shows that
                       // the reader compares the two instead of trusting the sum.
                       f[1].Damage.DataChecksum =
                           BlockChecksum(f[1].Data.data(), static_cast<int32_t>(f[1].Data.size())) +
                           1;
                   },
                   kCorruptFileChecksum},
        RecordCase{"EmptyDataWrongChecksum",
                   [](std::vector<PayloadFile>& f) {
                       // The checksum of no bytes is not 0, so a stored 0 is refused. The next
                       // case stores the computed value for empty data and is accepted.
                       f[1].Data.clear();
                       f[1].Damage.DataChecksum = 0;
                   },
                   kCorruptFileChecksum},
        RecordCase{"EmptyDataSeedChecksum", [](std::vector<PayloadFile>& f) { f[1].Data.clear(); },
                   0},
        RecordCase{"Kind2", [](std::vector<PayloadFile>& f) { f[1].Kind = 2; },
                   kCorruptDestinationKind},
        RecordCase{"Kind3", [](std::vector<PayloadFile>& f) { f[1].Kind = 3; },
                   kCorruptDestinationKind},
        RecordCase{"Kind10", [](std::vector<PayloadFile>& f) { f[1].Kind = 10; },
                   kCorruptDestinationKind},
        RecordCase{"KindNegative", [](std::vector<PayloadFile>& f) { f[1].Kind = 0xFFFFFFFFu; },
                   kCorruptDestinationKind},
        // The kind is judged once the record is whole: its checksum comes first.
        RecordCase{"KindAndChecksum",
                   [](std::vector<PayloadFile>& f) {
                       f[1].Kind = 3;
                       f[1].Damage.DataChecksum = 1;
                   },
                   kCorruptFileChecksum},
        // An icon the flags do not announce shifts every later field: the
        // damaged record still reads, and its last text (empty) becomes the
        // next record's name.
        RecordCase{"UnannouncedIcon",
                   [](std::vector<PayloadFile>& f) {
                       // The stored texts are "", "icon", "", "" and "". With no icon announced,
                       // the reader takes them as label, arguments, destination and working
                       // directory, so "icon" lands in the arguments and one empty text is left.
                       // It becomes the third record's name, hence two records are read before the
                       // code.
                       f[1].Damage.ShortcutIcon = true;
                       f[1].ShortcutIcon = "icon";
                   },
                   kCorruptRecordName, 2}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.Name); });

// A payload cut anywhere: every record up to the cut reads, the cut one is
// refused as running past the end, and nothing is read beyond the bytes.
TEST(PayloadRecords, CutAnywhereRunsPastTheEnd) {
    std::vector<PayloadFile> files = UnusualFiles();
    veltpack::EncodedPayload p = veltpack::EncodePayload(files);
    // Runs from no bytes at all up to one byte less than the payload. The cuts fall inside names,
    // numbers, data and texts and also exactly between two records, and the code must be the same
    // in each place.
    for (size_t cut = 0; cut < p.Unpacked.size(); ++cut) {
        std::vector<uint8_t> prefix(p.Unpacked.begin(),
                                    p.Unpacked.begin() + static_cast<long>(cut));
        ASSERT_EQ(ReadAll(prefix, p.FileSizes), kCorruptRecordPastEnd) << "cut at " << cut;
    }
    // The whole payload must read, or the loop above could have passed for a reason that has
    // nothing to do with the cut.
    EXPECT_EQ(ReadAll(p.Unpacked, p.FileSizes), 0);
}

TEST(PayloadRecords, DefinedKinds) {
    std::vector<uint32_t> defined;
    // Goes two numbers beyond the highest defined kind, 9, and shows the gap at 2 and 3.
    for (uint32_t kind = 0; kind < 12; ++kind) {
        if (IsDestinationKind(kind)) defined.push_back(kind);
    }
    EXPECT_EQ(defined, (std::vector<uint32_t>{0, 1, 4, 5, 6, 7, 8, 9}));
    // As a signed number this kind is negative, so a check for an upper limit alone, made on a
    // signed value, would let it through.
    EXPECT_FALSE(IsDestinationKind(0x80000000u));
}

TEST(PayloadRecords, BuilderRefusesWhatTheStubWould) {
    struct Case {
        const char* Name;
        std::function<void(PayloadFile&)> Change;
        const char* Says;
    };
    // The texts with a zero inside are built with an explicit length, because a plain literal
    // would end at the zero. Texts are stored up to their zero byte, so such a text would end
    // early and its rest would be read as the next field.
    const Case cases[] = {
        {"empty name", [](PayloadFile& f) { f.Name.clear(); }, "has no name"},
        {"kind", [](PayloadFile& f) { f.Kind = 3; }, "has kind 3"},
        {"zero in label", [](PayloadFile& f) { f.Label = std::string("a\0b", 3); }, "its label"},
        {"zero in icon", [](PayloadFile& f) { f.ShortcutIcon = std::string(1, '\0'); },
         "its shortcut icon"},
    };
    for (const Case& c : cases) {
        // The change goes into the second file, so the message has to say "Payload file 2"; the
        // files are counted from 1 there.
        std::vector<PayloadFile> files(2);
        files[0].Name = "ok";
        files[1].Name = "second";
        c.Change(files[1]);
        try {
            veltpack::CheckPayloadFiles(files);
            // Reached if the check did not throw. Without it a list that is accepted by mistake
            // would pass the test in silence.
            ADD_FAILURE() << c.Name << ": accepted";
        } catch (const veltpack::ArchiveBuildError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("Payload file 2"), std::string::npos) << e.what();
        }
    }
}

// --- Volume names, prompts and progress ----------------------------------------------------

TEST(PayloadVolumes, NamesAndNumbers) {
    EXPECT_EQ(Std(VolumeFileName("Setup", 2)), "Setup2.VLT");
    // A percent sign in the base name must stay as it is, which would fail if the name were used
    // as a format.
    EXPECT_EQ(Std(VolumeFileName("100%", 12)), "100%12.VLT");
    EXPECT_EQ(Std(VolumePath("C:\\Downloads", "Disk", 3)), "C:\\Downloads\\Disk3.VLT");
    EXPECT_EQ(Std(VolumePath("C:\\", "Disk", 3)), "C:\\Disk3.VLT");
    // The expected number is the first number plus n minus 2, because the volumes count from 2:
    // for 700 and volume 5 it is 703. From 0xFFFFFFFF, volume 3 wraps around to 0.
    EXPECT_EQ(ExpectedVolumeNumber(1, 2), 1u);
    EXPECT_EQ(ExpectedVolumeNumber(0, 2), 0u);
    EXPECT_EQ(ExpectedVolumeNumber(700, 5), 703u);
    EXPECT_EQ(ExpectedVolumeNumber(0xFFFFFFFFu, 3), 0u);  // 32-bit arithmetic
}

TEST(PayloadVolumes, ProgressPositions) {
    // The position is 5 plus 30 times the share already present, rounded down. With 1 of 1000
    // bytes missing, 999 * 30 / 1000 gives 29, so 34; with 2 of 3 missing, 30 / 3 gives 10, so 15.
    EXPECT_EQ(VolumeProgressPosition(1000, 1000), 5);
    EXPECT_EQ(VolumeProgressPosition(1000, 1), 34);
    EXPECT_EQ(VolumeProgressPosition(3, 2), 15);
    // The product needs more than 32 bits.
    EXPECT_EQ(VolumeProgressPosition(0x7FFFFFFF, 1), 34);
    // Present are 0x3FFFFFFF bytes, a little less than half. Times 30 and divided by the size this
    // is just under 15, which rounds down to 14 and gives 19.
    EXPECT_EQ(VolumeProgressPosition(0x7FFFFFFF, 0x40000000), 19);
}

TEST(PayloadVolumes, PromptFormatting) {
    struct Case {
        const char* Format;
        int32_t N;
        char Drive;
        const char* Expected;
    };
    // The first conversion takes the volume number and the second the drive letter, whatever type
    // they name. So %x prints 'C' as 43 and %d prints 'E' as 69. Conversions that are not taken
    // stay in the text, among them %s and %n, which would need a pointer that nobody passes.
    const Case cases[] = {
        {"Insert disk %d into drive %c:", 3, 'D', "Insert disk 3 into drive D:"},
        {"%c: %d", 4, 'E', "\x04: 69"},  // arguments in order, as printf takes them
        {"Disk %03d (%x) 100%%", 10, 'C', "Disk 010 (43) 100%"},
        {"Disk %ld on %hc", 2, 'A', "Disk 2 on A"},  // size modifiers are dropped
        {"%d %c %d %s", 2, 'C', "2 C %d %s"},        // a third conversion and %s stay text
        {"name %s here", 2, 'C', "name %s here"},
        {"%n%p%f", 2, 'C', "%n%p%f"},
        {"trailing %", 2, 'C', "trailing %"},
        {"trailing %-", 2, 'C', "trailing %-"},
        {"%99999d", 2, 'C', "%99999d"},  // huge widths are not taken
        {"%5d|", 2, 'C', "    2|"},
        {"disk %d, drive %c: rest", 2, 0, "disk 2, drive : rest"},  // no drive: the text is kept
        {"", 2, 'C', ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Std(FormatVolumePrompt(c.Format, c.N, c.Drive)), c.Expected) << c.Format;
    }
}

TEST(PayloadVolumes, PromptText) {
    const String lead = "That is not the right disk.";
    const String prompt = "Insert disk %d into drive %c:";
    // The third argument is the number of the attempt: the first shows the prompt alone, later
    // ones put the lead-in and an empty line before it. The drive letter comes from the path in
    // upper case, and a network path leaves its place empty.
    EXPECT_EQ(Std(VolumePromptText(lead, prompt, 1, 2, "d:\\setup\\S2.VLT")),
              "Insert disk 2 into drive D:");
    EXPECT_EQ(Std(VolumePromptText(lead, prompt, 2, 2, "d:\\setup\\S2.VLT")),
              "That is not the right disk.\r\n\r\nInsert disk 2 into drive D:");
    EXPECT_EQ(Std(VolumePromptText(lead, prompt, 7, 4, "\\\\server\\share\\S4.VLT")),
              "That is not the right disk.\r\n\r\nInsert disk 4 into drive :");
    // The line breaks between lead-in and prompt are added even if both texts are empty.
    EXPECT_EQ(Std(VolumePromptText("", "", 2, 2, "C:\\x")), "\r\n\r\n");
}

// --- The builder's split -------------------------------------------------------------------

TEST(PayloadVolumes, SplitBoundaries) {
    const std::vector<uint8_t> stored = Pattern(10, 0x40);
    struct Case {
        uint64_t Start;
        uint64_t MaxVolumeSize;
        std::vector<size_t> DataSizes;
    };
    // The limit counts the four bytes of the volume number at the start of each file. With 7 bytes
    // left and a limit of 10, a volume holds 6 of them and a second one takes the last byte. A
    // limit of 0 means no limit.
    const Case cases[] = {
        {3, 0, {7}},   // one volume takes the rest
        {3, 11, {7}},  // exactly the rest
        {3, 12, {7}},
        {3, 10, {6, 1}},  // one byte short: a second volume of one byte
        {3, 5, {1, 1, 1, 1, 1, 1, 1}},
        {0, 8, {4, 4, 2}},
        {9, 5, {1}},
        {10, 5, {}},  // nothing left: no volume
    };
    for (const Case& c : cases) {
        VolumeOptions o;
        o.BaseName = "Disk";
        // Close to the end of the 32-bit range, so the numbers of the third and later volumes wrap
        // around to 0, 1 and so on.
        o.FirstVolumeNumber = 0xFFFFFFFEu;
        o.MaxVolumeSize = c.MaxVolumeSize;
        std::vector<VolumeFile> v = veltpack::SplitIntoVolumes(stored, c.Start, o);
        SCOPED_TRACE("start " + std::to_string(c.Start) + ", max " +
                     std::to_string(c.MaxVolumeSize));
        ASSERT_EQ(v.size(), c.DataSizes.size());
        // Starts with the installer's share. Adding the data of the volumes in order must give
        // back the stored bytes, so a byte lost or doubled at a boundary shows.
        std::vector<uint8_t> joined(stored.begin(), stored.begin() + static_cast<long>(c.Start));
        for (size_t i = 0; i < v.size(); ++i) {
            const int32_t n = static_cast<int32_t>(i) + 2;
            EXPECT_EQ(v[i].N, n);
            EXPECT_EQ(v[i].Name, "Disk" + std::to_string(n) + ".VLT");
            EXPECT_EQ(v[i].Number, 0xFFFFFFFEu + static_cast<uint32_t>(i));
            // Also makes sure that the four bytes of the number exist before they are loaded
            // below.
            ASSERT_EQ(v[i].Bytes.size(), 4 + c.DataSizes[i]);
            EXPECT_EQ(LoadU32(v[i].Bytes.data()), v[i].Number);
            if (c.MaxVolumeSize) {
                EXPECT_LE(v[i].Bytes.size(), c.MaxVolumeSize);
            }
            joined.insert(joined.end(), v[i].Bytes.begin() + 4, v[i].Bytes.end());
        }
        EXPECT_EQ(joined, stored);
    }
    VolumeOptions tiny;
    // Four bytes are taken up by the volume number, so a volume of this size could not hold one
    // byte of data and the split would make no progress.
    tiny.MaxVolumeSize = 4;
    EXPECT_THROW(veltpack::SplitIntoVolumes(stored, 0, tiny), veltpack::ArchiveBuildError);
    VolumeOptions blank;
    // A base name of spaces alone counts as empty and is refused.
    blank.BaseName = "  ";
    EXPECT_THROW(veltpack::SplitIntoVolumes(stored, 0, blank), veltpack::ArchiveBuildError);
}

// --- Loading over installers the builder made ------------------------------------------------


std::vector<uint8_t> SyntheticStub() { return testsupport::SyntheticStub(); }

// The stub of the Windows build when VELT_STUB_EXE names it, else the synthetic one.
const std::vector<uint8_t>& Stub() {
    // Built or read once, at the first call; later calls return the same bytes, which the many
    // installers made in these tests share.
    static const std::vector<uint8_t> stub = [] {
        const char* path = std::getenv("VELT_STUB_EXE");
        // A variable that is set but empty is treated like one that is not set.
        return path && *path ? veltpack::ReadFileBytes(path, "stub") : SyntheticStub();
    }();
    return stub;
}

// The drive letter in the expected prompts, "drive D:", is derived from this path.
constexpr char kInstallerDir[] = "D:\\Setup";
// The loader asks for its texts by number. Here 26 is the prompt, 30 the lead-in put before it,
// and 29 and 62 also appear in the log as the numbers of the status texts.
const std::map<int, const char*> kStrings = {
    {20, "Question"},    {26, "Insert disk %d into drive %c:"},
    {27, "Disk needed"}, {28, "Cancel the installation?"},
    {29, "Unpacking"},   {30, "Wrong disk."},
    {62, "Loaded"}};

// The system as LoadPayloadBlock sees it: the installer's bytes, a folder of
// volume files, scripted answers to the prompts, and a log of every call
// that the user or the progress display would notice.
struct FakeSystem : PayloadSystem {
    // An answer covers both questions at once: what is chosen at the prompt and, after a cancel,
    // what ConfirmCancel then returns.
    enum class Answer { Ok, CancelThenNo, CancelThenYes };

    std::vector<uint8_t> installer;
    bool installerReadFails = false;
    std::map<std::string, std::vector<uint8_t>> volumes;
    std::map<std::string, bool> unreadableData;  // opens, number reads, data read fails
    // Taken from the front, one per prompt. A test must supply as many as it expects prompts,
    // because a prompt without an answer is reported as a failure.
    std::deque<Answer> answers;
    // Called before the answer to prompt number k (from 0) is given.
    std::function<void(FakeSystem&, int)> beforeAnswer;

    // Holds the calls in order. Asking for sizes and texts, reading from a volume and hashing
    // leave no entry, so the expected logs do not depend on how the loader divides its reads.
    std::vector<std::string> log;
    std::vector<std::string> prompts;
    int promptCount = 0;

    // Empty while no volume is open; OpenVolume and CloseVolume keep it so, and the size and the
    // reads go to the volume named here.
    std::string openPath;
    size_t openAt = 0;

    int64_t InstallerSize() override { return static_cast<int64_t>(installer.size()); }
    // The call is logged before it can fail, so a refused read is visible too. The end of the
    // range is computed in 64 bits, so an offset near the top of the 32-bit range does not wrap
    // around and pass as small.
    bool ReadInstaller(uint32_t offset, void* into, int32_t count) override {
        log.push_back("read installer " + std::to_string(offset) + " " + std::to_string(count));
        if (installerReadFails ||
            uint64_t{offset} + static_cast<uint64_t>(count) > installer.size()) {
            return false;
        }
        std::memcpy(into, installer.data() + offset, static_cast<size_t>(count));
        return true;
    }
    bool OpenVolume(const String& path) override {
        log.push_back("open " + Std(path));
        // The loader has to close a volume before it opens the next or tries the same one again.
        EXPECT_TRUE(openPath.empty()) << "a volume was left open";
        // A missing file leaves "open" in the log without a "close", since nothing was opened.
        if (!volumes.count(Std(path))) return false;
        openPath = Std(path);
        openAt = 0;
        return true;
    }
    int64_t VolumeSize() override { return static_cast<int64_t>(volumes.at(openPath).size()); }
    // Reads on from where the last read ended. A read that goes past the end fails as a whole and
    // leaves the position where it was.
    bool ReadVolume(void* into, int32_t count) override {
        const std::vector<uint8_t>& v = volumes.at(openPath);
        // The position is above 0 once the volume number was read. So the volume is recognised as
        // the right one and fails after that, when its data is read.
        if (openAt > 0 && unreadableData[openPath]) return false;
        if (openAt + static_cast<size_t>(count) > v.size()) return false;
        std::memcpy(into, v.data() + openAt, static_cast<size_t>(count));
        openAt += static_cast<size_t>(count);
        return true;
    }
    void CloseVolume() override {
        log.push_back("close");
        openPath.clear();
    }
    bool digestUnavailable = false;
    // Both pieces go into one hash, so the digest is that of head followed directly by rest. The
    // caller provides 32 bytes for it.
    bool Sha256(const uint8_t* head, int32_t headCount, const uint8_t* rest, int32_t restCount,
                uint8_t* digest) override {
        if (digestUnavailable) return false;
        veltpack::Sha256 hash;
        hash.Add(head, static_cast<size_t>(headCount));
        hash.Add(rest, static_cast<size_t>(restCount));
        const veltpack::Sha256Digest d = hash.Finish();
        std::memcpy(digest, d.data(), d.size());
        return true;
    }
    String Text(int number) override {
        auto found = kStrings.find(number);
        return found == kStrings.end() ? String() : String(found->second);
    }
    // Runs beforeAnswer after logging the prompt and before answering, as if the user changed the
    // disk while the window was open. The return value says whether OK was chosen.
    bool PromptForVolume(const String& text) override {
        log.push_back("prompt");
        prompts.push_back(Std(text));
        if (beforeAnswer) beforeAnswer(*this, promptCount);
        ++promptCount;
        if (answers.empty()) {
            ADD_FAILURE() << "an unexpected prompt: " << Std(text);
            // Without an answer the loader might ask again without end, so the cancel with a
            // confirming Yes makes it return.
            answers.push_back(Answer::CancelThenYes);  // ends the loading
        }
        // Kept for ConfirmCancel, which follows a cancelled prompt and takes its answer from the
        // same entry.
        pendingCancel_ = answers.front();
        answers.pop_front();
        return pendingCancel_ == Answer::Ok;
    }
    bool ConfirmCancel() override {
        log.push_back("cancel?");
        return pendingCancel_ == Answer::CancelThenYes;
    }
    void SetProgress(int position) override {
        log.push_back("progress " + std::to_string(position));
    }
    void ShowPhaseProgress(int number, int position) override {
        log.push_back("status " + std::to_string(number) + " at " + std::to_string(position));
    }
    void WaitPhase() override { log.push_back("wait"); }

  private:
    Answer pendingCancel_ = Answer::Ok;
};

// An installer made by the builder, with what the stub would map and read.
struct Made {
    BuiltInstaller Built;
    std::vector<uint8_t> Mapped;
    ArchiveHeader Header;
    SectionFacts Facts;
    std::vector<PayloadFile> Files;

    // The result points into Mapped, Digests and baseName, so this object must outlive the layout
    // and must not change those members meanwhile. The two flags come from the caller, because the
    // tests also load an installer in ways its builder did not choose.
    PayloadLayout Layout(bool fromFile, bool packed) const {
        PayloadLayout l;
        l.Section = Mapped.data();
        l.SectionBytes = static_cast<uint32_t>(Mapped.size());
        l.PayloadOffset = Header.PayloadOffset;
        l.SectionDataSize = Header.SectionDataSize;
        l.PayloadSize = Header.PayloadSize;
        l.PayloadChecksum = Header.PayloadChecksum;
        l.SectionFileOffset = Facts.PointerToRawData;
        l.FromFile = fromFile;
        l.Packed = packed;
        l.Lzma = Header.Version == kLzmaArchiveVersion;
        l.FirstVolumeNumber = firstVolumeNumber;
        l.VolumeBaseName = baseName.c_str();
        l.InstallerDirectory = kInstallerDir;
        // For an installer without volumes the digest fields keep their defaults. A digest has 32
        // bytes, so the count follows from the length.
        if (!Digests.empty()) {
            l.VolumeDigests = Digests.data();
            l.VolumeDigestCount = static_cast<int32_t>(Digests.size() / 32);
        }
        return l;
    }
    // The volume digests that close the unpacked settings.
    std::vector<uint8_t> Digests;
    // The volumes as files beside the installer.
    void PutVolumes(FakeSystem& s) const {
        // Overwrites files of the same name, which lets a test replace a spoiled volume by the
        // right one.
        for (const VolumeFile& v : Built.Volumes) {
            s.volumes[std::string(kInstallerDir) + "\\" + v.Name] = v.Bytes;
        }
    }
    uint32_t firstVolumeNumber = 0;
    std::string baseName;
};

std::vector<PayloadFile> SomeFiles(size_t bytes) {
    std::vector<PayloadFile> files = UnusualFiles();
    PayloadFile big;
    big.Name = "data\\big.bin";
    big.Kind = 0;
    // Compressible: repeats of a short pattern.
    for (size_t i = 0; i < bytes; ++i)
        big.Data.push_back(static_cast<uint8_t>("velt"[i % 4] + (i / 4096)));
    // Inserted third, so that records stand before and behind the large data. A split in the
    // middle of the payload then falls inside this file.
    files.insert(files.begin() + 2, big);
    return files;
}

// Builds an installer and then finds its section and reads its header from the finished bytes, as
// the stub would, so the tests use what is really stored there. The checks are EXPECTs because a
// fatal assertion cannot be used in a function that returns a value.
Made Make(PayloadBuild build, size_t bytes = 20000, veltpack::InstallerOptions options = {}) {
    Made m;
    m.Files = SomeFiles(bytes);
    veltpack::Settings settings;
    m.Built = veltpack::BuildPayloadInstaller(Stub(), settings, m.Files, build, options);
    veltpack::LocatedSection located = veltpack::LocateArchiveSection(m.Built.Installer.Bytes);
    EXPECT_EQ(located.Search.Outcome, SectionSearch::Found);
    m.Facts = located.Facts;
    m.Mapped = veltpack::MappedSectionBytes(m.Built.Installer.Bytes, m.Facts);
    HeaderResult h =
        ReadArchiveHeader(m.Mapped.data(), static_cast<uint32_t>(m.Mapped.size()), m.Header);
    EXPECT_EQ(h.Outcome, HeaderCheck::Ok);
    m.firstVolumeNumber = build.Volumes.FirstVolumeNumber;
    m.baseName = build.Volumes.BaseName;
    const size_t digests = 32 * m.Built.Volumes.size();
    const std::vector<uint8_t>& unpacked = m.Built.SettingsBlock.Unpacked;
    // The digests are the last bytes of the unpacked settings, behind three 32-bit numbers: an end
    // marker, the kind of the addition and its length in bytes. One volume gives 32 bytes of
    // digests, so the marker starts 44 bytes before the end.
    if (digests > 0 && unpacked.size() >= digests + 12) {
        const size_t at = unpacked.size() - digests;
        EXPECT_EQ(LoadU32(unpacked.data() + at - 12), kSettingsEndMarker);
        EXPECT_EQ(LoadU32(unpacked.data() + at - 8), kAdditionVolumeDigests);
        EXPECT_EQ(LoadU32(unpacked.data() + at - 4), digests);
        m.Digests.assign(unpacked.begin() + static_cast<std::ptrdiff_t>(at), unpacked.end());
    }
    return m;
}

PayloadBuild Split(PayloadPlacement placement, uint64_t maxInstaller, uint64_t maxVolume,
                   bool packed = false) {
    PayloadBuild b;
    b.Placement = placement;
    b.Encoding.Packed = packed;
    // With 0 the builder's default limit stays in place, and the test can set the installer's
    // share directly through its options.
    if (maxInstaller) b.MaxInstallerSize = maxInstaller;
    b.Volumes.BaseName = "Disk";
    // Differs from the number in the file name: "Disk2.VLT" starts with 41, so a loader that mixed
    // up the two would refuse it.
    b.Volumes.FirstVolumeNumber = 41;
    b.Volumes.MaxVolumeSize = maxVolume;
    return b;
}

// Loads and, when loading succeeded, reads every record and compares it with the files.
PayloadResult LoadAndRead(const Made& m, FakeSystem& s, bool fromFile, bool packed,
                          LoadedPayload& out) {
    // Tests that call LoadPayloadBlock themselves have to set the installer's bytes on their own.
    s.installer = m.Built.Installer.Bytes;
    PayloadResult r = LoadPayloadBlock(m.Layout(fromFile, packed), s, out);
    // A failed load has nothing to read; the caller judges the outcome.
    if (r.Outcome != PayloadOutcome::Loaded) return r;
    EXPECT_EQ(std::vector<uint8_t>(out.Bytes(), out.Bytes() + out.Length()),
              m.Built.Payload.Unpacked);
    PayloadCursor cursor = out.Cursor();
    for (size_t i = 0; i < m.Files.size(); ++i) {
        // The one cursor moves on through the payload, so the records have to be read in order.
        // After the last it must stand exactly at the end.
        FileRecord rec;
        EXPECT_EQ(ReadFileRecord(cursor, m.Header.FileSizes, static_cast<int32_t>(i), rec), 0);
        ExpectSame(rec, m.Files[i], "loaded record " + std::to_string(i));
    }
    EXPECT_EQ(cursor.Position, cursor.Length);
    return r;
}

// What the log shows at the end of a load that needs no unpacking. The checksum is compared
// between the status and the second wait: a mismatch ends the log at "status 62 at 36".
const std::vector<std::string> kChecked = {"wait", "status 62 at 36", "wait"};

TEST(PayloadLoad, CompleteInTheSectionIsUsedInPlace) {
    Made m = Make(PayloadBuild{});
    ASSERT_TRUE(m.Built.Volumes.empty());
    FakeSystem s;
    LoadedPayload out;
    PayloadResult r = LoadAndRead(m, s, false, false, out);
    ASSERT_EQ(r.Outcome, PayloadOutcome::Loaded);
    EXPECT_TRUE(out.InPlace());
    // The same address shows that nothing was copied. The section therefore has to stay in memory
    // as long as the loaded payload is used.
    EXPECT_EQ(out.Bytes(), m.Mapped.data() + m.Header.PayloadOffset);
    EXPECT_EQ(s.log, kChecked);  // no read, no volume, no prompt
}

TEST(PayloadLoad, FromTheFile) {
    struct Case {
        const char* Name;
        PayloadPlacement Placement;
        size_t Trailing;
    };
    // Read from the file, the executable may end exactly with the payload,
    // or carry more bytes, of which only PayloadSize are taken.
    const Case cases[] = {
        {"in file, ends with the payload", PayloadPlacement::InFile, 0},
        {"in file, trailing bytes", PayloadPlacement::InFile, 777},
        {"in section layout, read from the file", PayloadPlacement::InSection, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PayloadBuild b;
        b.Placement = c.Placement;
        veltpack::InstallerOptions o;
        o.TrailingBytes = Pattern(c.Trailing, 0x77);
        Made m = Make(b, 9000, o);
        // Makes sure the first case is what its name says, with no padding behind the payload;
        // otherwise a read that is too long would go unnoticed.
        if (c.Trailing == 0 && c.Placement == PayloadPlacement::InFile) {
            ASSERT_EQ(m.Built.Installer.Bytes.size(),
                      m.Facts.PointerToRawData + m.Header.PayloadOffset + m.Header.PayloadSize);
        }
        FakeSystem s;
        LoadedPayload out;
        ASSERT_EQ(LoadAndRead(m, s, true, false, out).Outcome, PayloadOutcome::Loaded);
        EXPECT_FALSE(out.InPlace());
        // The payload is fetched with one read, at the section's place in the file plus the
        // payload's offset in the section, and for its stored size without the trailing bytes.
        std::vector<std::string> expected = {
            "read installer " + std::to_string(m.Facts.PointerToRawData + m.Header.PayloadOffset) +
            " " + std::to_string(m.Header.PayloadSize)};
        expected.insert(expected.end(), kChecked.begin(), kChecked.end());
        EXPECT_EQ(s.log, expected);
    }
}

TEST(PayloadLoad, ThreeVolumesWithoutPrompt) {
    for (PayloadPlacement placement : {PayloadPlacement::InSection, PayloadPlacement::InFile}) {
        const bool fromFile = placement == PayloadPlacement::InFile;
        SCOPED_TRACE(fromFile ? "from the file" : "from the section");
        // Built just to learn the payload's size, from which the volume limit below is computed.
        Made probe = Make(PayloadBuild{});
        // An installer that keeps 12000 of the payload bytes, the rest in three volumes.
        veltpack::InstallerOptions o;
        o.PayloadInInstaller = 12000;
        const uint64_t rest = probe.Header.PayloadSize - 12000;
        // The rest is divided by three and rounded up, plus four bytes for the volume number. A
        // rest of 10001 gives 3334 bytes of data per volume, so the volumes hold 3334, 3334 and
        // 3333.
        Made m = Make(Split(placement, 0, 4 + (rest + 2) / 3), 20000, o);
        ASSERT_EQ(m.Built.Volumes.size(), 3u);
        FakeSystem s;
        m.PutVolumes(s);
        LoadedPayload out;
        ASSERT_EQ(LoadAndRead(m, s, fromFile, false, out).Outcome, PayloadOutcome::Loaded);
        EXPECT_TRUE(s.prompts.empty());

        // The positions before each volume, and each volume opened and closed once.
        std::vector<std::string> expected;
        const int32_t size = m.Header.PayloadSize;
        int32_t missing = size - 12000;
        if (fromFile) {
            expected.push_back("read installer " +
                               std::to_string(m.Facts.PointerToRawData + m.Header.PayloadOffset) +
                               " 12000");
        }
        for (const VolumeFile& v : m.Built.Volumes) {
            // The same formula as in VolumeProgressPosition. For a payload of 21000 bytes with
            // 9000 missing, 12000 * 30 / 21000 is 17, so the position is 22.
            expected.push_back("progress " +
                               std::to_string(5 + (int64_t{size} - missing) * 30 / size));
            expected.push_back(std::string("open ") + kInstallerDir + "\\Disk" +
                               std::to_string(v.N) + ".VLT");
            expected.push_back("close");
            // The volume number at the start of the file is no part of the payload and is not
            // counted.
            missing -= static_cast<int32_t>(v.Bytes.size() - 4);
        }
        expected.insert(expected.end(), kChecked.begin(), kChecked.end());
        EXPECT_EQ(s.log, expected);
    }
}

TEST(PayloadLoad, PackedAndStoredGiveTheSameRecords) {
    Made stored = Make(PayloadBuild{}, 200000);
    PayloadBuild packedBuild;
    packedBuild.Encoding.Packed = true;
    Made packed = Make(packedBuild, 200000);
    EXPECT_EQ(packed.Built.Payload.Unpacked, stored.Built.Payload.Unpacked);
    // The repeated pattern must shrink to less than a quarter, which proves that the build really
    // packed the data.
    EXPECT_LT(packed.Built.Payload.Stored.size(), stored.Built.Payload.Stored.size() / 4);
    EXPECT_EQ(LoadU32(packed.Built.Payload.Stored.data()), kPackedMagic);
    EXPECT_NE(packed.Built.SettingsBlock.Unpacked,
              stored.Built.SettingsBlock.Unpacked);  // Flags 0x20

    FakeSystem s;
    LoadedPayload out;
    ASSERT_EQ(LoadAndRead(packed, s, false, true, out).Outcome, PayloadOutcome::Loaded);
    EXPECT_FALSE(out.InPlace());
    // Unpacking comes after the checksum, with a status and a wait of its own, because the
    // checksum covers the stored bytes and not the unpacked ones.
    std::vector<std::string> expected = kChecked;
    expected.push_back("status 29 at 40");
    expected.push_back("wait");
    EXPECT_EQ(s.log, expected);

    // Packed and split: the volumes carry the packed block.
    const uint64_t half = packed.Header.PayloadSize / 2;
    veltpack::InstallerOptions o;
    o.PayloadInInstaller = static_cast<uint32_t>(half);
    Made split = Make(Split(PayloadPlacement::InSection, 0, 0, true), 200000, o);
    ASSERT_EQ(split.Built.Volumes.size(), 1u);
    FakeSystem s2;
    split.PutVolumes(s2);
    LoadedPayload out2;
    EXPECT_EQ(LoadAndRead(split, s2, false, true, out2).Outcome, PayloadOutcome::Loaded);
}

TEST(PayloadLoad, LzmaFromTheSectionTheFileAndVolumes) {
    PayloadBuild lzma;
    lzma.Encoding = *veltpack::EncodingNamed("lzma");
    Made whole = Make(lzma, 200000);
    EXPECT_EQ(whole.Header.Version, kLzmaArchiveVersion);
    EXPECT_EQ(LoadU32(whole.Built.Payload.Stored.data()), kLzmaMagic);
    struct Case {
        const char* Name;
        PayloadPlacement Placement;
        bool Split;
    };
    const Case cases[] = {{"in the section", PayloadPlacement::InSection, false},
                          {"from the file", PayloadPlacement::InFile, false},
                          {"split", PayloadPlacement::InSection, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        PayloadBuild b = Split(c.Placement, 0, c.Split ? 1000 : 0, true);
        // Replaces the encoding that Split has just set, so the packed flag passed there has no
        // effect on this build.
        b.Encoding = lzma.Encoding;
        veltpack::InstallerOptions o;
        if (c.Split) o.PayloadInInstaller = 700;
        Made m = Make(b, 200000, o);
        // Guards the case itself: the packed payload must be larger than the 700 bytes kept in the
        // installer, or there would be no volume to load.
        EXPECT_EQ(m.Built.Volumes.empty(), !c.Split);
        FakeSystem s;
        m.PutVolumes(s);
        LoadedPayload out;
        ASSERT_EQ(LoadAndRead(m, s, c.Placement == PayloadPlacement::InFile, true, out).Outcome,
                  PayloadOutcome::Loaded);
        EXPECT_FALSE(out.InPlace());
        EXPECT_EQ(s.log.back(), "wait");
        EXPECT_EQ(s.log[s.log.size() - 2], "status 29 at 40");
    }
    // The stored bytes of a native archive read as an LzmaBlock, and an
    // LzmaBlock as a PackedBlock: both do not unpack.
    PayloadBuild native;
    native.Encoding.Packed = true;
    Made packed = Make(native, 200000);
    // Only the flag for the format is turned around, in both directions. The stored bytes stay as
    // they are, so the checksum still matches and the failure comes from unpacking.
    for (Made* m : {&packed, &whole}) {
        FakeSystem s;
        s.installer = m->Built.Installer.Bytes;
        PayloadLayout l = m->Layout(false, true);
        l.Lzma = !l.Lzma;
        LoadedPayload out;
        PayloadResult r = LoadPayloadBlock(l, s, out);
        EXPECT_EQ(r.Outcome, PayloadOutcome::Corrupt);
        EXPECT_EQ(r.Code, kCorruptPayloadUnpack);
    }
}

// An empty payload is stored empty even when packed: nothing to unpack.
TEST(PayloadLoad, EmptyPayload) {
    for (bool packed : {false, true}) {
        PayloadBuild b;
        b.Encoding.Packed = packed;
        // Built by hand because Make puts files into its installers. With no bytes stored, the
        // packed flag must not lead to unpacking, so both rounds expect the log without status 29.
        veltpack::BuiltInstaller built =
            veltpack::BuildPayloadInstaller(Stub(), veltpack::Settings(), {}, b);
        EXPECT_TRUE(built.Payload.Stored.empty());
        veltpack::LocatedSection located = veltpack::LocateArchiveSection(built.Installer.Bytes);
        std::vector<uint8_t> mapped =
            veltpack::MappedSectionBytes(built.Installer.Bytes, located.Facts);
        ArchiveHeader h;
        ASSERT_EQ(ReadArchiveHeader(mapped.data(), static_cast<uint32_t>(mapped.size()), h).Outcome,
                  HeaderCheck::Ok);
        PayloadLayout l;
        l.Section = mapped.data();
        l.SectionBytes = static_cast<uint32_t>(mapped.size());
        l.PayloadOffset = h.PayloadOffset;
        l.SectionDataSize = h.SectionDataSize;
        l.PayloadSize = h.PayloadSize;
        l.PayloadChecksum = h.PayloadChecksum;
        l.Packed = packed;
        FakeSystem s;
        LoadedPayload out;
        EXPECT_EQ(LoadPayloadBlock(l, s, out).Outcome, PayloadOutcome::Loaded);
        EXPECT_EQ(out.Length(), 0);
        EXPECT_EQ(s.log, kChecked);
    }
}

// A split installer whose payload's second half lies in one volume "Disk2.VLT".
Made TwoPartInstaller(bool fromFile = false) {
    Made probe = Make(PayloadBuild{});
    veltpack::InstallerOptions o;
    // Half of the payload stays in the installer. No volume limit is set, so the rest goes into
    // one volume.
    o.PayloadInInstaller = static_cast<uint32_t>(probe.Header.PayloadSize / 2);
    return Make(Split(fromFile ? PayloadPlacement::InFile : PayloadPlacement::InSection, 0, 0),
                20000, o);
}

// The path the loader has to put together from the installer's directory, the base name and the
// volume's number.
const std::string kVolume2 = std::string(kInstallerDir) + "\\Disk2.VLT";
const std::string kFirstPrompt = "Insert disk 2 into drive D:";
// The lead-in appears from the second attempt on, or at once if a volume was there but did not
// fit.
const std::string kRepeatPrompt = "Wrong disk.\r\n\r\nInsert disk 2 into drive D:";

TEST(PayloadLoad, MissingVolumePromptsUntilSupplied) {
    Made m = TwoPartInstaller();
    FakeSystem s;
    s.answers = {FakeSystem::Answer::Ok, FakeSystem::Answer::Ok};
    // The volume turns up while the second prompt is on screen.
    s.beforeAnswer = [&](FakeSystem& sys, int k) {
        if (k == 1) m.PutVolumes(sys);
    };
    LoadedPayload out;
    ASSERT_EQ(LoadAndRead(m, s, false, false, out).Outcome, PayloadOutcome::Loaded);
    EXPECT_EQ(s.prompts, (std::vector<std::string>{kFirstPrompt, kRepeatPrompt}));
    const int32_t size = m.Header.PayloadSize;
    // The position is set once before the first attempt. The repeated attempts add just their
    // "open" and "prompt", and the first two opens have no "close" because they found no file.
    const int64_t present = m.Built.Installer.PayloadInInstaller;
    std::vector<std::string> expected = {"progress " + std::to_string(5 + present * 30 / size),
                                         "open " + kVolume2,
                                         "prompt",
                                         "open " + kVolume2,
                                         "prompt",
                                         "open " + kVolume2,
                                         "close"};
    expected.insert(expected.end(), kChecked.begin(), kChecked.end());
    EXPECT_EQ(s.log, expected);
}

TEST(PayloadLoad, UnfitVolumePromptsWithTheLeadInAtOnce) {
    struct Case {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Spoil;
    };
    // A volume must carry the expected number and exactly the data that the payload still lacks.
    // Four bytes hold a number without data, three or none not even that, and one byte too many is
    // refused as well.
    const Case cases[] = {
        {"wrong number", [](std::vector<uint8_t>& v) { v[0] ^= 1; }},
        {"four bytes", [](std::vector<uint8_t>& v) { v.resize(4); }},
        {"empty", [](std::vector<uint8_t>& v) { v.clear(); }},
        {"three bytes", [](std::vector<uint8_t>& v) { v.resize(3); }},
        {"one byte too long", [](std::vector<uint8_t>& v) { v.push_back(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Made m = TwoPartInstaller();
        FakeSystem s;
        m.PutVolumes(s);
        c.Spoil(s.volumes[kVolume2]);
        s.answers = {FakeSystem::Answer::Ok};
        s.beforeAnswer = [&](FakeSystem& sys, int) { m.PutVolumes(sys); };  // the right one now
        LoadedPayload out;
        ASSERT_EQ(LoadAndRead(m, s, false, false, out).Outcome, PayloadOutcome::Loaded);
        // One prompt, and with the lead-in although it is the first: a volume that was found but
        // is wrong counts differently from one that is missing.
        EXPECT_EQ(s.prompts, std::vector<std::string>{kRepeatPrompt});
    }
}

TEST(PayloadLoad, CancelAtThePrompt) {
    Made m = TwoPartInstaller();
    {
        // No to the cancel question tries again, and counts as an attempt.
        FakeSystem s;
        // The No leads back to another attempt. It finds no volume either, since that is put in
        // place at the second prompt, which therefore shows the lead-in.
        s.answers = {FakeSystem::Answer::CancelThenNo, FakeSystem::Answer::Ok};
        s.beforeAnswer = [&](FakeSystem& sys, int k) {
            if (k == 1) m.PutVolumes(sys);
        };
        LoadedPayload out;
        ASSERT_EQ(LoadAndRead(m, s, false, false, out).Outcome, PayloadOutcome::Loaded);
        EXPECT_EQ(s.prompts, (std::vector<std::string>{kFirstPrompt, kRepeatPrompt}));
        EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "cancel?"), 1);
    }
    {
        FakeSystem s;
        s.answers = {FakeSystem::Answer::Ok, FakeSystem::Answer::CancelThenYes};
        LoadedPayload out;
        // A cancelled load is an outcome of its own and not an error in the payload. No checksum
        // status or wait follows the user's Yes.
        EXPECT_EQ(LoadAndRead(m, s, false, false, out).Outcome, PayloadOutcome::Cancelled);
        EXPECT_EQ(s.log.back(), "cancel?");  // nothing after Yes
        EXPECT_EQ(s.prompts.size(), 2u);
    }
}

// Swaps two bytes of a volume's data that differ and stand at the same
// place in a 32-bit word: every additive sum over it stays the same.
void SwapKeepingSums(std::vector<uint8_t>& volume) {
    // Starts behind the volume number, so the volume still passes as the right one. Bytes four
    // apart have the same weight in their words: exchanging 0x10 and 0x30 takes from one word what
    // it adds to the other.
    for (size_t i = 4; i + 4 < volume.size(); ++i) {
        if (volume[i] != volume[i + 4]) {
            std::swap(volume[i], volume[i + 4]);
            return;
        }
    }
    ADD_FAILURE() << "no two bytes to swap";
}

TEST(PayloadLoad, SumsMissAChangeThatTheDigestsCatch) {
    Made m = TwoPartInstaller();
    ASSERT_EQ(m.Digests.size(), 32u);
    FakeSystem s;
    s.installer = m.Built.Installer.Bytes;
    m.PutVolumes(s);
    SwapKeepingSums(s.volumes[kVolume2]);
    // An installer without digests takes the changed bytes for sound.
    PayloadLayout old = m.Layout(false, false);
    // A null pointer means that the installer recorded no digests, and the loader then does not
    // compare them.
    old.VolumeDigests = nullptr;
    LoadedPayload out;
    ASSERT_EQ(LoadPayloadBlock(old, s, out).Outcome, PayloadOutcome::Loaded);
    // The load succeeds with bytes that differ from the builder's, which proves that the swap
    // really gets past the checksum.
    EXPECT_NE(std::vector<uint8_t>(out.Bytes(), out.Bytes() + out.Length()),
              m.Built.Payload.Unpacked);
    // With them, the volume is refused.
    FakeSystem again;
    again.installer = m.Built.Installer.Bytes;
    m.PutVolumes(again);
    SwapKeepingSums(again.volumes[kVolume2]);
    LoadedPayload refused;
    const PayloadResult r = LoadPayloadBlock(m.Layout(false, false), again, refused);
    EXPECT_EQ(r.Outcome, PayloadOutcome::Corrupt);
    EXPECT_EQ(r.Code, kCorruptVolumeDigest);
}

TEST(PayloadLoad, Failures) {
    struct Case {
        const char* Name;
        bool FromFile;
        // Runs when the layout and the system are ready, and may change both before the load
        // starts.
        std::function<void(Made&, FakeSystem&, PayloadLayout&)> Spoil;
        PayloadOutcome Outcome;
        int Code;
        const char* LastEvent;  // the log's end: nothing happens after the failure
    };
    const Case cases[] = {
        {"volume data unreadable", false,
         [](Made& m, FakeSystem& s, PayloadLayout&) {
             m.PutVolumes(s);
             s.unreadableData[kVolume2] = true;
         },
         PayloadOutcome::Corrupt, kCorruptVolumeRead, "close"},
        {"one byte flipped, no digests recorded", false,
         [](Made& m, FakeSystem& s, PayloadLayout& l) {
             m.PutVolumes(s);
             // Byte 100 lies in the data behind the volume number, so the volume is accepted and
             // the checksum over the whole payload finds the change.
             s.volumes[kVolume2][100] ^= 0x10;
             l.VolumeDigests = nullptr;
         },
         PayloadOutcome::Corrupt, kCorruptPayloadChecksum, "status 62 at 36"},
        {"bytes changed under the sums", false,
         [](Made& m, FakeSystem& s, PayloadLayout&) {
             m.PutVolumes(s);
             SwapKeepingSums(s.volumes[kVolume2]);
         },
         PayloadOutcome::Corrupt, kCorruptVolumeDigest, "close"},
        {"volume beyond the digests recorded", false,
         [](Made& m, FakeSystem& s, PayloadLayout& l) {
             m.PutVolumes(s);
             // The pointer stays set, so digests are recorded but none for this volume. That is
             // refused, unlike an installer without digests.
             l.VolumeDigestCount = 0;
         },
         PayloadOutcome::Corrupt, kCorruptVolumeDigest, "close"},
        {"no SHA-256 on the system", false,
         [](Made& m, FakeSystem& s, PayloadLayout&) {
             m.PutVolumes(s);
             // A digest that cannot be computed ends the load with its own code; the volume is not
             // accepted unchecked.
             s.digestUnavailable = true;
         },
         PayloadOutcome::Corrupt, kCorruptNoDigestService, "close"},
        {"checksum off by one", false,
         [](Made& m, FakeSystem& s, PayloadLayout& l) {
             m.PutVolumes(s);
             l.PayloadChecksum += 1;
         },
         PayloadOutcome::Corrupt, kCorruptPayloadChecksum, "status 62 at 36"},
        {"packed block does not unpack", false,
         [](Made& m, FakeSystem& s, PayloadLayout& l) {
             // Stored bytes not packed: the checksum matches, unpacking fails.
             m.PutVolumes(s);
             l.Packed = true;
         },
         PayloadOutcome::Corrupt, kCorruptPayloadUnpack, "status 29 at 40"},
        {"installer read fails", true,
         [](Made& m, FakeSystem& s, PayloadLayout&) {
             m.PutVolumes(s);
             s.installerReadFails = true;
         },
         PayloadOutcome::ReadFailed, 0, nullptr},
        {"installer ends before the payload", true,
         [](Made& m, FakeSystem& s, PayloadLayout& l) {
             m.PutVolumes(s);
             // With this value the payload would start one byte behind the end of the file, so
             // even the shortest read fails.
             l.SectionFileOffset = static_cast<uint32_t>(s.installer.size()) - l.PayloadOffset + 1;
         },
         PayloadOutcome::ReadFailed, 0, nullptr},
        {"section data beyond the mapped bytes", false,
         [](Made& m, FakeSystem& s, PayloadLayout& l) {
             m.PutVolumes(s);
             // One byte more than is mapped: the size has to be refused before bytes behind the
             // section are touched.
             l.SectionDataSize = static_cast<int32_t>(l.SectionBytes + 1);
         },
         PayloadOutcome::Corrupt, kCorruptSectionDataSize, nullptr},
        {"section data short of the payload", false,
         [](Made& m, FakeSystem& s, PayloadLayout& l) {
             m.PutVolumes(s);
             // The section's data would end before the payload begins, which would make the share
             // in the installer negative.
             l.SectionDataSize = static_cast<int32_t>(l.PayloadOffset - 1);
         },
         PayloadOutcome::Corrupt, kCorruptSectionDataSize, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Made m = TwoPartInstaller(c.FromFile);
        FakeSystem s;
        s.installer = m.Built.Installer.Bytes;
        PayloadLayout l = m.Layout(c.FromFile, false);
        c.Spoil(m, s, l);
        LoadedPayload out;
        PayloadResult r = LoadPayloadBlock(l, s, out);
        EXPECT_EQ(r.Outcome, c.Outcome);
        EXPECT_EQ(r.Code, c.Code);
        if (c.LastEvent) {
            ASSERT_FALSE(s.log.empty());
            EXPECT_EQ(s.log.back(), c.LastEvent);
        } else {
            // These cases name no last event because they fail before the checksum stage; no wait
            // in the log shows that it was not reached.
            EXPECT_EQ(std::count(s.log.begin(), s.log.end(), "wait"), 0);
        }
    }
}

// --- The installer's share under a size limit -----------------------------------------------

TEST(PayloadSplit, InstallerStaysWithinItsLimit) {
    Made whole = Make(PayloadBuild{}, 60000);
    const uint64_t wholeSize = whole.Built.Installer.Bytes.size();
    for (PayloadPlacement placement : {PayloadPlacement::InSection, PayloadPlacement::InFile}) {
        const bool fromFile = placement == PayloadPlacement::InFile;
        // Three limits lie below the size of the complete installer and one above it, so that both
        // splitting and not splitting are tried.
        for (uint64_t limit :
             {wholeSize - 1, wholeSize - 4096, wholeSize - 20000, wholeSize + 5000}) {
            SCOPED_TRACE(std::string(fromFile ? "in file" : "in section") + ", limit " +
                         std::to_string(limit));
            Made m = Make(Split(placement, limit, 7000), 60000);
            const uint64_t size = m.Built.Installer.Bytes.size();
            EXPECT_LE(size, limit);
            const uint32_t share = m.Built.Installer.PayloadInInstaller;
            if (share < static_cast<uint32_t>(m.Header.PayloadSize)) {
                // Read from the file, the share fills the limit exactly; in
                // the section, one more byte would take another alignment step.
                if (fromFile) {
                    EXPECT_EQ(size, limit);
                } else {
                    veltpack::InstallerOptions more;
                    // Builds the same installer with one more payload byte and no limit. If it
                    // still fitted, the builder would have kept less than it could.
                    more.PayloadInInstaller = share + 1;
                    Made bigger = Make(Split(placement, 0, 7000), 60000, more);
                    EXPECT_GT(bigger.Built.Installer.Bytes.size(), limit);
                }
                EXPECT_FALSE(m.Built.Volumes.empty());
            } else {
                // The limit left room for the whole payload, and then the builder must not write a
                // volume at all.
                EXPECT_TRUE(m.Built.Volumes.empty());
            }
            for (const VolumeFile& v : m.Built.Volumes) EXPECT_LE(v.Bytes.size(), 7000u);
            FakeSystem s;
            m.PutVolumes(s);
            LoadedPayload out;
            EXPECT_EQ(LoadAndRead(m, s, fromFile, false, out).Outcome, PayloadOutcome::Loaded);
            EXPECT_TRUE(s.prompts.empty());
        }
    }
}

TEST(PayloadSplit, LimitBelowTheFixedPart) {
    for (PayloadPlacement placement : {PayloadPlacement::InSection, PayloadPlacement::InFile}) {
        try {
            // A hundred bytes beyond the stub do not hold the archive's fixed part, so no share of
            // the payload, not even an empty one, can meet the limit.
            Make(Split(placement, Stub().size() + 100, 7000), 60000);
            ADD_FAILURE() << "accepted";
        } catch (const veltpack::ArchiveBuildError& e) {
            EXPECT_NE(std::string(e.what()).find("allow a larger installer"), std::string::npos)
                << e.what();
        }
    }
}

TEST(PayloadSplit, SettingsDescribeThePayload) {
    PayloadBuild b = Split(PayloadPlacement::InFile, 0, 0, true);
    b.Volumes.FirstVolumeNumber = 0xDEADBEEF;
    b.Volumes.BaseName = "Media";
    veltpack::Settings s;
    // A flag that has nothing to do with the payload; both calls below must leave it set.
    s.Flags = 0x1;
    veltpack::DescribePayload(b, s);
    EXPECT_EQ(s.Flags, 0x1u | kFlagPackedPayload);
    EXPECT_EQ(s.PayloadFromFile, 1);
    EXPECT_EQ(s.FirstVolumeNumber, 0xDEADBEEFu);
    EXPECT_EQ(s.VolumeBaseName, "Media");
    // The second call works on the same settings, so it has to clear the packed flag and the file
    // placement left by the first, not just set them when needed.
    b.Encoding.Packed = false;
    b.Placement = PayloadPlacement::InSection;
    veltpack::DescribePayload(b, s);
    EXPECT_EQ(s.Flags, 0x1u);
    EXPECT_EQ(s.PayloadFromFile, 0);
}

}  // namespace
