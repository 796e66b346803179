// A worker's beginning on other POSIX systems: nothing to prepare.
#include "readahead.h"

void worker_begin() {}
