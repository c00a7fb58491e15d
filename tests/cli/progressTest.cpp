// The progress bar's line: the figures it shows, and when it is drawn at all.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/progress.h"

namespace {

using korvan::cli::progressLine;

// The expected lines fix the arithmetic. 45,000 cases in 4 seconds is 11,250 a second, and the
// 55,000 left need 4.9 seconds, shown rounded up as 0:05. The bar has 30 cells and counts full
// ones, so 45% fills 13. A rate of zero drops the time left, an absent total drops the bar as
// well, and zero seconds shows a rate of 0.
TEST(Progress, TheLineShowsCasesRateAndTimeLeft) {
    const struct {
        size_t done;
        std::optional<size_t> total;
        double seconds;
        std::string line;
    } cases[] = {
        {45000, 100000, 4.0,
         "[#############.................]  45%  45,000 of 100,000 cases  11,250 cases/s  0:05 left"},
        {0, 10, 2.0, "[..............................]   0%  0 of 10 cases  0 cases/s"},
        {10, 10, 2.0, "[##############################] 100%  10 of 10 cases  5 cases/s  0:00 left"},
        {1, 3, 1.0, "[##########....................]  33%  1 of 3 cases  1 cases/s  0:02 left"},
        {1000, 8200000, 1.0,
         "[..............................]   0%  1,000 of 8,200,000 cases  1,000 cases/s  2:16:39 left"},
        {1234567, std::nullopt, 2.0, "1,234,567 cases  617,283 cases/s"},
        {999, std::nullopt, 0.0, "999 cases  0 cases/s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(progressLine(c.done, c.total, c.seconds), c.line);
    }
}

// Durations round up to whole seconds before they are split into fields, so 3599.5 becomes 1:00:00
// and not 59:60.
TEST(Progress, NumbersAndDurations) {
    const std::pair<size_t, const char*> numbers[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {123456, "123,456"}, {1234567, "1,234,567"}};
    for (const auto& [number, text] : numbers) EXPECT_EQ(korvan::cli::groupedNumber(number), text);
    const std::pair<double, const char*> durations[] = {{0.0, "0:00"},  {0.2, "0:01"},       {59.0, "0:59"},
                                                        {75.0, "1:15"}, {3599.5, "1:00:00"}, {3723.0, "1:02:03"}};
    for (const auto& [seconds, text] : durations) EXPECT_EQ(korvan::cli::clockText(seconds), text) << seconds;
}

// Drawn on a terminal once the run is a second old, over one line; never when not a terminal or quiet.
TEST(Progress, DrawnOnlyOnATerminalAfterTheFirstSecondAndCleared) {
    // Moving the start back two seconds passes the one-second threshold without making the test
    // sleep.
    const auto aged = [](korvan::cli::Progress progress) {
        progress.start -= std::chrono::seconds(2);
        return progress;
    };
    std::ostringstream terminal;
    korvan::cli::Progress shown = aged(korvan::cli::progressOn(terminal, true, false, 4));
    korvan::cli::tick(shown, 2);
    // Searching backwards from position 0 makes this a prefix test. The rate and time left that
    // follow depend on the real clock, so they are not compared.
    EXPECT_EQ(terminal.str().rfind("\r[###############...............]  50%  2 of 4 cases  ", 0), 0u) << terminal.str();
    EXPECT_TRUE(terminal.str().ends_with("\x1b[K"));
    korvan::cli::clear(shown);
    EXPECT_TRUE(terminal.str().ends_with("\r\x1b[K"));

    // The start is left alone here, so the tick comes too early to draw, and clearing must not
    // write an erase sequence for a line that was never drawn.
    std::ostringstream young;
    korvan::cli::Progress fresh = korvan::cli::progressOn(young, true, false, 4);
    korvan::cli::tick(fresh, 1);
    korvan::cli::clear(fresh);
    EXPECT_EQ(young.str(), "");

    // Both cases are old enough to draw, which leaves the terminal and quiet flags as the only
    // reason for silence.
    for (const auto& [isTerminal, quiet] : {std::pair{false, false}, std::pair{true, true}}) {
        std::ostringstream err;
        korvan::cli::Progress silent = aged(korvan::cli::progressOn(err, isTerminal, quiet, 4));
        korvan::cli::tick(silent, 3);
        korvan::cli::clear(silent);
        EXPECT_EQ(err.str(), "") << isTerminal << quiet;
    }
}

}  // namespace
