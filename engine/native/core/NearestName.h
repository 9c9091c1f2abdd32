#pragma once
// "Did you mean" for names a user mistyped (project.json keys, texture files).
// Includes nothing of ours.

#include <cstddef>
#include <string>
#include <string_view>

namespace Quorvane {

// Finds the candidate a mistyped name most likely meant, for "did you mean"
// hints: the fewest single-character edits (ignoring ASCII case, so a name that
// differs only in case is the best guess), and only when that is a slip of the
// fingers rather than another word.
class NearestName {
public:
    explicit NearestName(std::string_view typed);
    void Consider(std::string_view candidate);
    // The nearest candidate, or "" when none is near.
    const std::string& Best() const { return best; }

private:
    std::string typed;
    std::size_t limit;
    std::string best;
    std::size_t bestDistance = 0;
};

// Single-character insertions, deletions and substitutions from a to b, ASCII
// case ignored.
std::size_t EditDistance(std::string_view a, std::string_view b);

}  // namespace Quorvane
