#pragma once
// The base lines of the protocol, both ways: a received line handled by its tag
// (extended tags go to their extension's file) and the FRAME line sent each frame.
// Includes scripting and the rooms below.

#include <filesystem>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/InputState.h"
#include "scripting/ProtocolState.h"

namespace Quorvane {

// Handles a line whose tag belongs to an extension the host declared; false when
// the line is not such a line (it is then handled as a base line would be).
bool HandleExtendedLine(ProtocolState& state, std::string_view line);

// Splits at "|"; a trailing empty field does not count ("A|1|" has 2 fields).
void SplitFields(std::string_view line, std::vector<std::string_view>& fields);

// Applies one received line (line feed and one trailing CR already removed).
// Malformed lines are dropped silently; nothing is thrown.
void HandleLine(ProtocolState& state, std::string_view line);

// "FRAME|dt|keys|x,y|buttons"
std::string ComposeFrameLine(float deltaTime, const InputState& input);
// The same line appended to out, allocating nothing once out has room.
void AppendFrameLine(std::string& out, float deltaTime, const InputState& input);

}  // namespace Quorvane
