// The walk of a tree that POSIX and Windows share, over the directory calls
// each system writes (walk.h). Each subdirectory is opened in its parent, and
// each directory announced is held until the window lets go of it, so that
// each file is opened in the directory whose entries named it, whatever is
// renamed above it meanwhile. A directory is read once: its entries that may
// be files go to the search as they come, its subdirectories are kept, and
// entered in that order once its read ends. What is kept grows with the depth
// and with the subdirectories of the directories on the path, never with the
// files. The directories held are counted, and kept within the system's
// limits: short of descriptors, the walk closes the directories of its path,
// which it opens again from their parents, checked to be the ones they were,
// or waits for the window to let go of a directory. Where the system reads
// directories ahead for it, the walk, on entering a directory, tells of the
// next few of its siblings to enter, the hold of the one entered keeping a
// copy of their parent's descriptor: the workers read their entries while the
// walk goes on, and the walk, entering each, opens it itself as ever and reads
// what they read of it, where the system finds that of the very directory.
#include <cstdint>
#include <cstring>
#include <vector>

#include "walk.h"

namespace {

// One directory on the walk's path.
struct Level {
    WalkDir dir;         // WALK_NONE while closed
    bool shared;         // dir is its hold's too (the hold of announcement serial)
    unsigned serial;     // its announcement
    WalkIdentity is;     // the directory it must be when opened again
    std::size_t name;    // its record in names: in its parent's list; 0 for the root
    std::size_t subdirs; // where its list of subdirectories begins in names
    std::size_t next;    // the next of them to enter
    std::size_t ahead;   // where those told of ahead end
};

// A directory whose entries the window may hold, kept open for their examination.
struct Hold {
    WalkDir dir;       // WALK_NONE once let go
    bool shared;       // dir is the level's at depth level of the path too
    std::size_t level; // while shared
    // What tells it from every other hold of any walk: the walk, and its
    // announcement. Kept here, so that the threads that ask for it read
    // nothing that the walk writes as it goes.
    std::uint64_t key;
    // A copy of the parent's descriptor, of its own, while subdirectories of
    // the parent told of ahead after it may be in the window; else WALK_NONE.
    WalkDir parent;
};

// Times the walk tries again an open that found no descriptor free while no
// directory of its own is to be let go, pausing between: the others' opens
// give theirs back within moments. Once such a wait has been in vain, none
// will come: the walk waits so no more.
constexpr unsigned SHORT_TRIES = 2000;

// A record of names: its length, then the system's bytes, padded so that the
// next record is aligned as the first.
constexpr std::size_t RECORD_ALIGN = 8;

// The one walk, as the search keeps it.
struct Walk {
    std::vector<Level> path;
    // The subdirectories still to enter, level after level, a record each; the
    // root's, at 0, first.
    std::vector<unsigned char> names;
    Hold holds[TREE_HELD];
    WalkLimits limits;
    unsigned announced;   // directories announced
    unsigned released;    // of them, those the window has let go, whose holds are closed
    bool reading;         // the last directory of the path is being read
    WalkDir root;         // the root, until it is announced; WALK_NONE after
    unsigned walks;       // walks begun: tells one walk's holds from another's
    unsigned open;        // directories the walk holds open, each counted once
    unsigned short_tries; // times the open at hand was tried again for want of a descriptor
    bool starved;         // a wait for a descriptor was in vain
    // Subdirectories to tell of ahead before the directory just entered is
    // read: the records of names from ahead_from to ahead_to, with the hold
    // ahead_held, which keeps their parent.
    std::size_t ahead_from;
    std::size_t ahead_to;
    unsigned ahead_held;
};

Walk walk = {{}, {}, {}, {0, 0, false, 0}, 0, 0, false, WALK_NONE, 0, 0, 0, false, 0, 0, 0};

} // namespace

// Keeps kept[0, len) as a record at the end of names.
static void keep(const unsigned char *kept, std::size_t len) {
    std::size_t at = walk.names.size();
    std::uint64_t size = len;
    std::size_t room = (sizeof size + len + RECORD_ALIGN - 1) / RECORD_ALIGN * RECORD_ALIGN;
    walk.names.resize(at + room);
    std::memcpy(&walk.names[at], &size, sizeof size);
    std::memcpy(&walk.names[at + sizeof size], kept, len);
}

// The bytes of the record at offset at of names, and their length.
static const unsigned char *kept_at(std::size_t at, std::size_t *len) {
    std::uint64_t size;
    std::memcpy(&size, &walk.names[at], sizeof size);
    *len = static_cast<std::size_t>(size);
    return &walk.names[at + sizeof size];
}

// The offset of the record after the one at offset at.
static std::size_t after(std::size_t at) {
    std::size_t len;
    kept_at(at, &len);
    return at + (sizeof(std::uint64_t) + len + RECORD_ALIGN - 1) / RECORD_ALIGN * RECORD_ALIGN;
}

// Whether two identities are of one directory.
static bool same(const WalkIdentity &a, const WalkIdentity &b) {
    return a.volume == b.volume && a.file == b.file;
}

// Closes dir, one of the walk's.
static void close_counted(WalkDir dir) {
    walk_close(dir);
    walk.open--;
}

// Lets the directory of the path l go: it is closed, unless its hold keeps it
// for the window.
static void close_level(Level *l) {
    if (l->dir != WALK_NONE && l->shared)
        walk.holds[l->serial % TREE_HELD].shared = false;
    else if (l->dir != WALK_NONE)
        close_counted(l->dir);
    l->dir = WALK_NONE;
    l->shared = false;
}

// Lets go of the holds of the directories that the window no longer holds
// entries of, those announced before released: each is closed, unless the
// path still needs it.
static void release_to(unsigned released) {
    for (; walk.released < released; walk.released++) {
        Hold &h = walk.holds[walk.released % TREE_HELD];
        if (h.dir != WALK_NONE && h.shared)
            walk.path[h.level].shared = false;
        else if (h.dir != WALK_NONE)
            close_counted(h.dir);
        if (h.parent != WALK_NONE)
            close_counted(h.parent);
        h.dir = h.parent = WALK_NONE;
        h.shared = false;
    }
}

// Whether the walk holds as many directories open as it may.
static bool at_most() {
    return walk.open >= walk.limits.most;
}

// Closes directories of the path but keep whose descriptors no hold shares,
// the nearest the root first, while the walk holds as many as it may: each is
// opened again when the walk comes back to it. The one being read stays open.
static void trim(std::size_t keep) {
    std::size_t last = walk.path.size() - 1;
    for (std::size_t i = 0; at_most() && i < walk.path.size(); i++)
        if (i != keep && !(walk.reading && i == last) && walk.path[i].dir != WALK_NONE &&
            !walk.path[i].shared)
            close_level(&walk.path[i]);
}

// Closes the directory nearest the root while more of the path than the
// system keeps are open, the last one aside; each is opened again when the
// walk comes back to it.
static void keep_few_open() {
    std::size_t open = 0;
    for (std::size_t i = 0; i + 1 < walk.path.size(); i++)
        open += walk.path[i].dir != WALK_NONE ? 1 : 0;
    for (std::size_t i = 0; open > walk.limits.open_levels && i + 1 < walk.path.size(); i++)
        if (walk.path[i].dir != WALK_NONE) {
            close_level(&walk.path[i]);
            open--;
        }
}

// Closes the directories of the path below the root but the one at keep,
// which can be opened again: so that the walk goes on with few to be had.
// False when none was open.
static bool close_ancestors(std::size_t keep) {
    bool closed = false;
    for (std::size_t i = 1; i < walk.path.size(); i++)
        if (i != keep && walk.path[i].dir != WALK_NONE && !walk.path[i].shared) {
            close_level(&walk.path[i]);
            closed = true;
        }
    return closed;
}

// What to do when an open found no descriptor.
enum Short { SHORT_AGAIN, SHORT_LATER, SHORT_FAIL };

// Whether an open of the walk's, that found no descriptor, the path at keep
// needed, is to be tried again: where the system waits, once the window lets
// go of a directory (SHORT_LATER), where it holds one besides the last
// announced, whose hold the walk then closes; else after a pause, until a wait
// has been in vain. Where it does not, once the path's other directories are
// closed.
static Short short_again(std::size_t keep) {
    if (!walk.limits.waits)
        return close_ancestors(keep) ? SHORT_AGAIN : SHORT_FAIL;
    if (walk.announced - walk.released >= 2)
        return SHORT_LATER;
    walk.starved = walk.starved || walk.short_tries >= SHORT_TRIES;
    if (walk.starved)
        return SHORT_FAIL;
    walk_pause(walk.short_tries < 10 ? 50 : 1000);
    walk.short_tries++;
    return SHORT_AGAIN;
}

// What came of opening the directories of the path again.
enum Reopened { REOPENED, REOPEN_CHANGED, REOPEN_SHORT, REOPEN_LATER };

// Opens the directory at depth i of the path again, by its name, or where that
// leads to another now, by what else tells it: it must be the one it was. On
// failure *why tells why, or a want of descriptors says to try later.
static Reopened reopen_level(std::size_t i, USHORT *why) {
    Level &l = walk.path[i];
    WalkDir parent = i == 0 ? WALK_NONE : walk.path[i - 1].dir;
    std::size_t len;
    const unsigned char *kept = kept_at(l.name, &len);
    for (bool by_id : {false, true}) {
        WalkIdentity now;
        WalkOpen r = walk_open_again(parent, kept, len, l.is, by_id, &l.dir, &now, why);
        if (r == WALK_SHORT && !by_id) {
            l.dir = WALK_NONE;
            Short s = short_again(i == 0 ? 0 : i - 1);
            return s == SHORT_LATER   ? REOPEN_LATER
                   : s == SHORT_AGAIN ? REOPEN_SHORT
                                      : REOPEN_CHANGED;
        }
        if (r == WALK_OPENED && same(now, l.is)) {
            walk.open++;
            return REOPENED;
        }
        if (r == WALK_OPENED)
            walk_close(l.dir);
        l.dir = WALK_NONE;
    }
    *why = ERROR_DIRECTORY_CHANGED;
    return REOPEN_CHANGED;
}

// Opens again the directories of the path from the last one open down to level
// at, each checked to be the one it was, those above closed as it goes where
// the walk holds as many as it may. On REOPEN_CHANGED, *changed takes the depth
// of the first that is another now, or that would not open, and *why the reason.
static Reopened reopen_path(std::size_t at, std::size_t *changed, USHORT *why) {
    std::size_t open = at;
    while (open > 0 && walk.path[open].dir == WALK_NONE)
        open--;
    std::size_t from = walk.path[open].dir == WALK_NONE ? open : open + 1;
    for (std::size_t i = from; i <= at; i++) {
        Reopened r = reopen_level(i, why);
        if (r != REOPENED) {
            *changed = i;
            return r;
        }
        trim(i);
    }
    return REOPENED;
}

// Leaves the last directory of the path, and those below level at with it.
static void leave_to(std::size_t at) {
    while (walk.path.size() > at) {
        Level &l = walk.path.back();
        close_level(&l);
        walk.names.resize(l.subdirs);
        walk.path.pop_back();
    }
}

// Keeps the directory at the end of the path, announced now, for the
// examination of its entries, in the hold that the one announced TREE_HELD
// before had, which the window has let go: by the level's own descriptor,
// which the two share until one of them lets it go, or by a copy. False when
// no descriptor is to be had for it.
static bool hold_last() {
    Level &l = walk.path.back();
    WalkDir held;
    WalkHold r = walk_hold(l.dir, &held);
    if (r == HOLD_SHORT && close_ancestors(walk.path.size() - 1))
        r = walk_hold(l.dir, &held);
    if (r == HOLD_SHORT)
        return false;
    bool shared = r == HOLD_SHARED;
    walk.open += shared ? 0 : 1;
    std::uint64_t key = static_cast<std::uint64_t>(walk.walks) << 32 | walk.announced;
    walk.holds[walk.announced % TREE_HELD] = {held, shared, walk.path.size() - 1, key, WALK_NONE};
    l.shared = shared;
    l.serial = walk.announced;
    return true;
}

// Enters the directory dir, just opened, which is is, kept at name in names:
// puts it at the end of the path, begins its read and holds it. WALK_FAILED,
// with the reason in *why, when it is one on its own path or cannot be read,
// and WALK_SHORT when it cannot for want of a descriptor: then it is closed,
// and left.
static WalkOpen enter(WalkDir dir, const WalkIdentity &is, std::size_t name, TreeItem *item,
                      USHORT *why) {
    for (const Level &l : walk.path)
        if (is.comparable && same(l.is, is)) {
            close_counted(dir);
            *why = ERROR_DIRECTORY_LOOP;
            return WALK_FAILED;
        }
    std::size_t end = walk.names.size();
    walk.path.push_back({dir, false, 0, is, name, end, end, end});
    // The read may take a descriptor of its own: room is made first.
    keep_few_open();
    trim(walk.path.size() - 1);
    WalkOpen r = walk_begin_read(dir, why);
    if (r == WALK_OPENED && !hold_last()) {
        *why = ERROR_TOO_MANY_OPEN_FILES;
        r = WALK_FAILED;
    }
    if (r != WALK_OPENED) {
        walk_end_read();
        leave_to(walk.path.size() - 1);
        return r;
    }
    walk.reading = true;
    item->dir = dir;
    item->held = walk.announced % TREE_HELD;
    walk.announced++;
    return WALK_OPENED;
}

// Tells of the directory of the path at depth changed, which is another now or
// would not open again, for why, and leaves it with what is left of it.
static TreeStep tell_changed(std::size_t changed, USHORT why, TreeItem *item) {
    item->kept = kept_at(walk.path[changed].name, &item->kept_len);
    item->level = static_cast<unsigned>(changed);
    item->reason = why;
    leave_to(changed);
    return TREE_NOT_ENTERED;
}

// Opens and enters the subdirectory kept at name of the last directory of the
// path, at depth. TREE_LATER when it has to wait for the window for a
// descriptor; with *again, to be tried again at once; else TREE_ENTERED or
// TREE_NOT_ENTERED, or nothing to tell (*again false, TREE_END), for what is
// no directory to the walk now.
static TreeStep open_next(std::size_t depth, std::size_t name, TreeItem *item, bool *again) {
    *again = false;
    item->kept = kept_at(name, &item->kept_len);
    item->level = static_cast<unsigned>(depth + 1);
    WalkDir dir;
    WalkIdentity is;
    USHORT why = NO_ERROR;
    WalkOpen r = walk_open(walk.path[depth].dir, item->kept, item->kept_len, &dir, &is, &why);
    if (r == WALK_OPENED) {
        walk.open++;
        r = enter(dir, is, name, item, &why);
    }
    if (r == WALK_OPENED)
        return TREE_ENTERED;
    Short s = r == WALK_SHORT ? short_again(depth) : SHORT_FAIL;
    if (s != SHORT_FAIL) {
        *again = s == SHORT_AGAIN;
        return TREE_LATER;
    }
    item->reason = why;
    return why != NO_ERROR ? TREE_NOT_ENTERED : TREE_END;
}

// Plans the subdirectories of the directory of the path at depth, whose next
// subdirectory has just been entered, to tell of ahead: up to the walk's run of
// them past the next to enter, once fewer than half of it are told. They go out
// with the hold of the one just entered, which keeps a copy of their parent's
// descriptor while the window may hold them; where none is to be had, or the
// walk holds nearly as many as it may, none are told.
static void plan_ahead(std::size_t depth) {
    Level &l = walk.path[depth];
    unsigned run = walk.limits.ahead;
    std::size_t end = walk.path[depth + 1].subdirs;
    std::size_t at = l.next;
    unsigned told = 0;
    for (; at < l.ahead && at < end; at = after(at))
        told++;
    if (run == 0 || told >= run / 2 || at >= end || l.dir == WALK_NONE ||
        walk.open + 2 >= walk.limits.most)
        return;
    std::size_t to = at;
    for (; told < run && to < end; to = after(to))
        told++;
    unsigned held = (walk.announced - 1) % TREE_HELD;
    if (!walk_copy(l.dir, &walk.holds[held].parent)) {
        walk.holds[held].parent = WALK_NONE;
        return;
    }
    walk.open++;
    walk.ahead_from = at;
    walk.ahead_to = to;
    walk.ahead_held = held;
    l.ahead = to;
}

// Tells of the next subdirectory planned ahead.
static TreeStep tell_ahead(TreeItem *item) {
    item->kept = kept_at(walk.ahead_from, &item->kept_len);
    item->held = walk.ahead_held;
    walk.ahead_from = after(walk.ahead_from);
    item->entry = nullptr;
    return TREE_SUBDIRECTORY;
}

// Goes on to the next subdirectory to enter, depth first, once the directory
// being read has ended: TREE_ENTERED, TREE_NOT_ENTERED, TREE_LATER, or
// TREE_END when the walk is done.
static TreeStep descend(TreeItem *item) {
    while (!walk.path.empty()) {
        std::size_t depth = walk.path.size() - 1;
        Level &l = walk.path[depth];
        if (l.next >= walk.names.size()) {
            leave_to(depth);
            continue;
        }
        if (walk.announced - walk.released >= TREE_HELD)
            return TREE_LATER;
        // Room for the descriptors to come, or a wait for the window's.
        trim(depth);
        if (at_most() && walk.announced - walk.released >= 2)
            return TREE_LATER;
        std::size_t changed = 0;
        USHORT why = NO_ERROR;
        Reopened r = l.dir == WALK_NONE ? reopen_path(depth, &changed, &why) : REOPENED;
        if (r == REOPEN_LATER)
            return TREE_LATER;
        if (r == REOPEN_CHANGED)
            return tell_changed(changed, why, item);
        if (r == REOPEN_SHORT)
            continue;
        std::size_t name = l.next;
        bool again;
        TreeStep step = open_next(depth, name, item, &again);
        if (step == TREE_LATER && !again)
            return TREE_LATER;
        if (step == TREE_LATER)
            continue;
        walk.short_tries = 0;
        walk.path[depth].next = after(name);
        if (step == TREE_ENTERED)
            plan_ahead(depth);
        if (step != TREE_END)
            return step;
    }
    return TREE_END;
}

// Reads on in the directory being read to its next entry that may be a file,
// or to its next subdirectory, which it keeps, or to the failure that ends its
// read (TREE_FAILED); TREE_END at its end.
static TreeStep read_on(TreeItem *item) {
    WalkFound found;
    for (;;) {
        WalkRead r = walk_read(walk.path.back().dir, &found);
        if (r == READ_END || r == READ_FAILED) {
            walk_end_read();
            walk.reading = false;
            if (r == READ_END)
                return TREE_END;
            item->reason = found.reason;
            return TREE_FAILED;
        }
        if (r != READ_FILE)
            keep(found.kept, found.len);
        if (r == READ_KEPT)
            continue;
        item->entry = found.entry;
        item->held = (walk.announced - 1) % TREE_HELD;
        return r == READ_FILE ? TREE_FILE : TREE_SUBDIRECTORY;
    }
}

void walk_begin(WalkDir root, const unsigned char *kept, std::size_t len,
                const WalkLimits &limits) {
    tree_end();
    walk.names.clear();
    keep(kept, len);
    walk.announced = walk.released = 0;
    walk.root = root;
    walk.limits = limits;
    walk.walks++;
    walk.open = 1;
    walk.short_tries = 0;
    walk.starved = false;
    walk.ahead_from = walk.ahead_to = 0;
}

TreeStep tree_next(TreeItem *item, unsigned released) {
    item->reason = NO_ERROR;
    release_to(released);
    if (walk.root != WALK_NONE) {
        WalkDir root = walk.root;
        walk.root = WALK_NONE;
        item->kept = kept_at(0, &item->kept_len);
        item->level = 0;
        WalkIdentity is;
        USHORT why = walk_identity(root, &is);
        if (why != NO_ERROR)
            close_counted(root);
        if (why != NO_ERROR || enter(root, is, 0, item, &why) != WALK_OPENED) {
            item->reason = why;
            return TREE_NOT_ENTERED;
        }
        return TREE_ENTERED;
    }
    if (walk.ahead_from < walk.ahead_to)
        return tell_ahead(item);
    if (walk.reading) {
        TreeStep step = read_on(item);
        if (step != TREE_END)
            return step;
    }
    return descend(item);
}

WalkDir walk_held(unsigned held, std::uint64_t *key) {
    const Hold &h = walk.holds[held];
    *key = h.key;
    return h.dir;
}

WalkDir walk_parent_held(unsigned held, std::uint64_t *key) {
    const Hold &h = walk.holds[held];
    // Of another key than any hold's own: the top bit, which no count of walks reaches.
    *key = h.key | std::uint64_t{1} << 63;
    return h.parent;
}

void tree_end() {
    if (walk.reading)
        walk_end_read();
    walk.reading = false;
    walk.ahead_from = walk.ahead_to = 0;
    leave_to(0);
    release_to(walk.announced);
    if (walk.root != WALK_NONE)
        close_counted(walk.root);
    walk.root = WALK_NONE;
}
