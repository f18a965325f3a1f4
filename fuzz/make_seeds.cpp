// Writes the seed corpora of the fuzz targets into DIR/<target>/:
//   zkv_fuzz_seeds DIR [SAMPLE_DIR]
// The check and parser targets get the representative fixture files, short
// copies of the real sample files (SAMPLE_DIR, default tests/data), a few
// small edge shapes and files whose subtitle packets or menu indexes claim
// far more work than their bytes hold; the menu chunk target gets MENU
// chunks, the subtitle target subtitle packets.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "SubtitleBoundShapes.h"
#include "fuzz/SampleFiles.h"

namespace {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool writeCorpus(const std::string& dir, const std::vector<zkvharness::Sample>& samples) {
    ::mkdir(dir.c_str(), 0755);
    bool ok = true;
    for (const zkvharness::Sample& s : samples) {
        if (s.bytes.empty()) continue;
        ok = writeFile(dir + "/" + s.name, s.bytes) && ok;
        std::printf("%s/%s: %zu bytes\n", dir.c_str(), s.name.c_str(), s.bytes.size());
    }
    return ok;
}

std::vector<zkvharness::Sample> fileSeeds(const std::string& sampleDir) {
    std::vector<zkvharness::Sample> seeds = zkvharness::fixtureSamples();
    for (const zkvharness::Sample& real : zkvharness::realSamples(sampleDir))
        seeds.push_back({"short-" + real.name, zkvharness::shortenTitle(real.bytes, 6 * 1024)});
    seeds.push_back({"deep-hdrl", fx::build(fx::riff("AVI ", {fx::deepLists(100, "hdrl")}))});
    // Subtitle packets whose headers claim far larger pictures than their
    // bytes hold, and menu indexes that overlap.
    seeds.push_back({"subtitle-large-headers", shapes::packetsAfterTheLastFrame(700, 640, 65534)});
    seeds.push_back({"subtitle-entries-over-region", shapes::distinctEntriesOverOneRegion(1500, 54)});
    seeds.push_back({"subtitle-overlapping-packets", shapes::distinctEntriesOverOneRegion(200, 53220)});
    seeds.push_back({"menu-overlapping-indexes", shapes::overlappingMenuIndexes(1400, {"00sb", "00dc", "00sb"})});
    seeds.push_back({"odml-junk", fx::build({fx::riff("AVI ", {fx::list("hdrl", {fx::avih(), fx::odml(5)}),
                                                               fx::junk(3)}),
                                             fx::junk(5)})});
    return seeds;
}

std::vector<zkvharness::Sample> menuSeeds() {
    std::vector<zkvharness::Sample> seeds;
    seeds.push_back({"valid-menu", fx::validMenu(0x1000, 0x2000).write()});
    seeds.push_back({"menu-no-version", fx::menuChunk(1, 2, L"en", std::nullopt).write()});
    return seeds;
}

// RDF store payloads: the nine values, and statements in several languages.
std::vector<zkvharness::Sample> mtdaSeeds() {
    fx::RdfPayload languages;
    for (const char* language : {"en", "x-default", "fr", "EN"})
        languages.add(fx::literal(std::string(fx::RDF_DC) + "title", language, std::string("Title ") + language));
    return {{"nine-values", fx::rdfPayload(fx::sampleValues()).write()}, {"languages", languages.write()}};
}

// The packet target's input: the graph payload's length (2 bytes,
// little-endian), the graph payload, then the data payload.
std::vector<zkvharness::Sample> packetSeeds() {
    zkvharness::MetaDataGraphSample graph = zkvharness::metaDataGraph();
    std::vector<uint8_t> input{static_cast<uint8_t>(graph.graph.size()), static_cast<uint8_t>(graph.graph.size() >> 8)};
    input.insert(input.end(), graph.graph.begin(), graph.graph.end());
    input.insert(input.end(), graph.data.begin(), graph.data.end());
    return {{"small-graph", input}};
}

// Subtitle packets: the default box, a whole-frame overlay, one of every
// code length, a packet with its second field past the data, a short one,
// and one byte of data under a header that claims 640 x 65534 pixels.
std::vector<zkvharness::Sample> subtitleSeeds() {
    std::vector<zkvharness::Sample> seeds;
    seeds.push_back({"box", fx::subtitlePacket(fx::SubtitlePacket())});
    fx::SubtitlePacket overlay;
    overlay.left = overlay.top = 0;
    overlay.width = 640;
    overlay.height = 480;
    seeds.push_back({"overlay", fx::subtitlePacket(overlay)});
    fx::SubtitlePicture runs(340, 4);
    runs.fill(2, 0, 3, 4, 1).fill(5, 0, 15, 4, 2).fill(20, 0, 63, 4, 3).fill(83, 0, 255, 4, 1);
    fx::SubtitlePacket coded;
    fx::setFields(coded, runs, true);
    seeds.push_back({"code-lengths", fx::subtitlePacket(coded)});
    fx::SubtitlePacket past;
    past.field2Offset = 0x4000;
    seeds.push_back({"offset-past-data", fx::subtitlePacket(past)});
    seeds.push_back({"short", fx::resized(fx::subtitlePacket(fx::SubtitlePacket()), 40)});
    seeds.push_back({"large-header", shapes::claimingPacket(640, 65534)});
    return seeds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [SAMPLE_DIR]\n", argv[0]);
        return 2;
    }
    std::string dir = argv[1];
    std::string sampleDir = argc > 2 ? argv[2] : "tests/data";
    ::mkdir(dir.c_str(), 0755);
    std::vector<zkvharness::Sample> files = fileSeeds(sampleDir);
    bool ok = writeCorpus(dir + "/fuzz_check", files);
    ok = writeCorpus(dir + "/fuzz_parser", files) && ok;
    ok = writeCorpus(dir + "/fuzz_menu_chunk", menuSeeds()) && ok;
    ok = writeCorpus(dir + "/fuzz_mtda_store", mtdaSeeds()) && ok;
    ok = writeCorpus(dir + "/fuzz_metadata_packets", packetSeeds()) && ok;
    ok = writeCorpus(dir + "/fuzz_subtitle", subtitleSeeds()) && ok;
    return ok ? 0 : 1;
}
