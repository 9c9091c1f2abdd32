/*
 * Probes fixed places for the script host library in order and returns the first that exists,
 * normalised by weakly_canonical; the one-argument overload takes the executable and current
 * directories from the process, so the three-argument form can be driven with any directories.
 */
#include "project/ScriptHostConfig.h"

#include "core/Files.h"
#include "core/Log.h"
#include "platform/ExecutableDirectory.h"

namespace Quorvane {

std::filesystem::path FindScriptHost(const std::filesystem::path& projectRoot) {
    return FindScriptHost(projectRoot, ExecutableDirectory(), std::filesystem::current_path());
}

std::filesystem::path FindScriptHost(const std::filesystem::path& projectRoot,
                                     const std::filesystem::path& executableDirectory,
                                     const std::filesystem::path& currentDirectory) {
    const std::filesystem::path scriptHostFile = "Quorvane.ScriptHost.dll";

    const std::filesystem::path candidateFromRuntime = executableDirectory / "ScriptHost" / scriptHostFile;
    // weakly_canonical resolves "." and ".." and the existing part of the path, so a found host
    // comes back absolute and normalised.
    if (FileExists(candidateFromRuntime)) return std::filesystem::weakly_canonical(candidateFromRuntime);

    const std::filesystem::path file = std::filesystem::path("engine/csharp/ScriptHost/bin/Debug/net8.0") / scriptHostFile;
    const std::filesystem::path candidateFromCurrent = currentDirectory / file;
    if (FileExists(candidateFromCurrent)) return std::filesystem::weakly_canonical(candidateFromCurrent);

    // Two levels above the project root, e.g. "repo/samples/Pong" gives "repo", so a sample inside
    // a checkout finds that checkout's build.
    const std::filesystem::path candidateFromSample = projectRoot.parent_path().parent_path() / file;
    if (FileExists(candidateFromSample)) return std::filesystem::weakly_canonical(candidateFromSample);

    // A runtime built in the repository (build/<preset>/quorvane) runs games that
    // live anywhere: the script host built beside it in the same checkout.
    const std::filesystem::path candidateFromBuildTree = executableDirectory.parent_path().parent_path() / file;
    if (FileExists(candidateFromBuildTree)) return std::filesystem::weakly_canonical(candidateFromBuildTree);

    // Nothing exists: the current-directory candidate comes back as joined, not normalised.
    return candidateFromCurrent;
}

}  // namespace Quorvane
