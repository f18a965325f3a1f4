// Time of a whole check (Initialize and PerformCheck) of synthetic titles made
// by the fixture writer, from 10,000 to 1,000,000 index entries, so that the
// growth with size shows without ffmpeg, and of two menus of 300 kB:
//
//   build/bench/zkvcheck_bench
//
// Each title is one valid XVID video stream with MP3 audio (about 2.7 index
// entries per video frame). The items-per-second figure counts index entries.
// Instructions per entry, which the machine's load does not move: one check of
// the largest title under callgrind, Vetter::PerformCheck's inclusive count
// over the entries (1,000,000):
//
//   valgrind --tool=callgrind build/bench/zkvcheck_bench
//       --benchmark_filter=CheckTitle/1000000 --benchmark_min_time=0.001
//   (one command line)
//   callgrind_annotate --inclusive=yes callgrind.out.* | grep PerformCheck
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "fixture/Fixture.h"
#include "fixture/MenuWriter.h"
#include "zkvcheck/Vetter.h"

namespace {

struct Sample {
    std::string path;
    uint64_t entries = 0;
    uint64_t bytes = 0;
};

// One file per size, written once into the scratch folder.
const Sample& sampleWith(int64_t wanted) {
    static std::map<int64_t, Sample> made;
    auto it = made.find(wanted);
    if (it != made.end()) return it->second;
    fx::TitleSpec spec;
    spec.audio = {fx::mp3Audio()};
    // 25 video frames and 41.67 MP3 frames a second: 8 entries per 3 frames.
    spec.frames = static_cast<uint32_t>(wanted * 3 / 8);
    spec.keyframeBytes = 1201;
    spec.frameBytes = 301;
    fx::Image image = fx::assemble(fx::title(spec).riff());
    Sample s;
    s.entries = image.at("idx1").dataSize / 16;
    s.bytes = image.bytes.size();
    s.path = image.write("bench-" + std::to_string(wanted) + ".zkv");
    return made.emplace(wanted, s).first->second;
}

// The timed loop: one whole check of the file per iteration.
void checkEachIteration(benchmark::State& state, const std::string& file) {
    std::wstring path(file.begin(), file.end());
    for (auto _ : state) {
        Vetter vetter;
        if (vetter.Initialize(path.c_str()) != Vetter::VETTER_OK || vetter.PerformCheck() != Vetter::VETTER_OK) {
            state.SkipWithError("the check did not run");
            break;
        }
        benchmark::DoNotOptimize(vetter.PassCheck());
    }
}

void CheckTitle(benchmark::State& state) {
    const Sample& sample = sampleWith(state.range(0));
    checkEachIteration(state, sample.path);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(sample.entries));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sample.bytes));
    state.counters["entries"] = static_cast<double>(sample.entries);
}

BENCHMARK(CheckTitle)->RangeMultiplier(10)->Range(10000, 1000000)->Unit(benchmark::kMillisecond);

// Two titles and a menu RIFF with one MENU chunk of 300 kB: a valid menu of
// about 20,000 nodes (0), or one whose 2,200 buttons share a select container
// of 7,000 plays, 15 million findings of the menu model test (1).
// The bytes-per-second figure counts the chunk's bytes.
void CheckMenu(benchmark::State& state) {
    static std::map<int64_t, std::pair<std::string, size_t>> made;  // file, chunk bytes
    auto& sample = made[state.range(0)];
    if (sample.first.empty()) {
        // The fixture's file that passes every menu row, with its menu replaced.
        fx::MenuFile file = fx::validMenuFile();
        file.menu(0) = state.range(0) == 0 ? fx::largeValidMenu(300 * 1024) : fx::menuWithSharedSelect(7000, 2200);
        sample = {fx::writeFile(file.assemble().bytes, "bench-menu-" + std::to_string(state.range(0)) + ".zkv"),
                  8 + file.menu(0).sizeField()};
    }
    checkEachIteration(state, sample.first);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sample.second));
}

BENCHMARK(CheckMenu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
