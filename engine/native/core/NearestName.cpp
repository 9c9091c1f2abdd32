/*
 * Finds, among candidates offered one at a time, the one nearest a typed name by case-blind edit
 * distance, within a limit set by the typed name's length. Consider rules out a candidate by
 * length gap before paying for EditDistance, and keeps the first of equally near candidates.
 */
#include "core/NearestName.h"

#include <algorithm>
#include <vector>

namespace Quorvane {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::size_t EditDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // diagonal carries the previous row's value at j - 1, which row[j - 1] has already
        // overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Two characters or fewer allow 1 edit; longer names allow a third of their length, clamped to
// 2..3: 5 characters allow 2, 12 allow 3.
NearestName::NearestName(std::string_view typed)
    : typed(typed), limit(typed.size() <= 2 ? 1 : std::clamp<std::size_t>(typed.size() / 3, 2, 3)) {}

void NearestName::Consider(std::string_view candidate) {
    // An exact match is no slip and is never offered as a hint.
    if (candidate == typed) return;
    // The distance is at least the difference in length: a name far longer or
    // shorter (a megabyte of key) costs nothing to rule out.
    const std::size_t lengthGap = candidate.size() > typed.size() ? candidate.size() - typed.size() : typed.size() - candidate.size();
    if (lengthGap > limit || (!best.empty() && lengthGap >= bestDistance)) return;
    const std::size_t distance = EditDistance(typed, candidate);
    if (distance > limit || (!best.empty() && distance >= bestDistance)) return;
    best = std::string(candidate);
    bestDistance = distance;
}

}  // namespace Quorvane
