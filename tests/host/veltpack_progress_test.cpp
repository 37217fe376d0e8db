// The progress of `veltpack build`: the encoder's reports (in order, one at a
// time, ending at the total, output unchanged), the line drawn from them, and
// the command run on a pseudo-terminal, where the line appears and is wiped
// before the summary, against the same command with -q or with standard
// output or standard error not a terminal, where it does not.
#include "commands/build.h"
#include "commands/cli.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/support/synthetic_pe.h"
#include "writer/packed_encoder.h"

namespace {

namespace fs = std::filesystem;

// Text that packs, but not to nothing: words drawn at random.
std::vector<uint8_t> WordSoup(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        for (int n = 2 + static_cast<int>(random() % 8); n > 0; --n) {
            w += static_cast<char>('a' + random() % 12);
        }
        words.push_back(w + " ");
    }
    std::vector<uint8_t> data;
    while (data.size() < size) {
        const std::string& w = words[random() % words.size()];
        data.insert(data.end(), w.begin(), w.end());
    }
    data.resize(size);
    return data;
}

struct Report {
    uint64_t Done, Total;
};

TEST(PackProgress, ReportsInOrderOneAtATimeEndingAtTheTotalWithTheSameOutput) {
    // Three parts for the fast level (two of 1 MiB, one of 256 KiB): however
    // they finish, one report falls between the first and the end.
    const std::vector<uint8_t> data = WordSoup((9u << 20) / 4, 7);
    struct Case {
        veltpack::PackLevel Level;
        unsigned Threads;
    };
    for (const Case c : {Case{veltpack::PackLevel::Fast, 4}, Case{veltpack::PackLevel::Fast, 1},
                         Case{veltpack::PackLevel::Best, 2}}) {
        SCOPED_TRACE(c.Level == veltpack::PackLevel::Best ? "best" : "fast");
        SCOPED_TRACE(c.Threads);
        std::vector<Report> reports;
        std::atomic<int> inside{0};
        bool overlapped = false;
        const std::vector<uint8_t> packed =
            veltpack::PackBlock(data.data(), data.size(), c.Level, c.Threads,
                                [&](uint64_t done, uint64_t total) {
                                    if (inside.fetch_add(1) != 0) overlapped = true;
                                    reports.push_back({done, total});
                                    inside.fetch_sub(1);
                                });
        EXPECT_EQ(packed, veltpack::PackBlock(data.data(), data.size(), c.Level, c.Threads));
        EXPECT_FALSE(overlapped);
        ASSERT_FALSE(reports.empty());
        // Something between start and end, so that a bar moves while packing.
        EXPECT_LT(reports.front().Done, data.size());
        EXPECT_GT(reports.front().Done, 0u);
        for (size_t i = 0; i < reports.size(); ++i) {
            EXPECT_EQ(reports[i].Total, data.size());
            EXPECT_LE(reports[i].Done, data.size());
            if (i > 0) {
                EXPECT_GE(reports[i].Done, reports[i - 1].Done);
            }
        }
        EXPECT_EQ(reports.back().Done, data.size());
    }
}

TEST(ProgressLine, TextOfEachKindOfStep) {
    struct Case {
        const char* Step;
        uint64_t Done, Total;
        const char* Text;
    };
    const Case cases[] = {
        {"Writing", 0, 1, "Writing..."},
        {"Assembling", 1, 1, "Assembling"},
        {"Reading files", 2, 4, "[###############               ]  50%  Reading files 2 of 4"},
        {"Packing", 3u << 20, 12u << 20,
         "[#######                       ]  25%  Packing 3.0 MB of 12.0 MB"},
        {"Packing", 5000, 20000, "[#######                       ]  25%  Packing 5,000 bytes of 19.5 KB"},
        {"Packing", 9, 8, "[##############################] 100%  Packing 8 bytes of 8 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(veltpack::ProgressLine::Text(c.Step, c.Done, c.Total), c.Text) << c.Step;
    }
}

// What a terminal shows after `written`: the last line, with carriage
// returns overwriting from the start of it.
std::string Screen(const std::string& written) {
    std::string line;
    size_t at = 0;
    for (char c : written) {
        if (c == '\r') {
            at = 0;
        } else if (c == '\n') {
            line.clear();
            at = 0;
        } else {
            if (at < line.size()) {
                line[at] = c;
            } else {
                line += c;
            }
            ++at;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

TEST(ProgressLine, RedrawsInPlaceOnlyWhenTheTextChangesAndIsWipedAtTheEnd) {
    std::ostringstream terminal;
    {
        veltpack::ProgressLine line(terminal, true);
        line.Show("Reading files", 1, 2);
        const std::string first = terminal.str();
        EXPECT_EQ(first, "\r" + veltpack::ProgressLine::Text("Reading files", 1, 2));
        line.Show("Reading files", 1, 2);
        EXPECT_EQ(terminal.str(), first);  // nothing new to draw

        line.Show("Packing", 1u << 20, 4u << 20);
        EXPECT_EQ(Screen(terminal.str()), veltpack::ProgressLine::Text("Packing", 1u << 20, 4u << 20));
        line.Show("Writing", 0, 1);  // shorter: blanks cover the rest
        EXPECT_EQ(Screen(terminal.str()), "Writing...");
        EXPECT_EQ(terminal.str().find('\n'), std::string::npos);
    }
    EXPECT_EQ(Screen(terminal.str()), "");  // wiped when it goes
    EXPECT_EQ(terminal.str().back(), '\r');

    std::ostringstream log;
    {
        veltpack::ProgressLine line(log, false);
        line.Show("Packing", 1, 4);
        line.Show("Writing", 0, 1);
        line.Clear();
    }
    EXPECT_EQ(log.str(), "");
}

// --- The command on a pseudo-terminal ----------------------------------------------------

class Workspace {
public:
    Workspace() {
        dir_ = fs::temp_directory_path() / ("veltpack-progress-" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "files");
        const std::vector<uint8_t> data = WordSoup(3u << 20, 11);
        std::ofstream(dir_ / "files" / "data.txt", std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        std::ofstream(dir_ / "project.toml") << "[product]\nname = \"Progress\"\n\n"
                                                "[[files]]\nsource = \"files/*\"\n";
        const std::vector<uint8_t> stub = testsupport::SyntheticStub();
        std::ofstream(dir_ / "stub.exe", std::ios::binary)
            .write(reinterpret_cast<const char*>(stub.data()), static_cast<std::streamsize>(stub.size()));
    }
    ~Workspace() { fs::remove_all(dir_); }
    fs::path Path(const char* name) const { return dir_ / name; }

private:
    fs::path dir_;
};

struct TerminalRun {
    int Code = -1;
    std::string Terminal;  // what the terminal received, line ends as the terminal sends them
    std::string Redirected;  // what went to the stream that was not the terminal
};

enum class Redirect { None, Out, Err };

// Runs the command line in a child whose standard output and error are a
// pseudo-terminal, but for the stream named by `redirect`, which goes to a
// pipe.
TerminalRun RunOnTerminal(std::vector<std::string> args, Redirect redirect) {
    TerminalRun r;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return r;
    std::cout.flush();
    std::cerr.flush();
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) return r;
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (redirect == Redirect::Out) ::dup2(pipeEnds[1], STDOUT_FILENO);
        if (redirect == Redirect::Err) ::dup2(pipeEnds[1], STDERR_FILENO);
        ::close(pipeEnds[1]);
        args.insert(args.begin(), "veltpack");
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        const int code = veltpack::RunCli(static_cast<int>(argv.size()), argv.data(), std::cout,
                                          std::cerr);
        std::cout.flush();
        std::cerr.flush();
        ::_exit(code);
    }
    ::close(pipeEnds[1]);
    // Both are read as they come, so that neither fills up and stops the child.
    pollfd fds[2] = {{master, POLLIN, 0}, {pipeEnds[0], POLLIN, 0}};
    std::string* into[2] = {&r.Terminal, &r.Redirected};
    int open = 2;
    while (open > 0 && ::poll(fds, 2, 60000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                into[i]->append(buffer, static_cast<size_t>(n));
            } else {  // end of the pipe; EIO once the terminal's last user is gone
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& f : fds) {
        if (f.fd >= 0) ::close(f.fd);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(BuildProgress, ShownOnATerminalOnlyAndWipedBeforeTheSummary) {
    Workspace w;
    const std::vector<std::string> build = {"build", w.Path("project.toml").string(), "-o",
                                            w.Path("setup.exe").string(), "--stub",
                                            w.Path("stub.exe").string()};

    // Both streams on the terminal: the bar moves through the packing, then
    // the line is wiped and the summary follows.
    TerminalRun shown = RunOnTerminal(build, Redirect::None);
    ASSERT_EQ(shown.Code, 0) << shown.Terminal;
    const size_t bar = shown.Terminal.find("\r[");
    ASSERT_NE(bar, std::string::npos) << shown.Terminal;
    EXPECT_NE(shown.Terminal.find("Packing 1.0 MB of 3.0 MB"), std::string::npos) << shown.Terminal;
    EXPECT_NE(shown.Terminal.find("100%  Packing 3.0 MB of 3.0 MB"), std::string::npos);
    const size_t summary = shown.Terminal.find("Built ");
    ASSERT_NE(summary, std::string::npos);
    EXPECT_LT(bar, summary);
    EXPECT_EQ(Screen(shown.Terminal.substr(0, summary)), "");  // nothing of the line is left
    for (const char* part : {"  files      1 file, 3,145,728 bytes", "  payload    ", "packed to",
                             "  volumes    none", "  languages  English"}) {
        EXPECT_NE(shown.Terminal.find(part), std::string::npos) << part << "\n" << shown.Terminal;
    }

    // -q: nothing at all.
    std::vector<std::string> quiet = build;
    quiet.push_back("-q");
    TerminalRun silent = RunOnTerminal(quiet, Redirect::None);
    EXPECT_EQ(silent.Code, 0);
    EXPECT_EQ(silent.Terminal, "");

    // Standard error into a file or pipe: no line there or on the terminal,
    // the summary still on standard output.
    TerminalRun logged = RunOnTerminal(build, Redirect::Err);
    EXPECT_EQ(logged.Code, 0);
    EXPECT_EQ(logged.Redirected, "");
    EXPECT_EQ(logged.Terminal.find('['), std::string::npos) << logged.Terminal;
    EXPECT_NE(logged.Terminal.find("Built "), std::string::npos);

    // Standard output into a file: a captured run, so no line on the
    // terminal either; the file gets the summary, nothing else.
    TerminalRun piped = RunOnTerminal(build, Redirect::Out);
    EXPECT_EQ(piped.Code, 0);
    EXPECT_EQ(piped.Terminal, "");
    EXPECT_EQ(piped.Redirected.find('\r'), std::string::npos);
    EXPECT_EQ(piped.Redirected.rfind("Built ", 0), 0u) << piped.Redirected;
}

}  // namespace
