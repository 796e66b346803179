// What an unlucky or hostile directory can hold: the listing stays whole and exact.
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace {

const std::time_t kMay7 = local_time(1991, 5, 7, 15, 15);
const std::string kTail = "   5-07-91  03:15p";

TEST(Hostile, EveryPrefixOfAHeader) {
    TempDir dir;
    const std::string header = gif_bytes("GIF89a", 320, 200, 0xF7, 13);
    std::vector<std::string> want;
    for (std::size_t n = 0; n <= header.size(); n++) {
        std::string name = "P" + std::to_string(100 + n).substr(1) + ".GIF";
        write_file(dir / name, header.substr(0, n), kMay7);
        std::string size = std::to_string(n);
        want.push_back("   " + name.substr(0, 3) + "       GIF  " +
                       std::string(8 - size.size(), ' ') + size + kTail +
                       (n < 12 ? " - NOT A GIF FILE\n" : " - [320x200x256]\n"));
    }
    Result r = run_gifls(dir.path(), {});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted_lines(r.out), want);
    EXPECT_EQ(r.status, 0);
}

TEST(Hostile, OddNames) {
    TempDir dir;
    const std::string longest = std::string(251, 'n') + ".GIF";
    const struct {
        std::string name;
        std::string columns;
        bool posix_only; // a name that Windows cannot hold
    } cases[] = {
        {"a", "   a                    ", false},
        {"abc", "   abc                  ", false},
        {"abcd", "   abcd                 ", false},
        {"ab.cd", "   ab         cd        ", false},
        {longest, "   " + std::string(251, 'n') + "  GIF        ", false},
        {"with space.GIF", "   with space  GIF        ", false},
        {"\xc3\xa9t\xc3\xa9.GIF", "   \xc3\xa9t\xc3\xa9     GIF        ", false},
        {"new\nline.GIF", "   new?line  GIF        ", true},
        {"\x1b]0;owned\x07.GIF", "   ?]0;owned?  GIF        ", true},
        {"\x7f\x01.GIF", "   ??        GIF        ", true},
        // C1 controls as UTF-8, and bytes 0x80 to 0x9F in a name that is not UTF-8
        {"a\xc2\x9b"
         "31m.GIF",
         "   a?31m     GIF        ", false},
        {"\xc2\x80\xc2\x9f\xc2\xa0.GIF", "   ??\xc2\xa0      GIF        ", false},
        {"\xc4\x80\xe2\x80\x9c.GIF", "   \xc4\x80\xe2\x80\x9c     GIF        ", false},
        {"caf\xe9\x9b"
         "1m.GIF",
         "   caf\xe9?1m   GIF        ", true},
        {"\xc4\x80\x9b\xff.GIF", "   \xc4??\xff      GIF        ", true},
    };
    std::vector<std::string> want;
    for (const auto &c : cases) {
        if (kWindows && c.posix_only)
            continue;
        write_file(dir / c.name, gif_bytes("GIF87a", 1, 2, 0x00, 13), kMay7);
        want.push_back(c.columns + "13" + kTail + " - [  1x  2x  2]\n");
    }
    Result r = run_gifls(dir.path(), {"*"});
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sorted_lines(r.out), want);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

TEST(Hostile, SpecialFilesNamedOutright) {
    // Windows has no FIFOs, sockets or devices among its files: under Wine the search
    // reports them as files, which the open then shows to be none, so nothing is found
    // there either.
    const struct {
        const char *what;
        void (*make)(const std::string &);
    } cases[] = {
        {"FIFO", [](const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }},
        {"socket", [](const std::string &p) { make_socket(p); }},
        {"link loop", [](const std::string &p) { ASSERT_EQ(symlink("X.GIF", p.c_str()), 0); }},
        {"dangling link",
         [](const std::string &p) { ASSERT_EQ(symlink("missing", p.c_str()), 0); }},
        {"link to a FIFO",
         [](const std::string &p) {
             ASSERT_EQ(mkfifo((p + ".fifo").c_str(), 0644), 0);
             ASSERT_EQ(symlink("X.GIF.fifo", p.c_str()), 0);
         }},
        {"link to a device",
         [](const std::string &p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
        {"directory", [](const std::string &p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); }},
    };
    for (const auto &c : cases) {
        TempDir dir;
        c.make(dir / "X.GIF");
        for (const char *pattern : {"X.GIF", "*"}) {
            Result r = run_gifls(dir.path(), {pattern});
            EXPECT_EQ(r.out, "No GIFs here...\n") << c.what << ", " << pattern;
            EXPECT_EQ(r.status, 16) << c.what << ", " << pattern;
        }
    }
}

// Files replaced by others of another size, time and header while gifls lists
// them: each line is wholly the old file or wholly the new one.
TEST(Hostile, FilesReplacedWhileListed) {
    TempDir dir;
    const int files = 2000;
    const std::time_t later = local_time(2020, 2, 3, 16, 17);
    const std::string old_bytes = gif_bytes("GIF87a", 10, 10, 0x00, 100);
    const std::string new_bytes = gif_bytes("GIF89a", 20, 20, 0xF7, 200);
    char name[32];
    for (int i = 0; i < files; i++) {
        std::snprintf(name, sizeof name, "F%04d.GIF", i);
        write_file(dir / name, old_bytes, kMay7);
    }
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        char from[32];
        char to[32];
        for (int round = 0; !stop; round++)
            for (int i = 0; i < files && !stop; i++) {
                std::snprintf(from, sizeof from, "F%04d.new", i);
                std::snprintf(to, sizeof to, "F%04d.GIF", i);
                bool fresh = round % 2 == 0;
                write_file(dir / from, fresh ? new_bytes : old_bytes, fresh ? later : kMay7);
                rename((dir / from).c_str(), (dir / to).c_str());
            }
    });
    std::vector<std::string> bad;
    std::size_t lines = 0;
    for (int run = 0; run < 4; run++) {
        Result r = run_gifls(dir.path(), {});
        EXPECT_EQ(r.status, 0);
        for (const std::string &l : sorted_lines(r.out)) {
            lines++;
            std::string base = l.substr(0, 11);
            if (l != base + "  GIF       100   5-07-91  03:15p - [ 10x 10x  2]\n" &&
                l != base + "  GIF       200   2-03-20  04:17p - [ 20x 20x256]\n")
                bad.push_back(l);
        }
    }
    stop = true;
    writer.join();
    EXPECT_EQ(bad, std::vector<std::string>());
    EXPECT_GT(lines, 0u);
}

// The line that a file of this base name, size and time gets, with its tail.
std::string line_for(const std::string &base, std::size_t size, const std::tm &t,
                     const std::string &tail) {
    int hour = t.tm_hour > 12 ? t.tm_hour - 12 : t.tm_hour;
    char buf[128];
    std::snprintf(buf, sizeof buf, "   %-8s  GIF  %8zu  %2d-%02d-%02d  %02d:%02d%c%s\n",
                  base.c_str(), size, t.tm_mon + 1, t.tm_mday, t.tm_year % 100, hour, t.tm_min,
                  t.tm_hour >= 12 ? 'p' : 'a', tail.c_str());
    return buf;
}

// A directory many times larger than what the search reads ahead, of every kind
// of entry, run also short of descriptors and of threads: the listing is line for
// line the one that the directory's own order gives.
TEST(Hostile, LargeDirectoryOfEveryKind) {
    if (kWindows)
        GTEST_SKIP() << "FIFOs, sockets and resource limits are the POSIX build's";
    TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const bool root = geteuid() == 0;
    std::map<std::string, std::string> listed;
    std::map<std::string, bool> locked; // listed only where every file is readable
    char name[32];
    for (int i = 0; i < 6000; i++) {
        std::snprintf(name, sizeof name, "E%05d.GIF", i);
        std::string path = dir / name;
        std::tm t = civil(1990 + i % 30, 1 + i % 12, 1 + i % 28, i % 24, i % 60);
        std::time_t when =
            local_time(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
        std::string base = std::string(name).substr(0, 6);
        std::string gif = gif_bytes("GIF89a", i, i % 300, i % 8, 13 + i % 50);
        char tail[40];
        std::snprintf(tail, sizeof tail, " - [%3dx%3dx%3d]", i, i % 300, 2 << (i % 8));
        switch (i % 8) {
        case 0:
            write_file(path, gif, when);
            listed[name] = line_for(base, gif.size(), t, tail);
            break;
        case 1:
            write_file(path, "GIF8", when);
            listed[name] = line_for(base, 4, t, " - NOT A GIF FILE");
            break;
        case 2: {
            std::string target = std::string(name) + ".target";
            write_file(dir / target, gif, when);
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
            listed[name] = line_for(base, gif.size(), t, tail);
            break;
        }
        case 3:
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            break;
        case 4:
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            break;
        case 5:
            ASSERT_EQ(symlink("nowhere", path.c_str()), 0);
            break;
        case 6:
            write_file(path, gif, when);
            ASSERT_EQ(chmod(path.c_str(), 0), 0);
            listed[name] = line_for(base, gif.size(), t, tail);
            locked[name] = true;
            break;
        default:
            write_file(path, "", when);
            listed[name] = line_for(base, 0, t, " - NOT A GIF FILE");
        }
    }
    make_socket(dir / "SOCKET.GIF");

    // As root, and as the user nobody that a limit on processes makes of root:
    // the lines, and the messages for the files that would not open.
    std::string as_root;
    std::string as_user;
    std::string denied;
    std::string short_of; // every file short of a descriptor
    DIR *d = opendir(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    while (struct dirent *de = readdir(d)) {
        if (listed.count(de->d_name) == 0)
            continue;
        as_root += listed[de->d_name];
        short_of += "gifls: " + std::string(de->d_name) + ": Too many open files\n";
        if (locked.count(de->d_name) == 0)
            as_user += listed[de->d_name];
        else
            denied += "gifls: " + std::string(de->d_name) + ": Permission denied\n";
    }
    closedir(d);

    // With the standard streams and the directory open, four descriptors leave
    // none for any file: every file is then one that will not open, each told
    // of, and the search must not wait for one that never comes free.
    const struct {
        const char *what;
        int resource;
        long limit;
        bool listed;
    } runs[] = {
        {"no limit", -1, 0, true},
        {"a dozen descriptors", RLIMIT_NOFILE, 12, true},
        {"one descriptor to spare", RLIMIT_NOFILE, 5, true},
        {"no descriptor to spare", RLIMIT_NOFILE, 4, false},
        {"no thread to start", RLIMIT_NPROC, 1, true},
    };
#ifdef GIFLS_NEEDS_DESCRIPTORS
    const long fewest = 12; // the sanitizer's own checks need a few to spare
#else
    const long fewest = 0;
#endif
    for (const auto &run : runs) {
        if (run.resource == RLIMIT_NOFILE && run.limit < fewest)
            continue;
        Result r = run.resource < 0 ? run_gifls(dir.path(), {})
                                    : run_gifls_limited(dir.path(), run.resource, run.limit);
        bool runs_as_root = root && run.resource != RLIMIT_NPROC;
        EXPECT_EQ(r.out, !run.listed    ? "No GIFs here...\n"
                         : runs_as_root ? as_root
                                        : as_user)
            << run.what;
        std::string err = !run.listed ? short_of : runs_as_root ? "" : denied;
        EXPECT_EQ(r.err, err) << run.what;
        EXPECT_EQ(r.status, !run.listed ? 16 : err.empty() ? 0 : 1) << run.what;
    }
}

// Makes count empty files in dir with as few calls as it can.
void make_many(const std::string &dir, int count) {
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dfd, 0);
    char name[32];
    for (int i = 0; i < count; i++) {
        std::snprintf(name, sizeof name, "F%07d.GIF", i);
        int fd = openat(dfd, name, O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << name;
        close(fd);
    }
    close(dfd);
}

TEST(Hostile, MemoryStaysFlatInAHugeDirectory) {
#ifdef GIFLS_SANITIZED
    GTEST_SKIP() << "peak memory under the sanitizers is theirs, not gifls's; the plain build "
                    "measures it";
#endif
    if (kWindows)
        GTEST_SKIP() << "peak memory under Wine is Wine's; the POSIX build measures gifls's";
    // Both directories fill the read-ahead's window many times over, so that its
    // slots are touched in both: what is left to differ is what grows with the
    // entries, and nothing should.
    TempDir small;
    TempDir huge;
    make_many(small.path(), 20000);
    make_many(huge.path(), 200000);
    TempDir sink;
    std::string out = sink / "out";

    // Each directory is listed twice and the smaller peak kept: files that a
    // loaded machine stalls can prove a slow device, for which the search rightly
    // starts many more workers, in one run or the other; what grows with the
    // entries grows in every run.
    long peak[2] = {0, 0};
    const std::string *dirs[2] = {&small.path(), &huge.path()};
    const long files[2] = {20000, 200000};
    for (int d = 0; d < 2; d++)
        for (int run = 0; run < 2; run++) {
            Result r = run_gifls(*dirs[d], {}, kZone, out.c_str());
            struct stat st;
            ASSERT_EQ(stat(out.c_str(), &st), 0);
            // Every line here is 62 bytes: an eight-letter name, size 0, today's date.
            EXPECT_EQ(st.st_size, files[d] * 62);
            EXPECT_EQ(r.status, 0);
            if (run == 0 || r.max_rss_kib < peak[d])
                peak[d] = r.max_rss_kib;
        }
    EXPECT_LE(peak[1] - peak[0], 1024)
        << "20,000 files: " << peak[0] << " KiB, 200,000 files: " << peak[1] << " KiB";
}

} // namespace
