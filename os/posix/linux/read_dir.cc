// A directory's entries read on Linux: getdents64 on the directory's own
// descriptor, into one buffer, with no stream to open or close for each. A
// tree's subdirectories read ahead by the workers are kept whole, each in a
// listing of its own, where they fit, for the walk to read from memory.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.h"

// Subdirectories the walk tells of ahead past the next it enters: read by the
// workers while it reads the ones before them, and few enough that their
// listings wait in memory. Not measured on its own.
constexpr unsigned LISTS_AHEAD = 64;
// Listings kept at once, each found by its directory's inode number; the
// bytes of one, room for about 250 names of the length of "E00001.GIF" (a
// directory of more is read by the walk). Not measured on its own.
constexpr unsigned LISTINGS = 2 * LISTS_AHEAD;
constexpr std::size_t LISTING_ROOM = 8 * 1024;
// Directories begun by the walk after which a listing that it never took may
// be read over by another: one of a directory it never entered, or entered
// otherwise than from it.
constexpr std::uint64_t STALE_AFTER = 4 * LISTINGS;

namespace {

// What getdents64 puts in the buffer, entry after entry.
struct LinuxDirent {
    std::uint64_t ino;
    std::int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

// Who has a listing: no one, the worker that reads into it, the walk, or, read
// whole, the walk next.
enum ListingState : unsigned { LISTING_FREE, LISTING_FILLING, LISTING_READY, LISTING_TAKEN };

// A directory's entries read ahead whole, as getdents64 gave them: its volume,
// inode number and time of its last change before the read, which tell it from
// any other and from itself changed since. The fields but state are written only by the thread
// that moved state to LISTING_FILLING, and read only once it is
// LISTING_READY, or by the thread that moved it from there.
struct Listing {
    std::atomic<unsigned> state;
    std::uint64_t volume;
    std::uint64_t file;
    std::int64_t changed_s;
    long changed_ns;
    // Directories begun by the walk when it was read: looked at before the
    // listing is taken, so apart from the fields its taker alone touches.
    std::atomic<std::uint64_t> begun;
    std::size_t len;
    alignas(8) char buf[LISTING_ROOM];
};

Listing listings[LISTINGS];
// Directories whose read the walk has begun.
std::atomic<std::uint64_t> walk_begun{0};

// The directory being read, and what the last call put in the buffer.
struct Reading {
    int fd;    // -1: none
    int error; // what ended the read, once fd is -1; 0: its end
    std::size_t at;
    std::size_t end;
    const char *data; // buf, or the listing's
    Listing *listing; // the listing read from, LISTING_TAKEN; nullptr: none
    alignas(8) char buf[32 * 1024];
};

Reading reading = {-1, 0, 0, 0, nullptr, nullptr, {}};

} // namespace

// Gives the listing read from back, for others to read into.
static void give_back() {
    if (reading.listing != nullptr)
        reading.listing->state.store(LISTING_FREE, std::memory_order_release);
    reading.listing = nullptr;
}

bool dir_begin(int fd) {
    give_back();
    reading.fd = fd;
    reading.error = 0;
    reading.at = reading.end = 0;
    reading.data = reading.buf;
    return true;
}

bool dir_begin_listed(int fd, const struct stat &st) {
    walk_begun.fetch_add(1, std::memory_order_relaxed);
    dir_begin(fd);
    Listing &l = listings[static_cast<std::uint64_t>(st.st_ino) % LISTINGS];
    unsigned ready = LISTING_READY;
    if (!l.state.compare_exchange_strong(ready, LISTING_TAKEN, std::memory_order_acquire))
        return true;
    // An inode number is used again once its directory is gone: its time of
    // change tells the new one.
    if (l.volume != static_cast<std::uint64_t>(st.st_dev) ||
        l.file != static_cast<std::uint64_t>(st.st_ino) || l.changed_s != st.st_ctim.tv_sec ||
        l.changed_ns != st.st_ctim.tv_nsec) {
        l.state.store(LISTING_READY, std::memory_order_release);
        return true;
    }
    reading.listing = &l;
    reading.data = l.buf;
    reading.end = l.len;
    return true;
}

bool dir_next(const char **name, unsigned char *type) {
    if (reading.fd < 0)
        return false;
    if (reading.at >= reading.end && reading.listing != nullptr) {
        // The listing holds the directory whole: its end is the directory's.
        give_back();
        reading.fd = -1;
        return false;
    }
    if (reading.at >= reading.end) {
        ssize_t n;
        do
            n = getdents64(reading.fd, reading.buf, sizeof reading.buf);
        while (n < 0 && errno == EINTR);
        if (n <= 0) {
            reading.error = n < 0 ? errno : 0;
            reading.fd = -1;
            return false;
        }
        reading.at = 0;
        reading.end = static_cast<std::size_t>(n);
    }
    const LinuxDirent *d = reinterpret_cast<const LinuxDirent *>(reading.data + reading.at);
    reading.at += d->reclen;
    *name = d->name;
    *type = d->type;
    return true;
}

void dir_end() {
    give_back();
    reading.fd = -1;
}

int dir_error() {
    int err = reading.error;
    reading.error = 0;
    return err;
}

// Takes the listing for the directory file to read into: one free, or one
// that the walk never took; nullptr where the one for it is in use.
static Listing *listing_to_fill(std::uint64_t file) {
    Listing &l = listings[file % LISTINGS];
    unsigned was = l.state.load(std::memory_order_acquire);
    std::uint64_t begun = walk_begun.load(std::memory_order_relaxed);
    if (was == LISTING_READY && l.begun.load(std::memory_order_relaxed) + STALE_AFTER > begun)
        return nullptr;
    if (was != LISTING_FREE && was != LISTING_READY)
        return nullptr;
    if (!l.state.compare_exchange_strong(was, LISTING_FILLING, std::memory_order_acquire))
        return nullptr;
    l.begun.store(begun, std::memory_order_relaxed);
    return &l;
}

// The whole directory in a listing, where it fits and the listing for it is
// free: a read that fills its room is read again, to be sure of its end; the
// walk then reads none of it. Otherwise the first entries, for room for one of
// the longest name: they bring the directory's first blocks, and the system's
// read-ahead those after them, into memory; more would only be read twice.
void dir_read_ahead(int fd) {
    struct stat st;
    Listing *l = fstat(fd, &st) == 0 ? listing_to_fill(st.st_ino) : nullptr;
    if (l == nullptr) {
        alignas(8) char buf[512];
        getdents64(fd, buf, sizeof buf);
        return;
    }
    ssize_t n = getdents64(fd, l->buf, sizeof l->buf);
    ssize_t more = n > 0 ? getdents64(fd, l->buf + n, sizeof l->buf - n) : -1;
    l->volume = static_cast<std::uint64_t>(st.st_dev);
    l->file = static_cast<std::uint64_t>(st.st_ino);
    l->changed_s = st.st_ctim.tv_sec;
    l->changed_ns = st.st_ctim.tv_nsec;
    l->len = n > 0 ? static_cast<std::size_t>(n) : 0;
    l->state.store(more == 0 ? LISTING_READY : LISTING_FREE, std::memory_order_release);
}

unsigned dir_lists_ahead() {
    return LISTS_AHEAD;
}
