// faultfs: a read-only FUSE passthrough of a source directory that fails on cue,
// for the tests of how gifls tells of what it cannot read.
//
//   faultfs [-o half=N] SOURCE MOUNTPOINT [FUSE options, such as -f -s]
//
// The faults are steered by the names in the source:
//   a file whose name holds EIO-OPEN     open() fails with EIO
//   a file whose name holds EACCES-OPEN  open() fails with EACCES
//   a file whose name holds EIO-READ     read() fails with EIO
//   a file whose name holds EIO-STAT     its attributes (a lookup) fail with EIO
//   a file whose name holds VANISHED     is listed, but its lookup finds nothing
//   a file whose name holds BECAME-DIR   is listed as a file, but its lookup finds
//                                        a directory
//   a directory whose name holds EIO-DIR   its read fails at its start, with EIO
//   a directory whose name holds EIO-HALF  its read gives "." and ".." and then
//                                          N entries (half=N, 10 unless told),
//                                          and fails with EIO when asked for more
// A directory's entries come sorted by name, so that its order is the same in
// every read. Every file is opened for direct I/O, so that every read of the
// file is a read() here, never one from the kernel's cache.
#define FUSE_USE_VERSION 31

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

struct options {
    const char *source; // the directory passed through, as given
    unsigned half;      // the entries an EIO-HALF directory gives before it fails
};

static struct options options = {nullptr, 10};

static const struct fuse_opt option_spec[] = {
    {"half=%u", offsetof(struct options, half), 0},
    FUSE_OPT_END,
};

// The path in the source of path in the mount, in buf of size len; 0, or
// -ENAMETOOLONG.
static int source_path(const char *path, char *buf, size_t len) {
    int n = std::snprintf(buf, len, "%s%s", options.source, path);
    return n < 0 || static_cast<size_t>(n) >= len ? -ENAMETOOLONG : 0;
}

// Whether the last part of path holds what.
static bool named(const char *path, const char *what) {
    const char *last = std::strrchr(path, '/');
    return std::strstr(last != nullptr ? last + 1 : path, what) != nullptr;
}

static void *faultfs_init(struct fuse_conn_info *conn, struct fuse_config *cfg) {
    // A directory's read asks for names alone: no attributes are looked up with
    // them, so that what fails on a lookup fails only on gifls's own.
    conn->want &= ~FUSE_CAP_READDIRPLUS;
    cfg->use_ino = 0;
    return nullptr;
}

static int faultfs_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
    (void)fi;
    if (named(path, "EIO-STAT"))
        return -EIO;
    if (named(path, "VANISHED"))
        return -ENOENT;
    char src[4096];
    int err = source_path(path, src, sizeof src);
    if (err != 0)
        return err;
    if (lstat(src, st) != 0)
        return -errno;
    if (named(path, "BECAME-DIR") && S_ISREG(st->st_mode)) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
    }
    return 0;
}

static int faultfs_readlink(const char *path, char *buf, size_t size) {
    char src[4096];
    int err = source_path(path, src, sizeof src);
    if (err != 0)
        return err;
    ssize_t n = readlink(src, buf, size - 1);
    if (n < 0)
        return -errno;
    buf[n] = '\0';
    return 0;
}

// The names in the directory src but "." and "..", sorted, in *names; 0, or an
// error number, negated.
static int read_names(const char *src, std::vector<std::string> *names) {
    DIR *d = opendir(src);
    if (d == nullptr)
        return -errno;
    while (struct dirent *de = readdir(d))
        if (std::strcmp(de->d_name, ".") != 0 && std::strcmp(de->d_name, "..") != 0)
            names->push_back(de->d_name);
    closedir(d);
    std::sort(names->begin(), names->end());
    return 0;
}

// Every entry is given with the offset of the one after it: entry i of the
// whole list ("." and ".." first) has offset i + 1, so that a read that stops
// where the kernel's buffer is full goes on from there when asked again.
static int faultfs_readdir(const char *path, void *buf, fuse_fill_dir_t filler, off_t offset,
                           struct fuse_file_info *fi, enum fuse_readdir_flags flags) {
    (void)fi;
    (void)flags;
    if (named(path, "EIO-DIR"))
        return -EIO;
    if (named(path, "EIO-HALF") && offset >= static_cast<off_t>(options.half) + 2)
        return -EIO;
    char src[4096];
    int err = source_path(path, src, sizeof src);
    if (err != 0)
        return err;
    std::vector<std::string> names;
    err = read_names(src, &names);
    if (err != 0)
        return err;
    size_t total = names.size() + 2;
    if (named(path, "EIO-HALF") && total > options.half + 2)
        total = options.half + 2;
    for (size_t i = static_cast<size_t>(offset); i < total; i++) {
        const char *name = i == 0 ? "." : i == 1 ? ".." : names[i - 2].c_str();
        struct stat st;
        std::memset(&st, 0, sizeof st);
        if (i < 2) {
            st.st_mode = S_IFDIR;
        } else {
            char entry[4096];
            int n = std::snprintf(entry, sizeof entry, "%s/%s", src, name);
            if (n > 0 && static_cast<size_t>(n) < sizeof entry && lstat(entry, &st) == 0)
                st.st_mode &= S_IFMT;
            else
                st.st_mode = 0;
        }
        if (filler(buf, name, &st, static_cast<off_t>(i + 1),
                   static_cast<fuse_fill_dir_flags>(0)) != 0)
            break;
    }
    return 0;
}

static int faultfs_open(const char *path, struct fuse_file_info *fi) {
    if (named(path, "EIO-OPEN"))
        return -EIO;
    if (named(path, "EACCES-OPEN"))
        return -EACCES;
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    char src[4096];
    int err = source_path(path, src, sizeof src);
    if (err != 0)
        return err;
    int fd = open(src, fi->flags & ~(O_CREAT | O_EXCL | O_TRUNC));
    if (fd < 0)
        return -errno;
    fi->fh = static_cast<uint64_t>(fd);
    fi->direct_io = 1;
    return 0;
}

static int faultfs_read(const char *path, char *buf, size_t size, off_t offset,
                        struct fuse_file_info *fi) {
    if (named(path, "EIO-READ"))
        return -EIO;
    ssize_t n = pread(static_cast<int>(fi->fh), buf, size, offset);
    return n < 0 ? -errno : static_cast<int>(n);
}

static int faultfs_release(const char *path, struct fuse_file_info *fi) {
    (void)path;
    close(static_cast<int>(fi->fh));
    return 0;
}

static int faultfs_statfs(const char *path, struct statvfs *st) {
    (void)path;
    return statvfs(options.source, st) != 0 ? -errno : 0;
}

// The first argument that is no option is the source; the rest go to FUSE.
static int take_source(void *data, const char *arg, int key, struct fuse_args *args) {
    (void)data;
    (void)args;
    if (key == FUSE_OPT_KEY_NONOPT && options.source == nullptr) {
        options.source = realpath(arg, nullptr);
        if (options.source == nullptr) {
            std::perror(arg);
            std::exit(1);
        }
        return 0;
    }
    return 1;
}

int main(int argc, char *argv[]) {
    struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
    if (fuse_opt_parse(&args, &options, option_spec, take_source) != 0)
        return 1;
    if (options.source == nullptr) {
        std::fprintf(stderr, "usage: faultfs [-o half=N] SOURCE MOUNTPOINT [FUSE options]\n");
        return 2;
    }
    struct fuse_operations operations = {};
    operations.getattr = faultfs_getattr;
    operations.readlink = faultfs_readlink;
    operations.open = faultfs_open;
    operations.read = faultfs_read;
    operations.statfs = faultfs_statfs;
    operations.release = faultfs_release;
    operations.readdir = faultfs_readdir;
    operations.init = faultfs_init;
    int status = fuse_main(args.argc, args.argv, &operations, nullptr);
    fuse_opt_free_args(&args);
    return status;
}
