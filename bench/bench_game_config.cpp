// A start's reading of the configuration (the main file and every file its list names, with the
// game's needs) on the sample content, when the documents' data/ holds many copies: a copy of the
// main file naming <arg> more files, each a small copy of its own, and a copy of levels.txt that
// lacks what the game needs, which the reading must find and pass over for the content's own. Its
// time should grow with the number of copies, not with its square. A reading that did not pass
// over the lacking copy, or lost the others, stops the row with an error.

#include <benchmark/benchmark.h>

#include <string>

#include "TestSupport.h"
#include "engine/ConfigStore.h"
#include "game/stage/ZelvanConfigNeeds.h"

namespace {

struct ManyCopies {
    explicit ManyCopies(int extras) : count(extras) {
        const std::string folder = documents.file("data/configs/");
        std::string main = testsupport::readFile(testsupport::contentDir() + "/data/configs/config.txt");
        std::string names;
        for (int i = 0; i < extras; ++i) {
            const std::string n = std::to_string(i);
            names += " extra" + n + ".txt";
            testsupport::writeFile(folder + "extra" + n + ".txt", "[extra" + n + "]\nvalue = " + n + "\n");
        }
        const size_t list = main.find("files = {");
        if (list != std::string::npos)
            main.insert(main.find('}', list), names + " ");
        testsupport::writeFile(folder + "config.txt", main);
        testsupport::writeFile(folder + "levels.txt", "[nothing]\nx = 1\n");
    }
    testsupport::TempDir documents;
    int count;
};

void BM_StartConfigurationWithManyCopies(benchmark::State& state) {
    ManyCopies copies((int)state.range(0));
    testsupport::ScopedStores stores(testsupport::contentDir(), copies.documents.path());
    Zelvan::registerConfigurationNeeds();
    bool whole = true;
    for (auto _ : state) {
        ConfigStore store;
        const ConfigStore::MainFileResult result = store.loadMainFile("configs/config.txt", true);
        const float last = store.getFloat("extra" + std::to_string(copies.count - 1) + ".value", -1);
        whole = whole && result.unmet.empty() && !store.getList("level.levelSets").empty() &&
                (copies.count == 0 || last == (float)(copies.count - 1));
        benchmark::DoNotOptimize(result);
    }
    ConfigStore::setNeeds(nullptr);
    if (!whole)
        state.SkipWithError("the reading kept the lacking copy or lost the others");
    state.counters["copies"] = (double)copies.count + 2;
}
BENCHMARK(BM_StartConfigurationWithManyCopies)->Arg(0)->Arg(100)->Arg(1500)->Unit(benchmark::kMillisecond);

}  // namespace
