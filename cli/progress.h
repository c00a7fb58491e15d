// A progress bar on standard error for long runs: drawn from one second on, only on a terminal, cleared
// before other text goes to standard error and when the run ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>

namespace korvan::cli {

// "[#####.....]  45%  45,000 of 100,000 cases  12,345 cases/s  0:04 left", or without a total
// "45,000 cases  12,345 cases/s".
std::string progressLine(size_t done, std::optional<size_t> total, double seconds);

// 1234567 as "1,234,567".
std::string groupedNumber(size_t number);

// 75 seconds as "1:15", an hour and more as "1:02:03".
std::string clockText(double seconds);

struct Progress {
    std::ostream* err = nullptr;  // null: nothing is drawn
    std::optional<size_t> total;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point drawn{};
    bool showing = false;
};

// A bar on `err` when it is a terminal (standard error) and not `quiet`; none otherwise.
Progress progressOn(std::ostream& err, bool isTerminal, bool quiet, std::optional<size_t> total);

// Redraws the bar for `done` cases, at most ten times a second.
void tick(Progress& progress, size_t done);

// Takes the bar off the terminal line.
void clear(Progress& progress);

}  // namespace korvan::cli
