// Damaged copies of the stub: the checks on its own PE headers that run
// before any archive byte is read, each ending in its corruption code or in
// the no-archive box.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/stub_run.h"

namespace {

using e2e::CorruptText;
using e2e::ExpectFatalBox;
using e2e::kExitDamaged;
using e2e::kNoArchiveText;
using e2e::Quoted;
using e2e::ScratchFile;
using e2e::StubPath;

uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return Get16(b, at) | Get16(b, at + 2) << 16;
}
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// The stub's bytes with the facts of its PE headers, as the loader sees them.
struct StubImage {
    std::vector<uint8_t> Bytes;
    size_t NewHeader = 0;     // e_lfanew
    size_t SectionTable = 0;  // first 40-byte section header
    uint32_t Sections = 0;

    std::string SectionName(uint32_t index) const {
        const char* name = reinterpret_cast<const char*>(&Bytes[SectionTable + index * 40]);
        return std::string(name, strnlen(name, 8));
    }
    // The header of the section named `name`, or of the last section.
    size_t SectionHeader(const std::string& name) const {
        for (uint32_t i = 0; i < Sections; ++i) {
            if (SectionName(i) == name) return SectionTable + i * 40;
        }
        return SectionTable + (Sections - 1) * 40;
    }
    void Rename(size_t header, const char* name) {
        std::memset(&Bytes[header], 0, 8);
        std::memcpy(&Bytes[header], name, strnlen(name, 8));
    }
};

class DamagedStub : public testing::Test {
protected:
    void SetUp() override {
        image_.Bytes = e2e::ReadBytes(StubPath());
        ASSERT_GT(image_.Bytes.size(), 0x400u) << "cannot read " << StubPath();
        image_.NewHeader = Get32(image_.Bytes, 60);
        ASSERT_LT(image_.NewHeader + 24, image_.Bytes.size());
        ASSERT_EQ(Get32(image_.Bytes, image_.NewHeader), 0x4550u) << "no PE signature";
        image_.Sections = Get16(image_.Bytes, image_.NewHeader + 6);
        image_.SectionTable = image_.NewHeader + 24 + Get16(image_.Bytes, image_.NewHeader + 20);
        ASSERT_GE(image_.Sections, 4u);
        ASSERT_LE(image_.SectionTable + image_.Sections * 40, image_.Bytes.size());
        for (uint32_t i = 0; i < image_.Sections; ++i) {
            ASSERT_NE(image_.SectionName(i), ".velt") << "the plain stub carries an archive";
        }
    }

    // Writes the damaged image to a scratch file named after the test.
    std::string Write(ScratchFile& file) {
        EXPECT_TRUE(e2e::WriteBytes(file.Path(), image_.Bytes)) << "cannot write " << file.Path();
        return file.Path();
    }

    StubImage image_;
};

// A copy whose DOS or file header is broken does not load, so the intact stub
// runs with a command line whose program path names the damaged copy: the
// stub opens the file its command line names, and checks that one.
struct HeaderCase {
    const char* Name;
    int Field;  // 0: e_lfanew (16-bit at 60), 1: NumberOfSections (16-bit at e_lfanew + 6)
    uint32_t Value;
    int Code;
};

// ctest lists each case under this name.
void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.Name; }

class DamagedHeader : public DamagedStub, public testing::WithParamInterface<HeaderCase> {};

TEST_P(DamagedHeader, ReportsCorruptionCode) {
    const HeaderCase& c = GetParam();
    if (c.Field == 0) {
        Put16(image_.Bytes, 60, c.Value);
    } else {
        Put16(image_.Bytes, image_.NewHeader + 6, c.Value);
    }
    ScratchFile copy(std::string("header-") + c.Name);
    std::string path = Write(copy);
    EXPECT_TRUE(ExpectFatalBox(StubPath(), Quoted(path), CorruptText(c.Code), kExitDamaged));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, DamagedHeader,
    testing::Values(HeaderCase{"NewHeaderBelowRange", 0, 0x3F, 43},
                    HeaderCase{"NewHeaderAboveRange", 0, 0x1001, 43},
                    HeaderCase{"ThreeSections", 1, 3, 44},
                    HeaderCase{"HundredSections", 1, 100, 44}));

// Section names are compared case-sensitively and in full: a copy with a
// section called ".VELT" or ".veltx" still loads and has no archive.
TEST_F(DamagedStub, SectionNameMustMatchExactly) {
    size_t header = image_.SectionHeader(".rdata");
    for (const char* name : {".VELT", ".veltx", "velt"}) {
        SCOPED_TRACE(name);
        image_.Rename(header, name);
        ScratchFile copy("name");
        std::string path = Write(copy);
        EXPECT_TRUE(ExpectFatalBox(path, Quoted(path), kNoArchiveText, kExitDamaged));
    }
}

// ".velt" without raw data. A section that has none in the file (the
// uninitialized data) is renamed, so the copy still loads and runs.
class SectionWithoutData : public DamagedStub {
protected:
    void SetUp() override {
        DamagedStub::SetUp();
        if (HasFatalFailure()) return;
        size_t header = 0;
        for (uint32_t i = 0; i < image_.Sections && !header; ++i) {
            size_t at = image_.SectionTable + i * 40;
            if (Get32(image_.Bytes, at + 16) == 0) header = at;
        }
        ASSERT_NE(header, 0u) << "the stub has no section without raw data";
        image_.Rename(header, ".velt");
        Put32(image_.Bytes, header + 20, 0);
    }
};

TEST_F(SectionWithoutData, ReportsCode9) {
    ScratchFile copy("nodata");
    std::string path = Write(copy);
    EXPECT_TRUE(ExpectFatalBox(path, Quoted(path), CorruptText(9), kExitDamaged));
}

// The file the command line names is opened first: the intact stub, started
// with the damaged copy's path, reports the copy's defect; and a path without
// extension gets ".EXE" appended before it is opened.
TEST_F(SectionWithoutData, CommandLinePathIsOpenedFirst) {
    ScratchFile copy("first", ".EXE");
    std::string path = Write(copy);
    std::string withoutExtension = path.substr(0, path.size() - 4);
    ASSERT_EQ(path.find(' '), std::string::npos) << "an unquoted path needs no blanks: " << path;
    EXPECT_TRUE(ExpectFatalBox(StubPath(), Quoted(path) + " /n:x", CorruptText(9), kExitDamaged));
    EXPECT_TRUE(ExpectFatalBox(StubPath(), Quoted(withoutExtension), CorruptText(9), kExitDamaged));
    EXPECT_TRUE(ExpectFatalBox(StubPath(), withoutExtension + " /d:C:\\Tool", CorruptText(9),
                               kExitDamaged));
}

// When the command line names no file, the module itself is opened, not the
// stub in the test directory.
TEST_F(SectionWithoutData, ModuleIsTheFallback) {
    ScratchFile copy("fallback");
    std::string path = Write(copy);
    EXPECT_TRUE(ExpectFatalBox(path, "C:\\nowhere\\setup.exe", CorruptText(9), kExitDamaged));
}

}  // namespace
