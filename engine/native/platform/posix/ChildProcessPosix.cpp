#include "platform/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Quorvane {

const char* const kDotnetFileName = "dotnet";
const char* const kUserHomeVariable = "HOME";

namespace {

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void IgnoreSigpipeOnce() {
    // A write to a child that has exited must come back as EPIPE, not kill us.
    static const bool done = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

// A .NET process opens a diagnostic socket and two debugger pipes in the
// temporary folder, named after its pid, and removes them as it exits; one that
// is killed leaves them behind for good. After the reap the pid is ours to
// clean up after (other programs never leave these names).
void RemoveDotnetLeftovers(pid_t pid) {
    const char* folder = std::getenv("TMPDIR");
    const std::filesystem::path temporary = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    const std::string id = std::to_string(pid) + "-";
    std::error_code error;
    for (std::filesystem::directory_iterator entry(temporary, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (name.rfind("dotnet-diagnostic-" + id, 0) == 0 || name.rfind("clr-debug-pipe-" + id, 0) == 0) {
            std::error_code ignored;
            std::filesystem::remove(entry->path(), ignored);
        }
    }
}

// What Linux's status file says of a process held from outside: "State: T
// (stopped)" after SIGSTOP, "t (tracing stop)" at a debugger's breakpoint, and the
// pid of a tracer attached to it. One read gives both.
struct HeldState {
    bool stopped = false;
    bool traced = false;
};

HeldState ReadHeldState(pid_t pid) {
    HeldState held;
    if (pid <= 1) return held;
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return held;
    char line[256];
    while (std::fgets(line, sizeof line, file) != nullptr) {
        const std::string_view text(line);
        if (text.rfind("State:", 0) == 0) {
            const std::size_t letter = text.find_first_not_of(" \t", 6);
            held.stopped = letter != std::string_view::npos && (text[letter] == 'T' || text[letter] == 't');
        } else if (text.rfind("TracerPid:", 0) == 0) {
            held.traced = std::atol(line + 10) != 0;
            break;
        }
    }
    std::fclose(file);
    return held;
}

// An inherited descriptor as a number from the command line: open, a pipe or
// socket end that can go the asked way. Taken over with close-on-exec set.
bool AdoptFd(std::uint64_t number, bool forReading, int& fd, std::string& error) {
    const std::string name = "descriptor " + std::to_string(number);
    if (number > 1000000) {
        error = name + " is not a valid descriptor number.";
        return false;
    }
    const int candidate = static_cast<int>(number);
    const int flags = ::fcntl(candidate, F_GETFL);
    if (flags < 0) {
        error = name + " is not open.";
        return false;
    }
    const int access = flags & O_ACCMODE;
    if (access != O_RDWR && access != (forReading ? O_RDONLY : O_WRONLY)) {
        error = name + " is not open for " + (forReading ? "reading" : "writing") + ".";
        return false;
    }
    ::fcntl(candidate, F_SETFD, FD_CLOEXEC);
    fd = candidate;
    return true;
}

}  // namespace

struct ChildProcess::Impl {
    pid_t pid = -1;
    bool adopted = false;  // the pipes are our starter's; pid stays -1
    int stdinWrite = -1;
    int stdoutRead = -1;
    bool outputClosed = false;  // the child closed its end and nothing is left
    std::optional<ChildProcess::ExitStatus> lastExit;
};

ChildProcess::ChildProcess() : impl(std::make_unique<Impl>()) {}

ChildProcess::~ChildProcess() {
    Close();
    // A child we never reaped would stay a zombie until we exit.
    if (impl->pid > 0) Terminate();
}

ChildProcess::StartError ChildProcess::Start(const std::filesystem::path& program,
                                             const std::vector<std::string>& arguments,
                                             const std::filesystem::path& workingDirectory) {
    IgnoreSigpipeOnce();
    int stdinPipe[2] = {-1, -1};
    int stdoutPipe[2] = {-1, -1};
    // O_CLOEXEC on every end: the child gets only the dup2'ed copies.
    if (::pipe2(stdinPipe, O_CLOEXEC) != 0) return StartError::StdinPipe;
    if (::pipe2(stdoutPipe, O_CLOEXEC) != 0) {
        CloseFd(stdinPipe[0]);
        CloseFd(stdinPipe[1]);
        return StartError::StdoutPipe;
    }
#if defined(F_SETPIPE_SZ)
    // A busy frame is megabytes of lines; a larger pipe lets the host write it with
    // fewer waits for us to read. Best effort: the system may refuse the size.
    ::fcntl(stdoutPipe[0], F_SETPIPE_SZ, 1 << 20);
#endif
    // Our write end never blocks; Write bounds its own waits.
    if (::fcntl(stdinPipe[1], F_SETFL, ::fcntl(stdinPipe[1], F_GETFL) | O_NONBLOCK) != 0) {
        for (int* fd : {&stdinPipe[0], &stdinPipe[1], &stdoutPipe[0], &stdoutPipe[1]}) CloseFd(*fd);
        return StartError::StdinConfigure;
    }

    std::vector<std::string> argvText;
    argvText.push_back(program.string());
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argvText) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdinPipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, stdoutPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, stdoutPipe[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

    // We ignore SIGPIPE; the child must get the default back.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // A group of its own, led by the host: whatever it starts stays in the group,
    // and one kill at the end reaches all of it.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);

    CloseFd(stdinPipe[0]);
    CloseFd(stdoutPipe[1]);
    if (error != 0) {
        CloseFd(stdinPipe[1]);
        CloseFd(stdoutPipe[0]);
        return error == E2BIG ? StartError::ArgumentsTooLong : StartError::Launch;
    }
    impl->adopted = false;
    impl->pid = pid;
    impl->lastExit.reset();
    impl->stdinWrite = stdinPipe[1];
    impl->stdoutRead = stdoutPipe[0];
    impl->outputClosed = false;
    return StartError::None;
}

bool ChildProcess::Adopt(std::uint64_t readEnd, std::uint64_t writeEnd, std::string& error) {
    IgnoreSigpipeOnce();
    if (readEnd == writeEnd) {
        error = "the two descriptors must differ (one to read from, one to write to).";
        return false;
    }
    int readFd = -1, writeFd = -1;
    if (!AdoptFd(readEnd, true, readFd, error) || !AdoptFd(writeEnd, false, writeFd, error)) return false;
    // Our write end never blocks, as with a host we start.
    if (::fcntl(writeFd, F_SETFL, ::fcntl(writeFd, F_GETFL) | O_NONBLOCK) != 0) {
        error = "descriptor " + std::to_string(writeEnd) + " cannot be made non-blocking.";
        return false;
    }
    impl->adopted = true;
    impl->pid = -1;
    impl->stdinWrite = writeFd;
    impl->stdoutRead = readFd;
    impl->outputClosed = false;
    impl->lastExit.reset();
    return true;
}

bool ChildProcess::Adopted() const { return impl->adopted; }

bool ChildProcess::IsRunning() const { return impl->pid > 0 || impl->adopted; }

std::size_t ChildProcess::TryWrite(std::string_view bytes) {
    if (impl->stdinWrite < 0) return 0;
    std::size_t total = 0;
    while (total < bytes.size()) {
        const ssize_t written = ::write(impl->stdinWrite, bytes.data() + total, bytes.size() - total);
        if (written > 0) {
            total += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) {
            // EPIPE: the child has gone; nothing written later can arrive.
            CloseFd(impl->stdinWrite);
        }
        break;
    }
    return total;
}

bool ChildProcess::InputClosed() const { return impl->stdinWrite < 0; }

std::size_t ChildProcess::Available() {
    if (impl->stdoutRead < 0) return 0;
    int available = 0;
    if (::ioctl(impl->stdoutRead, FIONREAD, &available) != 0 || available <= 0) return 0;
    return static_cast<std::size_t>(available);
}

std::size_t ChildProcess::Read(char* buffer, std::size_t size) {
    if (impl->stdoutRead < 0) return 0;
    for (;;) {
        const ssize_t count = ::read(impl->stdoutRead, buffer, size);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) return 0;
    }
}

void ChildProcess::WaitForOutput(int milliseconds) {
    if (impl->stdoutRead < 0 || impl->outputClosed) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    pollfd entry{impl->stdoutRead, POLLIN, 0};
    const int ready = ::poll(&entry, 1, milliseconds);
    if (ready > 0 && (entry.revents & (POLLHUP | POLLERR)) && Available() == 0) {
        // Hang-up with nothing to read makes poll return at once from now on;
        // keep the wait's pace instead of spinning.
        impl->outputClosed = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

bool ChildProcess::OutputClosed() const { return impl->outputClosed; }

bool ChildProcess::HasExited() {
    // The process that started us is no child of ours to wait for: its pipes
    // closing is how its end shows.
    if (impl->adopted) return false;
    if (impl->pid <= 0) return true;
    siginfo_t info{};
    const int seen = ::waitid(P_PID, static_cast<id_t>(impl->pid), &info, WEXITED | WNOHANG | WNOWAIT);
    return (seen == 0 && info.si_pid == impl->pid) || (seen < 0 && errno == ECHILD);
}

bool ChildProcess::IsHeld() const {
    // Our starter announces its own debugger; only a stop shows from here.
    if (impl->adopted) return ReadHeldState(::getppid()).stopped;
    if (impl->pid <= 0) return false;
    const HeldState held = ReadHeldState(impl->pid);
    return held.stopped || held.traced;
}

const std::optional<ChildProcess::ExitStatus>& ChildProcess::LastExit() const { return impl->lastExit; }

std::string DescribeExitStatus(const ChildProcess::ExitStatus& status) {
    if (!status.bySignal) return "exit code " + std::to_string(status.code);
    static constexpr std::pair<int, const char*> kNames[] = {
        {SIGABRT, "SIGABRT"}, {SIGSEGV, "SIGSEGV"}, {SIGKILL, "SIGKILL"}, {SIGTERM, "SIGTERM"},
        {SIGBUS, "SIGBUS"},   {SIGILL, "SIGILL"},   {SIGFPE, "SIGFPE"},   {SIGINT, "SIGINT"},
        {SIGQUIT, "SIGQUIT"}, {SIGTRAP, "SIGTRAP"}, {SIGPIPE, "SIGPIPE"}, {SIGHUP, "SIGHUP"},
    };
    std::string text = "signal " + std::to_string(status.code);
    for (const auto& [number, name] : kNames) {
        if (number == status.code) text += std::string(", ") + name;
    }
    return text;
}

bool ChildProcess::WaitForExit(int milliseconds) {
    if (impl->adopted) {
        // Not ours to reap: the starter has gone (or let go of us) once its output
        // ends; what it still writes meanwhile is of no use any more.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        char discard[4096];
        while (!impl->outputClosed) {
            if (Available() > 0) {
                Read(discard, sizeof discard);
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd entry{impl->stdoutRead, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left.count())) > 0 && (entry.revents & (POLLHUP | POLLERR)) &&
                Available() == 0) {
                impl->outputClosed = true;
            }
        }
        impl->adopted = false;
        return true;
    }
    if (impl->pid <= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Looked at without reaping: while the exited host is not reaped its PID
        // (the group's id) cannot be reused, so the group kill below is safe.
        siginfo_t info{};
        const int seen = ::waitid(P_PID, static_cast<id_t>(impl->pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (seen < 0 && errno == ECHILD) {
            impl->pid = -1;
            return true;
        }
        if (seen == 0 && info.si_pid == impl->pid) {
            const bool signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
            impl->lastExit = ExitStatus{signalled, info.si_status};
            Terminate();  // what the host left running in its group, then the reap
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ChildProcess::Terminate() {
    // The process that started us is never ours to kill; we only let go of it.
    impl->adopted = false;
    if (impl->pid <= 0) return;
    // The whole group: the host and anything it started, even after the host
    // itself has exited (its unreaped PID still names the group).
    ::kill(-impl->pid, SIGKILL);
    ::kill(impl->pid, SIGKILL);
    int status = 0;
    while (::waitpid(impl->pid, &status, 0) < 0 && errno == EINTR) {
    }
    RemoveDotnetLeftovers(impl->pid);
    impl->pid = -1;
}

void ChildProcess::Close() {
    impl->adopted = false;
    CloseFd(impl->stdinWrite);
    CloseFd(impl->stdoutRead);
    impl->outputClosed = false;
}

void SetInheritedEnvironmentDefault(const char* name, const char* value) {
    ::setenv(name, value, /*overwrite=*/0);
}

}  // namespace Quorvane
