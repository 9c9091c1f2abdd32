/*
 * Starts programs with CreateProcessW and collects their outcome. The constructor builds a sorted
 * wide environment block and a quoted command line, hands inheritable handles for NUL and two
 * capture files to the child, and keeps only the process handle. Wait blocks on that handle for
 * what is left of the timeout and terminates the program if it runs over. It then reads both
 * captures with CR LF turned into LF. Wait and the destructor act only while the handle is
 * non-null, and Wait closes it and clears it.
 */
#include "support/Subprocess.h"

#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/win32/WideText.h"
#include "support/TempDir.h"

namespace QuorvaneTest {
namespace {

double NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

HANDLE OpenInheritable(const std::filesystem::path& path, bool write) {
    // bInheritHandle TRUE lets the child inherit these handles; shared access keeps the files
    // readable while the child writes; CREATE_ALWAYS empties an earlier capture.
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    // The process id and tick count make the directory name unlikely to clash with other runs.
    captures = std::filesystem::temp_directory_path() / ("quorvane-run-" + std::to_string(GetCurrentProcessId()) + "-" +
                                                         std::to_string(GetTickCount64()));
    std::filesystem::create_directories(captures);

    // Environment block: ours, changed as asked, sorted as Windows expects.
    std::map<std::string, std::string> environment;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
            const std::wstring text = entry;
            // Windows keeps hidden entries whose names begin with '=', so the search for the
            // separator starts at index 1.
            const auto equals = text.find(L'=', 1);
            if (equals == std::wstring::npos) continue;
            const std::filesystem::path name(text.substr(0, equals)), value(text.substr(equals + 1));
            environment[name.string()] = value.string();
        }
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : options.env) {
        if (value) environment[name] = *value; else environment.erase(name);
    }
    std::wstring block;
    for (const auto& [name, value] : environment) block += Quorvane::WidenText(name) + L"=" + Quorvane::WidenText(value) + L'\0';
    // Each entry ends with its own null, and the block ends with one more.
    block += L'\0';

    std::vector<std::wstring> words;
    for (const std::string& argument : argv) words.push_back(Quorvane::WidenText(argument));
    // CreateProcessW takes a single command line rather than an argument array, and it may write
    // into that buffer, which is why command.data() is passed below.
    std::wstring command = Quorvane::QuoteCommandLine(words);
    const HANDLE input = OpenInheritable("NUL", false);
    const HANDLE out = OpenInheritable(captures / "out", true);
    const HANDLE err = OpenInheritable(captures / "err", true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // A GUI program's standard handles are null; a child it starts without a window
    // inherits those.
    startup.hStdInput = options.noStandardStreams ? nullptr : input;
    startup.hStdOutput = options.noStandardStreams ? nullptr : out;
    startup.hStdError = options.noStandardStreams ? nullptr : err;
    PROCESS_INFORMATION info{};
    const std::wstring directory = options.workingDirectory.wstring();
    startSeconds = NowSeconds();
    // Passing TRUE for inheritance hands the three handles to the child;
    // CREATE_UNICODE_ENVIRONMENT matches the wide block; CREATE_NO_WINDOW keeps a console program
    // from opening a window.
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                       block.data(), directory.empty() ? nullptr : directory.c_str(), &startup, &info)) {
        CloseHandle(info.hThread);
        process = info.hProcess;
        pid = static_cast<int>(info.dwProcessId);
    } else {
        spawnError = "spawn failed: " + argv[0];
    }
    // The child holds its own copies of these handles, so ours are closed whether or not the spawn
    // worked.
    CloseHandle(input);
    CloseHandle(out);
    CloseHandle(err);
}

BackgroundProcess::~BackgroundProcess() {
    if (process != nullptr) {
        TerminateProcess(static_cast<HANDLE>(process), 1);
        WaitForSingleObject(static_cast<HANDLE>(process), 5000);
        CloseHandle(static_cast<HANDLE>(process));
    }
    std::error_code ignored;
    std::filesystem::remove_all(captures, ignored);
}

bool BackgroundProcess::Running() {
    return process != nullptr && WaitForSingleObject(static_cast<HANDLE>(process), 0) == WAIT_TIMEOUT;
}

ProcessResult BackgroundProcess::Wait(double timeoutSeconds) {
    ProcessResult result;
    if (process == nullptr) {
        result.err = spawnError;
        return result;
    }
    const double left = timeoutSeconds - (NowSeconds() - startSeconds);
    // The wait gets what is left of the timeout. With 60 s and a spawn 15 s ago it waits 45000 ms,
    // and once the timeout has passed it only checks. Any result other than a signalled handle
    // ends the program.
    if (WaitForSingleObject(static_cast<HANDLE>(process), left > 0 ? static_cast<DWORD>(left * 1000) : 0) != WAIT_OBJECT_0) {
        TerminateProcess(static_cast<HANDLE>(process), 1);
        WaitForSingleObject(static_cast<HANDLE>(process), 5000);
        result.timedOut = true;
    } else {
        DWORD code = 0;
        GetExitCodeProcess(static_cast<HANDLE>(process), &code);
        result.exitCode = static_cast<int>(code);
    }
    CloseHandle(static_cast<HANDLE>(process));
    process = nullptr;
    pid = -1;
    result.seconds = NowSeconds() - startSeconds;
    // Text-mode streams end lines with CR LF here; compare content the same way everywhere.
    const auto lineFeeds = [](std::string text) {
        // Each pass drops the CR of one CR LF, so "a\r\nb\r\n" becomes "a\nb\n".
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
        return text;
    };
    result.out = lineFeeds(ReadFile(captures / "out"));
    result.err = lineFeeds(ReadFile(captures / "err"));
    return result;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
    BackgroundProcess process(argv, options);
    return process.Wait(options.timeoutSeconds);
}

}  // namespace QuorvaneTest
