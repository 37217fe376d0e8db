// Writes the seed inputs of the fuzz targets into <dir>/<target>/: blocks
// made by the encoder from a few kinds of data for unpack_fuzz, and the data
// itself for pack_roundtrip_fuzz (first byte: the form or level, see there).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "host/support/synthetic_pe.h"
#include "writer/lzma_encoder.h"
#include "writer/packed_encoder.h"
#include "writer/payload_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Write(const std::filesystem::path& path, uint8_t first, const Bytes& body) {
    std::ofstream out(path, std::ios::binary);
    out.put(char(first));
    out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    namespace fs = std::filesystem;
    fs::path dir = argv[1];
    fs::create_directories(dir / "unpack_fuzz");
    fs::create_directories(dir / "pack_roundtrip_fuzz");
    fs::create_directories(dir / "lzma_payload_fuzz");

    std::vector<std::pair<std::string, Bytes>> samples;
    std::mt19937 rng(1);
    Bytes random(600);
    for (auto& c : random) c = uint8_t(rng());
    samples.push_back({"random", random});
    std::string text =
        "The installer places files under version and date rules; "
        "the uninstaller removes what the installation recorded. ";
    Bytes prose;
    for (int i = 0; i < 12; ++i) prose.insert(prose.end(), text.begin(), text.end());
    samples.push_back({"text", prose});
    samples.push_back({"zeros", Bytes(2000, 0)});
    Bytes periodic;
    for (int i = 0; i < 700; ++i) periodic.push_back(uint8_t("abc"[i % 3]));
    samples.push_back({"periodic", periodic});
    Bytes mixed = random;
    mixed.insert(mixed.end(), 300, 0xFF);
    mixed.insert(mixed.end(), prose.begin(), prose.begin() + 200);
    mixed.insert(mixed.end(), random.begin(), random.begin() + 100);
    samples.push_back({"mixed", mixed});
    samples.push_back({"one", Bytes{'x'}});

    for (const auto& [name, data] : samples) {
        for (auto level : {veltpack::PackLevel::Fast, veltpack::PackLevel::Best}) {
            bool best = level == veltpack::PackLevel::Best;
            Bytes block = veltpack::PackBlock(data.data(), data.size(), level, 1);
            // Form 0: the whole block as it is.
            Write(dir / "unpack_fuzz" / (name + (best ? "-best" : "-fast")), 0, block);
            Write(dir / "pack_roundtrip_fuzz" / (name + (best ? "-best" : "-fast")), best ? 1 : 0,
                  data);
        }
        // lzma_payload_fuzz: the block (form 0), and the data to pack (form 2),
        // in streams of 256 bytes so that a seed has several.
        Bytes input = data;
        const std::vector<veltpack::X86Span> x86 = {{0, input.size()}};
        Write(dir / "lzma_payload_fuzz" / name, 0,
              veltpack::PackLzmaBlock(input.data(), input.size(), x86, 1, {}, 256));
        Write(dir / "lzma_payload_fuzz" / (name + "-data"), 2, data);
    }

    // The text readers: first byte 0 dates, 1 file specifications, 2 the
    // command line (see text_parsers_fuzz).
    fs::create_directories(dir / "text_parsers_fuzz");
    const std::vector<std::pair<uint8_t, std::string>> texts = {
        {0, "3/5/2008, 2:30:15 pm +0100"}, {3, "Wednesday, March 5th, 2008 14:30"},
        {6, "5-Mar-2008"}, {9, "2008-03-05 1:05:09 p.m."}, {0, "March 2008"},
        {1, "C:\\Data\\*.log;*.bak /s\r\nsub\\?.txt"}, {4, "*.*\n\nreadme"},
        {2, "/a /d:\"C:\\Program Files\\App\" /n:\"A \"\"B\"\"\" /b1:x"},
        {5, "/u:\"Product\" /r:run.exe /l:2"}};
    int index = 0;
    for (const auto& [first, body] : texts) {
        Write(dir / "text_parsers_fuzz" / ("text-" + std::to_string(index++)), first,
              Bytes(body.begin(), body.end()));
    }

    // The uninstaller's readers: first byte 0 the data file, 1 SharedFiles,
    // 2 ProductFonts, 3 a directory line and a Path value (see
    // uninstall_texts_fuzz).
    fs::create_directories(dir / "uninstall_texts_fuzz");
    const std::vector<std::pair<uint8_t, std::string>> uninstallTexts = {
        {0, "C:\\App\\a.exe\r\n~C:\\App\\sub\r\n!Velt.Document\r\n\r\n\r\n[Strings]\r\n"
            "~10\r\nProblems:\r\n%s\r\n~53\r\nRemove <product>?\r\n\r\n\r\n[Associations]\r\n"
            ".vdoc~!~Velt.Document~!~open\r\n"},
        {1, "\"C:\\Common\\a.dll^\";\"C:\\Common\\b.dll \";\"C:\\Common\\c.tlb\xA9\""},
        {2, " \"Velt Sans\" \"velt.ttf\"\r\n\"A \"\"quoted\"\" font\" \"q.ttf\""},
        {3, "C:\\Program Files\\App\n%SystemRoot%\\system32;%SystemRoot%;C:\\Tools\\"},
        {7, "C:\\App\nC:\\App\\;;C:\\Other;"}};
    index = 0;
    for (const auto& [first, body] : uninstallTexts) {
        Write(dir / "uninstall_texts_fuzz" / ("text-" + std::to_string(index++)), first,
              Bytes(body.begin(), body.end()));
    }

    // The payload's loading and records (see payload_records_fuzz): two
    // records with their checksum right, in the installer alone and spread
    // over two volumes, stored and packed.
    fs::create_directories(dir / "payload_records_fuzz");
    std::vector<veltpack::PayloadFile> files(2);
    files[0].Name = "bin\\app.exe";
    files[0].Data = Bytes(prose.begin(), prose.begin() + 300);
    files[1].Name = "readme.txt";
    files[1].Kind = 1;
    files[1].Destination = "%InstallDir%\\docs\\";
    files[1].Data = Bytes(text.begin(), text.end());
    for (bool packed : {false, true}) {
        const veltpack::EncodedPayload encoded =
            veltpack::EncodePayload(files, {packed, veltpack::PackLevel::Fast});
        for (uint8_t volumes : {0, 2}) {
            Bytes body = {volumes, uint8_t(encoded.FileSizes.size()), 128};
            for (uint32_t n : encoded.FileSizes) {
                for (int i = 0; i < 4; ++i) body.push_back(uint8_t(n >> (8 * i)));
            }
            body.insert(body.end(), encoded.Stored.begin(), encoded.Stored.end());
            Write(dir / "payload_records_fuzz" /
                      (std::string(packed ? "packed" : "stored") + "-" + std::to_string(volumes)),
                  packed ? 0x6 : 0x2, body);
        }
    }

    // The builder's installer reader: installers on the synthetic stub.
    fs::create_directories(dir / "installer_reader_fuzz");
    for (bool packed : {false, true}) {
        veltpack::Settings settings;
        settings.ProductName = "Seed";
        veltpack::PayloadBuild build;
        build.Encoding.Packed = packed;
        const veltpack::BuiltInstaller built =
            veltpack::BuildPayloadInstaller(testsupport::SyntheticStub(), settings, files, build);
        std::ofstream(dir / "installer_reader_fuzz" / (packed ? "packed" : "stored"),
                      std::ios::binary)
            .write(reinterpret_cast<const char*>(built.Installer.Bytes.data()),
                   std::streamsize(built.Installer.Bytes.size()));
    }

    // The bitmap reader: a 2 x 2 bitmap of 24 bits as a BMP file.
    fs::create_directories(dir / "bitmap_reader_fuzz");
    Bytes bitmap(40 + 16, 0);
    const uint32_t fields[] = {40, 2, 2};
    for (int f = 0; f < 3; ++f) {
        for (int i = 0; i < 4; ++i) bitmap[size_t(f * 4 + i)] = uint8_t(fields[f] >> (8 * i));
    }
    bitmap[12] = 1;   // planes
    bitmap[14] = 24;  // bits per pixel
    Bytes file = {'B', 'M', uint8_t(bitmap.size() + 14), 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0};
    file.insert(file.end(), bitmap.begin(), bitmap.end());
    std::ofstream(dir / "bitmap_reader_fuzz" / "small.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    // The project reader: the examples' project files, as written.
    fs::create_directories(dir / "project_fuzz");
    for (const char* example : {"minimal", "full"}) {
        std::ifstream in(fs::path(VELT_SOURCE_DIR) / "examples" / example / "project.toml",
                         std::ios::binary);
        std::string project((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::ofstream(dir / "project_fuzz" / example, std::ios::binary) << project;
    }
    return 0;
}
