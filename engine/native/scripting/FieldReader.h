#pragma once
// The one reader of a line's fields, for base and extended lines alike.
// Includes scripting and the rooms below.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Numbers.h"
#include "scripting/ProtocolState.h"

namespace Quorvane {

// Reads the fields SplitFields left in state.fields, left to right, into a record
// that is kept only when every field read: the first fault drops the line and
// the rest read as zero. An extension's reader names its tag, and its first fault
// is reported (once per kind, see ReportLineFault); a base line's reader has no
// tag and drops a bad line silently, as the base protocol always has.
class FieldReader {
public:
    explicit FieldReader(ProtocolState& state, std::string_view tag = {}) : state(state), tag(tag) {}

    bool Ok() const { return ok; }
    std::size_t Size() const { return state.fields.size(); }
    std::string_view Field(std::size_t index) const { return state.fields[index]; }

    bool Count(std::size_t expected) {
        if (state.fields.size() == expected) return true;
        return Fail([&] {
            return "expected " + std::to_string(expected) + " fields, got " + std::to_string(state.fields.size());
        });
    }
    // Any number the C library reads.
    float Float(std::size_t index, const char* name = "") {
        if (!ok) return 0.0f;
        const std::optional<float> value = ParseFloatPrefix(state.fields[index]);
        if (!value) Fail([&] { return std::string(name) + " is not a number"; });
        return value.value_or(0.0f);
    }
    // A finite number in [low, high].
    float Float(std::size_t index, const char* name, float low, float high) {
        if (!ok) return 0.0f;
        const std::optional<float> value = ParseFloatPrefix(state.fields[index]);
        if (!value || !std::isfinite(*value) || *value < low || *value > high) {
            Fail([&] {
                return std::string(name) + " must be a number from " + FormatStreamFloat(low) + " to " + FormatStreamFloat(high);
            });
            return 0.0f;
        }
        return *value;
    }
    // A whole number in [low, high] (any 32-bit one by default).
    std::int32_t Int(std::size_t index, const char* name = "", std::int32_t low = INT32_MIN, std::int32_t high = INT32_MAX) {
        if (!ok) return 0;
        const std::optional<std::int32_t> value = ParseIntPrefix(state.fields[index]);
        if (!value || *value < low || *value > high) {
            Fail([&] {
                return std::string(name) + " must be a whole number from " + std::to_string(low) + " to " + std::to_string(high);
            });
            return 0;
        }
        return *value;
    }
    bool Fault(std::string_view fault) {
        return Fail([fault] { return std::string(fault); });
    }
    // Drops the line without a report, for a fault that was reported where it arose.
    void Drop() { ok = false; }

protected:
    ProtocolState& state;

private:
    // The message is built only when there is someone to tell.
    template <typename Describe>
    bool Fail(Describe&& describe) {
        if (ok && !tag.empty()) ReportLineFault(state, tag, describe());
        ok = false;
        return false;
    }

    std::string_view tag;
    bool ok = true;
};

}  // namespace Quorvane
