// The processors where the system tells no narrower set: the machine's count serves.
#include "system.h"

unsigned processors() {
    return 0;
}
