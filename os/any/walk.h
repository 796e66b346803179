// The walk of a tree, by directories held open, that POSIX and Windows share
// (walk.cc): the path of directories from the root, each with its identity and
// the subdirectories it has yet to enter; the holds, directories whose entries
// the window may hold; the descent, depth first, with its check for loops; and
// the directories of the path closed for want of descriptors and opened again.
// The walk never builds a path: each subdirectory is opened in its parent.
//
// A system that walks trees so writes, in its tree.cc, the directory calls
// declared below under "What the system writes": opening a subdirectory in its
// parent, following no link, and again once closed; a directory's identity;
// reading its entries; holding one for the window; closing one; a pause. It
// keeps each subdirectory as bytes of its own (its name, and whatever else
// opens it again, such as an ID), which the walk stores and hands back. It
// defines TreeEntry, what its read tells the search of an entry, and begins a
// walk with walk_begin, giving the limits it keeps to.
#ifndef GIFLS_WALK_H
#define GIFLS_WALK_H

#include <cstddef>
#include <cstdint>

#include "system.h"

// A directory as the system holds it open: a descriptor or handle. WALK_NONE
// is none.
typedef std::intptr_t WalkDir;
constexpr WalkDir WALK_NONE = -1;

// Which directory one is, as the system tells: two directories with the same
// volume and file are one. comparable: the system can tell it from others, so
// that a loop can be told.
struct WalkIdentity {
    std::uint64_t volume;
    std::uint64_t file;
    bool comparable;
};

// What the system's read tells the search of an entry: the system's own.
struct TreeEntry;

// What the walk came to next.
enum TreeStep {
    TREE_FILE,         // an entry of the directory being read that may be a file
    TREE_SUBDIRECTORY, // a subdirectory of the directory being read, or one told of ahead
    TREE_ENTERED,      // a directory entered, whose read begins
    TREE_NOT_ENTERED,  // a directory met that is not entered, for item's reason
    TREE_FAILED,       // the directory being read could not be read on, for item's reason
    TREE_LATER,        // none until the window lets go of a directory
    TREE_END,          // the walk is done
};

// What the walk tells of its step.
struct TreeItem {
    // TREE_FILE and TREE_SUBDIRECTORY: the entry as the read told it, valid
    // until the next step. nullptr for a subdirectory told of ahead: one yet to
    // enter, past the next, whose entries others may read ahead for the walk
    // (WalkLimits::ahead).
    const TreeEntry *entry;
    // TREE_ENTERED and TREE_NOT_ENTERED, and a subdirectory told of ahead: the
    // directory's bytes, as the system kept them (the root's as walk_begin was
    // given them), valid until the next step.
    const unsigned char *kept;
    std::size_t kept_len;
    // TREE_FILE, TREE_SUBDIRECTORY and TREE_ENTERED: the hold of its directory;
    // of a subdirectory told of ahead, the hold that keeps its parent
    // (walk_parent_held).
    unsigned held;
    unsigned level; // TREE_ENTERED and TREE_NOT_ENTERED: the directory's depth
    USHORT reason;  // TREE_NOT_ENTERED and TREE_FAILED: why
    WalkDir dir;    // TREE_ENTERED: the directory, open while it is read
};

// What the system keeps to.
struct WalkLimits {
    unsigned most;           // directories the walk holds open at once at most, but for a moment
    std::size_t open_levels; // of the path, the last aside, open at most
    // Short of descriptors, the walk waits for the window to let go of a
    // directory, or pauses and tries again; else it closes the directories of
    // its path and tries once more.
    bool waits;
    // Subdirectories yet to enter that the walk tells of ahead, so that others
    // may read their entries while it goes on: a run of them past the next to
    // enter, among its parent's. 0: none.
    unsigned ahead;
};

// The walk's calls.

// Begins the walk of the tree whose root is the directory open on root, which
// the walk takes over; kept[0, len) are the root's bytes, as the system keeps a
// subdirectory's.
void walk_begin(WalkDir root, const unsigned char *kept, std::size_t len, const WalkLimits &limits);

// Goes on to the walk's next step; released as find_candidate is given it.
TreeStep tree_next(TreeItem *item, unsigned released);

// The directory that hold held keeps open while the window may hold entries of
// it, and in *key what tells it from every other hold of any walk.
WalkDir walk_held(unsigned held, std::uint64_t *key);

// The parent of the directory that hold held keeps open, where the walk told
// of its subdirectories ahead after it: while the window may hold
// those; WALK_NONE where it keeps none. *key tells it from every other.
WalkDir walk_parent_held(unsigned held, std::uint64_t *key);

// Ends the walk, and closes what it holds.
void tree_end();

// What the system writes.

// What came of an open, a hold or the start of a read.
enum WalkOpen {
    WALK_OPENED,
    WALK_SHORT,  // no descriptor to be had for it
    WALK_FAILED, // *why tells why; 0: what is no directory to the walk, left without a word
};

// Opens the subdirectory kept[0, len) of parent, as its read kept it, to enter
// it: following no link, and only where it is the one the read listed (or that
// one, found elsewhere). *is takes its identity. *why takes why not, on failure
// or shortage.
WalkOpen walk_open(WalkDir parent, const unsigned char *kept, std::size_t len, WalkDir *out,
                   WalkIdentity *is, USHORT *why);

// Opens again the directory kept[0, len) of parent (WALK_NONE: the root), once
// entered and closed, was its identity then: by its name, or by_id by what tells
// it wherever it went (WALK_FAILED where the system cannot). *is takes what it
// is now, which the walk checks.
WalkOpen walk_open_again(WalkDir parent, const unsigned char *kept, std::size_t len,
                         const WalkIdentity &was, bool by_id, WalkDir *out, WalkIdentity *is,
                         USHORT *why);

// Puts the identity of the directory dir into *is: NO_ERROR, or why it cannot.
USHORT walk_identity(WalkDir dir, WalkIdentity *is);

// Begins reading the entries of the directory dir, one directory at a time.
WalkOpen walk_begin_read(WalkDir dir, USHORT *why);

// What the read of a directory came to next.
enum WalkRead {
    READ_FILE,         // an entry that may be a file: found->entry
    READ_SUBDIRECTORY, // a subdirectory to enter later, found->kept, told of as found->entry
    READ_KEPT,         // the same, of which the search is not told
    READ_END,          // the directory's end
    READ_FAILED,       // a failure that ends the read, found->reason telling why
};

// What the read found.
struct WalkFound {
    const TreeEntry *entry;
    const unsigned char *kept; // the bytes to keep, valid until the next read
    std::size_t len;
    USHORT reason;
};

// Reads on in the directory dir, whose read walk_begin_read began, to its next
// entry that is a file or subdirectory to the walk: hidden entries, links and
// what else is not to be entered are never given as subdirectories.
WalkRead walk_read(WalkDir dir, WalkFound *found);

// Ends the read of the directory being read, whatever is left of it.
void walk_end_read();

// What came of holding a directory.
enum WalkHold {
    HOLD_SHARED, // the hold is the directory's own descriptor
    HOLD_COPY,   // the hold is a descriptor of its own, closed on its own
    HOLD_SHORT,  // no descriptor to be had for it
};

// Holds the directory dir, just entered, for the examination of its entries.
WalkHold walk_hold(WalkDir dir, WalkDir *held);

// Opens a descriptor or handle of its own on the directory dir, into *copy:
// false where none is to be had, or where the system makes none (it then tells
// of no subdirectory ahead).
bool walk_copy(WalkDir dir, WalkDir *copy);

// Closes the directory dir.
void walk_close(WalkDir dir);

// Pauses us microseconds, while others give their descriptors back.
void walk_pause(unsigned us);

#endif
