// floor: the least work any lister of GIF headers does, as a bare program: it
// reads the directory's names, then threads opens, takes the status of, reads
// the first 16 bytes of and closes every file, each taking the next name, in
// any order, printing nothing but the count of files read.
//
//   floor threads [dir]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char *argv[]) {
    if (argc < 2 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: floor threads [dir]\n");
        return 2;
    }
    unsigned threads = static_cast<unsigned>(std::atoi(argv[1]));
    const char *path = argc > 2 ? argv[2] : ".";
    DIR *dir = opendir(path);
    if (dir == nullptr) {
        std::perror(path);
        return 1;
    }
    int dfd = dirfd(dir);
    std::vector<std::string> names;
    while (struct dirent *de = readdir(dir))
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
                struct stat st;
                unsigned char bytes[16];
                if (fstat(fd, &st) == 0 && read(fd, bytes, sizeof bytes) >= 0)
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
