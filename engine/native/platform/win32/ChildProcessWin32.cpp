#include <windows.h>
#include <timeapi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ChildProcess.h"
#include "platform/win32/WideText.h"

namespace Quorvane {

const char* const kDotnetFileName = "dotnet.exe";
const char* const kUserHomeVariable = "USERPROFILE";

namespace {

void CloseHandleOnce(HANDLE& handle) {
    if (handle != nullptr) CloseHandle(handle);
    handle = nullptr;
}

// An inherited handle as a number from the command line: open and a pipe.
bool AdoptHandle(std::uint64_t number, HANDLE& handle, std::string& error) {
    const HANDLE candidate = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(number));
    DWORD flags = 0;
    if (number == 0 || !GetHandleInformation(candidate, &flags)) {
        error = "handle " + std::to_string(number) + " is not open.";
        return false;
    }
    if (GetFileType(candidate) != FILE_TYPE_PIPE) {
        error = "handle " + std::to_string(number) + " is not a pipe.";
        return false;
    }
    // Nothing we start may inherit it.
    SetHandleInformation(candidate, HANDLE_FLAG_INHERIT, 0);
    handle = candidate;
    return true;
}

}  // namespace

struct ChildProcess::Impl {
    HANDLE processHandle = nullptr;
    HANDLE threadHandle = nullptr;
    HANDLE stdinWrite = nullptr;
    HANDLE stdoutRead = nullptr;
    // Holds the host and everything it starts; closing it kills them all.
    HANDLE job = nullptr;
    bool outputClosed = false;
    bool fineTimer = false;
    bool adopted = false;  // the pipes are our starter's; no process handle
    std::optional<ChildProcess::ExitStatus> lastExit;

    void CloseProcessHandles() {
        CloseHandleOnce(threadHandle);
        CloseHandleOnce(processHandle);
        // KILL_ON_JOB_CLOSE: what the host left running ends here.
        CloseHandleOnce(job);
    }
};

ChildProcess::ChildProcess() : impl(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
    Close();
    impl->CloseProcessHandles();
    if (impl->fineTimer) timeEndPeriod(1);
}

ChildProcess::StartError ChildProcess::Start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                             const std::filesystem::path& workingDirectory) {
    // The 1 ms polling steps of the waits (and the frame limiter's sleeps) need a
    // 1 ms timer; Windows' default tick is about 15.6 ms.
    if (!impl->fineTimer) impl->fineTimer = timeBeginPeriod(1) == TIMERR_NOERROR;

    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    security.bInheritHandle = TRUE;
    HANDLE childStdInRead = nullptr, childStdOutWrite = nullptr;
    const auto fail = [&](StartError error) {
        CloseHandleOnce(childStdInRead);
        CloseHandleOnce(childStdOutWrite);
        CloseHandleOnce(impl->stdinWrite);
        CloseHandleOnce(impl->stdoutRead);
        return error;
    };
    if (!CreatePipe(&childStdInRead, &impl->stdinWrite, &security, 0)) return fail(StartError::StdinPipe);
    if (!SetHandleInformation(impl->stdinWrite, HANDLE_FLAG_INHERIT, 0)) return fail(StartError::StdinConfigure);
    if (!CreatePipe(&impl->stdoutRead, &childStdOutWrite, &security, 0)) return fail(StartError::StdoutPipe);
    if (!SetHandleInformation(impl->stdoutRead, HANDLE_FLAG_INHERIT, 0)) return fail(StartError::StdoutConfigure);
    // Non-blocking writes: a host that stops reading cannot stall the frame loop.
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    SetNamedPipeHandleState(impl->stdinWrite, &mode, nullptr, nullptr);

    std::vector<std::wstring> words{program.wstring()};
    for (const std::string& argument : arguments) words.push_back(WidenText(argument));
    std::wstring command = QuoteCommandLine(words);
    // A command line is at most 32767 characters, its end included; some systems
    // (Wine) would start a longer one cut short rather than refuse it.
    if (command.size() >= 32767) return fail(StartError::ArgumentsTooLong);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childStdInRead;
    startup.hStdOutput = childStdOutWrite;
    startup.hStdError = childStdOutWrite;
    // The job is made first and the host starts suspended inside it, so not even
    // its first child can escape the job.
    impl->job = CreateJobObjectW(nullptr, nullptr);
    if (impl->job != nullptr) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(impl->job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    PROCESS_INFORMATION process{};
    const std::wstring directory = workingDirectory.wstring();
    const BOOL launched = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                         CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, directory.c_str(), &startup, &process);
    // From here on the host holds the only copies of its ends.
    CloseHandleOnce(childStdInRead);
    CloseHandleOnce(childStdOutWrite);
    if (!launched) {
        const DWORD reason = GetLastError();
        CloseHandleOnce(impl->job);
        // A command line is at most 32767 characters, its end included.
        const bool tooLong = reason == ERROR_FILENAME_EXCED_RANGE || command.size() >= 32767;
        return fail(tooLong ? StartError::ArgumentsTooLong : StartError::Launch);
    }
    // A host that cannot join (a job it already belongs to that forbids nesting)
    // still runs; only its own PID is then ours to kill.
    if (impl->job != nullptr && !AssignProcessToJobObject(impl->job, process.hProcess)) CloseHandleOnce(impl->job);
    ResumeThread(process.hThread);
    impl->processHandle = process.hProcess;
    impl->lastExit.reset();
    impl->threadHandle = process.hThread;
    impl->outputClosed = false;
    return StartError::None;
}

bool ChildProcess::Adopt(std::uint64_t readEnd, std::uint64_t writeEnd, std::string& error) {
    if (!impl->fineTimer) impl->fineTimer = timeBeginPeriod(1) == TIMERR_NOERROR;
    if (readEnd == writeEnd) {
        error = "the two handles must differ (one to read from, one to write to).";
        return false;
    }
    HANDLE readHandle = nullptr, writeHandle = nullptr;
    if (!AdoptHandle(readEnd, readHandle, error) || !AdoptHandle(writeEnd, writeHandle, error)) return false;
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    SetNamedPipeHandleState(writeHandle, &mode, nullptr, nullptr);
    impl->adopted = true;
    impl->stdinWrite = writeHandle;
    impl->stdoutRead = readHandle;
    impl->outputClosed = false;
    impl->lastExit.reset();
    return true;
}

bool ChildProcess::Adopted() const { return impl->adopted; }

bool ChildProcess::IsRunning() const { return impl->processHandle != nullptr || impl->adopted; }

std::size_t ChildProcess::TryWrite(std::string_view bytes) {
    if (impl->stdinWrite == nullptr) return 0;
    // PIPE_NOWAIT: WriteFile takes what fits and returns at once.
    DWORD written = 0;
    if (!WriteFile(impl->stdinWrite, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        // The child has gone; nothing written later can arrive.
        CloseHandleOnce(impl->stdinWrite);
        return 0;
    }
    return written;
}

bool ChildProcess::InputClosed() const { return impl->stdinWrite == nullptr; }

std::size_t ChildProcess::Available() {
    if (impl->stdoutRead == nullptr) return 0;
    DWORD available = 0;
    if (!PeekNamedPipe(impl->stdoutRead, nullptr, 0, nullptr, &available, nullptr)) {
        impl->outputClosed = true;
        return 0;
    }
    return available;
}

std::size_t ChildProcess::Read(char* buffer, std::size_t size) {
    if (impl->stdoutRead == nullptr) return 0;
    DWORD read = 0;
    if (!ReadFile(impl->stdoutRead, buffer, static_cast<DWORD>(size), &read, nullptr)) return 0;
    return read;
}

void ChildProcess::WaitForOutput(int milliseconds) {
    // Anonymous pipes cannot be waited on; this is the plain polling step.
    Sleep(static_cast<DWORD>(milliseconds));
}

bool ChildProcess::OutputClosed() const { return impl->outputClosed; }

const std::optional<ChildProcess::ExitStatus>& ChildProcess::LastExit() const { return impl->lastExit; }

std::string DescribeExitStatus(const ChildProcess::ExitStatus& status) {
    const auto code = static_cast<std::uint32_t>(status.code);
    // Crashes end with an NTSTATUS code, which is read in hexadecimal.
    if (code < 0xC0000000u) return "exit code " + std::to_string(code);
    char text[32];
    std::snprintf(text, sizeof text, "exit code 0x%08X", static_cast<unsigned>(code));
    return text;
}

bool ChildProcess::WaitForExit(int milliseconds) {
    if (impl->adopted) {
        // Not ours to wait on: the starter has gone (or let go of us) once its
        // output ends; what it still writes meanwhile is of no use any more.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        char discard[4096];
        for (;;) {
            const std::size_t available = Available();
            if (impl->outputClosed) break;
            if (available > 0) {
                Read(discard, sizeof discard);
                continue;
            }
            if (std::chrono::steady_clock::now() >= deadline) return false;
            Sleep(1);
        }
        impl->adopted = false;
        return true;
    }
    if (impl->processHandle == nullptr) return true;
    WaitForSingleObject(impl->processHandle, static_cast<DWORD>(milliseconds));
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(impl->processHandle, &exitCode)) {
        impl->CloseProcessHandles();
        return true;
    }
    if (exitCode == STILL_ACTIVE) return false;
    // Windows has no signals: a crash is an exception code such as 0xC00000FD.
    impl->lastExit = ExitStatus{false, static_cast<int>(exitCode)};
    impl->CloseProcessHandles();
    return true;
}

bool ChildProcess::HasExited() {
    // The process that started us is no child of ours to wait for: its pipes
    // closing is how its end shows.
    if (impl->adopted) return false;
    return impl->processHandle == nullptr || WaitForSingleObject(impl->processHandle, 0) == WAIT_OBJECT_0;
}

bool ChildProcess::IsHeld() const {
    BOOL debugged = FALSE;
    return impl->processHandle != nullptr && CheckRemoteDebuggerPresent(impl->processHandle, &debugged) && debugged;
}

void ChildProcess::Terminate() {
    // The process that started us is never ours to kill; we only let go of it.
    impl->adopted = false;
    if (impl->processHandle == nullptr) return;
    if (impl->job != nullptr) TerminateJobObject(impl->job, 0);
    TerminateProcess(impl->processHandle, 0);
    WaitForSingleObject(impl->processHandle, 1000);
    impl->CloseProcessHandles();
}

void ChildProcess::Close() {
    impl->adopted = false;
    CloseHandleOnce(impl->stdinWrite);
    CloseHandleOnce(impl->stdoutRead);
    impl->outputClosed = false;
}

void SetInheritedEnvironmentDefault(const char* name, const char* value) {
    // Names and values here are ASCII; CreateProcessW passes the process's own block on.
    const std::wstring wideName(name, name + std::strlen(name));
    if (::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0) > 0) return;
    const std::wstring wideValue(value, value + std::strlen(value));
    ::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str());
}

}  // namespace Quorvane
