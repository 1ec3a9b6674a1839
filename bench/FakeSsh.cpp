// Stands in for ssh in the refresh benchmarks: waits (200 ms, or CORVANE_BENCH_SSH_DELAY_MS),
// then prints one valid report, or the file named by CORVANE_BENCH_REPORT_FILE.
// Only libc and a static link, so that starting it costs as little as a process can.

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool writeAll(const char* at, ssize_t left)
{
    while (left > 0) {
        const ssize_t written = write(STDOUT_FILENO, at, static_cast<size_t>(left));
        if (written <= 0)
            return false;
        at += written;
        left -= written;
    }
    return true;
}

} // namespace

int main()
{
    static const char report[] =
        R"({"schema":1,"overall":"ok","counts":{"ok":1,"warn":0,"fail":0},"groups":[],)"
        R"("checks":[{"name":"Load","status":"ok","detail":"0.1","section":"System"}]})"
        "\n";
    long delayMs = 200;
    if (const char* delay = std::getenv("CORVANE_BENCH_SSH_DELAY_MS"))
        delayMs = std::strtol(delay, nullptr, 10);
    timespec wait{delayMs / 1000, (delayMs % 1000) * 1000 * 1000};
    while (delayMs > 0 && nanosleep(&wait, &wait) != 0) {
    }
    if (const char* file = std::getenv("CORVANE_BENCH_REPORT_FILE")) {
        const int fd = open(file, O_RDONLY);
        if (fd < 0)
            return 1;
        static char buffer[1 << 16];
        ssize_t got = 0;
        while ((got = read(fd, buffer, sizeof buffer)) > 0)
            if (!writeAll(buffer, got))
                return 1;
        close(fd);
        return got == 0 ? 0 : 1;
    }
    return writeAll(report, sizeof report - 1) ? 0 : 1;
}
