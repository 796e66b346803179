// The GIF header probe: finishes an entry's line from the file's first bytes.
#ifndef GIFLS_PROBE_H
#define GIFLS_PROBE_H

#include "dosfind.h"

// Reads the header of the open file hf and writes the rest of its line to standard output.
void show_header(HFILE hf);

#endif
