#pragma once
// The console report, keeping besides the median of each benchmark's
// repetitions (by function name and arguments), so a program can print the
// ratios its target is about once all have run.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <utility>

namespace vm::bench {

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    struct Times {
        double cpu = 0;
        double real = 0;
    };

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians_[{r.run_name.function_name, r.run_name.args}] = {r.GetAdjustedCPUTime(),
                                                                         r.GetAdjustedRealTime()};
        ConsoleReporter::ReportRuns(runs);
    }

    // The medians of `function` with `args` ("" without), or nothing when it did not run.
    const Times* median(const std::string& function, const std::string& args = {}) const {
        auto it = medians_.find({function, args});
        return it == medians_.end() ? nullptr : &it->second;
    }

  private:
    std::map<std::pair<std::string, std::string>, Times> medians_;
};

}  // namespace vm::bench
