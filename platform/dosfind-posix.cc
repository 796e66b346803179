// The directory search on POSIX: opendir/readdir with a status call per matching name.
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dosfind.h"
#include "posix.h"

namespace {

// The one standing search, held here as the system would hold it.
struct Search {
    DIR *dir;
    const char *name_pattern; // points into pattern
    char pattern[PATH_MAX];
};

Search standing;

} // namespace

// Types that cannot be a regular file, nor a link to one, need no status call.
static bool may_be_file(unsigned char type) {
    return type == DT_REG || type == DT_LNK || type == DT_UNKNOWN;
}

static void fill(FILEFINDBUF *rec, const char *name, std::size_t len, const struct stat &st) {
    DosStamp stamp = pack_time(st.st_mtime);

    rec->cbFile = static_cast<std::uint64_t>(st.st_size);
    rec->fdateLastWrite = stamp.date;
    rec->ftimeLastWrite = stamp.time;
    std::memcpy(rec->achName, name, len + 1);
}

// Reads on to the next ordinary file that matches; hidden names never do.
static USHORT next_entry(FILEFINDBUF *rec) {
    int dfd = dirfd(standing.dir);

    for (;;) {
        errno = 0;
        struct dirent *de = readdir(standing.dir);
        if (de == nullptr)
            return errno != 0 ? ERROR_PATH_NOT_FOUND : ERROR_NO_MORE_FILES;
        if (de->d_name[0] == '.' || !may_be_file(de->d_type) ||
            !match_name(standing.name_pattern, de->d_name))
            continue;
        std::size_t len = std::strlen(de->d_name);
        struct stat st;
        if (len > static_cast<std::size_t>(CCHMAXNAME) || fstatat(dfd, de->d_name, &st, 0) != 0 ||
            !S_ISREG(st.st_mode))
            continue;
        fill(rec, de->d_name, len, st);
        return NO_ERROR;
    }
}

static void end_search() {
    if (standing.dir != nullptr)
        closedir(standing.dir);
    standing.dir = nullptr;
}

// Splits the pattern at its last '/' and opens the directory part, "." when there is none.
static USHORT open_search(const char *spec) {
    std::size_t len = std::strlen(spec);
    if (len >= sizeof standing.pattern)
        return ERROR_PATH_NOT_FOUND;
    std::memcpy(standing.pattern, spec, len + 1);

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

USHORT DosFindFirst(const char *pszFSpec, HDIR *phdir, USHORT usAttribute, FILEFINDBUF *pfindbuf,
                    USHORT cbBuf, USHORT *pcSearch, ULONG ulReserved) {
    if (pszFSpec == nullptr || phdir == nullptr || pfindbuf == nullptr || pcSearch == nullptr ||
        usAttribute != 0 || ulReserved != 0 || *pcSearch == 0)
        return ERROR_INVALID_PARAMETER;
    if (*phdir != HDIR_SYSTEM)
        return ERROR_INVALID_HANDLE;
    if (cbBuf < sizeof *pfindbuf)
        return ERROR_BUFFER_OVERFLOW;

    // A new search on the standing handle ends the one before it.
    end_search();
    *pcSearch = 0;
    USHORT rc = open_search(pszFSpec);
    if (rc == NO_ERROR)
        rc = next_entry(pfindbuf);
    if (rc != NO_ERROR) {
        end_search();
        return rc;
    }
    *pcSearch = 1;
    return NO_ERROR;
}

USHORT DosFindNext(HDIR hdir, FILEFINDBUF *pfindbuf, USHORT cbBuf, USHORT *pcSearch) {
    if (hdir != HDIR_SYSTEM || standing.dir == nullptr)
        return ERROR_INVALID_HANDLE;
    if (pfindbuf == nullptr || pcSearch == nullptr || *pcSearch == 0)
        return ERROR_INVALID_PARAMETER;
    if (cbBuf < sizeof *pfindbuf)
        return ERROR_BUFFER_OVERFLOW;

    USHORT rc = next_entry(pfindbuf);
    *pcSearch = rc == NO_ERROR ? 1 : 0;
    return rc;
}

USHORT DosFindClose(HDIR hdir) {
    if (hdir != HDIR_SYSTEM || standing.dir == nullptr)
        return ERROR_INVALID_HANDLE;
    int rc = closedir(standing.dir);
    standing.dir = nullptr;
    return rc == 0 ? NO_ERROR : ERROR_INVALID_HANDLE;
}

std::FILE *open_found(const char *achName) {
    if (standing.dir == nullptr)
        return nullptr;
    // O_NONBLOCK: a FIFO or device put in the file's place must not hang the listing.
    int fd = openat(dirfd(standing.dir), achName, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    std::FILE *fp = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        fp = fdopen(fd, "rb");
    if (fp == nullptr)
        close(fd);
    return fp;
}
