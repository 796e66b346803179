// Faults of a real file system, end to end: faultfs (tests/faultfs.cc), a FUSE
// passthrough that fails opens, reads, lookups and directory reads on cue, by the
// names in its source. Each case compares the whole standard output, the whole
// standard error and the status with what is due, in the order the directories
// give their entries, read here through the same mount. Mounting needs root,
// /dev/fuse and faultfs, built where libfuse 3 is found; elsewhere these cases
// skip, saying why, except under CI, where they must run. They stand among the
// other FUSE volumes, as Volumes/..., which need root as they do.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

namespace {

const char *const kNoGifs = "No GIFs here...\n";
const std::time_t kMay7 = local_time(1991, 5, 7, 15, 15);
const char *const kEio = "Input/output error";
const char *const kEacces = "Permission denied";

// The JSON object of a file of gif()'s at path, in kZone.
std::string json_of(const std::string &path) {
    return "{\"path\":\"" + path + "\",\"size\":1234,\"mtime_unix\":" + std::to_string(kMay7) +
           ",\"mtime\":\"1991-05-07T15:15:00-04:00\",\"gif\":true,\"version\":\"89a\","
           "\"width\":320,\"height\":200,\"colors\":256}\n";
}

bool contains(const std::string &name, const char *what) {
    return name.find(what) != std::string::npos;
}

// What gifls is to make of a matched file of this name on faultfs: its line
// (""), nothing at all ("-": it is gone, or no regular file, by the time it is
// opened), or a message with this reason.
std::string fault_of(const std::string &name) {
    if (contains(name, "EIO-OPEN") || contains(name, "EIO-READ") || contains(name, "EIO-STAT"))
        return kEio;
    if (contains(name, "EACCES-OPEN"))
        return kEacces;
    if (contains(name, "VANISHED") || contains(name, "BECAME-DIR"))
        return "-";
    return "";
}

// Whether name ends in ".gif", in any case, as the default pattern matches.
bool default_match(const std::string &name) {
    if (name.size() < 4)
        return false;
    std::string ext = name.substr(name.size() - 4);
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    return ext == ".gif";
}

// A directory's entries, read here by readdir, in its order, "." and ".." left
// out, and what ended the read (0: its end).
struct Listing {
    std::vector<std::pair<std::string, unsigned char>> entries;
    int error = 0;
};

Listing read_listing(const std::string &path) {
    Listing l;
    DIR *d = opendir(path.c_str());
    if (d == nullptr) {
        l.error = errno;
        return l;
    }
    for (;;) {
        errno = 0;
        struct dirent *de = readdir(d);
        if (de == nullptr) {
            l.error = errno;
            break;
        }
        std::string name = de->d_name;
        if (name != "." && name != "..")
            l.entries.emplace_back(name, de->d_type);
    }
    closedir(d);
    return l;
}

// What a listing is to print.
struct Expected {
    std::string out;
    std::string err;
};

enum Form { TEXT, JSON };

// Adds to e what gifls is to print for the directory at path, its matching
// files' paths shown as prefix and their names in messages, as json_prefix and
// their names in JSON, its own as label; with recursive,
// each run of lines headed by label, and then each subdirectory's, in the
// directory's order.
void expect_dir(const std::string &path, const std::string &label, const std::string &prefix,
                const std::string &json_prefix,
                const std::function<bool(const std::string &)> &match, Form form, bool recursive,
                Expected *e) {
    Listing l = read_listing(path);
    std::string lines;
    std::vector<std::string> subdirs;
    for (const auto &entry : l.entries) {
        const std::string &name = entry.first;
        if (name[0] == '.')
            continue;
        if (entry.second == DT_DIR) {
            subdirs.push_back(name);
            continue;
        }
        if (entry.second != DT_REG || !match(name))
            continue;
        std::string fault = fault_of(name);
        if (fault.empty())
            lines += form == JSON ? json_of(json_prefix + name) : line_of(name);
        else if (fault != "-")
            e->err += "gifls: " + prefix + name + ": " + fault + "\n";
    }
    if (l.error != 0)
        e->err += "gifls: " + label + ": " + std::strerror(l.error) + "\n";
    if (recursive && form == TEXT && !lines.empty())
        lines = (e->out.empty() ? "" : "\n") + label + ":\n" + lines;
    e->out += lines;
    if (recursive)
        for (const std::string &s : subdirs)
            expect_dir(path + "/" + s, label + "/" + s, label + "/" + s + "/",
                       json_prefix + s + "/", match, form, true, e);
}

// Waits up to five seconds for ready to hold.
bool wait_for(const std::function<bool()> &ready) {
    for (int i = 0; i < 100; i++) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A source directory, src(), passed through by faultfs at mnt(), unmounted and
// stopped, whatever happens, when the object goes.
class FaultFs {
  public:
    FaultFs() = default;
    void mount(unsigned half) {
        ASSERT_EQ(mkdir(src().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(mnt().c_str(), 0755), 0);
#ifdef GIFLS_FAULTFS
        pid_ = start_process(
            {GIFLS_FAULTFS, "-o", "half=" + std::to_string(half), src(), mnt(), "-f", "-s"},
            scratch_ / "faultfs.log");
#else
        (void)half;
#endif
        ASSERT_GT(pid_, 0);
        struct stat out;
        ASSERT_EQ(stat(scratch_.path().c_str(), &out), 0);
        ASSERT_TRUE(wait_for([&] {
            struct stat in;
            return stat(mnt().c_str(), &in) == 0 && in.st_dev != out.st_dev;
        })) << "nothing mounted at "
            << mnt();
    }
    ~FaultFs() {
        if (pid_ > 0) {
            if (run_quietly({"fusermount3", "-u", mnt()}) != 0)
                run_quietly({"umount", "-l", mnt()});
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    FaultFs(const FaultFs &) = delete;
    FaultFs &operator=(const FaultFs &) = delete;

    std::string src() const {
        return scratch_ / "src";
    }
    std::string mnt() const {
        return scratch_ / "mnt";
    }
    // Makes the directory dir in the source, and in it a file of gif()'s of each
    // name.
    void make(const std::string &dir, const std::vector<std::string> &names) const {
        ASSERT_EQ(mkdir((src() + "/" + dir).c_str(), 0755), 0) << dir;
        for (const std::string &n : names)
            write_file(src() + "/" + dir + "/" + n, gif(), kMay7);
    }

  private:
    TempDir scratch_;
    pid_t pid_ = -1;
};

// Why faultfs cannot be mounted here, or empty when it can.
std::string cannot_mount() {
#ifndef GIFLS_FAULTFS
    return "faultfs is not built: libfuse 3 was not found (Debian: libfuse3-dev pkg-config)";
#else
    return cannot_fuse("mounting faultfs", {"fusermount3"}, "fuse3");
#endif
}

// The entries an EIO-HALF directory gives before its read fails: a few, within
// the first read of the directory, or thousands, after several.
class Faults : public testing::TestWithParam<unsigned> {
  protected:
    void SetUp() override {
        std::string why = cannot_mount();
        if (!why.empty()) {
            if (std::getenv("CI") != nullptr)
                FAIL() << "CI must run these cases: " << why;
            GTEST_SKIP() << why;
        }
        ASSERT_NO_FATAL_FAILURE(fs_.mount(GetParam()));
    }

    // Makes a directory called name that fails part-way, with more files than
    // its read gives: one that will not open first, then F0001.GIF and on, then
    // Z0001.GIF and on, which sort after them and so lie beyond the failure.
    void make_half(const std::string &name) {
        std::vector<std::string> names = {"A-EIO-OPEN.GIF"};
        char n[32];
        for (unsigned i = 1; i <= GetParam() + 20; i++) {
            std::snprintf(n, sizeof n, "F%04u.GIF", i);
            names.push_back(n);
        }
        for (unsigned i = 1; i <= 5; i++) {
            std::snprintf(n, sizeof n, "Z%04u.GIF", i);
            names.push_back(n);
        }
        ASSERT_NO_FATAL_FAILURE(fs_.make(name, names));
        // The read here meets the failure where gifls is to meet it.
        Listing l = read_listing(fs_.mnt() + "/" + name);
        EXPECT_EQ(l.error, EIO) << name;
        EXPECT_EQ(l.entries.size(), GetParam()) << name;
    }

    // Makes the tree top: files that list and fail in its directories, one
    // directory that cannot be read, one read in part with a subdirectory before its
    // failure and one after it.
    void make_tree() {
        ASSERT_NO_FATAL_FAILURE(fs_.make("top", {"T.GIF", "T-EIO-READ.GIF"}));
        ASSERT_NO_FATAL_FAILURE(fs_.make("top/a", {"OK.GIF", "X-EIO-OPEN.GIF", "V-VANISHED.GIF"}));
        ASSERT_NO_FATAL_FAILURE(fs_.make("top/b-EIO-DIR", {"B.GIF"}));
        ASSERT_NO_FATAL_FAILURE(fs_.make("top/b-EIO-DIR/sub", {"S.GIF"}));
        ASSERT_NO_FATAL_FAILURE(fs_.make("top/c", {"C.GIF"}));
        ASSERT_NO_FATAL_FAILURE(make_half("top/c/c-EIO-HALF"));
        ASSERT_NO_FATAL_FAILURE(fs_.make("top/c/c-EIO-HALF/0sub", {"S.GIF", "S-EIO-STAT.GIF"}));
        ASSERT_NO_FATAL_FAILURE(fs_.make("top/c/c-EIO-HALF/zsub", {"Z.GIF"}));
        ASSERT_NO_FATAL_FAILURE(fs_.make("top/c/d", {"D.GIF"}));
        ASSERT_NO_FATAL_FAILURE(fs_.make("top/e-EIO-DIR", {}));
        ASSERT_NO_FATAL_FAILURE(fs_.make("top/f", {"Y-EACCES-OPEN.GIF"}));
    }

    FaultFs fs_;
};

const std::vector<std::string> kMixed = {
    "OK.GIF",         "ok2.gif",        "notes.txt",          "B-BECAME-DIR.GIF",
    "V-VANISHED.GIF", "W-EIO-STAT.GIF", "X-EIO-OPEN.GIF",     "Y-EACCES-OPEN.GIF",
    "Z-EIO-READ.GIF", "OK3.GIF",        "X2-EACCES-OPEN.gif",
};

// A search in one directory, or files named.
struct FlatCase {
    const char *what;
    const char *cwd; // where gifls runs, in the mount
    std::vector<std::string> args;
    // The directory searched, from cwd; nullptr: args are files named, each
    // listed in their order
    const char *dir;
    const char *prefix; // what each file's path begins with, in its message
    std::function<bool(const std::string &)> match;
    const char *label; // the directory's, in its message
    int status;
};

TEST_P(Faults, EachFailureToldTheRestListed) {
    ASSERT_NO_FATAL_FAILURE(fs_.make("mixed", kMixed));
    ASSERT_NO_FATAL_FAILURE(fs_.make("fails", {"X-EIO-OPEN.GIF", "Y-EACCES-OPEN.GIF"}));
    ASSERT_NO_FATAL_FAILURE(fs_.make("gone", {"V-VANISHED.GIF", "B-BECAME-DIR.GIF"}));
    ASSERT_NO_FATAL_FAILURE(fs_.make("d-EIO-DIR", {"A.GIF", "B.GIF"}));
    ASSERT_NO_FATAL_FAILURE(make_half("h-EIO-HALF"));
    auto eio = [](const std::string &n) { return contains(n, "EIO"); };
    auto z = [](const std::string &n) { return n[0] == 'Z'; };
    // A pattern's letters compare exactly here: faultfs tells two cases apart.
    auto upper = [](const std::string &n) {
        return n.size() >= 4 && n.compare(n.size() - 4, 4, ".GIF") == 0;
    };
    const FlatCase cases[] = {
        {"a directory's faults", "mixed", {}, ".", "", default_match, ".", 1},
        {"a directory named", "", {"mixed"}, "mixed", "mixed/", default_match, "mixed", 1},
        {"a directory named with /", "", {"mixed/"}, "mixed", "mixed/", default_match, "", 1},
        {"a pattern", "", {"mixed/*.GIF"}, "mixed", "mixed/", upper, "", 1},
        {"files named",
         "",
         {"mixed/Y-EACCES-OPEN.GIF", "mixed/OK.GIF", "mixed/Z-EIO-READ.GIF",
          "mixed/W-EIO-STAT.GIF"},
         nullptr,
         "",
         nullptr,
         "",
         1},
        {"only files gone or no longer files", "gone", {}, ".", "", default_match, ".", 16},
        // Nothing is listed: the listing is "No GIFs here...", after the messages.
        {"a pattern whose every file fails", "", {"mixed/*EIO*"}, "mixed", "mixed/", eio, "", 16},
        {"a directory whose every file fails", "fails", {}, ".", "", default_match, ".", 16},
        {"a file named that fails", "", {"mixed/X-EIO-OPEN.GIF"}, nullptr, "", nullptr, "", 16},
        // A directory whose read fails at its start.
        {"a directory unread", "d-EIO-DIR", {}, ".", "", default_match, ".", 16},
        {"a directory unread, named",
         "",
         {"d-EIO-DIR"},
         "d-EIO-DIR",
         "d-EIO-DIR/",
         default_match,
         "d-EIO-DIR",
         16},
        {"a directory unread, named with /",
         "",
         {"d-EIO-DIR/"},
         "d-EIO-DIR/",
         "d-EIO-DIR/",
         default_match,
         "d-EIO-DIR/",
         16},
        {"a directory unread, a pattern's",
         "",
         {"d-EIO-DIR/*.GIF"},
         "d-EIO-DIR",
         "d-EIO-DIR/",
         default_match,
         "d-EIO-DIR",
         16},
        // A directory whose read fails part-way: the lines read before it stay.
        {"a directory read in part", "h-EIO-HALF", {}, ".", "", default_match, ".", 1},
        {"a directory read in part, named",
         "",
         {"h-EIO-HALF"},
         "h-EIO-HALF",
         "h-EIO-HALF/",
         default_match,
         "h-EIO-HALF",
         1},
        {"a pattern whose matches lie beyond the failure",
         "",
         {"h-EIO-HALF/Z*"},
         "h-EIO-HALF",
         "h-EIO-HALF/",
         z,
         "h-EIO-HALF",
         16},
    };
    for (const FlatCase &c : cases) {
        std::string cwd = fs_.mnt() + (*c.cwd != '\0' ? "/" : "") + c.cwd;
        Expected e;
        if (c.dir == nullptr) {
            for (const std::string &arg : c.args) {
                std::string fault = fault_of(arg);
                if (fault.empty())
                    e.out += line_of(arg.substr(arg.rfind('/') + 1));
                else if (fault != "-")
                    e.err += "gifls: " + arg + ": " + fault + "\n";
            }
        } else {
            std::string path = cwd + "/" + c.dir;
            // Only a failed read of the directory is told; the label of one
            // that reads to its end is never used.
            Listing l = read_listing(path);
            ASSERT_TRUE(l.error == 0 || *c.label != '\0') << c.what;
            expect_dir(path, c.label, c.prefix, c.prefix, c.match, TEXT, false, &e);
        }
        if (e.out.empty())
            e.out = kNoGifs;
        Result r = run_gifls(cwd, c.args);
        EXPECT_EQ(r.out, e.out) << c.what;
        EXPECT_EQ(r.err, e.err) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
    }
}

struct TreeCase {
    const char *cwd; // where gifls runs, in the mount
    std::vector<std::string> args;
    const char *dir;   // the tree walked, from cwd
    const char *label; // its heading
    Form form;
    int status;
};

TEST_P(Faults, TreeWalkedOnPastFailures) {
    ASSERT_NO_FATAL_FAILURE(make_tree());
    // 0sub sorts before the failure, zsub after it: only 0sub is walked.
    ASSERT_EQ(read_listing(fs_.mnt() + "/top/c/c-EIO-HALF").entries.front().first, "0sub");
    const TreeCase cases[] = {
        {"top", {"-R"}, ".", ".", TEXT, 1},
        {"", {"-R", "top"}, "top", "top", TEXT, 1},
        {"", {"-R", "top/*.GIF"}, "top", "top", TEXT, 1},
        {"top/c", {"-R"}, ".", ".", TEXT, 1},
        {"top", {"-R", "--json"}, ".", ".", JSON, 1},
        // Nothing listed: the subdirectory is not reached through its parent.
        {"top/b-EIO-DIR", {"-R"}, ".", ".", TEXT, 16},
        {"", {"-R", "top/e-EIO-DIR"}, "top/e-EIO-DIR", "top/e-EIO-DIR", TEXT, 16},
    };
    for (const TreeCase &c : cases) {
        std::string what = std::string(c.cwd) + ": gifls";
        for (const std::string &a : c.args)
            what += " " + a;
        std::string cwd = fs_.mnt() + (*c.cwd != '\0' ? "/" : "") + c.cwd;
        Expected e;
        // A JSON path is as typed: with no operand, the name alone at the top.
        std::string json_prefix =
            c.args.back() == "-R" || c.args.back() == "--json" ? "" : std::string(c.dir) + "/";
        expect_dir(cwd + "/" + c.dir, c.label, std::string(c.label) + "/", json_prefix,
                   default_match, c.form, true, &e);
        if (e.out.empty() && c.form == TEXT)
            e.out = kNoGifs;
        Result r = run_gifls(cwd, c.args);
        EXPECT_EQ(r.out, e.out) << what;
        EXPECT_EQ(r.err, e.err) << what;
        EXPECT_EQ(r.status, c.status) << what;
    }
}

struct JsonCase {
    std::vector<std::string> args; // run in the mount
    const char *dir;               // the directory searched
    const char *label;             // the directory's, in its message
    int status;
};

TEST_P(Faults, JsonListsTheSame) {
    ASSERT_NO_FATAL_FAILURE(fs_.make("mixed", kMixed));
    ASSERT_NO_FATAL_FAILURE(fs_.make("d-EIO-DIR", {"A.GIF"}));
    ASSERT_NO_FATAL_FAILURE(make_half("h-EIO-HALF"));
    const JsonCase cases[] = {
        {{"--json", "mixed"}, "mixed", "mixed", 1},
        {{"--json", "d-EIO-DIR"}, "d-EIO-DIR", "d-EIO-DIR", 16},
        {{"--json", "h-EIO-HALF"}, "h-EIO-HALF", "h-EIO-HALF", 1},
    };
    for (const JsonCase &c : cases) {
        Expected e;
        expect_dir(fs_.mnt() + "/" + c.dir, c.label, std::string(c.dir) + "/",
                   std::string(c.dir) + "/", default_match, JSON, false, &e);
        Result r = run_gifls(fs_.mnt(), c.args);
        EXPECT_EQ(r.out, e.out) << c.args[1];
        EXPECT_EQ(r.err, e.err) << c.args[1];
        EXPECT_EQ(r.status, c.status) << c.args[1];
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, Faults, testing::Values(10u, 2500u),
                         [](const testing::TestParamInfo<unsigned> &info) {
                             return "HalfAfter" + std::to_string(info.param);
                         });

} // namespace
