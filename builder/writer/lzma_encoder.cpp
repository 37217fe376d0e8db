#include "writer/lzma_encoder.h"

#include <LzmaEnc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "archive/codec.h"
#include "archive/lzma_block.h"
#include "writer/packed_tokens.h"

namespace veltpack {

namespace {

void* EncoderAlloc(void*, size_t size) { return std::malloc(size); }
void EncoderFree(void*, void* address) { std::free(address); }
ISzAlloc gEncoderAlloc = {EncoderAlloc, EncoderFree};

uint32_t Load16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Load32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The SDK's progress callback, with the stream's start to add.
struct StreamProgress {
    ICompressProgress Base;
    packing::ProgressReport* Report;
    std::atomic<uint64_t>* Done;  // this stream's bytes counted so far
};

SRes OnProgress(void* p, UInt64 inSize, UInt64) {
    auto* self = static_cast<StreamProgress*>(p);
    const uint64_t before = self->Done->exchange(inSize);
    if (inSize > before) self->Report->Add(inSize - before);
    return SZ_OK;
}

struct Stream {
    const uint8_t* In = nullptr;
    size_t Length = 0;
    // Room for the worst case, of which only the pages written are touched.
    std::unique_ptr<uint8_t[]> Out;
    size_t OutLength = 0;
    uint8_t Properties[kLzmaPropertiesSize] = {};
};

void EncodeStream(Stream& s, packing::ProgressReport& report) {
    CLzmaEncProps props;
    LzmaEncProps_Init(&props);
    props.level = 9;
    props.dictSize = 1u << 26;
    props.reduceSize = static_cast<UInt32>(s.Length);
    props.fb = 273;
    props.numThreads = 1;
    // LZMA grows incompressible data by well under 2 %.
    SizeT outLength = s.Length + s.Length / 16 + 4096;
    s.Out.reset(new uint8_t[outLength]);
    SizeT propsSize = kLzmaPropertiesSize;
    std::atomic<uint64_t> done{0};
    StreamProgress progress{{OnProgress}, &report, &done};
    const SRes r = LzmaEncode(s.Out.get(), &outLength, s.In, s.Length, &props, s.Properties,
                              &propsSize, 1, &progress.Base, &gEncoderAlloc, &gEncoderAlloc);
    if (r != SZ_OK || propsSize != kLzmaPropertiesSize) {
        throw std::runtime_error(r == SZ_ERROR_MEM
                                     ? "the LZMA encoder ran out of memory"
                                     : "the LZMA encoder failed (code " + std::to_string(r) + ")");
    }
    s.OutLength = outLength;
    if (s.Length > done) report.Add(s.Length - done);
}

}  // namespace

uint64_t LzmaDictionaryFor(size_t length) {
    uint64_t dictionary = 4096;
    while (dictionary < length && dictionary < (uint64_t{1} << 26)) dictionary *= 2;
    return dictionary;
}

uint64_t LzmaStreamMemory(size_t length) {
    // What LzFind.c allocates for binary trees of 4-byte hashes over a
    // dictionary this large (or, reduced to the stream, smaller): two 4-byte
    // links per dictionary byte and a hash table of about half the
    // dictionary's size in entries, at most 16 Mi of them, beside the fixed
    // tables of 2- and 3-byte hashes. Then the encoder's own state, and the
    // output's touched pages.
    const uint64_t dictionary = LzmaDictionaryFor(length);
    uint64_t hash = dictionary - 1;
    for (int shift = 1; shift <= 8; shift *= 2) hash |= hash >> shift;
    hash = (hash >> 1) | 0xFFFF;
    if (hash > (uint64_t{1} << 24)) hash >>= 1;
    hash += 1 + (1 << 10) + (1 << 16);
    const uint64_t links = 2 * (dictionary + 1);
    return 4 * (hash + links) + (uint64_t{1} << 20) + length / 2;
}

bool IsX86Image(const uint8_t* data, size_t size) {
    if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return false;
    const uint32_t pe = Load32(data + 0x3C);
    if (pe > size - 6 || Load32(data + pe) != 0x00004550u) return false;
    const uint32_t machine = Load16(data + pe + 4);
    return machine == 0x014C || machine == 0x8664;
}

std::vector<X86Span> X86CodeSpans(const uint8_t* data, size_t size) {
    std::vector<X86Span> spans;
    if (!IsX86Image(data, size)) return spans;
    const uint32_t pe = Load32(data + 0x3C);
    if (pe > size - 24) return spans;
    const uint32_t sections = Load16(data + pe + 6);
    const uint64_t table = uint64_t{pe} + 24 + Load16(data + pe + 20);
    for (uint32_t k = 0; k < sections; ++k) {
        const uint64_t entry = table + 40ull * k;
        if (entry + 40 > size) break;
        const uint64_t length = Load32(data + entry + 16);
        const uint64_t start = Load32(data + entry + 20);
        if (!(Load32(data + entry + 36) & 0x20) || start >= size) continue;
        spans.push_back({static_cast<size_t>(start),
                         static_cast<size_t>(std::min<uint64_t>(length, size - start))});
    }
    // In file order and apart, as the block's region table needs them.
    std::sort(spans.begin(), spans.end(),
              [](const X86Span& a, const X86Span& b) { return a.Offset < b.Offset; });
    std::vector<X86Span> apart;
    size_t end = 0;
    for (const X86Span& s : spans) {
        const size_t from = std::max(s.Offset, end);
        if (s.Offset + s.Length <= from) continue;
        apart.push_back({from, s.Offset + s.Length - from});
        end = s.Offset + s.Length;
    }
    return apart;
}

std::vector<uint8_t> PackLzmaBlock(uint8_t* data, size_t size, const std::vector<X86Span>& x86,
                                   unsigned threads, const PackProgress& progress,
                                   size_t streamPart, size_t laterPart) {
    if (size > static_cast<size_t>(kMaxUnpackedSize)) {
        throw std::length_error("more than the installer can unpack");
    }
    for (const X86Span& s : x86) X86Filter(data + s.Offset, s.Length, true);
    // Whatever happens, the caller gets its input back.
    struct Restore {
        uint8_t* Data;
        const std::vector<X86Span>& Spans;
        ~Restore() {
            for (const X86Span& s : Spans) X86Filter(Data + s.Offset, s.Length, false);
        }
    } restore{data, x86};

    std::vector<Stream> streams;
    laterPart = std::max<size_t>(1, std::min(laterPart, streamPart));
    for (size_t at = 0; at < size || streams.empty();) {
        Stream s;
        s.In = data + at;
        s.Length = std::min(streams.empty() ? streamPart : laterPart, size - at);
        at += s.Length;
        streams.push_back(std::move(s));
        if (size == 0) break;
    }
    packing::ProgressReport report(progress, size);
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // A 32-bit builder has no room for the match finders of several large
    // streams at once: it packs them one after the other.
    if (sizeof(void*) < 8 && size > kLzmaStreamPart / 4) threads = 1;
    const size_t workers = std::min<size_t>(threads, streams.size());
    // Streams are taken in order, each only once the memory of those being
    // packed leaves room for it (the first always starts), so that the
    // builder stays within the budget whatever the number of cores.
    const uint64_t budget = kLzmaMemoryBudget * LzmaDictionaryFor(streams[0].Length);
    uint64_t inUse = 0;
    size_t next = 0;
    std::exception_ptr failure;
    std::mutex lock;
    std::condition_variable roomMade;
    auto worker = [&] {
        for (;;) {
            size_t i;
            uint64_t cost;
            {
                std::unique_lock<std::mutex> hold(lock);
                if (next >= streams.size()) return;
                i = next++;
                cost = LzmaStreamMemory(streams[i].Length);
                roomMade.wait(hold, [&] { return inUse == 0 || inUse + cost <= budget; });
                inUse += cost;
            }
            try {
                EncodeStream(streams[i], report);
            } catch (...) {
                std::lock_guard<std::mutex> hold(lock);
                if (!failure) failure = std::current_exception();
                next = streams.size();
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                inUse -= cost;
            }
            roomMade.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (size_t t = 1; t < workers; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();
    if (failure) std::rethrow_exception(failure);

    // Every stream of the SDK's encoder with the same settings and a
    // dictionary reduced to its length: the first, longest stream's
    // properties serve them all, since a larger dictionary decodes a smaller
    // one's stream as well.
    std::vector<uint8_t> out;
    size_t packed = 0;
    for (const Stream& s : streams) packed += s.OutLength;
    out.reserve(kLzmaFixedHeaderSize + 8 * (streams.size() + x86.size()) + 4 + packed);
    Put32(out, kLzmaMagic);
    Put32(out, static_cast<uint32_t>(size));
    out.insert(out.end(), streams[0].Properties, streams[0].Properties + kLzmaPropertiesSize);
    Put32(out, static_cast<uint32_t>(streams.size()));
    for (const Stream& s : streams) {
        Put32(out, static_cast<uint32_t>(s.Length));
        Put32(out, static_cast<uint32_t>(s.OutLength));
    }
    Put32(out, static_cast<uint32_t>(x86.size()));
    size_t end = 0;
    for (const X86Span& s : x86) {
        Put32(out, static_cast<uint32_t>(s.Offset - end));
        Put32(out, static_cast<uint32_t>(s.Length));
        end = s.Offset + s.Length;
    }
    for (Stream& s : streams) {
        out.insert(out.end(), s.Out.get(), s.Out.get() + s.OutLength);
        s.Out.reset();
    }
    if (progress) progress(size, size);
    return out;
}

}  // namespace veltpack
