// Times two programs in one paired run: after one warm-up each, they run by
// turns in the same directory, so both see the same page cache, frequency and
// neighbours. Prints, in seconds, for A and then for B the median wall time,
// the fastest wall time and the median user and system times, then the
// ratio of the median wall times (A / B), and last the ratios of the pairs
// (each run of A over the run of B beside it): their median, lower and
// upper quartile, lowest and highest.
//
//   pairtime RUNS DIR PROGRAM_A [ARGS...] -- PROGRAM_B [ARGS...]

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
        std::fprintf(stderr, "usage: pairtime RUNS DIR A [ARGS...] -- B [ARGS...]\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const char* dir = argv[2];
    std::vector<char*> a, b;
    int k = 3;
    for (; k < argc && std::strcmp(argv[k], "--") != 0; ++k)
        a.push_back(argv[k]);
    for (++k; k < argc; ++k)
        b.push_back(argv[k]);
    if (runs < 1 || a.empty() || b.empty()) {
        std::fprintf(stderr, "pairtime: need RUNS >= 1 and two programs\n");
        return 2;
    }
    a.push_back(nullptr);
    b.push_back(nullptr);

    RunOnce(a.data(), dir);
    RunOnce(b.data(), dir);
    std::vector<double> wa, ua, sa, wb, ub, sb, pairs;
    for (int r = 0; r < runs; ++r) {
        const Times ta = RunOnce(a.data(), dir);
        const Times tb = RunOnce(b.data(), dir);
        wa.push_back(ta.wall);
        ua.push_back(ta.user);
        sa.push_back(ta.sys);
        wb.push_back(tb.wall);
        ub.push_back(tb.user);
        sb.push_back(tb.sys);
        pairs.push_back(ta.wall / tb.wall);
    }
    const double ma = Median(wa), mb = Median(wb);
    std::printf("%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.3f %.3f %.3f %.3f %.3f %.3f\n", ma,
                *std::min_element(wa.begin(), wa.end()), Median(ua), Median(sa), mb,
                *std::min_element(wb.begin(), wb.end()), Median(ub), Median(sb), ma / mb,
                Median(pairs), Quantile(pairs, 0.25), Quantile(pairs, 0.75),
                *std::min_element(pairs.begin(), pairs.end()),
                *std::max_element(pairs.begin(), pairs.end()));
    return 0;
}
