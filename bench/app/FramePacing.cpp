// The frame limiter on its own: frames of a fixed amount of work paced to a
// target rate. Prints the spread of the frame period and the CPU the process
// used, which is the limiter's waiting on top of the frames' own work.
//   frame_pacing [fps=60] [frames=600] [work_ms=2.5]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>

#include "app/FrameClock.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    const int fps = argc > 1 ? std::atoi(argv[1]) : 60;
    const int frames = argc > 2 ? std::atoi(argv[2]) : 600;
    const double workMs = argc > 3 ? std::atof(argv[3]) : 2.5;
    const auto work = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(workMs));

    std::vector<double> periods;
    periods.reserve(static_cast<std::size_t>(frames));
    const double cpuBefore = CpuSeconds();
    const auto runStart = Clock::now();
    Clock::time_point previous{};
    for (int frame = 0; frame < frames; ++frame) {
        const auto frameStart = Clock::now();
        if (frame > 0) periods.push_back(std::chrono::duration<double, std::milli>(frameStart - previous).count());
        previous = frameStart;
        while (Clock::now() - frameStart < work) {
        }
        Quorvane::LimitFrame(frameStart, true, fps);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - runStart).count();
    const double cpu = CpuSeconds() - cpuBefore;

    std::sort(periods.begin(), periods.end());
    double sum = 0, squares = 0;
    for (double p : periods) sum += p;
    const double mean = sum / periods.size();
    for (double p : periods) squares += (p - mean) * (p - mean);
    const auto at = [&](double q) { return periods[static_cast<std::size_t>(q * (periods.size() - 1))]; };
    std::printf("fps %d, %d frames of %.2f ms work\n", fps, frames, workMs);
    std::printf("period ms: mean %.4f  sd %.4f  min %.4f  p1 %.4f  p50 %.4f  p99 %.4f  max %.4f\n", mean,
                std::sqrt(squares / periods.size()), periods.front(), at(0.01), at(0.5), at(0.99), periods.back());
    std::printf("cpu: %.1f%% of a core (work alone %.1f%%)\n", 100.0 * cpu / wall, 100.0 * workMs * fps / 1000.0);
    return 0;
}
