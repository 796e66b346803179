// Which volumes can hold '*' and '?' in a name, where POSIX alone serves: it
// gives no volume's type, so every volume may.
#include "posix.h"

bool holds_wildcards(int) {
    return true;
}
