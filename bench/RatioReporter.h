#pragma once
// What the benches share: a console reporter that keeps each benchmark's median times, so a bench
// can print the ratios it is judged by, each with its target, in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vm::bench {

// Collects each benchmark's median times, to print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The median of repetitions where there are some, else the one run.
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[Key(r)] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
            else if (r.run_type == Run::RT_Iteration && r.repetitions <= 1)
                medians_[Key(r)] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Work that waits on the disk compares wall time; the rest CPU time,
    // which other programs on the machine disturb less.
    void printRatio(const char* what, const std::string& a, const std::string& b, double target,
                    bool wallTime) const {
        auto ia = medians_.find(a), ib = medians_.find(b);
        if (ia == medians_.end() || ib == medians_.end()) return;
        const double ta = wallTime ? ia->second.real : ia->second.cpu;
        const double tb = wallTime ? ib->second.real : ib->second.cpu;
        std::printf("%-50s %5.2fx (%s; target <= %gx) %s\n", what, ta / tb,
                    wallTime ? "wall time" : "CPU time", target,
                    ta / tb <= target ? "ok" : "MISSED");
    }

  private:
    static std::string Key(const Run& r) {
        const auto& n = r.run_name;
        return n.args.empty() ? n.function_name : n.function_name + "/" + n.args;
    }
    struct Times {
        double real, cpu;
    };
    std::map<std::string, Times> medians_;
};

}  // namespace vm::bench
