// The processors that Linux lets the process run on, and whether one stands idle.
#include <cstdint>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include "system.h"

// The affinity mask, which taskset and container limits narrow, where the
// machine's own count would not.
unsigned processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

// How long the calling thread has run, and waited to run, since it began, in
// nanoseconds, as /proc/thread-self/schedstat tells them ("8013394 112022 42");
// false where it cannot be read, as where the kernel keeps no such count.
static bool run_and_wait(std::uint64_t *run_ns, std::uint64_t *wait_ns) {
    int fd = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char text[96];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0)
        return false;
    text[got] = '\0';
    const char *p = text;
    std::uint64_t *fields[] = {run_ns, wait_ns};
    for (std::uint64_t *field : fields) {
        if (*p < '0' || *p > '9')
            return false;
        for (*field = 0; *p >= '0' && *p <= '9'; p++)
            *field = *field * 10 + std::uint64_t(*p - '0');
        while (*p == ' ')
            p++;
    }
    return true;
}

// The thread's own waits tell it for the processors it may run on alone, which
// a count over the whole machine would not: one that has waited to run longer
// than it ran, and more than a few wake-ups on a virtual machine whose idle
// processors halt take, shares its processor with other work. When it first
// asked, the driver's thread had waited up to 0.25 times as long as it ran on
// 6 idle processors, at most 0.5 ms; beside 12 busy processes, 5 to 7 times,
// 6 ms and more.
bool processor_idle() {
    std::uint64_t run_ns = 0;
    std::uint64_t wait_ns = 0;
    return !run_and_wait(&run_ns, &wait_ns) || wait_ns <= run_ns || wait_ns < 1000000;
}
