/*
 * Draws a one-line progress bar that overwrites itself. progressOn decides once whether there is a
 * stream to draw on, tick is then called with the count of cases done and redraws when enough time
 * has passed, and clear wipes the line. The Progress value carries the state between them: a null
 * stream makes tick do nothing, and `showing` tells clear whether there is a line to wipe.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cmath>

namespace korvan::cli {
namespace {

constexpr size_t kBarWidth = 30;
constexpr auto kFirstDraw = std::chrono::seconds(1);
constexpr auto kRedraw = std::chrono::milliseconds(100);

std::string bar(double fraction) {
    // Rounded down: 0.45 of 30 is 13.5, drawn as 13 marks and 17 dots.
    const auto filled = static_cast<size_t>(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(kBarWidth));
    std::string text = "[";
    text.append(filled, '#').append(kBarWidth - filled, '.').append("]");
    return text;
}

}  // namespace

std::string groupedNumber(size_t number) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left are a multiple of three: in 1234567
        // before the 2 (6 left) and the 5 (3 left).
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string clockText(double seconds) {
    // Rounded up, so 0.2 seconds left reads 0:01; a negative time counts as 0.
    const auto whole = static_cast<long long>(std::ceil(std::max(seconds, 0.0)));
    const auto twoDigits = [](long long n) {
        std::string text = std::to_string(n);
        if (text.size() < 2) text.insert(text.begin(), '0');
        return text;
    };
    std::string text;
    if (whole >= 3600)
        text.append(std::to_string(whole / 3600)).append(":").append(twoDigits(whole / 60 % 60));
    else
        text.append(std::to_string(whole / 60));
    return text.append(":").append(twoDigits(whole % 60));
}

std::string progressLine(size_t done, std::optional<size_t> total, double seconds) {
    const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    const std::string rateText = groupedNumber(static_cast<size_t>(rate)) + " cases/s";
    // A total of 0 is treated as no total, as the fraction below would divide by it.
    if (!total || *total == 0) return groupedNumber(done) + " cases  " + rateText;
    const double fraction = static_cast<double>(done) / static_cast<double>(*total);
    // Rounded down, so 999 of 1000 shows 99% and 100% waits for the last case.
    const auto percent = static_cast<int>(std::floor(std::min(fraction, 1.0) * 100.0));
    std::string percentText = std::to_string(percent);
    // Padded to three characters so the text after it does not shift; the cap at 100 keeps the
    // subtraction from going below zero.
    percentText.insert(percentText.begin(), 3 - percentText.size(), ' ');
    std::string line = bar(fraction);
    line.append(" ").append(percentText).append("%  ").append(groupedNumber(done)).append(" of ");
    line.append(groupedNumber(*total)).append(" cases  ").append(rateText);
    // The counts are unsigned: with `done` past the total the difference would wrap to a huge
    // number.
    if (rate > 0.0 && done <= *total)
        line.append("  ").append(clockText(static_cast<double>(*total - done) / rate)).append(" left");
    return line;
}

Progress progressOn(std::ostream& err, bool isTerminal, bool quiet, std::optional<size_t> total) {
    Progress progress;
    if (isTerminal && !quiet) progress.err = &err;
    progress.total = total;
    return progress;
}

void tick(Progress& progress, size_t done) {
    if (progress.err == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - progress.start < kFirstDraw || now - progress.drawn < kRedraw) return;
    progress.drawn = now;
    const double seconds = std::chrono::duration<double>(now - progress.start).count();
    // Back to the start of the line, the bar, and the rest of the line cleared.
    *progress.err << '\r' << progressLine(done, progress.total, seconds) << "\x1b[K" << std::flush;
    progress.showing = true;
}

void clear(Progress& progress) {
    if (!progress.showing) return;
    *progress.err << "\r\x1b[K" << std::flush;
    progress.showing = false;
}

}  // namespace korvan::cli
