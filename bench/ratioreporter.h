// The console report of a benchmark program that runs two sides on the same work, followed by the
// ratio of their speeds for every pair of runs.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

class RatioReporter : public benchmark::ConsoleReporter {
public:
  // Pairs the run named a<ours>b with the run named a<theirs>b, e.g. "/kelo/" and "/embree/";
  // title heads the ratios.
  RatioReporter(std::string ours, std::string theirs, std::string title)
      : ours_(std::move(ours)), theirs_(std::move(theirs)), title_(std::move(title)) {}

  // Keeps each run's speed: its items per second, or the inverse of its time without items.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.aggregate_name == "stddev" || run.aggregate_name == "cv") continue;
      auto rate = run.counters.find("items_per_second");
      speeds_[run.benchmark_name()] = rate != run.counters.end() ? double(rate->second) : 1.0 / run.GetAdjustedRealTime();
    }
  }

  // Our speed over theirs for every pair, above 1 where ours is faster.
  void printRatios() const { printRatios(ours_, theirs_, title_); }
  // The same for another pair of name parts, e.g. "/threads:8/" over "/threads:1/".
  void printRatios(const std::string& ours, const std::string& theirs, const std::string& title) const {
    std::printf("\n%s\n", title.c_str());
    for (const auto& [name, speed] : speeds_) {
      size_t at = name.find(ours);
      if (at == std::string::npos) continue;
      std::string rest = name.substr(at + ours.size());
      auto other = speeds_.find(name.substr(0, at) + theirs + rest);
      if (other != speeds_.end()) std::printf("  %-44s %.3f\n", (name.substr(0, at) + "/" + rest).c_str(), speed / other->second);
    }
  }

private:
  std::string ours_, theirs_, title_;
  std::map<std::string, double> speeds_;
};
