// Trees, end to end: -R over real directories, checked against a walk of the
// same directories made here, by readdir, in the order that `ls -RU` takes.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "posix.h"
#include "support.h"

namespace {

const char *const kNoGifs = "No GIFs here...\n";
const std::time_t kMay7 = local_time(1991, 5, 7, 15, 15);

// Whether name ends in ".gif", in any case, as the default pattern matches.
bool default_match(const std::string &name) {
    if (name.size() < 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return ext == ".gif";
}

// What -R should print for the tree at path, headed as heading: the runs of its
// directories, each its matching regular files in the directory's order, then
// each subdirectory's, in that order too, hidden ones and links to them left out.
void expected_walk(const std::string &path, const std::string &heading,
                   bool (*match)(const std::string &), std::string *out) {
    std::vector<std::string> subdirs;
    std::string lines;
    DIR *d = opendir(path.c_str());
    ASSERT_NE(d, nullptr) << path;
    while (struct dirent *de = readdir(d)) {
        std::string name = de->d_name;
        struct stat st;
        if (name[0] == '.' || lstat((path + "/" + name).c_str(), &st) != 0)
            continue;
        // A link to a file is listed as that file.
        struct stat target;
        if (S_ISDIR(st.st_mode))
            subdirs.push_back(name);
        else if (stat((path + "/" + name).c_str(), &target) == 0 && S_ISREG(target.st_mode) &&
                 match(name))
            lines += line_of(name);
    }
    closedir(d);
    if (!lines.empty())
        *out += (out->empty() ? "" : "\n") + heading + ":\n" + lines;
    for (const std::string &s : subdirs)
        expected_walk(path + "/" + s, heading + "/" + s, match, out);
}

std::string expected(const std::string &path, const std::string &heading,
                     bool (*match)(const std::string &) = default_match) {
    std::string out;
    expected_walk(path, heading, match, &out);
    return out;
}

// A tree of several levels: siblings with subtrees of their own, an empty
// directory, one whose files do not match, a hidden one, links to a directory
// and to a file, and files in every case.
void make_tree(const std::string &top) {
    for (const char *d : {"a", "a/b", "a/b/c", "a/empty", "d", "d/e", "txt", ".hidden", "a/.git"})
        mkdir((top + "/" + d).c_str(), 0755);
    for (const char *f :
         {"top.gif", "a/one.GIF", "a/b/two.gif", "a/b/c/three.Gif", "a/b/c/four.gif", "d/five.gif",
          "d/e/six.gif", ".hidden/no.gif", "a/.git/no.gif", "a/b/.dot.gif"})
        write_file(top + "/" + f, gif(), kMay7);
    write_file(top + "/txt/notes.txt", "hello\n", kMay7);
    EXPECT_EQ(symlink("a", (top + "/link").c_str()), 0);
    EXPECT_EQ(symlink("top.gif", (top + "/alias.gif").c_str()), 0);
}

bool lower_gif(const std::string &name) {
    return name.size() > 4 && name.compare(name.size() - 4, 4, ".gif") == 0;
}

// Makes a chain of levels directories in top, each named by len bytes, with a
// GIF in each, through descriptors, as a path that long cannot be named; gives
// what -R prints of it from top.
std::string make_chain(const std::string &top, int levels, std::size_t len) {
    std::string out;
    std::string heading = ".";
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < levels && fd >= 0; level++) {
        std::string name = "L" + std::to_string(level);
        name.resize(len, 'x');
        heading += "/" + name;
        int sub = mkdirat(fd, name.c_str(), 0755) == 0 ? openat(fd, name.c_str(), O_RDONLY) : -1;
        close(fd);
        fd = sub;
        int file = fd >= 0 ? openat(fd, "g.gif", O_WRONLY | O_CREAT, 0644) : -1;
        std::string bytes = gif();
        const struct timespec times[2] = {{kMay7, 0}, {kMay7, 0}};
        if (file < 0 ||
            write(file, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
            futimens(file, times) != 0)
            ADD_FAILURE() << "level " << level << " not made";
        if (file >= 0)
            close(file);
        out += (out.empty() ? "" : "\n") + heading + ":\n" + line_of("g.gif");
    }
    if (fd >= 0)
        close(fd);
    return out;
}

// Removes what make_chain made below dfd, from the bottom up.
void remove_chain(int dfd) {
    DIR *d = fdopendir(dfd);
    if (d == nullptr)
        return;
    while (struct dirent *de = readdir(d)) {
        std::string name = de->d_name;
        if (name == "." || name == "..")
            continue;
        int sub = openat(dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (sub >= 0)
            remove_chain(sub);
        unlinkat(dirfd(d), name.c_str(), sub >= 0 ? AT_REMOVEDIR : 0);
    }
    closedir(d);
}

// A tree of two levels: parents, each with children, each with files of its own.
void make_wide(const std::string &top, int parents, int children, int files) {
    for (int p = 0; p < parents; p++) {
        std::string parent = top + "/p" + std::to_string(p);
        ASSERT_EQ(mkdir(parent.c_str(), 0755), 0);
        for (int c = 0; c < children; c++) {
            std::string child = parent + "/c" + std::to_string(c);
            ASSERT_EQ(mkdir(child.c_str(), 0755), 0);
            for (int f = 0; f < files; f++)
                write_file(child + "/f" + std::to_string(f) + ".gif", gif(), kMay7);
        }
    }
}

#ifdef GIFLS_NEEDS_DESCRIPTORS
const long kFewest = 12; // the sanitizer's own checks need a few to spare
#else
const long kFewest = 0;
#endif

// The names, sorted, that a read of the directory open on fd gives, begun as
// the walk begins one, from a listing read ahead of it where one is kept.
std::vector<std::string> names_read(int fd) {
    std::vector<std::string> names;
    struct stat st;
    EXPECT_EQ(fstat(fd, &st), 0);
    EXPECT_TRUE(dir_begin_listed(fd, st));
    const char *name;
    unsigned char type;
    while (dir_next(&name, &type))
        names.push_back(name);
    EXPECT_EQ(dir_error(), 0);
    dir_end();
    std::sort(names.begin(), names.end());
    return names;
}

// The names, sorted, that readdir gives of the directory at path.
std::vector<std::string> names_of(const std::string &path) {
    std::vector<std::string> names;
    DIR *d = opendir(path.c_str());
    while (struct dirent *de = d != nullptr ? readdir(d) : nullptr)
        names.push_back(de->d_name);
    if (d != nullptr)
        closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Reads the directory at path ahead, as a worker reads one for the walk.
void read_ahead(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0) << path;
    dir_read_ahead(fd);
    close(fd);
}

} // namespace

// A directory read ahead gives the walk its entries whole, however many: those
// that fit a listing from it, the others from the directory. The listing is
// given back once read, and a directory changed since it was read ahead, or
// put in the place of one read ahead, is read as it is now, never as the
// listing of the one before.
TEST(Trees, ADirectoryReadAheadIsReadWhole) {
    TempDir dir;
    const struct {
        const char *name;
        int files;
    } kDirectories[] = {{"few", 5}, {"none", 0}, {"more than a listing holds", 400}};
    for (const auto &d : kDirectories) {
        std::string path = dir / d.name;
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        for (int f = 0; f < d.files; f++)
            write_file(path + "/a-file-of-a-longer-name-" + std::to_string(f) + ".gif", gif(),
                       kMay7);
        std::vector<std::string> want = names_of(path);
        read_ahead(path);
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(names_read(fd), want) << d.name;
        // Read once: again, from the directory itself.
        lseek(fd, 0, SEEK_SET);
        EXPECT_EQ(names_read(fd), want) << d.name << ", again";
        close(fd);
    }
    // Changed since: a file added. (A while apart, so that the change's time
    // is another even where times are kept coarsely.)
    std::string path = dir / "few";
    read_ahead(path);
    usleep(20000);
    write_file(path + "/added.gif", gif(), kMay7);
    std::vector<std::string> now = names_of(path);
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(names_read(fd), now);
    close(fd);
    // Another in its place, which may have its inode number.
    read_ahead(path);
    ASSERT_EQ(rename(path.c_str(), (dir / "few.old").c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    write_file(path + "/other.gif", gif(), kMay7);
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(names_read(fd), (std::vector<std::string>{".", "..", "other.gif"}));
    close(fd);
}

// Many siblings with few files, where the walk is what the workers wait on and
// they read the directories it enters next: every run in the walk's order,
// under its own heading, none lost, whether a directory was read ahead whole,
// held more names than a listing, or was entered before its read ahead ended.
TEST(Trees, SiblingsReadAheadKeepTheWalksOrder) {
    TempDir dir;
    for (int d = 0; d < 500; d++) {
        std::string sub = dir / ("s" + std::to_string(d));
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        if (d % 7 == 0)
            write_file(sub + "/g" + std::to_string(d) + ".gif", gif(), kMay7);
        if (d % 13 == 0) {
            ASSERT_EQ(mkdir((sub + "/inner").c_str(), 0755), 0);
            write_file(sub + "/inner/h.gif", gif(), kMay7);
        }
        for (int f = 0; d % 97 == 1 && f < 300; f++)
            write_file(sub + "/a-file-of-a-longer-name-" + std::to_string(f) + ".gif", gif(),
                       kMay7);
    }
    const std::string want = expected(dir.path(), ".");
    for (int round = 0; round < 5; round++) {
        Result r = run_gifls(dir.path(), {"-R"});
        ASSERT_EQ(r.out, want) << "round " << round;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// The walk over one tree, as each way of naming it gives it: the order, the
// headings, what is never entered.
TEST(Trees, ListEachDirectoryDepthFirst) {
    TempDir dir;
    make_tree(dir.path());
    const std::string all = expected(dir.path(), ".");
    ASSERT_NE(all.find("./a/b/c:"), std::string::npos) << all;
    ASSERT_EQ(all.find("no.gif"), std::string::npos) << all;
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-R"}, all},
        {{"--recursive"}, all},
        {{"-R", "--", "."}, all},
        {{"-R", "a"}, expected(dir / "a", "a")},
        {{"-R", "a//"}, expected(dir / "a", "a")},
        {{"-R", "a/b/"}, expected(dir / "a/b", "a/b")},
        {{"-R", dir.path()}, expected(dir.path(), dir.path())},
        // A link named is entered; met in the walk, it is not.
        {{"-R", "link"}, expected(dir / "a", "link")},
        {{"-R", ".hidden"}, ".hidden:\n" + line_of("no.gif")},
        // A pattern given is matched as the file system compares names.
        {{"-R", "*.gif"}, expected(dir.path(), ".", lower_gif)},
        {{"-R", "a/*.gif"}, expected(dir / "a", "a", lower_gif)},
        // A file named is that file alone, headed as its run.
        {{"-R", "top.gif"}, ".:\n" + line_of("top.gif")},
        {{"-R", "a/one.GIF", "d/five.gif"},
         "a:\n" + line_of("one.GIF") + "\nd:\n" + line_of("five.gif")},
        {{"-R", "txt"}, kNoGifs},
        {{"-R", "a/empty"}, kNoGifs},
        {{"-R", "*.png"}, kNoGifs},
    };
    for (const auto &c : cases) {
        std::string what;
        for (const std::string &a : c.args)
            what += "\"" + a + "\" ";
        Result r = run_gifls(dir.path(), c.args);
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.status, c.out == kNoGifs ? 16 : 0) << what;
    }
}

// Options stand before the operands: a later -R is a name.
TEST(Trees, ALaterOptionIsAnOperand) {
    TempDir dir;
    make_tree(dir.path());
    Result r = run_gifls(dir.path(), {"top.gif", "-R"});
    EXPECT_EQ(r.out, line_of("top.gif"));
    EXPECT_EQ(r.err, "gifls: -R: No such file or directory\n");
    EXPECT_EQ(r.status, 1);
}

// Under --json there are no headings: each path tells its directory.
TEST(Trees, JsonPathsTellTheDirectory) {
    TempDir dir;
    for (const char *d : {"a", "a/b"})
        mkdir((dir / d).c_str(), 0755);
    write_file(dir / "a/b/x.gif", gif(), kMay7);
    const std::string fields =
        "\",\"size\":1234,\"mtime_unix\":" + std::to_string(kMay7) +
        ",\"mtime\":\"1991-05-07T15:15:00-04:00\","
        "\"gif\":true,\"version\":\"89a\",\"width\":320,\"height\":200,\"colors\":256}\n";
    const struct {
        std::vector<std::string> args;
        std::string path;
    } cases[] = {
        {{"--json", "-R"}, "a/b/x.gif"},
        {{"-R", "--json", "a"}, "a/b/x.gif"},
        {{"-R", "--json", "a/"}, "a/b/x.gif"},
        {{"-R", "--json", "./a/*.gif"}, "./a/b/x.gif"},
    };
    for (const auto &c : cases) {
        Result r = run_gifls(dir.path(), c.args);
        EXPECT_EQ(r.out, "{\"path\":\"" + c.path + fields) << c.args.back();
        EXPECT_EQ(r.status, 0);
    }
}

// A tree deeper than the descriptors a process may hold lists whole: the walk
// closes the directories above it and opens them again as it comes back.
TEST(Trees, DeepTreeUnderFewDescriptors) {
    TempDir dir;
    std::string path = dir.path();
    std::string rel = ".";
    std::string out;
    for (int level = 1; level <= 300; level++) {
        std::string name = "d" + std::to_string(level);
        path += "/" + name;
        rel += "/" + name;
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
        // A sibling at every level, entered after the deep branch or before it.
        ASSERT_EQ(mkdir((path + "-side").c_str(), 0755), 0);
        write_file(path + "-side/s" + std::to_string(level) + ".gif", gif(), kMay7);
        write_file(path + "/f" + std::to_string(level) + ".gif", gif(), kMay7);
    }
    std::string whole = expected(dir.path(), ".");
    Result r = run_gifls_limited(dir.path(), RLIMIT_NOFILE, 32, {"-R"});
    EXPECT_EQ(r.out, whole);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// A directory that will not open is reported, and the walk goes on.
TEST(Trees, UnreadableDirectoryIsReported) {
    TempDir dir;
    for (const char *d : {"a", "a/locked", "b"})
        mkdir((dir / d).c_str(), 0755);
    write_file(dir / "a/locked/x.gif", gif(), kMay7);
    write_file(dir / "b/y.gif", gif(), kMay7);
    chmod(dir.path().c_str(), 0755);
    ASSERT_EQ(chmod((dir / "a/locked").c_str(), 0), 0);
    Result r = run_gifls_unprivileged(dir.path(), {"-R"});
    chmod((dir / "a/locked").c_str(), 0755);
    std::string out = r.out;
    EXPECT_EQ(out, "./b:\n" + line_of("y.gif"));
    EXPECT_EQ(r.err, "gifls: ./a/locked: Permission denied\n");
    EXPECT_EQ(r.status, 1);
}

// A directory that holds itself, as a bind mount can make one, is not entered
// again; the message says where.
TEST(Trees, LoopIsNotEnteredTwice) {
    TempDir dir;
    for (const char *d : {"a", "a/loop"})
        mkdir((dir / d).c_str(), 0755);
    write_file(dir / "a/x.gif", gif(), kMay7);
    if (mount((dir / "a").c_str(), (dir / "a/loop").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        if (std::getenv("CI") != nullptr)
            FAIL() << "CI must run this case: a bind mount needs root";
        GTEST_SKIP() << "a bind mount needs root";
    }
    Result r = run_gifls(dir.path(), {"-R", "a"});
    umount((dir / "a/loop").c_str());
    EXPECT_EQ(r.out, "a:\n" + line_of("x.gif"));
    EXPECT_EQ(r.err, "gifls: a/loop: not entered: a directory on its own path\n");
    EXPECT_EQ(r.status, 1);
}

// Paths far longer than a path the system takes whole: the walk keeps none, and
// opens each directory in its parent.
TEST(Trees, DeepPathsListWhole) {
    const struct {
        int levels;
        std::size_t len;
    } cases[] = {{29, 200}, {100, 250}};
    for (const auto &c : cases) {
        TempDir dir;
        std::string want = make_chain(dir.path(), c.levels, c.len);
        Result r = run_gifls(dir.path(), {"-R"});
        EXPECT_EQ(r.out, want) << c.levels << " levels of " << c.len;
        EXPECT_EQ(r.err, "") << c.levels << " levels of " << c.len;
        EXPECT_EQ(r.status, 0) << c.levels << " levels of " << c.len;
        remove_chain(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    }
}

// From six descriptors up, with the standard streams open, every file of a
// tree is listed, the workers' and the walk's descriptors all told.
TEST(Trees, FewDescriptorsListEveryFile) {
    TempDir dir;
    make_wide(dir.path(), 1, 60, 10);
    const std::string whole = expected(dir.path(), ".");
    for (long limit : {6, 7, 8, 16}) {
        if (limit < kFewest)
            continue;
        Result r = run_gifls_limited(dir.path(), RLIMIT_NOFILE, limit, {"-R"});
        EXPECT_EQ(r.out, whole) << limit << " descriptors";
        EXPECT_EQ(r.err, "") << limit << " descriptors";
        EXPECT_EQ(r.status, 0) << limit << " descriptors";
    }
}

// More directories than the process may hold descriptors: each is given back
// as the window lets go of it.
TEST(Trees, MoreDirectoriesThanDescriptors) {
    TempDir dir;
    for (int d = 0; d < 3000; d++)
        ASSERT_EQ(mkdir((dir / ("d" + std::to_string(d))).c_str(), 0755), 0);
    write_file(dir / "a.gif", gif(), kMay7);
    write_file(dir / "d2999/z.gif", gif(), kMay7);
    Result r = run_gifls_limited(dir.path(), RLIMIT_NOFILE, 1024, {"-R"});
    EXPECT_EQ(r.out, ".:\n" + line_of("a.gif") + "\n./d2999:\n" + line_of("z.gif"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}
