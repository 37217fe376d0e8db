/*
 * Checks the decisions of an installation without changing the machine: which steps run, how an
 * earlier installation is treated, which texts are shown, how much disk space is needed and
 * whether a chosen directory is accepted. Most tests walk a table of cases, pass flag words and
 * plain values to one rule function and name a failing case by its inputs. The directory tests
 * hand CheckChosenDirectory a FakeChoice in place of the system; its Events then show which boxes,
 * questions and changes came about, and in what order. Each case needs a fresh fake there, since
 * Events only grows.
 */
#include "core/install_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/date_time.h"
#include "core/settings_flags.h"

namespace {

// Copies by length rather than up to the first null character, so a stray null inside a String
// would show up as a difference.
std::string Text(const String& s) {
    return std::string(s.CStr(), static_cast<size_t>(s.Length()));
}

Array Texts(std::initializer_list<const char*> texts) {
    Array out;
    for (const char* t : texts) out.Append(String(t));
    return out;
}

// The way back from the overload above: standard strings in a standard vector, which the test
// macros can compare and print.
std::vector<std::string> Texts(const Array& a) {
    std::vector<std::string> out;
    for (const String& s : a) out.push_back(Text(s));
    return out;
}

// --- Which steps run -----------------------------------------------------------------------

TEST(InstallRulesPlan, AutomaticModeDropsEveryDialogButKeepsTheActions) {
    const uint32_t everything = kFlagChooseDirectory | kFlagUninstallSupport | kFlagMasterProduct |
                                kFlagKeepBackground | kFlagAddToPath;
    const uint32_t everything2 =
        kFlag2WriteReadmeFiles | kFlag2WriteLicenseFiles | kFlag2SixtyFourBit;

    // With two languages the language dialog has a reason to appear, so its absence in the
    // automatic plan below can only come from the mode.
    SequencePlan interactive = PlanSequence(everything, everything2, false, 2);
    EXPECT_TRUE(interactive.LanguageDialog);
    EXPECT_TRUE(interactive.Welcome);
    EXPECT_TRUE(interactive.DocumentPages);
    EXPECT_TRUE(interactive.DirectoryDialog);

    SequencePlan automatic = PlanSequence(everything, everything2, true, 2);
    EXPECT_FALSE(automatic.LanguageDialog);
    EXPECT_FALSE(automatic.Welcome);
    EXPECT_FALSE(automatic.DocumentPages);
    EXPECT_FALSE(automatic.DirectoryDialog);

    // What the installation does is the same either way.
    for (const SequencePlan* plan : {&interactive, &automatic}) {
        // These flags were all set for both plans, so a step missing from one of them would mean
        // that the mode had leaked into the actions.
        EXPECT_TRUE(plan->MasterProductCheck);
        EXPECT_TRUE(plan->PreviousLookup);
        EXPECT_TRUE(plan->SharedCounts);
        EXPECT_TRUE(plan->KeepBackground);
        EXPECT_TRUE(plan->ReadmeCopies);
        EXPECT_TRUE(plan->LicenseCopies);
        EXPECT_TRUE(plan->ChangePath);
        EXPECT_TRUE(plan->UninstallRegistration);
        EXPECT_TRUE(plan->RestoreRedirection);
    }

    // No flag is set, yet LanguageDialog and Welcome are not checked here: they do not need a flag
    // to be on. The next test shows both true for flags of 0 and two languages.
    SequencePlan none = PlanSequence(0, 0, false, 2);
    EXPECT_FALSE(none.MasterProductCheck);
    EXPECT_FALSE(none.PreviousLookup);
    EXPECT_FALSE(none.DirectoryDialog);
    EXPECT_FALSE(none.SharedCounts);
    EXPECT_FALSE(none.KeepBackground);
    EXPECT_FALSE(none.ReadmeCopies);
    EXPECT_FALSE(none.LicenseCopies);
    EXPECT_FALSE(none.ChangePath);
    EXPECT_FALSE(none.UninstallRegistration);
    EXPECT_FALSE(none.RestoreRedirection);
}

// The language dialog needs at least two languages and interactive mode. kFlag2NoWelcome takes
// away the welcome alone: with three languages the language dialog still comes.
TEST(InstallRulesPlan, LanguageDialogAndWelcome) {
    struct Case {
        uint32_t flags2;
        bool automatic;
        int32_t languages;
        bool language;
        bool welcome;
    } cases[] = {
        {0, false, 1, false, true},  // one language: nothing to choose
        {0, false, 0, false, true},
        {0, false, 2, true, true},
        {0, true, 2, false, false},
        {kFlag2NoWelcome, false, 3, true, false},
        {kFlag2NoWelcome, true, 1, false, false},
    };
    for (const auto& c : cases) {
        SequencePlan plan = PlanSequence(0, c.flags2, c.automatic, c.languages);
        EXPECT_EQ(plan.LanguageDialog, c.language) << c.languages << " " << c.automatic;
        EXPECT_EQ(plan.Welcome, c.welcome) << c.flags2 << " " << c.automatic;
    }
}

// --- Reinstallation ------------------------------------------------------------------------

TEST(InstallRulesReinstall, StepByFlagsModeAndWhatWasFound) {
    // Uninstall support comes first, then whether something was found, then the refusal, and only
    // after these the choice between asking and going on quietly. That is why kFlagNoReinstall has
    // no effect while nothing is installed.
    const uint32_t u = kFlagUninstallSupport;
    struct Case {
        uint32_t flags;
        bool automatic;
        bool found;
        ReinstallStep step;
    } cases[] = {
        {0, false, true, ReinstallStep::NotInstalled},  // no uninstall support: never looked up
        {u, false, false, ReinstallStep::NotInstalled},
        {u | kFlagNoReinstall, false, false, ReinstallStep::NotInstalled},
        {u, false, true, ReinstallStep::Ask},
        {u, true, true, ReinstallStep::Quiet},
        {u | kFlagNoInstalledQuestion, false, true, ReinstallStep::Quiet},
        // The refusal stands in automatic mode and over the no-question bit.
        {u | kFlagNoReinstall, false, true, ReinstallStep::Refused},
        {u | kFlagNoReinstall, true, true, ReinstallStep::Refused},
        {u | kFlagNoReinstall | kFlagNoInstalledQuestion, false, true, ReinstallStep::Refused},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecideReinstallStep(c.flags, c.automatic, c.found), c.step)
            << std::hex << c.flags << " " << c.automatic << " " << c.found;
    }
}

// The numbers tell the relation of the installed version to the product: 3 makes no comparison, 4
// means equal, 5 that the installed one is older and 6 that it is newer. Parts compare as numbers,
// so 1.10 is newer than 1.9, where a plain text comparison would say the opposite.
TEST(InstallRulesReinstall, QuestionNamesTheVersionRelation) {
    const uint32_t v = kFlag2CompareVersions;
    struct Case {
        uint32_t flags2;
        const char* installed;
        const char* product;
        int number;
    } cases[] = {
        {0, "1.0", "2.0", 3},                              // no comparison asked for
        {v, "1.2", "1.2", 4},     {v, "1.2", "1.2.0", 5},  // 1.2 is older than 1.2.0
        {v, "1.10", "1.9", 6},    {v, "2.0a", "2.0b", 5},
        {v, "", "1.0", 3},  // a blank version: no comparison
        {v, "1.0", " \r\n\t", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReinstallQuestionNumber(c.flags2, c.installed, c.product), c.number)
            << c.installed << " vs " << c.product;
    }
}

TEST(InstallRulesReinstall, QuestionText) {
    EXPECT_EQ(Text(ReinstallQuestionText("Installed in:", "C:\\Old App", "Reinstall?")),
              "Installed in:\r\nC:\\Old App\r\n\r\nReinstall?");
}

// Equal versions do not warn; only an installed version below the minimum does. The two blanks are
// not alike: a blank minimum warns, but a blank installed version prevents the warning even when
// the minimum is blank too, as the last case shows.
TEST(InstallRulesReinstall, UpgradeWarningBelowTheMinimum) {
    const uint32_t w = kFlag2UpgradeWarning;
    struct Case {
        uint32_t flags2;
        const char* installed;
        const char* minimum;
        bool warn;
    } cases[] = {
        {0, "1.0", "2.0", false}, {w, "1.0", "2.0", true}, {w, "2.0", "2.0", false},
        {w, "2.1", "2.0", false}, {w, "1.0", "", true},   // a blank minimum always warns
        {w, "1.0", "  ", true},   {w, "", "2.0", false},  // nothing installed to compare
        {w, " ", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NeedsUpgradeWarning(c.flags2, c.installed, c.minimum), c.warn)
            << c.installed << " vs " << c.minimum;
    }
}

// --- Pages and texts -----------------------------------------------------------------------

TEST(InstallRulesPages, LanguageTextGoesFirstOnlyWhenShown) {
    // The empty text in the middle must survive as a page of its own, so a list with gaps keeps
    // its count and order.
    Array texts = Texts({"one", "", "two"});
    EXPECT_EQ(Texts(DocumentPageList(true, "lead", texts)),
              (std::vector<std::string>{"lead", "one", "", "two"}));
    EXPECT_EQ(Texts(DocumentPageList(false, "lead", texts)),
              (std::vector<std::string>{"one", "", "two"}));
    // Whether the lead text is shown depends on the flag and not on its content: an empty lead
    // with no other texts still gives one page.
    EXPECT_EQ(Texts(DocumentPageList(true, "", Array())), (std::vector<std::string>{""}));
}

// Each placeholder is replaced wherever it occurs, here <Product> and <product> in one text, and
// the characters around it stay untouched.
TEST(InstallRulesPages, PlaceholdersIgnoreLetterCase) {
    EXPECT_EQ(
        Text(SubstitutePlaceholders("<Product> in <OS>\\x, <product>!", "Tool", "C:\\windows")),
        "Tool in C:\\windows\\x, Tool!");
    EXPECT_EQ(Text(SubstitutePlaceholders("no placeholders", "Tool", "C:\\windows")),
              "no placeholders");
}

TEST(InstallRulesTexts, FormatTakesOnlyTheArgumentsGiven) {
    // One array serves all cases; the count passed with it limits how many entries the format may
    // use. With a count of 0 even the first %s is copied, although the array holds a text for it.
    String three[3] = {"10 KB", "C", "5 KB"};
    struct Case {
        const char* format;
        int32_t count;
        const char* out;
    } cases[] = {
        {"Need %s on %c:, free %s.", 3, "Need 10 KB on C:, free 5 KB."},
        {"%c%c", 2, "1C"},                      // %c: the first character of the text
        {"%s %s %s %s", 3, "10 KB C 5 KB %s"},  // beyond the arguments: copied
        {"%d %n %x%", 3, "%d %n %x%"},          // other conversions and a final "%" stay
        {"100%% %s", 1, "100% 10 KB"},
        {"%s", 0, "%s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(FormatArchiveText(c.format, three, c.count)), c.out) << c.format;
    }
    // A letter argument that is empty writes nothing.
    EXPECT_EQ(Text(FormatArchiveText("[%c]", String())), "[]");
}

// The master directory is matched as a whole and without regard to letter case, but not trimmed:
// one leading space is enough to make it an ordinary directory.
TEST(InstallRulesTexts, KeysDirectoriesAndBatches) {
    EXPECT_TRUE(IsMasterDirectory("<master>"));
    EXPECT_TRUE(IsMasterDirectory("<MASTER>"));
    EXPECT_FALSE(IsMasterDirectory(" <master>"));
    EXPECT_FALSE(IsMasterDirectory("C:\\master"));

    EXPECT_EQ(Text(UninstallKeyPath("My Product")),
              "Microsoft\\Windows\\CurrentVersion\\Uninstall\\My Product");

    // An empty second part gives the directory itself, with no backslash added. Otherwise exactly
    // one backslash stands between the parts, whether or not the first already ends in one.
    EXPECT_EQ(Text(UninstallDirectoryOf("C:\\App", "")), "C:\\App");
    EXPECT_EQ(Text(UninstallDirectoryOf("C:\\App", "Uninst")), "C:\\App\\Uninst");
    EXPECT_EQ(Text(UninstallDirectoryOf("C:\\App\\", "Uninst")), "C:\\App\\Uninst");

    // A line break is put between settings and addition unless the settings already end in \r or
    // \n; either one alone is enough. Empty settings do not end in a break, so they get one even
    // when there is nothing to add.
    struct Case {
        const char* settings;
        const char* addition;
        const char* batch;
    } cases[] = {
        {"", "", "\r\n"},
        {"", "echo x", "\r\necho x"},
        {"echo a", "echo b", "echo a\r\necho b"},
        {"echo a\r\n", "echo b", "echo a\r\necho b"},
        {"echo a\n", "echo b", "echo a\necho b"},
        {"echo a\r", "", "echo a\r"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Text(BatchWithAddition(c.settings, c.addition)), c.batch) << c.settings;
    }
}

// --- The end of the run --------------------------------------------------------------------

TEST(InstallRulesEnd, RestartDecision) {
    // Without kFlagRestartNeeded the answer is None whatever else is set. With it, interactive
    // mode asks, while automatic mode says Yes unless kFlag2RestartQuestionInAutomatic brings the
    // question back.
    const uint32_t r = kFlagRestartNeeded;
    const uint32_t q = kFlag2RestartQuestionInAutomatic;
    struct Case {
        uint32_t flags;
        uint32_t flags2;
        bool automatic;
        RestartDecision decision;
    } cases[] = {
        {0, 0, false, RestartDecision::None}, {0, q, true, RestartDecision::None},
        {r, 0, false, RestartDecision::Ask},  {r, 0, true, RestartDecision::Yes},
        {r, q, true, RestartDecision::Ask},   {r, q, false, RestartDecision::Ask},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecideRestart(c.flags, c.flags2, c.automatic), c.decision)
            << std::hex << c.flags << " " << c.flags2 << " " << c.automatic;
    }
}

// Three things must hold together: no restart, an empty problem text and a command to launch. Each
// refusal below breaks just one of them.
TEST(InstallRulesEnd, LaunchOnlyWithoutRestartAndProblems) {
    EXPECT_TRUE(LaunchesOnExit(false, "", "notepad.exe"));
    EXPECT_FALSE(LaunchesOnExit(true, "", "notepad.exe"));
    EXPECT_FALSE(LaunchesOnExit(false, "Could not write x.\r\n", "notepad.exe"));
    EXPECT_FALSE(LaunchesOnExit(false, "", ""));
}

// --- Disk space ----------------------------------------------------------------------------

Vector<uint32_t> Sizes(std::initializer_list<uint32_t> sizes) {
    Vector<uint32_t> out;
    for (uint32_t s : sizes) out.Append(s);
    return out;
}

// Each size is rounded up by itself before adding: 4097 takes two clusters of 4096 and 1 takes
// one, which gives 12288, while an empty file takes none. Rounding only the sum of 4098 would give
// 8192.
TEST(InstallRulesDiskSpace, EachFileTakesWholeClusters) {
    struct Case {
        std::vector<uint32_t> sizes;
        int64_t cluster;
        int64_t needed;
    } cases[] = {
        {{}, 4096, 0},
        {{0}, 4096, 0},
        {{1}, 4096, 4096},
        {{4096}, 4096, 4096},
        {{4097, 1, 0}, 4096, 12288},
        {{4097, 1}, 1, 4098},  // below 2: no rounding
        {{4097, 1}, 0, 4098},
        {{4097, 1}, -1, 4098},  // unknown cluster size
        {{3}, 2, 4},
        // Beyond 32 bits.
        {{0x40000000u, 0x40000000u, 0x40000000u, 0x40000000u, 1}, 512, 0x100000000LL + 512},
    };
    for (const auto& c : cases) {
        // Sizes takes an initializer list and the case holds a std::vector, so the values are
        // copied over one by one.
        Vector<uint32_t> sizes;
        for (uint32_t s : c.sizes) sizes.Append(s);
        EXPECT_EQ(SpaceNeeded(sizes, c.cluster), c.needed) << c.cluster;
    }
}

// Needing exactly the free amount already counts as short, so at least one byte must be left over.
// An unknown free space of -1 is short even when nothing is needed, which follows from the same
// comparison.
TEST(InstallRulesDiskSpace, ShortWhenNeededReachesFree) {
    EXPECT_TRUE(SpaceIsShort(100, 100));
    EXPECT_TRUE(SpaceIsShort(101, 100));
    EXPECT_FALSE(SpaceIsShort(99, 100));
    EXPECT_TRUE(SpaceIsShort(0, -1));  // free space unknown
    EXPECT_FALSE(SpaceIsShort(0, 1));
}

// The expected text is built with SizeText as well, so this test fixes the order of the three
// arguments and not the way a size is written.
TEST(InstallRulesDiskSpace, MessageNamesSizesAndDrive) {
    EXPECT_EQ(Text(DiskSpaceText("Need %s on %c:, free %s.", 3 << 20, 'D', 2048)),
              "Need " + Text(SizeText(3 << 20)) + " on D:, free " + Text(SizeText(2048)) + ".");
}

// --- The directory the user chose ----------------------------------------------------------

// A system whose answers a case sets, recording every box, question and
// change in order.
class FakeChoice : public DirectoryChoiceSystem {
  public:
    // DriveExists looks a letter up exactly as it is given, so only the capital forms of these
    // drives are found.
    std::set<char> Drives = {'C', 'D'};
    std::string ProgramFiles = "C:\\Program Files";
    int64_t Cluster = 4096;
    // About a million million bytes, so cases that do not set Free pass the disk space check
    // without a question.
    int64_t Free = int64_t(1) << 40;
    // Compared letter by letter, including case. CreateDirectoryPath does not add to this set, so
    // a created directory still counts as missing when asked about again.
    std::set<std::string> Existing = {"C:\\App"};
    bool CreateWorks = true;
    bool Writable = true;
    // Both questions are answered with no unless a case says otherwise, so an unexpected question
    // also changes the verdict and not just the events.
    bool SpaceAnswer = false;
    bool ConfirmAnswer = false;
    std::vector<std::string> Events;

    // Stands in for the program's numbered texts. The number stays visible in the result, so an
    // expected event such as "quiet:S14" tells which text was asked for; the listed numbers carry
    // the placeholders that the caller fills in.
    String Text(int number) override {
        switch (number) {
            case 16:
                return "S16 %c";
            case 18:
                return "S18 %s";
            case 19:
                return "S19 %s %c %s";
            case 22:
                return "S22 %s";
            case 23:
                return "S23 %s";
            case 73:
                return "S73 %s";
            default:
                return String::Format("S%d", number);
        }
    }
    void ShowError(const String& text) override { Events.push_back("error:" + Of(text)); }
    // Recorded under a different word than ShowError, so a test also notices when a message goes
    // through the wrong one of the two calls.
    void ShowErrorQuiet(const String& text) override { Events.push_back("quiet:" + Of(text)); }
    bool AskSpace(const String& text, const String& caption) override {
        Events.push_back("space:" + Of(text) + "|" + Of(caption));
        return SpaceAnswer;
    }
    bool AskConfirmation(const String& text, const String& caption) override {
        Events.push_back("confirm:" + Of(text) + "|" + Of(caption));
        return ConfirmAnswer;
    }
    bool DriveExists(char letter) override { return Drives.count(letter) > 0; }
    String ProgramFilesFolder() override { return ProgramFiles.c_str(); }
    int64_t BytesPerCluster(const String&) override { return Cluster; }
    int64_t FreeBytes(const String&) override { return Free; }
    // Pure lookups like this one leave no event. The recorded list therefore holds just boxes,
    // questions, creations and write probes.
    bool DirectoryExists(const String& directory) override {
        return Existing.count(Of(directory)) > 0;
    }
    bool CreateDirectoryPath(const String& directory) override {
        Events.push_back("create:" + Of(directory));
        return CreateWorks;
    }
    // The line break at the end is deliberate test data: the creation failure test expects it to
    // be gone from the message.
    String LastErrorText() override { return "Access is denied.\r\n"; }
    bool CanCreateFileIn(const String& directory) override {
        Events.push_back("probe:" + Of(directory));
        return Writable;
    }

  private:
    // Needs a name of its own, because inside this class the member Text(int) hides the free
    // function Text that does the same for a String.
    static std::string Of(const String& s) { return std::string(s.CStr()); }
};

// The default fake would accept a good path, so each refusal comes from the typed text and flags2
// alone. None of the event lists holds a creation or a probe, and an empty input is turned away
// without a message.
TEST(InstallRulesDirectory, RefusalsBeforeAnythingIsAsked) {
    struct Case {
        const char* typed;
        uint32_t flags2;
        DirectoryVerdict verdict;
        std::vector<std::string> events;
    } cases[] = {
        {"  \r\n\t", 0, DirectoryVerdict::Empty, {}},
        {"C:\\a:b", 0, DirectoryVerdict::Invalid, {"quiet:S14\r\nC:\\a:b"}},
        {"C:\\a;b", 0, DirectoryVerdict::Invalid, {"quiet:S14\r\nC:\\a;b"}},
        {"C:\\a*b", 0, DirectoryVerdict::Invalid, {"quiet:S14\r\nC:\\a*b"}},
        {"app\\data", 0, DirectoryVerdict::Invalid, {"quiet:S14\r\napp\\data"}},
        {"1:\\App", 0, DirectoryVerdict::Invalid, {"quiet:S14\r\n1:\\App"}},
        // Shown trimmed.
        {"  C:\\a|b ", 0, DirectoryVerdict::Invalid, {"quiet:S14\r\nC:\\a|b"}},
        {"\\\\server\\share\\App",
         kFlag2NoNetworkDirectory,
         DirectoryVerdict::Network,
         {"error:S66"}},
        {"q:\\App", 0, DirectoryVerdict::NoDrive, {"quiet:S16 Q"}},
        {"C:\\", 0, DirectoryVerdict::DriveRoot, {"error:S17"}},
        {"C:\\Program Files", 0, DirectoryVerdict::ProgramFiles, {"quiet:S18 C:\\Program Files"}},
        {"c:\\PROGRAM FILES\\\\",
         0,
         DirectoryVerdict::ProgramFiles,
         {"quiet:S18 C:\\Program Files"}},
    };
    for (const auto& c : cases) {
        FakeChoice system;
        // A named variable rather than a temporary, because the call trims the text in place; the
        // next test reads the result back.
        String directory = c.typed;
        EXPECT_EQ(CheckChosenDirectory(directory, 0, c.flags2, Sizes({1}), system), c.verdict)
            << c.typed;
        EXPECT_EQ(system.Events, c.events) << c.typed;
    }
}

// A missing directory is created first and then probed, since a test file can only be written once
// the directory is there.
TEST(InstallRulesDirectory, AcceptedDirectoriesAreCreatedAndProbed) {
    struct Case {
        const char* typed;
        const char* directory;  // after trimming
        std::vector<std::string> events;
    } cases[] = {
        // An existing directory is only probed.
        {" C:\\App \r\n", "C:\\App", {"probe:C:\\App"}},
        {"D:\\New App", "D:\\New App", {"create:D:\\New App", "probe:D:\\New App"}},
        // Below the program files folder is fine.
        {"C:\\Program Files\\App",
         "C:\\Program Files\\App",
         {"create:C:\\Program Files\\App", "probe:C:\\Program Files\\App"}},
    };
    for (const auto& c : cases) {
        FakeChoice system;
        String directory = c.typed;
        EXPECT_EQ(CheckChosenDirectory(directory, 0, 0, Sizes({1}), system),
                  DirectoryVerdict::Accepted)
            << c.typed;
        EXPECT_EQ(Text(directory), c.directory);
        EXPECT_EQ(system.Events, c.events) << c.typed;
    }
}

TEST(InstallRulesDirectory, NetworkPathSkipsTheDiskSpaceCheck) {
    FakeChoice system;
    // SpaceAnswer is still false, so a question would end in NotEnoughSpace; Accepted shows that
    // it was never put.
    system.Free = -1;  // a drive path would be asked about
    system.Existing = {"\\\\server\\share"};
    String directory = "\\\\server\\share";
    EXPECT_EQ(CheckChosenDirectory(directory, 0, 0, Sizes({1}), system),
              DirectoryVerdict::Accepted);
    EXPECT_EQ(system.Events, (std::vector<std::string>{"probe:\\\\server\\share"}));
}

// Free space must exceed the need: 8193 passes without a question, while 8192 asks. The answer
// then decides, and a yes goes on to the probe as if there had been room.
TEST(InstallRulesDirectory, DiskSpaceQuestion) {
    // 5000 bytes take two 4096-byte clusters.
    const std::string question =
        "space:S19 " + Text(SizeText(8192)) + " C " + Text(SizeText(8192)) + "|S20";
    struct Case {
        int64_t free;
        bool answer;
        DirectoryVerdict verdict;
        std::vector<std::string> events;
    } cases[] = {
        {8193, false, DirectoryVerdict::Accepted, {"probe:C:\\App"}},
        {8192, false, DirectoryVerdict::NotEnoughSpace, {question}},
        {8192, true, DirectoryVerdict::Accepted, {question, "probe:C:\\App"}},
    };
    for (const auto& c : cases) {
        FakeChoice system;
        system.Free = c.free;
        system.SpaceAnswer = c.answer;
        String directory = "C:\\App";
        EXPECT_EQ(CheckChosenDirectory(directory, 0, 0, Sizes({5000}), system), c.verdict)
            << c.free;
        EXPECT_EQ(system.Events, c.events) << c.free;
    }
    // Unknown free space always asks.
    FakeChoice unknown;
    // With no files the need is 0, so the question can only come from the unknown free space.
    unknown.Free = -1;
    String directory = "C:\\App";
    EXPECT_EQ(CheckChosenDirectory(directory, 0, 0, Sizes({}), unknown),
              DirectoryVerdict::NotEnoughSpace);
    // Stops the test here if nothing was recorded, as the next line reads the first event.
    ASSERT_EQ(unknown.Events.size(), 1u);
    // Searching backwards from position 0 matches only at the start of the text. How an unknown
    // free space is written in the message is left open.
    EXPECT_EQ(unknown.Events[0].rfind("space:S19 ", 0), 0u);
}

// Text 22 is for a directory that exists and 23 for one that does not. The question comes before
// any creation, so after a no it is the last event.
TEST(InstallRulesDirectory, ConfirmationNamesExistingOrNewDirectory) {
    struct Case {
        const char* directory;
        bool answer;
        DirectoryVerdict verdict;
        std::vector<std::string> events;
    } cases[] = {
        {"C:\\App", false, DirectoryVerdict::NotConfirmed, {"confirm:S22 C:\\App|S24"}},
        {"C:\\App", true, DirectoryVerdict::Accepted, {"confirm:S22 C:\\App|S24", "probe:C:\\App"}},
        // No answer creates nothing.
        {"C:\\New", false, DirectoryVerdict::NotConfirmed, {"confirm:S23 C:\\New|S24"}},
        {"C:\\New",
         true,
         DirectoryVerdict::Accepted,
         {"confirm:S23 C:\\New|S24", "create:C:\\New", "probe:C:\\New"}},
    };
    for (const auto& c : cases) {
        FakeChoice system;
        system.ConfirmAnswer = c.answer;
        String directory = c.directory;
        EXPECT_EQ(CheckChosenDirectory(directory, kFlagConfirmDirectory, 0, Sizes({1}), system),
                  c.verdict)
            << c.directory << " " << c.answer;
        EXPECT_EQ(system.Events, c.events) << c.directory << " " << c.answer;
    }
}

// A failed creation ends the check before the probe, so the first list has no "probe:" entry. The
// second directory exists already, which leaves the probe as the only step that can fail.
TEST(InstallRulesDirectory, CreationAndWritingFailures) {
    FakeChoice uncreatable;
    uncreatable.CreateWorks = false;
    String directory = "C:\\New";
    EXPECT_EQ(CheckChosenDirectory(directory, 0, 0, Sizes({1}), uncreatable),
              DirectoryVerdict::NotCreated);
    // The system's text loses its trailing line break.
    EXPECT_EQ(uncreatable.Events,
              (std::vector<std::string>{"create:C:\\New",
                                        "error:S25\r\nC:\\New\r\n\r\nAccess is denied."}));

    FakeChoice readOnly;
    readOnly.Writable = false;
    directory = "C:\\App";
    EXPECT_EQ(CheckChosenDirectory(directory, 0, 0, Sizes({1}), readOnly),
              DirectoryVerdict::NotWritable);
    EXPECT_EQ(readOnly.Events, (std::vector<std::string>{"probe:C:\\App", "quiet:S73 C:\\App"}));
}

}  // namespace
