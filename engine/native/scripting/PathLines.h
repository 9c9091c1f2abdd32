#pragma once
// The "paths" extension's lines: short ids for paths. Includes scripting and the rooms below.

#include <string_view>

#include "scripting/WireProtocol.h"

namespace Quorvane {

// Extension "paths": a host names a texture or font path once and then refers to
// it by a short id, so each sprite line carries "#12" instead of the whole path.
inline constexpr std::int32_t kMaxPathId = 65535;
// What declarations may hold (PathCost): in one frame, and all live ones
// together. A game declares each of its textures once, a few hundred bytes each.
inline constexpr std::size_t kMaxDeclaredCostPerFrame = 8u * 1024u * 1024u;
inline constexpr std::size_t kMaxDeclaredCost = 32u * 1024u * 1024u;

// "XPATH|id|path": declares (or redeclares) id 0..kMaxPathId for path, resolved
// as any texture path is.
void ParsePathLine(ProtocolState& state, std::string_view line);

// "#" and decimal digits: how a texture field names a declared id.
bool IsPathId(std::string_view text);
// The path declared for "#id"; null (reported once) when none was.
const ResolvedPath* DeclaredPath(ProtocolState& state, std::string_view text);

}  // namespace Quorvane
