// floor: the least work any lister of GIF headers does, written as plainly and
// as cheaply as it can be, and printing what gifls prints: its default listing
// of the current directory (or of dir), byte for byte, or with -R gifls -R's
// listing of the tree, as ls -RU orders it. Threads read the directories, each
// full batch of a directory's names handed on as it is read, and open, take the
// status of, read the first 16 bytes of and close every file of a batch,
// putting its line; the main thread writes the batches' lines in the
// directories' order, in blocks of 64 KiB or more.
//
// Each thread has a descriptor table of its own (unshare(CLONE_FILES)), so that
// the opens of one do not wait on the table's lock for another's; with -s they
// share the process's, as plain threads do.
//
// With -x the status comes from statx on the open descriptor, with
// AT_STATX_DONT_SYNC and only the type, size and time asked for, as a lister
// does that is kind to a network share: the kernel answers from what its lookup
// of the name brought, where fstat would ask the share once more.
//
//   floor [-x] [-s] [-R] threads [dir]
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Names of a directory taken a batch at a time, by one thread each.
constexpr std::size_t BATCH = 128;

struct Node;

// A batch of one directory's names, and their lines once done.
struct Batch {
    Node *dir = nullptr;
    std::string names; // NUL-terminated, one after another
    std::size_t count = 0;
    std::string out;
    std::size_t lines = 0;
    bool done = false;
};

// A directory of the walk: its batches and its subdirectories, in its order.
struct Node {
    std::string path; // below the root, "" for the root itself
    std::vector<Batch *> batches;
    std::vector<Node *> children;
    bool read = false; // every batch and child is known
};

// One thing to do: read a directory (batch nullptr) or list a batch.
struct Task {
    Node *dir;
    Batch *batch;
};

// What the threads share.
struct Work {
    int root;
    bool tree;
    bool from_lookup;
    std::mutex lock;
    std::condition_variable more;    // a task queued, or none left
    std::condition_variable written; // something the writer may wait on is done
    std::deque<Task> tasks;
    std::size_t pending = 0; // queued or running
    bool writer_waiting = false;
};

// Days 1979-12-31 to 2108-01-02 and the zone's offset over each, learnt once:
// localtime_r takes a lock that all threads share, for every call.
constexpr std::int64_t FIRST_DAY = 3651;
constexpr std::int64_t DAYS = 46755;
// An entry is 0 while unknown, 1 for a day on which the offset changes, else
// the offset plus BIAS, so that the table needs no setting up.
constexpr std::int32_t UNKNOWN = 0;
constexpr std::int32_t CHANGES = 1;
constexpr std::int32_t BIAS = 1 << 30;
std::atomic<std::int32_t> day_offset[DAYS];

// Days since the epoch of a civil date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = static_cast<unsigned>(y - era * 400);
    unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The local date and time of t, as localtime_r gives them.
struct Local {
    std::int64_t year;
    unsigned month, day, hour, minute;
};

Local civil(std::int64_t s) {
    std::int64_t z = (s >= 0 ? s : s - 86399) / 86400;
    std::int64_t secs = s - z * 86400;
    z += 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    unsigned d = doy - (153 * mp + 2) / 5 + 1;
    unsigned m = mp < 10 ? mp + 3 : mp - 9;
    std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
    return {y, m, d, static_cast<unsigned>(secs / 3600), static_cast<unsigned>(secs / 60 % 60)};
}

// The seconds that t's local date and time stand from t, leap seconds included.
std::int64_t offset_at(std::int64_t t, Local *local) {
    time_t when = static_cast<time_t>(t);
    std::tm tm;
    if (localtime_r(&when, &tm) == nullptr)
        return 0;
    *local = {tm.tm_year + 1900L, static_cast<unsigned>(tm.tm_mon + 1),
              static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour),
              static_cast<unsigned>(tm.tm_min)};
    std::int64_t days = days_from_civil(local->year, local->month, local->day);
    return days * 86400 + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec - t;
}

// The local date and time of t: from the day's offset where the zone keeps one
// all that UTC day (no zone changes twice within a day), else localtime_r's.
Local local_time(std::int64_t t) {
    std::int64_t day = (t >= 0 ? t : t - 86399) / 86400 - FIRST_DAY;
    Local local;
    if (day < 0 || day >= DAYS)
        return offset_at(t, &local), local;
    std::int32_t off = day_offset[day].load(std::memory_order_relaxed);
    if (off == UNKNOWN) {
        std::int64_t start = (day + FIRST_DAY) * 86400;
        std::int64_t a = offset_at(start, &local);
        std::int64_t b = offset_at(start + 86399, &local);
        off = a == b ? static_cast<std::int32_t>(a) + BIAS : CHANGES;
        day_offset[day].store(off, std::memory_order_relaxed);
    }
    if (off == CHANGES)
        return offset_at(t, &local), local;
    return civil(t + off - BIAS);
}

// Puts n right-aligned in width characters, padded with pad.
char *put_number(char *p, std::uint64_t n, int width, char pad) {
    char digits[24];
    int len = 0;
    do
        digits[len++] = static_cast<char>('0' + n % 10);
    while ((n /= 10) != 0);
    for (int i = len; i < width; i++)
        *p++ = pad;
    while (len > 0)
        *p++ = digits[--len];
    return p;
}

// Bytes of the UTF-8 character at s[0, len), 0 where none begins there.
std::size_t utf8_char(const unsigned char *s, std::size_t len) {
    unsigned c = s[0];
    std::size_t n = c < 0x80                 ? 1
                    : c >= 0xC2 && c <= 0xDF ? 2
                    : c >= 0xE0 && c <= 0xEF ? 3
                    : c >= 0xF0 && c <= 0xF4 ? 4
                                             : 0;
    if (n == 0 || n > len)
        return 0;
    for (std::size_t i = 1; i < n; i++)
        if ((s[i] & 0xC0) != 0x80)
            return 0;
    if ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] > 0x9F) || (c == 0xF0 && s[1] < 0x90) ||
        (c == 0xF4 && s[1] > 0x8F))
        return 0;
    return n;
}

bool is_utf8(const unsigned char *s, std::size_t len) {
    for (std::size_t i = 0, n; i < len; i += n)
        if ((n = utf8_char(s + i, len - i)) == 0)
            return false;
    return true;
}

// Appends text[0, len) with each control character as '?': C0, DEL, and C1,
// as UTF-8 spells them where the whole text (utf8) is UTF-8, else as bytes.
char *put_shown(char *p, const char *text, std::size_t len, bool utf8) {
    const unsigned char *s = reinterpret_cast<const unsigned char *>(text);
    for (std::size_t i = 0; i < len; i++) {
        unsigned c = s[i];
        if (utf8 && c == 0xC2 && s[i + 1] <= 0x9F) {
            *p++ = '?';
            i++;
        } else if (c < 0x20 || c == 0x7F || (!utf8 && c >= 0x80 && c <= 0x9F)) {
            *p++ = '?';
        } else {
            *p++ = text[i];
        }
    }
    return p;
}

// Puts the line of the file name, of status st, whose first len bytes are
// bytes; gives its end.
char *put_line(char *p, const char *name, std::uint64_t size, std::int64_t mtime,
               const unsigned char *bytes, long len) {
    std::size_t name_len = std::strlen(name);
    bool utf8 = is_utf8(reinterpret_cast<const unsigned char *>(name), name_len);
    const char *dot = std::strrchr(name, '.');
    std::size_t base = dot != nullptr ? static_cast<std::size_t>(dot - name) : name_len;
    std::size_t ext = dot != nullptr ? base + 1 : name_len;
    std::memcpy(p, "   ", 3);
    char *at = p + 3;
    p = put_shown(at, name, base, utf8);
    while (p < at + 8)
        *p++ = ' ';
    *p++ = ' ';
    *p++ = ' ';
    // The extension padded to 3 before it.
    char shown[1024];
    std::size_t n =
        static_cast<std::size_t>(put_shown(shown, name + ext, name_len - ext, utf8) - shown);
    for (std::size_t i = n; i < 3; i++)
        *p++ = ' ';
    std::memcpy(p, shown, n);
    p += n;
    *p++ = ' ';
    *p++ = ' ';
    p = put_number(p, size, 8, ' ');
    Local t = local_time(mtime);
    if (t.year < 1980)
        t = {1980, 1, 1, 0, 0};
    else if (t.year > 2107)
        t = {2107, 12, 31, 23, 59};
    char half = t.hour >= 12 ? 'p' : 'a';
    unsigned hour = t.hour > 12 ? t.hour - 12 : t.hour;
    std::memcpy(p, "  ", 2);
    p = put_number(p + 2, t.month, 2, ' ');
    *p++ = '-';
    p = put_number(p, t.day, 2, '0');
    *p++ = '-';
    p = put_number(p, static_cast<unsigned>(t.year % 100), 2, '0');
    std::memcpy(p, "  ", 2);
    p = put_number(p + 2, hour, 2, '0');
    *p++ = ':';
    p = put_number(p, t.minute, 2, '0');
    *p++ = half;
    static const char not_gif[] = " - NOT A GIF FILE\n";
    if (len < 12 || std::memcmp(bytes, "GIF8", 4) != 0 || (bytes[4] != '7' && bytes[4] != '9') ||
        bytes[5] != 'a') {
        std::memcpy(p, not_gif, sizeof not_gif - 1);
        return p + sizeof not_gif - 1;
    }
    std::memcpy(p, " - [", 4);
    p = put_number(p + 4, bytes[6] | bytes[7] << 8, 3, ' ');
    *p++ = 'x';
    p = put_number(p, bytes[8] | bytes[9] << 8, 3, ' ');
    *p++ = 'x';
    p = put_number(p, 1u << ((bytes[10] & 7) + 1), 3, ' ');
    *p++ = ']';
    *p++ = '\n';
    return p;
}

// Takes the size and last-write time of the open file fd, a regular file, by
// fstat or, with from_lookup, by statx that leaves the kernel's attributes as
// they are; false for anything else.
bool status(int fd, bool from_lookup, std::uint64_t *size, std::int64_t *mtime) {
    if (from_lookup) {
        struct statx sx;
        if (statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_SIZE | STATX_MTIME,
                  &sx) != 0 ||
            !S_ISREG(sx.stx_mode))
            return false;
        *size = sx.stx_size;
        *mtime = sx.stx_mtime.tv_sec;
        return true;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = static_cast<std::uint64_t>(st.st_size);
    *mtime = st.st_mtime;
    return true;
}

// Opens, takes the status of, reads and closes every file of b in the
// directory dfd, putting the lines of those it could.
void list_batch(Work *w, Batch *b, int dfd) {
    char line[2048];
    b->out.reserve(b->count * 64);
    const char *name = b->names.data();
    for (std::size_t i = 0; i < b->count; i++, name += std::strlen(name) + 1) {
        int fd = openat(dfd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::uint64_t size;
        std::int64_t mtime;
        unsigned char bytes[16];
        long len = -1;
        if (status(fd, w->from_lookup, &size, &mtime))
            len = read(fd, bytes, sizeof bytes);
        close(fd);
        if (len < 0)
            continue;
        b->out.append(
            line, static_cast<std::size_t>(put_line(line, name, size, mtime, bytes, len) - line));
        b->lines++;
    }
}

// Queues a task; the lock is held.
void queue(Work *w, Task t) {
    w->tasks.push_back(t);
    w->pending++;
    w->more.notify_one();
}

// Whether name, of type type in the directory dfd, is one the default pattern
// takes: not hidden, maybe a regular file, and ending in ".gif" in any case.
bool takes(const char *name, unsigned char type) {
    if (name[0] == '.' || (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN))
        return false;
    std::size_t len = std::strlen(name);
    return len >= 4 && name[len - 4] == '.' && (name[len - 3] | 0x20) == 'g' &&
           (name[len - 2] | 0x20) == 'i' && (name[len - 1] | 0x20) == 'f';
}

// Hands on the batch b (if any) of the directory n, and the subdirectories
// found; the last batch of all is kept, for its reader to list.
void hand_on(Work *w, Node *n, Batch *b, std::vector<std::string> *subdirs, bool last) {
    std::lock_guard<std::mutex> hold(w->lock);
    if (b != nullptr && b->count > 0)
        n->batches.push_back(b);
    if (!last && b != nullptr)
        queue(w, {n, b});
    for (std::string &s : *subdirs) {
        Node *c = new Node;
        c->path = n->path.empty() ? s : n->path + "/" + s;
        n->children.push_back(c);
        queue(w, {c, nullptr});
    }
    subdirs->clear();
    if (last)
        n->read = true;
    if (w->writer_waiting)
        w->written.notify_one();
}

Batch *new_batch(Node *n) {
    Batch *b = new Batch;
    b->dir = n;
    return b;
}

// Reads the directory n, handing on its full batches and its subdirectories as
// it reads, then lists its last batch itself.
void read_dir(Work *w, Node *n) {
    int dfd = n->path.empty() ? w->root
                              : openat(w->root, n->path.c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    Batch *b = new_batch(n);
    std::vector<std::string> subdirs;
    alignas(8) static thread_local char buf[64 * 1024];
    for (long got; dfd >= 0 && (got = syscall(SYS_getdents64, dfd, buf, sizeof buf)) > 0;) {
        for (long at = 0; at < got;) {
            struct dirent64 *de = reinterpret_cast<struct dirent64 *>(buf + at);
            at += de->d_reclen;
            unsigned char type = de->d_type;
            if (w->tree && de->d_name[0] != '.' && type == DT_UNKNOWN) {
                struct stat st;
                if (fstatat(dfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
                    type = DT_DIR;
            }
            if (w->tree && type == DT_DIR && de->d_name[0] != '.') {
                subdirs.push_back(de->d_name);
                continue;
            }
            if (!takes(de->d_name, type))
                continue;
            b->names.append(de->d_name, std::strlen(de->d_name) + 1);
            if (++b->count == BATCH) {
                hand_on(w, n, b, &subdirs, false);
                b = new_batch(n);
            }
        }
        if (!subdirs.empty())
            hand_on(w, n, nullptr, &subdirs, false);
    }
    hand_on(w, n, b, &subdirs, true);
    if (b->count > 0 && dfd >= 0)
        list_batch(w, b, dfd);
    if (dfd >= 0 && dfd != w->root)
        close(dfd);
    if (b->count == 0) {
        delete b;
        return;
    }
    std::lock_guard<std::mutex> hold(w->lock);
    b->done = true;
}

// Lists a batch handed on, in its directory opened by path where it is no root.
void list_handed(Work *w, Batch *b) {
    Node *n = b->dir;
    int dfd = n->path.empty() ? w->root
                              : openat(w->root, n->path.c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd >= 0)
        list_batch(w, b, dfd);
    if (dfd >= 0 && dfd != w->root)
        close(dfd);
    std::lock_guard<std::mutex> hold(w->lock);
    b->done = true;
}

// Takes tasks until none is left.
void worker(Work *w, bool own_table) {
    if (own_table && unshare(CLONE_FILES) != 0)
        std::perror("floor: unshare");
    std::unique_lock<std::mutex> hold(w->lock);
    for (;;) {
        w->more.wait(hold, [w] { return !w->tasks.empty() || w->pending == 0; });
        if (w->tasks.empty())
            break;
        Task t = w->tasks.front();
        w->tasks.pop_front();
        hold.unlock();
        if (t.batch == nullptr)
            read_dir(w, t.dir);
        else
            list_handed(w, t.batch);
        hold.lock();
        if (--w->pending == 0)
            w->more.notify_all();
        if (w->writer_waiting)
            w->written.notify_one();
    }
}

// Standard output, written a block at a time.
struct Out {
    std::string text;
    bool any = false;
};

void flush(Out *o, bool all) {
    if (o->text.size() < 64 * 1024 && !all)
        return;
    for (std::size_t at = 0; at < o->text.size();) {
        ssize_t put = write(1, o->text.data() + at, o->text.size() - at);
        if (put <= 0)
            std::exit(1);
        at += static_cast<std::size_t>(put);
    }
    o->text.clear();
}

// Writes the lines of n's tree as they come done, n's before its subdirectories',
// under a heading for each directory that has lines, with -R.
void write_tree(Work *w, Node *n, Out *o) {
    std::size_t next = 0;
    bool headed = false;
    for (;;) {
        Batch *b;
        {
            std::unique_lock<std::mutex> hold(w->lock);
            w->writer_waiting = true;
            w->written.wait(hold, [&] {
                return n->read ? next == n->batches.size() || n->batches[next]->done
                               : next < n->batches.size() && n->batches[next]->done;
            });
            w->writer_waiting = false;
            if (next == n->batches.size())
                break;
            b = n->batches[next++];
        }
        if (b->lines > 0 && w->tree && !headed) {
            if (o->any)
                o->text += '\n';
            std::string heading = n->path.empty() ? "." : "./" + n->path;
            std::string shown(heading.size() + 1, ' ');
            bool utf8 =
                is_utf8(reinterpret_cast<const unsigned char *>(heading.data()), heading.size());
            shown.resize(static_cast<std::size_t>(
                put_shown(&shown[0], heading.data(), heading.size(), utf8) - &shown[0]));
            o->text += shown + ":\n";
            headed = true;
        }
        o->any = o->any || b->lines > 0;
        o->text += b->out;
        delete b;
        flush(o, false);
    }
    for (Node *c : n->children)
        write_tree(w, c, o);
    delete n;
}

} // namespace

// Lists dir, or with -R its tree, on the given number of threads.
int main(int argc, char *argv[]) {
    int arg = 1;
    Work w;
    w.tree = false;
    w.from_lookup = false;
    bool own_table = true;
    for (; arg < argc && argv[arg][0] == '-'; arg++) {
        w.from_lookup = w.from_lookup || std::strcmp(argv[arg], "-x") == 0;
        w.tree = w.tree || std::strcmp(argv[arg], "-R") == 0;
        own_table = own_table && std::strcmp(argv[arg], "-s") != 0;
    }
    if (arg >= argc || std::atoi(argv[arg]) < 1) {
        std::fprintf(stderr, "usage: floor [-x] [-s] [-R] threads [dir]\n");
        return 2;
    }
    unsigned threads = static_cast<unsigned>(std::atoi(argv[arg]));
    const char *path = arg + 1 < argc ? argv[arg + 1] : ".";
    w.root = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (w.root < 0) {
        std::perror(path);
        return 1;
    }
    Node *root = new Node;
    w.tasks.push_back({root, nullptr});
    w.pending = 1;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++)
        pool.emplace_back(worker, &w, own_table);
    Out o;
    write_tree(&w, root, &o);
    if (!o.any)
        o.text = "No GIFs here...\n";
    flush(&o, true);
    for (std::thread &t : pool)
        t.join();
    close(w.root);
    return o.any ? 0 : 16;
}
