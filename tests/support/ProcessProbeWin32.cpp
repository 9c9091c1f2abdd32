/*
 * Windows versions of the process probes. A Toolhelp snapshot finds children by parent id, process
 * handles tell whether a process still runs, PSAPI gives working-set sizes and GetProcessTimes
 * gives CPU time. Each call queries afresh, and a failed query gives 0 or false.
 */
#include "support/ProcessProbe.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

namespace QuorvaneTest {

std::size_t CountChildProcesses() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    std::size_t count = 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    // The snapshot lists every process, so children are those whose recorded parent id is ours;
    // dwSize must be set before the first call.
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

std::size_t CountOpenFds() {
    DWORD handles = 0;
    // Counts the process's open kernel handles of every kind; the count stays 0 if the query
    // fails.
    GetProcessHandleCount(GetCurrentProcess(), &handles);
    return handles;
}

bool ProcessAlive(long pid) {
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return false;
    // A zero timeout only tests the handle: WAIT_TIMEOUT means the process has not ended.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

bool WaitUntilGone(long pid, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (!ProcessAlive(pid)) return true;
        Sleep(10);
    }
    return !ProcessAlive(pid);
}

std::size_t ResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.WorkingSetSize : 0;
}

std::size_t PeakResidentBytes() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters) ? counters.PeakWorkingSetSize : 0;
}

double CpuSeconds() {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    const auto seconds = [](const FILETIME& t) {
        // FILETIME counts 100 ns units across two 32-bit halves, so 25000000 units gives 2.5 s.
        return static_cast<double>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

}  // namespace QuorvaneTest
