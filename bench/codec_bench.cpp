// The archive codecs beside general-purpose compressors, on one fixed mixed
// corpus made from files of the build machine: executables and shared
// libraries, text, images. Prints the usual benchmark table and then a
// summary with the ratios that matter:
//   - Unpack speed against LZ4_decompress_safe (target: at least 0.25x);
//   - PackBlock output size against LZ4 HC level 12 (target: at most 0.9x);
//   - BlockChecksum speed against memcpy (target: at least 0.5x).
// The corpus is built once and cached in the build directory.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "archive/codec.h"
#include "writer/packed_encoder.h"

namespace fs = std::filesystem;

namespace {

// Budgets and the per-file cap are in binary units, while the printed speeds divide by 1e6 and so
// are decimal megabytes.
constexpr size_t kMiB = 1024 * 1024;
// No file gives more than this, so that one large file cannot stand for a
// whole kind.
constexpr size_t kPerFile = 1 * kMiB;

// One place to gather files from. The order of kSources is the order of the kinds inside the
// corpus, and the budget is counted in bytes actually added.
struct Source {
    const char* root;
    const char* kind;  // "binary", "text" or "image"
    size_t budget;
};

// 52 MiB in all: about 60% programs and libraries, 30% text, 10% images.
const Source kSources[] = {
    {"/usr/bin", "binary", 16 * kMiB},  {"/usr/lib", "binary", 16 * kMiB},
    {"/usr/include", "text", 8 * kMiB}, {"/usr/share/doc", "text", 8 * kMiB},
    {"/usr/share", "image", 4 * kMiB},
};

// Replaces bytes with at most the first `most` bytes of the file. Returns false for a file that
// cannot be opened and for an empty one, so the caller passes over both alike.
bool ReadPrefix(const fs::path& path, size_t most, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.resize(most);
    in.read(&bytes[0], static_cast<std::streamsize>(most));
    // A file shorter than `most` ends the read early; gcount gives the real length, and the zero
    // filler behind it is cut off.
    bytes.resize(static_cast<size_t>(in.gcount()));
    return !bytes.empty();
}

// Decides from the first bytes or the extension whether a file belongs to a kind. A kind other
// than "binary" or "image" is treated as text.
bool IsKind(const fs::path& path, const std::string& head, const std::string& kind) {
    if (kind == "binary") {
        // The ELF mark is written as two literals because E is a hex digit: in one literal, \x7F
        // would swallow it. compare stops at the end of a short head, so a tiny file simply does
        // not match.
        return head.compare(0, 4,
                            "\x7F"
                            "ELF") == 0 ||
               head.compare(0, 2, "MZ") == 0;
    }
    if (kind == "image") {
        // The extension is lowered first, so "LOGO.PNG" counts as an image too.
        std::string ext = path.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        return ext == ".png" || ext == ".ico";
    }
    // Text: no zero byte at the start, and not a compressed file.
    if (path.extension() == ".gz" || path.extension() == ".bz2" || path.extension() == ".xz") {
        return false;
    }
    // The caller passes at most 4096 bytes, so a zero byte further into the file does not exclude
    // it.
    return head.find('\0') == std::string::npos;
}

// Regular files (no links, so nothing counts twice) under the root, in
// sorted path order, each up to kPerFile bytes, until the budget is spent.
size_t AddSource(const Source& s, std::string& corpus, size_t& files) {
    // Paths are collected first and read later, because the order of a directory walk is
    // unspecified and the budget must be spent on the same files each time.
    std::vector<fs::path> paths;
    std::error_code ec;
    // A root that cannot be opened gives the end iterator at once, so the source adds nothing.
    // Linked directories are not entered by default.
    for (fs::recursive_directory_iterator
             it(s.root, fs::directory_options::skip_permission_denied, ec),
         end;
         it != end; it.increment(ec)) {
        if (ec) break;
        if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
        paths.push_back(it->path());
    }
    std::sort(paths.begin(), paths.end());
    size_t added = 0;
    std::string bytes;
    for (const fs::path& p : paths) {
        if (added >= s.budget) break;
        // The last file is cut to what remains: with a budget of 4 MiB and 3.5 MiB added, at most
        // 0.5 MiB is read. So added never passes the budget. Files rejected here or by IsKind cost
        // no budget.
        if (!ReadPrefix(p, std::min(kPerFile, s.budget - added), bytes)) continue;
        if (!IsKind(p, bytes.substr(0, 4096), s.kind)) continue;
        corpus += bytes;
        added += bytes.size();
        ++files;
    }
    return added;
}

// Builds the corpus on the first call and returns the same string ever after, so references to it
// stay valid throughout the run.
const std::string& Corpus() {
    static std::string corpus = [] {
        // The full size the budgets ask for, 52 * 1048576 = 54525952 bytes.
        size_t want = 0;
        for (const Source& s : kSources) want += s.budget;
        std::string c;
        std::ifstream cached(VELT_BENCH_CORPUS, std::ios::binary);
        if (cached) {
            c.assign(std::istreambuf_iterator<char>(cached), {});
            // Only a cache of exactly the full size is accepted. With any other length, such as
            // after an interrupted write or a changed budget, the corpus is gathered again.
            if (c.size() == want) return c;
            c.clear();
        }
        for (const Source& s : kSources) {
            size_t files = 0;
            size_t added = AddSource(s, c, files);
            std::fprintf(stderr, "corpus: %-14s %-6s %5.1f MiB from %zu files\n", s.root, s.kind,
                         double(added) / kMiB, files);
        }
        // The temporary stream is flushed and closed at the end of this statement. The corpus in
        // memory is returned whether or not the file could be written.
        std::ofstream(VELT_BENCH_CORPUS, std::ios::binary)
            .write(c.data(), std::streamsize(c.size()));
        return c;
    }();
    return corpus;
}

// Results for the summary, by name: bytes per second, and sizes.
std::map<std::string, double> gSpeed;
// Filled for encoders only, under the names used in gSpeed. PrintSummary looks these names up by
// literal text, so a renamed entry must be renamed there as well.
std::map<std::string, size_t> gSize;

// Runs `body` in the benchmark loop and records its throughput over the
// corpus; `setup` runs before each round, outside the measured time.
void Measure(benchmark::State& state, const std::string& name, size_t bytes,
             const std::function<void()>& body, const std::function<void()>& setup = {}) {
    // Time is summed by a separate clock because the summary needs the figure after the library
    // has finished. It covers body alone, not setup or the pausing of the library's timer.
    double seconds = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        if (setup) {
            state.PauseTiming();
            setup();
            state.ResumeTiming();
        }
        auto start = std::chrono::steady_clock::now();
        body();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++rounds;
    }
    state.SetBytesProcessed(int64_t(bytes) * state.iterations());
    // Bytes are corpus bytes, also for decoders: 54525952 bytes in 10 rounds taking 0.5 s give
    // about 1090.5 MB/s. The library may call a benchmark several times with growing round counts,
    // and the last call overwrites the earlier ones. Without a usable time no entry is made, and
    // the summary leaves the name out.
    if (rounds > 0 && seconds > 0) gSpeed[name] = double(bytes) * double(rounds) / seconds;
}

// The corpus packed once per level and thread count; the first call times it.
const std::vector<uint8_t>& Packed(veltpack::PackLevel level, unsigned threads = 0) {
    // Later insertions do not move the elements of a std::map, so a reference returned earlier,
    // such as the one BM_Unpack holds, stays valid.
    static std::map<std::pair<veltpack::PackLevel, unsigned>, std::vector<uint8_t>> cache;
    auto key = std::make_pair(level, threads);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    // Fetched before the clock starts, so that building the corpus is never counted as packing
    // time.
    const std::string& c = Corpus();
    auto start = std::chrono::steady_clock::now();
    std::vector<uint8_t> packed =
        veltpack::PackBlock(reinterpret_cast<const uint8_t*>(c.data()), c.size(), level, threads);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Only a thread count of 1 changes the name. Any other count shares the plain name, and its
    // results would overwrite those of the default.
    std::string name = level == veltpack::PackLevel::Best ? "pack best" : "pack fast";
    if (threads == 1) name += " 1 thread";
    gSpeed[name] = double(c.size()) / seconds;
    gSize[name] = packed.size();
    return cache[key] = std::move(packed);
}

// Compresses the corpus once, with its time and size recorded, and serves both BM_Lz4Hc12 and the
// two LZ4 decoders.
const std::string& Lz4Hc() {
    static std::string packed = [] {
        const std::string& c = Corpus();
        // LZ4_compressBound is the worst-case output size, so even incompressible data fits. LZ4
        // takes int lengths, which the corpus budget stays well below.
        std::string out(size_t(LZ4_compressBound(int(c.size()))), '\0');
        auto start = std::chrono::steady_clock::now();
        int n = LZ4_compress_HC(c.data(), &out[0], int(c.size()), int(out.size()), 12);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        out.resize(size_t(n));
        gSpeed["lz4 hc 12"] = double(c.size()) / s;
        gSize["lz4 hc 12"] = out.size();
        return out;
    }();
    return packed;
}

// The speed shown comes from gSpeed, recorded when the block was really packed. The loop's own
// time would be only a map lookup if the block already existed.
void BM_PackFast(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Packed(veltpack::PackLevel::Fast).data());
    state.counters["bytes"] = double(gSize["pack fast"]);
    state.counters["MB/s"] = gSpeed["pack fast"] / 1e6;
}

void BM_PackFastOneThread(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Packed(veltpack::PackLevel::Fast, 1).data());
    state.counters["bytes"] = double(gSize["pack fast 1 thread"]);
    state.counters["MB/s"] = gSpeed["pack fast 1 thread"] / 1e6;
}

// The block made here is kept and decoded later by BM_Unpack. If a filter leaves this benchmark
// out, BM_Unpack packs it instead, and the summary still has its figures.
void BM_PackBest(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Packed(veltpack::PackLevel::Best).data());
    state.counters["bytes"] = double(gSize["pack best"]);
    state.counters["MB/s"] = gSpeed["pack best"] / 1e6;
}

void BM_Lz4Hc12(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Lz4Hc().data());
    state.counters["bytes"] = double(gSize["lz4 hc 12"]);
    state.counters["MB/s"] = gSpeed["lz4 hc 12"] / 1e6;
}

void BM_Zlib9(benchmark::State& state) {
    const std::string& c = Corpus();
    std::vector<Bytef> out(compressBound(uLong(c.size())));
    uLongf n = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // compress2 reads n as the room in the buffer and overwrites it with the compressed size.
        // Without the reset, a second round would offer only the size of the first result.
        n = uLongf(out.size());
        compress2(out.data(), &n, reinterpret_cast<const Bytef*>(c.data()), uLong(c.size()), 9);
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gSpeed["zlib 9"] = double(c.size()) * double(state.iterations()) / s;
    gSize["zlib 9"] = n;
    state.counters["bytes"] = double(n);
    state.counters["MB/s"] = gSpeed["zlib 9"] / 1e6;
}

// Unpack of the best level's block; each round starts from a fresh copy of
// the block (not timed), and Unpack reserves its output itself.
void BM_Unpack(benchmark::State& state) {
    const std::string& c = Corpus();
    const std::vector<uint8_t>& packed = Packed(veltpack::PackLevel::Best);
    String block;
    bool ok = true;
    Measure(
        state, "unpack", c.size(),
        [&] {
            // Unpack stands on the left so that it runs in each round; with ok first, one failure
            // would skip the work in all later rounds.
            ok = Unpack(block) && ok;
            benchmark::DoNotOptimize(block.Data());
        },
        [&] {
            block = String(reinterpret_cast<const char*>(packed.data()), int32_t(packed.size()));
        });
    // Lengths are compared first, so memcmp never reads past a shorter result. ok covers every
    // round, the byte comparison only the last one's output.
    if (!ok || size_t(block.Length()) != c.size() ||
        std::memcmp(block.Data(), c.data(), c.size())) {
        state.SkipWithError("Unpack did not give back the corpus");
    }
}

// LZ4 into one output buffer for all rounds, the usual way to measure it.
void BM_Lz4Decompress(benchmark::State& state) {
    const std::string& c = Corpus();
    const std::string& packed = Lz4Hc();
    // Filling the buffer with zeros touches its pages before timing starts, so page faults stay
    // out of this figure.
    std::string out(c.size(), '\0');
    int n = 0;
    Measure(state, "lz4 decompress", c.size(), [&] {
        n = LZ4_decompress_safe(packed.data(), &out[0], int(packed.size()), int(out.size()));
        benchmark::DoNotOptimize(out.data());
    });
    if (n != int(c.size()) || out != c) state.SkipWithError("LZ4 did not give back the corpus");
}

// LZ4 into a newly allocated buffer each round, as Unpack works: the cost of
// fresh pages is part of both.
void BM_Lz4DecompressFreshBuffer(benchmark::State& state) {
    const std::string& c = Corpus();
    const std::string& packed = Lz4Hc();
    int n = 0;
    bool same = true;
    Measure(state, "lz4 decompress, fresh buffer", c.size(), [&] {
        // malloc does not fill the buffer, so where its pages are new the decompressor is the
        // first to touch them, inside the timed body.
        char* out = static_cast<char*>(std::malloc(c.size()));
        n = LZ4_decompress_safe(packed.data(), out, int(packed.size()), int(c.size()));
        benchmark::DoNotOptimize(out);
        same = same && n == int(c.size()) && std::memcmp(out, c.data(), c.size()) == 0;
        std::free(out);
    });
    if (!same) state.SkipWithError("LZ4 did not give back the corpus");
}

void BM_BlockChecksum(benchmark::State& state) {
    const std::string& c = Corpus();
    uint32_t sum = 0;
    // Storing the result and handing it to DoNotOptimize keeps the compiler from dropping a
    // checksum nobody reads.
    Measure(state, "checksum", c.size(),
            [&] { benchmark::DoNotOptimize(sum = BlockChecksum(c.data(), int32_t(c.size()))); });
}

void BM_Memcpy(benchmark::State& state) {
    const std::string& c = Corpus();
    std::string out(c.size(), '\0');
    Measure(state, "memcpy", c.size(), [&] {
        std::memcpy(&out[0], c.data(), c.size());
        // Makes the compiler assume the copied bytes are read, so it cannot remove the memcpy.
        benchmark::ClobberMemory();
    });
}

void BM_Scramble(benchmark::State& state) {
    const std::string& c = Corpus();
    String buffer(c.data(), int32_t(c.size()));
    // There is no setup step, so each round works on the buffer as the previous round left it.
    Measure(state, "scramble", c.size(), [&] {
        Scramble(buffer, 0x12345678u);
        benchmark::DoNotOptimize(buffer.Data());
    });
}

// The cached encoders run exactly once: further iterations would time the cache, not the
// compression. The decoders below leave the round count to the library.
BENCHMARK(BM_PackFast)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PackFastOneThread)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PackBest)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Lz4Hc12)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Zlib9)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4Decompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lz4DecompressFreshBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockChecksum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scramble)->Unit(benchmark::kMillisecond);

// Gives 0 for a name that was not measured. It uses find because operator[] would add an empty
// entry, which gSpeed.count in PrintSummary would then take for a result.
double Speed(const char* name) {
    auto it = gSpeed.find(name);
    return it == gSpeed.end() ? 0 : it->second;
}

// Prints only what was measured, since a benchmark filter may leave names out of gSpeed and gSize.
void PrintSummary() {
    const double total = double(Corpus().size());
    std::printf("\nCorpus: %.1f MB (%zu bytes)\n\n", total / 1e6, Corpus().size());
    std::printf("%-20s %12s %8s %12s\n", "encoder", "bytes", "ratio", "MB/s");
    for (const char* name :
         {"pack fast", "pack fast 1 thread", "pack best", "lz4 hc 12", "zlib 9"}) {
        auto it = gSize.find(name);
        if (it == gSize.end()) continue;
        std::printf("%-20s %12zu %7.2f%% %12.2f\n", name, it->second,
                    100.0 * double(it->second) / total, Speed(name) / 1e6);
    }
    std::printf("\n%-30s %12s\n", "decoder", "MB/s");
    for (const char* name : {"unpack", "lz4 decompress", "lz4 decompress, fresh buffer", "checksum",
                             "memcpy", "scramble"}) {
        if (gSpeed.count(name)) std::printf("%-30s %12.1f\n", name, Speed(name) / 1e6);
    }
    std::printf("\nTargets:\n");
    // Each target needs both of its figures; otherwise its line is left out rather than reported
    // as missed.
    if (gSize.count("lz4 hc 12")) {
        for (const char* name : {"pack best", "pack fast"}) {
            if (!gSize.count(name)) continue;
            // The unrounded ratio is tested: 18.0 MB against 20.0 MB is 0.900 and met, while
            // 18.008 MB also prints as 0.900 but is not met.
            double r = double(gSize[name]) / double(gSize["lz4 hc 12"]);
            std::printf("  %-9s size / lz4 hc 12 size  = %.3f (at most 0.9: %s)\n", name, r,
                        r <= 0.9 ? "met" : "NOT MET");
        }
    }
    if (Speed("lz4 decompress") > 0 && Speed("unpack") > 0) {
        // For example, 600 MB/s against 2000 MB/s gives 0.300, which meets the target.
        double r = Speed("unpack") / Speed("lz4 decompress");
        std::printf("  unpack speed / lz4 decompress speed = %.3f (at least 0.25: %s)\n", r,
                    r >= 0.25 ? "met" : "NOT MET");
    }
    // Given for comparison only, with no target attached.
    if (Speed("lz4 decompress, fresh buffer") > 0 && Speed("unpack") > 0) {
        std::printf("  unpack speed / lz4 into a fresh buffer = %.3f\n",
                    Speed("unpack") / Speed("lz4 decompress, fresh buffer"));
    }
    if (Speed("memcpy") > 0 && Speed("checksum") > 0) {
        double r = Speed("checksum") / Speed("memcpy");
        std::printf("  checksum speed / memcpy speed       = %.3f (at least 0.5: %s)\n", r,
                    r >= 0.5 ? "met" : "NOT MET");
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the options it knows from argv; whatever is left over is reported and
    // ends the program.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Built up front, so that gathering files falls into no benchmark and its progress lines come
    // before the table.
    Corpus();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Must follow the benchmarks, which fill gSpeed and gSize. A missed target is only printed;
    // the exit code stays 0.
    PrintSummary();
    return 0;
}
