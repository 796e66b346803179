// The processors on other POSIX systems: the machine's count serves.
#include "readahead.h"

unsigned processors() {
    return 0;
}
