// floor: the least work any lister of GIF headers does, as a bare program: it
// reads the directory's names, then threads opens, takes the status of, reads
// the first 16 bytes of and closes every file, each taking the next name, in
// any order, printing nothing but the count of files read.
//
// With -x the status comes from statx on the open descriptor, with
// AT_STATX_DONT_SYNC and only the type, size and time asked for, as a lister
// does that is kind to a network share: the kernel answers from what its lookup
// of the name brought, where fstat would ask the share once more.
//
// With -R it first walks the tree below dir, every directory in turn (hidden
// ones and links left out), taking the paths of its files, and the threads then
// open them by those paths.
//
//   floor [-x] [-R] threads [dir]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Takes the status of the open file fd, by fstat or, with from_lookup, by statx
// that leaves the kernel's attributes as they are.
static bool status(int fd, bool from_lookup) {
    if (from_lookup) {
        struct statx sx;
        return statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC,
                     STATX_TYPE | STATX_SIZE | STATX_MTIME, &sx) == 0;
    }
    struct stat st;
    return fstat(fd, &st) == 0;
}

// Puts the paths below prefix of the files of the tree at dir into names,
// directory by directory; false when dir will not open.
static bool walk(int dir, const std::string &prefix, std::vector<std::string> *names) {
    DIR *d = fdopendir(dir);
    if (d == nullptr) {
        close(dir);
        return false;
    }
    std::vector<std::string> subdirs;
    while (struct dirent *de = readdir(d)) {
        if (de->d_name[0] == '.')
            continue;
        if (de->d_type == DT_DIR)
            subdirs.push_back(de->d_name);
        else
            names->push_back(prefix + de->d_name);
    }
    for (const std::string &s : subdirs) {
        int fd = openat(dirfd(d), s.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0)
            walk(fd, prefix + s + "/", names);
    }
    closedir(d);
    return true;
}

// Reads the names, then opens, takes the status of, reads and closes every file
// on the given number of threads.
int main(int argc, char *argv[]) {
    int arg = 1;
    bool from_lookup = false;
    bool tree = false;
    for (; arg < argc && argv[arg][0] == '-'; arg++) {
        from_lookup = from_lookup || std::strcmp(argv[arg], "-x") == 0;
        tree = tree || std::strcmp(argv[arg], "-R") == 0;
    }
    if (arg >= argc || std::atoi(argv[arg]) < 1) {
        std::fprintf(stderr, "usage: floor [-x] [-R] threads [dir]\n");
        return 2;
    }
    unsigned threads = static_cast<unsigned>(std::atoi(argv[arg]));
    const char *path = arg + 1 < argc ? argv[arg + 1] : ".";
    DIR *dir = opendir(path);
    if (dir == nullptr) {
        std::perror(path);
        return 1;
    }
    int dfd = dirfd(dir);
    std::vector<std::string> names;
    if (tree && !walk(dup(dfd), "", &names)) {
        std::perror(path);
        return 1;
    }
    while (struct dirent *de = tree ? nullptr : readdir(dir))
        if (de->d_name[0] != '.')
            names.push_back(de->d_name);

    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> read_ok{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++)
        pool.emplace_back([&] {
            for (std::size_t i; (i = next++) < names.size();) {
                int fd = openat(dfd, names[i].c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0)
                    continue;
                unsigned char bytes[16];
                if (status(fd, from_lookup) && read(fd, bytes, sizeof bytes) >= 0)
                    read_ok++;
                close(fd);
            }
        });
    for (std::thread &t : pool)
        t.join();
    closedir(dir);
    std::printf("%zu\n", read_ok.load());
    return 0;
}
