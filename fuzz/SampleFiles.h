// The representative files that the sweep tests mutate and the fuzz seeds start
// from: a few files of the fixture writer and the real sample files, and a walk
// of a file's chunk structure that needs no parser of the engine.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture/Fixture.h"
#include "fixture/MenuWriter.h"
#include "fixture/MetaDataWriter.h"

namespace zkvharness {

struct Sample {
    std::string name;
    std::vector<uint8_t> bytes;
};

// A title with video, MP3 audio and a subtitle track, of a few kilobytes.
inline fx::TitleSpec smallTitleSpec(const std::string& labelPrefix = "") {
    fx::TitleSpec spec;
    spec.frames = 8;
    spec.keyframeBytes = 201;
    spec.frameBytes = 31;
    spec.audio = {fx::mp3Audio()};
    spec.subtitles = {fx::subtitleTrack()};
    spec.labelPrefix = labelPrefix;
    return spec;
}

// A menu RIFF (QMNU list with a MENU chunk and an MRIF menu AVI) followed by a
// title; the menu's media sources point at the MRIF and the title RIFF.
inline std::vector<uint8_t> menuAndTitle() {
    fx::TitleSpec menuSpec = fx::menuAviSpec();
    menuSpec.frames = 5;
    menuSpec.labelPrefix = "menu.";
    fx::Item mrif = fx::title(menuSpec).mrif();
    fx::Item title = fx::title(smallTitleSpec()).riff();
    auto layout = [&](uint64_t menuAt, uint64_t titleAt) {
        std::vector<uint8_t> menu = fx::validMenu(menuAt, titleAt).write();
        fx::Item chunk = fx::chunk("MENU", fx::ByteVec(menu.begin() + 8, menu.end()));
        return fx::assemble({fx::riff("MENU", {fx::list("QMNU", {chunk, mrif})}), title});
    };
    fx::Image first = layout(0, 0);
    return layout(first.at("menu.mrif").idPos, first.at("riff").idPos).bytes;
}

// A title, a menu RIFF (a menu AVI and a MENU chunk whose chapter and menu
// tracks fit the small title and menu AVI) and a second title: a file that
// reaches the menu tests, its media sources pointed at the menu AVI and the
// first title.
inline std::vector<uint8_t> menuFile() {
    fx::TitleSpec first = smallTitleSpec("first.");
    fx::setFourcc(first.video.video.biCompression, "xvid");
    fx::TitleSpec menuSpec = fx::menuAviSpec();
    menuSpec.frames = 5;
    menuSpec.labelPrefix = "menu.";
    fx::MenuChunk menu = fx::validMenu();
    menu.find("menuVideo")->set("second", fx::i32(4));
    menu.find("chapterVideo")->set("second", fx::i32(7));
    fx::TitleSpec second = smallTitleSpec("second.");
    second.reversedIndex = true;
    fx::MenuFile file;
    file.before(fx::title(first).riff())
        .addItem(fx::title(menuSpec).mrif())
        .addMenu(menu)
        .after(fx::title(second).riff())
        .point(0, "menuSource", "menu.mrif")
        .point(0, "titleSource", "first.riff");
    return file.assemble().bytes;
}

// The payloads of a small version-2.0 graph: a root with a blank node that
// carries a title, a runtime and a typed value with two alternatives, and a
// URI reference.
struct MetaDataGraphSample {
    std::vector<uint8_t> graph, data;
};
inline MetaDataGraphSample metaDataGraph() {
    fx::DataChunk data;
    uint32_t root = data.add(fx::uriPacket(""));
    uint32_t title = data.add(fx::valuePacket("A Long Journey"));
    uint32_t runtime = data.add(fx::valuePacket(fx::Bytes().le32(5400).vec()));
    uint32_t site = data.add(fx::uriPacket("http://example.org/"));
    fx::GraphChunk graph;
    graph.add(fx::arc(fx::dataRef(root, 1), 0x2000, fx::blank(5)));
    graph.add(fx::arc(fx::blank(5), 0x2004, fx::typedValue(0xF000, title, 7)));
    graph.add(fx::arc(fx::blank(5), 0x1007, fx::typedValue(0xF006, runtime, 8)));
    fx::TypedValue languages = fx::typedValue(0xF001, 0, 10);
    languages.alternatives = {{"en", title}, {"de-CH", title}};
    graph.add(fx::arc(fx::blank(5), 0x0002, languages));
    graph.add(fx::arc(fx::dataRef(root, 1), 0x0005, fx::dataRef(site, 9)));
    return {graph.write(), data.write()};
}

// A title followed by a META RIFF with both metadata lists: a version-2.0
// graph and a version-1.0 store of the nine values.
inline std::vector<uint8_t> titleAndMeta() {
    MetaDataGraphSample graph = metaDataGraph();
    fx::Item meta = fx::riff("META", {
        fx::list("QMTA", {fx::chunk("QMGR", graph.graph), fx::chunk("QMND", graph.data)}),
        fx::list("QZDT", {fx::chunk("MTDA", fx::rdfPayload(fx::sampleValues()).write()), fx::chunk("QZPC", {})}),
    });
    return fx::build({fx::title(smallTitleSpec()).riff(), meta});
}

inline std::vector<uint8_t> twoTitles() {
    fx::TitleSpec second = smallTitleSpec("second.");
    second.reversedIndex = true;
    return fx::build({fx::title(smallTitleSpec()).riff(), fx::title(second).riff()});
}

inline std::vector<Sample> fixtureSamples() {
    return {
        {"title", fx::build(fx::title(smallTitleSpec()).riff())},
        {"menu_title", menuAndTitle()},
        {"menu_file", menuFile()},
        {"title_meta", titleAndMeta()},
        {"two_titles", twoTitles()},
    };
}

// Every regular file of dir whose name ends in ".avi", in name order.
inline std::vector<Sample> realSamples(const std::string& dir) {
    std::vector<Sample> samples;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name.size() < 4 || name.compare(name.size() - 4, 4, ".avi") != 0) continue;
            std::ifstream in(dir + "/" + name, std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!bytes.empty()) samples.push_back({name, std::move(bytes)});
        }
        ::closedir(d);
    }
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.name < b.name; });
    return samples;
}

// One item of a file as its bytes lay it out.
struct Span {
    uint64_t idPos;
    uint64_t dataPos;    // behind the id and size (a container's type is here)
    uint64_t end;        // dataPos + size field, which may lie past the file
    uint64_t parentEnd;  // where the enclosing container ends
    bool container;      // RIFF, LIST or MRIF
    std::string id;
};

inline uint32_t le32At(const std::vector<uint8_t>& b, uint64_t pos) {
    return static_cast<uint32_t>(b[pos]) | static_cast<uint32_t>(b[pos + 1]) << 8 |
           static_cast<uint32_t>(b[pos + 2]) << 16 | static_cast<uint32_t>(b[pos + 3]) << 24;
}

// Writers differ in where they put a pad byte after odd-sized data: taken as
// one when a zero byte stands there and an id of letters and digits follows.
inline bool padByteAt(const std::vector<uint8_t>& b, uint64_t dataPos, uint64_t pos, uint64_t end) {
    if (!((pos - dataPos) & 1u) || pos + 5 > end || pos + 5 > b.size() || b[pos] != 0) return false;
    for (uint64_t i = pos + 1; i < pos + 5; ++i)
        if (!std::isalnum(b[i]) && b[i] != ' ') return false;
    return true;
}

// The file cut short inside the item's size field and 2 and 9 bytes into its
// data, each cut that falls inside the file: check(bytes, what).
template <class Check>
void eachCutAt(const std::vector<uint8_t>& b, const Span& span, Check check) {
    for (uint64_t cut : {span.idPos + 4, span.dataPos + 2, span.dataPos + 9})
        if (cut < b.size()) check(std::vector<uint8_t>(b.begin(), b.begin() + cut), "cut at " + std::to_string(cut));
}

// The file with the item's size field set to each value: check(bytes, what).
template <class Check>
void eachSizeOf(const std::vector<uint8_t>& b, const Span& span, const std::vector<uint32_t>& values, Check check) {
    for (uint32_t field : values) {
        std::vector<uint8_t> bytes = b;
        for (int i = 0; i < 4; ++i) bytes[span.idPos + 4 + i] = static_cast<uint8_t>(field >> (8 * i));
        check(bytes, span.id + " at " + std::to_string(span.idPos) + " size " + std::to_string(field));
    }
}

// Every item of the file in file order, containers entered, 'movi' included;
// items inside MENU chunks are not entered. A walk with a stack of its own;
// it stops in a container at the first item that does not fit.
inline std::vector<Span> chunkSpans(const std::vector<uint8_t>& b) {
    std::vector<Span> spans;
    struct Level {
        uint64_t pos, end;
    };
    std::vector<Level> stack{{0, b.size()}};
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.pos + 8 > top.end || top.pos + 8 > b.size()) {
            stack.pop_back();
            continue;
        }
        Span s;
        s.idPos = top.pos;
        s.id.assign(reinterpret_cast<const char*>(&b[top.pos]), 4);
        s.dataPos = top.pos + 8;
        s.end = s.dataPos + le32At(b, top.pos + 4);
        s.parentEnd = top.end;
        s.container = s.id == "RIFF" || s.id == "LIST" || s.id == "MRIF";
        spans.push_back(s);
        top.pos = s.end + (padByteAt(b, s.dataPos, s.end, top.end) ? 1 : 0);
        if (s.container && s.end <= top.end && s.end - s.dataPos >= 4) stack.push_back({s.dataPos + 4, s.end});
    }
    return spans;
}

// A short copy of a title for the fuzz seeds: the RIFF's items up to 'movi'
// as they are, the first data chunks of 'movi' within budget bytes, and the
// index entries that point into what is kept.
inline std::vector<uint8_t> shortenTitle(const std::vector<uint8_t>& b, uint64_t budget) {
    std::vector<Span> spans = chunkSpans(b);
    const Span* movi = nullptr;
    const Span* idx1 = nullptr;
    for (const Span& s : spans) {
        bool isMovi = s.id == "LIST" && s.dataPos + 4 <= b.size() &&
                      std::string(b.begin() + s.dataPos, b.begin() + s.dataPos + 4) == "movi";
        if (!movi && isMovi) movi = &s;
        if (!idx1 && s.id == "idx1") idx1 = &s;
    }
    if (!movi || !idx1 || movi->end > b.size() || idx1->end > b.size()) return {};
    uint64_t keepEnd = movi->dataPos + 4;
    for (const Span& s : spans)
        if (s.idPos >= keepEnd && s.idPos < movi->end && s.end <= movi->end && s.end - movi->dataPos <= budget)
            keepEnd = s.end + (s.end & 1u);
    std::vector<uint8_t> out(b.begin(), b.begin() + movi->idPos);
    std::vector<uint8_t> list(b.begin() + movi->idPos, b.begin() + keepEnd);
    uint32_t moviSize = static_cast<uint32_t>(list.size() - 8);
    for (int i = 0; i < 4; ++i) list[4 + i] = static_cast<uint8_t>(moviSize >> (8 * i));
    out.insert(out.end(), list.begin(), list.end());
    std::vector<uint8_t> entries;
    for (uint64_t e = idx1->dataPos; e + 16 <= idx1->end; e += 16) {
        uint64_t chunkEnd = static_cast<uint64_t>(le32At(b, e + 8)) + 8 + le32At(b, e + 12);
        if (chunkEnd <= moviSize) entries.insert(entries.end(), b.begin() + e, b.begin() + e + 16);
    }
    fx::Bytes index = fx::Bytes().text("idx1").le32(static_cast<uint32_t>(entries.size())).append(entries);
    out.insert(out.end(), index.vec().begin(), index.vec().end());
    uint32_t riffSize = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
    return out;
}

}  // namespace zkvharness
