// Times programs in one paired run: after one warm-up each, they run by
// turns in the same directory, so all see the same page cache, frequency and
// neighbours. For each program after the first, prints one line, in seconds:
// for the first and then for that one the median wall time, the fastest wall
// time and the median user and system times, then the ratio of the median
// wall times (first / that one), and last the ratios of the pairs (each run
// of the first over the run of that one in the same turn): their median,
// lower and upper quartile, lowest and highest.
//
//   pairtime RUNS DIR PROGRAM_A [ARGS...] -- PROGRAM_B [ARGS...] [-- PROGRAM_C ...]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

double Now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Times {
    double wall, user, sys;
};

double Seconds(const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

// Wall time of one run, from before the fork to after the wait, and the
// child's own processor times.
Times RunOnce(char** argv, const char* dir) {
    const double start = Now();
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("pairtime: fork");
        std::exit(1);
    }
    if (pid == 0) {
        if (chdir(dir) != 0)
            _exit(126);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 1);
        execv(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double elapsed = Now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "pairtime: %s failed (status %d)\n", argv[0], status);
        std::exit(1);
    }
    return {elapsed, Seconds(usage.ru_utime), Seconds(usage.ru_stime)};
}

// The q-quantile of v by linear interpolation between the nearest ranks.
double Quantile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    const double at = q * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(at);
    const std::size_t hi = lo + 1 < v.size() ? lo + 1 : lo;
    return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

double Median(const std::vector<double>& v) {
    return Quantile(v, 0.5);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: pairtime RUNS DIR A [ARGS...] -- B [ARGS...] [-- C ...]\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const char* dir = argv[2];
    std::vector<std::vector<char*>> programs(1);
    for (int k = 3; k < argc; ++k) {
        if (std::strcmp(argv[k], "--") == 0)
            programs.emplace_back();
        else
            programs.back().push_back(argv[k]);
    }
    bool empty = false;
    for (std::vector<char*>& p : programs) {
        empty = empty || p.empty();
        p.push_back(nullptr);
    }
    if (runs < 1 || programs.size() < 2 || empty) {
        std::fprintf(stderr, "pairtime: need RUNS >= 1 and at least two programs\n");
        return 2;
    }

    for (std::vector<char*>& p : programs)
        RunOnce(p.data(), dir);
    std::vector<std::vector<Times>> times(programs.size());
    for (int r = 0; r < runs; ++r) {
        for (std::size_t i = 0; i < programs.size(); ++i)
            times[i].push_back(RunOnce(programs[i].data(), dir));
    }
    const auto field = [&](std::size_t i, double Times::*member) {
        std::vector<double> v;
        for (const Times& t : times[i])
            v.push_back(t.*member);
        return v;
    };
    const std::vector<double> wa = field(0, &Times::wall);
    const double ma = Median(wa);
    for (std::size_t i = 1; i < programs.size(); ++i) {
        const std::vector<double> wb = field(i, &Times::wall);
        std::vector<double> pairs;
        for (int r = 0; r < runs; ++r)
            pairs.push_back(wa[r] / wb[r]);
        const double mb = Median(wb);
        std::printf("%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.3f %.3f %.3f %.3f %.3f %.3f\n", ma,
                    *std::min_element(wa.begin(), wa.end()), Median(field(0, &Times::user)),
                    Median(field(0, &Times::sys)), mb, *std::min_element(wb.begin(), wb.end()),
                    Median(field(i, &Times::user)), Median(field(i, &Times::sys)), ma / mb,
                    Median(pairs), Quantile(pairs, 0.25), Quantile(pairs, 0.75),
                    *std::min_element(pairs.begin(), pairs.end()),
                    *std::max_element(pairs.begin(), pairs.end()));
    }
    return 0;
}
