// An entry opened with one lookup of its name, where POSIX alone serves: it has
// no way to open for reading a file held without being opened, so the name is
// looked up once for its status and once more to open it.
#include "posix.h"

Opened open_resolved(int, const char *, int *, FileStatus *) {
    return OPEN_NO_WAY;
}
