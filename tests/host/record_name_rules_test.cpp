// The rule that decides whether a payload file's name is safe to place.
#include "core/record_name_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/support/unsafe_names.h"

namespace {

// Passes the length explicitly, as the rule takes a counted name. The result is null for an
// acceptable name and otherwise a text giving the reason.
const char* Reason(const std::string& name) {
    return UnsafeRecordName(name.data(), static_cast<int32_t>(name.size()));
}

TEST(RecordNameRules, RefusesEveryNameThatLeavesItsFolderOrNamesADevice) {
    for (const testsupport::UnsafeName& u : testsupport::kUnsafeNames) {
        EXPECT_NE(Reason(u.Name), nullptr) << u.What << ": " << u.Name;
    }
    // Device names match in any letter case, in any folder, and up to the first dot, so
    // "Con.tar.gz" is refused. A trailing backslash is refused as well, because it leaves the last
    // component empty.
    const char* more[] = {"",         "sub\\",     "a\\.\\b",    "..",        "Con.tar.gz",
                          "com\xB9", "LPT0.x",    "x\\nul",     "a\x7F",     "tab\there",
                          "ok\\CONOUT$", "clock:"};
    for (const char* name : more) EXPECT_NE(Reason(name), nullptr) << name;
    // A zero byte is a control character too.
    EXPECT_NE(UnsafeRecordName("a\0b", 3), nullptr);
}

TEST(RecordNameRules, TakesOrdinaryNamesAndNamesThatOnlyLookLikeDevices) {
    // These sit just beside the rules: "COM10" has two digits, "x.CON" has the device name after
    // the dot, and "..name" merely starts with dots.
    const char* names[] = {"app.exe",   "bin\\app.exe", "a/b/c.txt",  ".hidden",     "..name",
                           "name..txt", "CONSOLE.txt",  "COM10",      "LPT",         "auxiliary",
                           "nul_.txt",  "CO.N",         "com\xB4",    "x.CON",       "sub\\NULL",
                           "caf\xE9.txt", "a b\\c d.txt", "...x"};
    // The message is built when the check fails, and by then the reason is not null.
    for (const char* name : names) EXPECT_EQ(Reason(name), nullptr) << name << ": " << Reason(name);
}

TEST(RecordNameRules, TheReasonNamesTheRule) {
    struct Case {
        const char* name;
        const char* word;
    };
    // A distinctive word is looked up, so the rest of the wording may change.
    const Case cases[] = {
        {"\\x", "absolute"},      {"C:\\x", "colon"},     {"..\\x", "\"..\""},
        {"a\\\\b", "empty"},      {"x.", "dot"},          {"NUL.txt", "device"},
        {"a\x01", "control"},
    };
    for (const Case& c : cases) {
        const char* reason = Reason(c.name);
        // This must stop the test, since strstr may not be given a null pointer.
        ASSERT_NE(reason, nullptr) << c.name;
        EXPECT_NE(std::strstr(reason, c.word), nullptr) << c.name << ": " << reason;
    }
}

}  // namespace
