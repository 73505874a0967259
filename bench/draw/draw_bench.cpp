// Goals (Release build, medians): a 1280x720 software frame of the fixture <= 8 ms; laying
// out a 200-word rich text <= 0.5 ms; loading and building the largest layout of res/ <= 16 ms
// of steps in all; every image of res/ loaded <= 150 MB resident.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "platform/layout.h"
#include "platform/resources.h"
#include "platform/rich_text.h"
#include "platform/sdl_renderer.h"
#include "platform/test_harness.h"
#include "platform/tree_drawer.h"

namespace duel {
namespace {

// The fixture names a controller; a plain control stands in for it here.
class FixtureScreen : public Control {
    DUEL_NODE_CLONE(FixtureScreen)
public:
    FixtureScreen() : Control("FixtureScreen") {}
};

// The root is built from a compile-time source path, so the benchmark finds its fixture whatever
// the working directory.
std::string fixture_root() { return std::string(DUEL_TEST_SOURCE_DIR) + "/tests/draw/fixture"; }

void BM_SoftwareFrameOfFixture(benchmark::State& state) {
    // The layout names its controller as a string, so the class has to be registered before the
    // tree is instantiated. The root is switched first too, so that "scenes/all_controls" comes
    // from the fixture.
    register_controller<FixtureScreen>("FixtureScreen");
    Resources::set_root(fixture_root());
    TestHarness h;
    auto tree = Layouts::instantiate("scenes/all_controls");
    if (!tree) {
        state.SkipWithError("fixture did not build");
        return;
    }
    h.root().add_child(std::move(tree));
    h.frames(1);
    auto r = SdlRenderer::create_software(1280, 720);
    TreeDrawer drawer(*r);
    drawer.draw_frame(h.root());  // glyph pictures and GPU copies made once
    for (auto _ : state) {
        drawer.draw_frame(h.root());
        // Reading back the centre pixel makes the finished frame an observed result.
        benchmark::DoNotOptimize(r->pixel(640, 360));
    }
    state.counters["draw_calls"] = double(r->draw_calls());
    // Layouts and images cached here came from the fixture's root. They are dropped before the
    // root changes so that later benchmarks don't pick them up.
    Layouts::clear_cache();
    Resources::clear_cache();
    Resources::set_root("");
}
BENCHMARK(BM_SoftwareFrameOfFixture)->Unit(benchmark::kMillisecond);

std::string two_hundred_words() {
    const char* words[] = {"fire",   "[b]frost[/b]", "shield",
                           "blocks", "the",          "[i]razor[/i]",
                           "wind",   "and",          "[color=#DC0000]burns[/color]",
                           "mana"};
    std::string text;
    for (int i = 0; i < 200; ++i) {
        // No separator goes before the first word. A newline replaces the space at i = 37, 74,
        // 111, 148 and 185, giving six paragraphs, while the ten words repeat twenty times.
        if (i) text += (i % 37 == 0) ? "\n" : " ";
        text += words[i % 10];
    }
    return text;
}

void BM_RichTextLayout200Words(benchmark::State& state) {
    const std::string text = two_hundred_words();
    layout_text(parse_bbcode(text), 20, 600, true, HAlign::Left);  // fonts opened once
    for (auto _ : state) {
        // Parsing is inside the loop, so the time covers turning the markup into runs as well as
        // laying it out.
        TextLayout l = layout_text(parse_bbcode(text), 20, 600, true, HAlign::Left);
        benchmark::DoNotOptimize(l.lines.size());
    }
}
BENCHMARK(BM_RichTextLayout200Words)->Unit(benchmark::kMicrosecond);

// The largest layout file of res/scenes and res/components.
std::string largest_layout() {
    namespace fs = std::filesystem;
    std::string best;
    uintmax_t best_size = 0;
    std::error_code ec;
    for (const char* dir : {"scenes", "components"}) {
        fs::path p = fs::path(Resources::root()) / dir;
        // A missing directory is skipped; with no layout in either one the result stays empty,
        // which the caller checks.
        if (!fs::is_directory(p, ec)) continue;
        for (auto& f : fs::directory_iterator(p, ec)) {
            if (f.path().extension() != ".json") continue;
            const uintmax_t size = f.file_size(ec);
            // The comparison is strict, so of two files of equal size the first one met is kept.
            if (size > best_size)
                best_size = size, best = std::string(dir) + "/" + f.path().filename().string();
        }
    }
    return best;
}

// Every step of a cold load (images decoded again), as the screen change runs them.
void BM_LoadAndBuildLargestLayout(benchmark::State& state) {
    const std::string path = largest_layout();
    if (path.empty()) {
        state.SkipWithError("no layout in res/");
        return;
    }
    state.SetLabel(path);
    int steps = 0;
    for (auto _ : state) {
        // Both caches are emptied on each pass; otherwise only the first would read and decode
        // anything. The clearing itself is part of the measured time.
        Layouts::clear_cache();
        Resources::clear_cache();
        LayoutLoader loader(path);
        LoadStep s;
        // The steps run back to back with no frames between them, so the result is their total,
        // not the cost of one step.
        while ((s = loader.poll()) == LoadStep::MORE) {
        }
        if (s != LoadStep::DONE) {
            state.SkipWithError("the layout did not build");
            return;
        }
        auto tree = loader.layout()->instantiate();
        benchmark::DoNotOptimize(tree.get());
        steps = loader.steps_done();
    }
    state.counters["steps"] = steps;
}
BENCHMARK(BM_LoadAndBuildLargestLayout)->Unit(benchmark::kMillisecond);

double resident_mb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    // The first field is the total program size, read only to reach the second, the resident
    // pages. For example, 25,600 pages of 4,096 bytes give 100 MB. If the file can't be read, the
    // result is 0.
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The App with every image of res/ in the cache.
void BM_ResidentWithEveryImage(benchmark::State& state) {
    namespace fs = std::filesystem;
    TestHarness h;
    auto r = SdlRenderer::create_software(1280, 720);
    TreeDrawer drawer(*r);
    size_t images = 0;
    for (auto _ : state) {
        Resources::clear_cache();
        // The count restarts with each pass, so the counter reports the images of one pass and not
        // the sum of three.
        images = 0;
        std::error_code ec;
        const fs::path root = Resources::root();
        // Errors go to `ec` and end the walk instead of throwing.
        for (auto it = fs::recursive_directory_iterator(root, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->path().extension() != ".png") continue;
            if (Resources::texture(fs::relative(it->path(), root).string())) ++images;
        }
        h.frames(1);
        drawer.draw_frame(h.root());
    }
    // The counters are read while the cache is still full; clearing it earlier would leave nothing
    // to measure.
    state.counters["images"] = double(images);
    state.counters["cached_MB"] = double(Resources::cached_bytes()) / (1024.0 * 1024.0);
    state.counters["resident_MB"] = resident_mb();
    Resources::clear_cache();
}
BENCHMARK(BM_ResidentWithEveryImage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace duel
