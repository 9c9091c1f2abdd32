/*
 * Gives the application a single owner for the script host process. A ScriptHostProcess is created
 * in the constructor and held through a unique_ptr, and every public call forwards to it
 * unchanged, so the runtime keeps no state of its own. Copying is deleted so that one runtime owns
 * the one process. Destruction calls Shutdown, so the host is shut down even when the owner never
 * asks.
 */
#pragma once
// What the Application sees of the script host bridge. Includes scripting and below.

#include <cstdint>
#include <functional>
#include <memory>

#include "scripting/ScriptHostProcess.h"

namespace Quorvane {

// What the Application sees of the script host bridge.
class ScriptRuntime {
public:
    ScriptRuntime() : process(std::make_unique<ScriptHostProcess>()) {}
    // Shutdown runs here even if the owner already called it, so the process can be asked to shut
    // down twice.
    ~ScriptRuntime() { Shutdown(); }
    ScriptRuntime(const ScriptRuntime&) = delete;
    ScriptRuntime& operator=(const ScriptRuntime&) = delete;

    bool Start(const ScriptHostConfig& config) { return process->Start(config); }
    bool Attach(const std::filesystem::path& projectRoot, std::uint64_t readEnd, std::uint64_t writeEnd) {
        return process->Attach(projectRoot, readEnd, writeEnd);
    }
    // See ScriptHostProcess::HostHeld: a held host is never to be taken for a hung one.
    bool HostHeld() const { return process->HostHeld(); }
    // The callback is moved into the process, so the runtime keeps no copy of it.
    void SetWhileHeld(std::function<bool()> keepAlive) { process->SetWhileHeld(std::move(keepAlive)); }
    void SendStart() { process->SendStart(); }
    void RunFrame(float deltaTime, const InputState& input) { process->RunFrame(deltaTime, input); }
    void RunFrame(float deltaTime) { process->RunFrame(deltaTime); }
    const FrameSnapshot& GetSnapshot() const { return process->GetSnapshot(); }
    void QueueLine(std::string_view line) { process->QueueLine(line); }
    void SendLine(std::string_view line) { process->SendLine(line); }
    void SendFrame(float deltaTime, const InputState& input) { process->SendFrame(deltaTime, input); }
    void SendRecordedFrame(std::string_view frameLines) { process->SendRecordedFrame(frameLines); }
    void ReceiveFrame() { process->ReceiveFrame(); }
    void AwaitLateAnswer() { process->AwaitLateAnswer(); }
    const std::string& LastFrameLines() const { return process->LastFrameLines(); }
    ExtensionSet Extensions() const { return process->Extensions(); }
    // Read-only access for callers that need more than the forwarding methods give; the reference
    // is valid only while this runtime lives.
    const ScriptHostProcess& Process() const { return *process; }
    std::vector<std::string> TakeReloadReports() { return process->TakeReloadReports(); }
    std::vector<SharedPath> TakePreloads() { return process->TakePreloads(); }
    void Shutdown() {
        if (process) process->Shutdown();
    }

private:
    std::unique_ptr<ScriptHostProcess> process;
};

}  // namespace Quorvane
