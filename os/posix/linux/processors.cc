// The processors that Linux lets the process run on.
#include <sched.h>

#include "system.h"

// The affinity mask, which taskset and container limits narrow, where the
// machine's own count would not.
unsigned processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return static_cast<unsigned>(CPU_COUNT(&set));
}
