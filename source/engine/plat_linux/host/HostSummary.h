#pragma once
// The summary line the program prints at its end, and the frame times it tells: each ticked
// frame's time on the main thread's CPU and on the wall (which also counts the waits on other
// threads, the software rasteriser's among them), the time the window took to show the frame
// left out of both.

#include <string>

// The monotonic clock, in seconds.
double monotonicSeconds();
// The CPU time the calling thread has used, in seconds.
double threadCpuSeconds();

class HostSummary {
public:
    // Around the frame driver's tick; `ticked`, a frame was ticked.
    void frameStarts();
    void frameEnds(bool ticked);
    // The frame was shown in the window from `wall` and `cpu` (the clocks above) until now: the
    // window's time, not the frame's.
    void shownSince(double wall, double cpu);

    long framesTicked() const { return _framesTicked; }
    // The line as printed at exit: the frames and their times, then the run's report.
    std::string line() const;

private:
    struct Times {
        double total = 0, worst = 0;
        long count = 0;
        void add(double ms) {
            total += ms;
            worst = ms > worst ? ms : worst;
            ++count;
        }
        double mean() const { return count ? total / (double)count : 0.0; }
    };

    long _framesTicked = 0;
    Times _cpuMs, _wallMs;
    // When the frame began, and the time spent showing it in the window since.
    double _frameWall = 0, _frameCpu = 0;
    double _shownWallMs = 0, _shownCpuMs = 0;
};
