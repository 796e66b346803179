// A worker's beginning where every thread shares the process's table of
// descriptors or handles: nothing to prepare. Windows shares its handles at no
// cost to speak of. ThreadSanitizer builds take this one on Linux too, since it
// keeps one table for the process and would take the same number in two tables
// for one descriptor used by two threads at once.
#include "system.h"

bool worker_begin(unsigned) {
    return false;
}
