// The processors where the system tells no narrower set: the machine's count serves.
#include "readahead.h"

unsigned processors() {
    return 0;
}
