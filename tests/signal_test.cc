// A listing cut short by SIGINT, SIGTERM or SIGHUP: standard output, a pipe,
// ends at a line's end, every line whole, and gifls dies by that signal.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

namespace {

const std::time_t kMay7 = local_time(1991, 5, 7, 15, 15);

// Files enough that their listing, text or JSON, is many times what a pipe and
// standard output's buffer hold: one cut short after kReadFirst bytes has more
// to write, whatever the program did meanwhile.
constexpr int kFiles = 20000;
constexpr std::size_t kReadFirst = 256 * 1024;

// The text line and the JSON object of a file of cat's bytes and kMay7.
std::string text_line(const std::string &base) {
    return "   " + base + "    GIF      1234   5-07-91  03:15p - [320x200x256]\n";
}

std::string json_line(const std::string &name) {
    return "{\"path\":\"" + name + "\",\"size\":1234,\"mtime_unix\":" + std::to_string(kMay7) +
           ",\"mtime\":\"1991-05-07T15:15:00-04:00\",\"gif\":true,\"version\":\"89a\"," +
           "\"width\":320,\"height\":200,\"colors\":256}\n";
}

// The directory's whole listing, as text or as JSON, in its own order.
struct Listings {
    std::string text;
    std::string json;
};

// Fills dir with kFiles GIF files and gives their listings in readdir's order.
Listings make_files(const TempDir &dir) {
    const std::string gif = gif_bytes("GIF89a", 320, 200, 0xF7, 1234);
    std::map<std::string, std::string> base_of;
    char name[32];
    for (int i = 0; i < kFiles; i++) {
        std::snprintf(name, sizeof name, "F%05d", i);
        base_of[std::string(name) + ".GIF"] = name;
        write_file(dir / (std::string(name) + ".GIF"), gif, kMay7);
    }
    Listings all;
    DIR *d = opendir(dir.path().c_str());
    if (d == nullptr)
        return all;
    while (struct dirent *de = readdir(d)) {
        auto it = base_of.find(de->d_name);
        if (it == base_of.end())
            continue;
        all.text += text_line(it->second);
        all.json += json_line(it->first);
    }
    closedir(d);
    return all;
}

struct Cut {
    std::string out;
    int status; // as the shell sees it: 128 and the signal for a death by one
};

// Runs gifls with args in dir, its standard output a pipe; once kReadFirst bytes
// have come, sends it sig, and reads on to the pipe's end.
Cut run_cut(const std::string &dir, const std::vector<std::string> &args, int sig) {
    Cut c = {"", -1};
    int fds[2];
    if (pipe(fds) != 0)
        return c;
    std::vector<std::string> words = {"gifls"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    std::string zone = std::string("TZ=") + kZone;
    char *envp[] = {zone.data(), nullptr};

    pid_t pid = fork();
    if (pid < 0)
        return c;
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(fds[1], 1) < 0 || dup2(null, 2) < 0 || chdir(dir.c_str()) != 0)
            _exit(126);
        // As from a shell: the signals at their defaults, none blocked.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            signal(s, SIG_DFL);
        close_range(3, ~0u, 0);
        // A hang shows as SIGALRM.
        alarm(20);
        execve(GIFLS_BINARY, argv.data(), envp);
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    bool sent = false;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) {
        c.out.append(buf, static_cast<std::size_t>(n));
        if (!sent && c.out.size() >= kReadFirst) {
            kill(pid, sig);
            sent = true;
        }
    }
    close(fds[0]);
    int ws;
    if (waitpid(pid, &ws, 0) == pid)
        c.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return c;
}

TEST(Signal, ListingCutShortEndsAtALinesEnd) {
    TempDir dir;
    const Listings all = make_files(dir);
    ASSERT_GT(all.text.size(), 4 * kReadFirst);
    const struct {
        const char *what;
        int sig;
        bool json;
    } cases[] = {
        {"SIGINT, text", SIGINT, false},    {"SIGTERM, text", SIGTERM, false},
        {"SIGHUP, text", SIGHUP, false},    {"SIGINT, --json", SIGINT, true},
        {"SIGTERM, --json", SIGTERM, true}, {"SIGHUP, --json", SIGHUP, true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        Cut c = run_cut(dir.path(),
                        k.json ? std::vector<std::string>{"--json"} : std::vector<std::string>{},
                        k.sig);
        const std::string &whole = k.json ? all.json : all.text;
        // Cut short, after what was read before the signal.
        EXPECT_GE(c.out.size(), kReadFirst);
        EXPECT_LT(c.out.size(), whole.size());
        // What came is the listing's beginning, up to a line's end: every line
        // whole, every JSON object closed.
        EXPECT_EQ(c.out, whole.substr(0, c.out.size()));
        ASSERT_FALSE(c.out.empty());
        EXPECT_EQ(c.out.back(), '\n') << "the last line: " << c.out.substr(c.out.rfind('\n') + 1);
        EXPECT_EQ(c.status, 128 + k.sig);
    }
}

} // namespace
