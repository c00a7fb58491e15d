#include "crosscheck/acceptedRange.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace crosscheck {

namespace {

double total(const Evidence& e) { return std::accumulate(e.values.begin(), e.values.end(), 0.0); }

double largest(const Evidence& e) { return *std::max_element(e.values.begin(), e.values.end()); }

double magnitude(const Evidence& e) { return std::max(std::abs(e.points.front()), std::abs(e.points.back())); }

// The span of points from the first to the last index where `keep` holds, widened by the shift.
template <typename Keep>
Range spanWhere(const Evidence& e, Keep keep) {
    size_t first = e.points.size();
    size_t last = 0;
    for (size_t s = 0; s < e.points.size(); ++s)
        if (keep(s)) {
            first = std::min(first, s);
            last = s;
        }
    return {e.points[first] - e.shift, e.points[last] + e.shift};
}

Range centroidRange(const Evidence& e, double peerValue) {
    const double n = static_cast<double>(e.points.size());
    const double range = e.points.back() - e.points.front();
    const double s = total(e);
    const double bound = e.shift + n * e.alpha * range / (s - n * e.alpha) + 2.0 * n * kUnit * magnitude(e);
    return {peerValue - kMargin * bound, peerValue + kMargin * bound};
}

Range bisectorRange(const Evidence& e) {
    const double n = static_cast<double>(e.points.size());
    const double half = total(e) / 2.0;
    const double ours = kMargin * (1.5 * n * e.alpha + n * kUnit * total(e));
    const double reach = std::max(ours, largest(e) / 2.0 * (1.0 + 1e-9));
    std::vector<double> running(e.values.size());
    std::partial_sum(e.values.begin(), e.values.end(), running.begin());
    return spanWhere(e, [&](size_t j) {
        const double before = j == 0 ? 0.0 : running[j - 1];
        return running[j] >= half - reach && before <= half + reach;
    });
}

// Under one top function: the points where it may reach the degree, and those where it surely does.
struct TopPoints {
    std::vector<size_t> possible;
    std::vector<size_t> certain;
};

TopPoints topPoints(const Evidence& e) {
    const double reach = kMargin * 2.0 * e.alpha;
    TopPoints top;
    for (size_t s = 0; s < e.points.size(); ++s) {
        if (e.topFunction[s] >= e.topDegree - reach) top.possible.push_back(s);
        if (e.topFunction[s] > e.topDegree + reach) top.certain.push_back(s);
    }
    return top;
}

// The mean of the certain points together with those of the uncertain ones that move it furthest down
// (towards = -1) or up (+1): taken in order from that end while each lies beyond the running mean.
double extremeMean(const Evidence& e, const TopPoints& top, double towards) {
    double sum = 0.0;
    for (size_t s : top.certain) sum += e.points[s];
    double count = static_cast<double>(top.certain.size());
    std::vector<double> uncertain;
    for (size_t s : top.possible)
        if (!std::binary_search(top.certain.begin(), top.certain.end(), s)) uncertain.push_back(e.points[s]);
    if (towards > 0.0) std::reverse(uncertain.begin(), uncertain.end());
    for (double x : uncertain) {
        if ((x - sum / count) * towards <= 0.0) break;
        sum += x;
        count += 1.0;
    }
    return sum / count;
}

// som, lom or mom under one top function: som between the first possible and the first certain point, lom
// between the last ones, mom between the extreme means of the sets between the certain and the possible
// points; none when no point surely reaches the degree.
std::optional<Range> flatTopRange(const std::string& defuzzification, const Evidence& e) {
    const TopPoints top = topPoints(e);
    if (top.certain.empty()) return std::nullopt;
    if (defuzzification == "som")
        return Range{e.points[top.possible.front()] - e.shift, e.points[top.certain.front()] + e.shift};
    if (defuzzification == "lom")
        return Range{e.points[top.certain.back()] - e.shift, e.points[top.possible.back()] + e.shift};
    return Range{extremeMean(e, top, -1.0) - e.shift, extremeMean(e, top, 1.0) + e.shift};
}

Range maximumRange(const Evidence& e) {
    const double floor = largest(e) - kMargin * 2.0 * e.alpha;
    return spanWhere(e, [&](size_t s) { return e.values[s] >= floor; });
}

}  // namespace

std::optional<Range> acceptedRange(const std::string& defuzzification, const Evidence& evidence, double peerValue) {
    const double n = static_cast<double>(evidence.points.size());
    if (!(total(evidence) > kMargin * 2.0 * n * evidence.alpha)) return std::nullopt;
    if (defuzzification == "centroid") return centroidRange(evidence, peerValue);
    if (defuzzification == "bisector") return bisectorRange(evidence);
    if (!evidence.topFunction.empty())
        if (const std::optional<Range> top = flatTopRange(defuzzification, evidence)) return top;
    return maximumRange(evidence);
}

}  // namespace crosscheck
