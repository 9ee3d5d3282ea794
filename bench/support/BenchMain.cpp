// The benchmark programs' entry: Google Benchmark's own, except that a row that stopped with an
// error (it could not do the work it times, or the work did not show what it must, such as a loop
// that must allocate nothing) ends the program with status 1 and a line naming how many rows
// stopped, so a script or a person running the benchmarks need not read every row to notice.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Shows what the reporter the options chose shows, counting the rows that stopped.
class CountingReporter : public benchmark::BenchmarkReporter {
public:
    explicit CountingReporter(benchmark::BenchmarkReporter* shown) : _shown(shown) {}

    bool ReportContext(const Context& context) override { return _shown->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.error_occurred)
                ++failed;
        _shown->ReportRuns(runs);
    }
    void Finalize() override { _shown->Finalize(); }

    int failed = 0;

private:
    std::unique_ptr<benchmark::BenchmarkReporter> _shown;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    CountingReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.failed > 0) {
        std::fprintf(stderr, "%s: %d benchmark row%s stopped with an error\n", argv[0], reporter.failed,
                     reporter.failed == 1 ? "" : "s");
        return 1;
    }
    return 0;
}
