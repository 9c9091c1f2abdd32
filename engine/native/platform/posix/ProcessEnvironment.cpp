/*
 * Process-setup helpers: one reads an environment variable as a path, treating an empty value like
 * an unset one. The other ignores SIGPIPE and makes sure descriptors 0 to 2 are open.
 */
#include "platform/ProcessEnvironment.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace Quorvane {

std::optional<std::filesystem::path> EnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::filesystem::path(value);
}

void PrepareStandardStreams() {
    ::signal(SIGPIPE, SIG_IGN);
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        // A closed standard descriptor gets /dev/null, so a later open cannot take its number and
        // receive stray output.
        if (::fcntl(descriptor, F_GETFD) != -1) continue;
        // open() returns the lowest free number, which is this one.
        const int opened = ::open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened != -1 && opened != descriptor) ::close(opened);
    }
}

}  // namespace Quorvane
