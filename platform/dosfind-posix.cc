// The directory search on POSIX: readdir on a directory descriptor, and for each
// matching regular file one open and one status call, whose descriptor is handed
// on to open_found, so that what is listed and what is read are the same file.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dosfind.h"
#include "posix.h"
#include "search.h"

namespace {

// How the search compares letters: as given, or told from the first name that
// holds one.
enum CaseRule { CASE_EXACT, CASE_ANY, CASE_UNTOLD };

// The one standing search, held here as the system would hold it.
struct Search {
    DIR *dir;
    const char *name_pattern; // points into pattern
    CaseRule rule;
    HFILE found; // the last entry found, opened, or NO_FILE
    char found_name[CCHMAXNAME + 1];
    char pattern[PATH_MAX];
};

Search standing = {nullptr, nullptr, CASE_EXACT, NO_FILE, {}, {}};

} // namespace

// Opens name when it is a regular file, with its status in *st; NO_FILE otherwise.
// O_NONBLOCK: a FIFO or device put in a file's place must not hang the listing.
static HFILE open_regular(int dfd, const char *name, struct stat *st) {
    HFILE hf = openat(dfd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (hf != NO_FILE && (fstat(hf, st) != 0 || !S_ISREG(st->st_mode))) {
        close(hf);
        hf = NO_FILE;
    }
    return hf;
}

static void release_found() {
    if (standing.found != NO_FILE)
        close(standing.found);
    standing.found = NO_FILE;
}

static void fill(FILEFINDBUF *rec, const char *name, std::size_t len, const struct stat &st) {
    DosStamp stamp = pack_time(st.st_mtime);

    rec->cbFile = static_cast<std::uint64_t>(st.st_size);
    rec->fdateLastWrite = stamp.date;
    rec->ftimeLastWrite = stamp.time;
    std::memcpy(rec->achName, name, len + 1);
}

// The status of a matching name, when it is a regular file or a link to one, taken
// from the file opened. Only what its entry, or a status call for a link or an
// entry of unknown type, shows to be a regular file is opened: a search never
// opens a device.
static bool regular_file(int dfd, const struct dirent *de, struct stat *st, HFILE *hf) {
    *hf = NO_FILE;
    if (de->d_type != DT_REG && ((de->d_type != DT_LNK && de->d_type != DT_UNKNOWN) ||
                                 fstatat(dfd, de->d_name, st, 0) != 0 || !S_ISREG(st->st_mode)))
        return false;

    *hf = open_regular(dfd, de->d_name, st);
    // A regular file that will not open is listed all the same: open_found will
    // find that it cannot be opened.
    return *hf != NO_FILE || (fstatat(dfd, de->d_name, st, 0) == 0 && S_ISREG(st->st_mode));
}

// Whether the directory holds an entry spelt exactly name, read on a stream of its own.
static bool directory_holds(int dfd, const char *name) {
    int fd = openat(dfd, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (dir == nullptr) {
        if (fd >= 0)
            close(fd);
        return true;
    }
    bool held = false;
    while (struct dirent *de = readdir(dir))
        if (std::strcmp(de->d_name, name) == 0) {
            held = true;
            break;
        }
    closedir(dir);
    return held;
}

// Whether the directory's file system compares names without regard to case,
// told from name, one of its entries, looked up in the other case. When that
// finds anything but the one entry itself (a hard link, or a volume that numbers
// each spelling apart), only a listing that holds the other spelling tells two
// files from one; a directory that does is case-sensitive.
static bool compares_any_case(int dfd, const char *name) {
    char other[sizeof(dirent::d_name)];
    std::size_t i = 0;
    for (; name[i] != '\0' && i + 1 < sizeof other; i++) {
        char c = name[i];
        other[i] = c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    }
    other[i] = '\0';

    struct stat mine;
    struct stat theirs;
    if (fstatat(dfd, other, &theirs, AT_SYMLINK_NOFOLLOW) != 0 ||
        fstatat(dfd, name, &mine, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino && mine.st_nlink == 1)
        return true;
    return !directory_holds(dfd, other);
}

// Whether name matches, the search's case rule told once it meets a letter.
static bool matches(int dfd, const char *name) {
    if (standing.rule == CASE_UNTOLD && has_letter(name))
        standing.rule = compares_any_case(dfd, name) ? CASE_ANY : CASE_EXACT;
    return match_name(standing.name_pattern, name, standing.rule == CASE_ANY);
}

// Reads on to the next ordinary file that matches; hidden names never do.
USHORT search_next(FILEFINDBUF *rec) {
    int dfd = dirfd(standing.dir);

    release_found();
    for (;;) {
        errno = 0;
        struct dirent *de = readdir(standing.dir);
        if (de == nullptr)
            return errno != 0 ? ERROR_PATH_NOT_FOUND : ERROR_NO_MORE_FILES;
        if (de->d_name[0] == '.' || !matches(dfd, de->d_name))
            continue;
        std::size_t len = std::strlen(de->d_name);
        struct stat st;
        HFILE hf;
        if (len > static_cast<std::size_t>(CCHMAXNAME) || !regular_file(dfd, de, &st, &hf))
            continue;
        fill(rec, de->d_name, len, st);
        standing.found = hf;
        std::memcpy(standing.found_name, de->d_name, len + 1);
        return NO_ERROR;
    }
}

// Splits the pattern at its last '/' and opens the directory part, "." when there is none.
static USHORT open_search(const char *pattern, bool any_case) {
    std::size_t len = std::strlen(pattern);
    if (len >= sizeof standing.pattern)
        return ERROR_FILENAME_EXCED_RANGE;
    std::memcpy(standing.pattern, pattern, len + 1);

    const char *dir = ".";
    char *slash = std::strrchr(standing.pattern, '/');
    standing.name_pattern = standing.pattern;
    if (slash != nullptr) {
        standing.name_pattern = slash + 1;
        dir = "/";
        if (slash != standing.pattern) {
            *slash = '\0';
            dir = standing.pattern;
        }
    }
    if (*standing.name_pattern == '\0')
        return ERROR_FILE_NOT_FOUND;
    // A pattern without letters matches alike either way, and needs no rule.
    standing.rule = any_case                            ? CASE_ANY
                    : has_letter(standing.name_pattern) ? CASE_UNTOLD
                                                        : CASE_EXACT;

    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return ERROR_PATH_NOT_FOUND;
    standing.dir = fdopendir(fd);
    if (standing.dir == nullptr) {
        close(fd);
        return ERROR_PATH_NOT_FOUND;
    }
    return NO_ERROR;
}

bool search_standing() {
    return standing.dir != nullptr;
}

USHORT search_begin(const char *pattern, bool any_case, FILEFINDBUF *rec) {
    USHORT rc = open_search(pattern, any_case);
    if (rc == NO_ERROR)
        rc = search_next(rec);
    if (rc != NO_ERROR && standing.dir != nullptr)
        search_end();
    return rc;
}

bool search_end() {
    release_found();
    int rc = closedir(standing.dir);
    standing.dir = nullptr;
    return rc == 0;
}

HFILE open_found(const char *achName) {
    if (standing.dir == nullptr)
        return NO_FILE;
    if (standing.found != NO_FILE && std::strcmp(achName, standing.found_name) == 0) {
        HFILE hf = standing.found;
        standing.found = NO_FILE;
        return hf;
    }
    struct stat st;
    return open_regular(dirfd(standing.dir), achName, &st);
}

std::size_t read_found(HFILE hf, unsigned char *buf, std::size_t len) {
    std::size_t got = 0;

    while (got < len) {
        ssize_t n = read(hf, buf + got, len - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void close_found(HFILE hf) {
    close(hf);
}

void buffer_output(char *buf, std::size_t size) {
    if (!isatty(STDOUT_FILENO))
        std::setvbuf(stdout, buf, _IOFBF, size);
}

int put_out(const char *text) {
    return std::fputs(text, stdout);
}

int write_error_reason(int err) {
    return err;
}
