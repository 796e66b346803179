// Scratch directories, fixture files and runs of the built program, for the tests.
#ifndef GIFLS_TESTS_SUPPORT_H
#define GIFLS_TESTS_SUPPORT_H

#include <ctime>
#include <functional>
#include <string>
#include <vector>

// True when the program under test is the Windows build, run under Wine.
extern const bool kWindows;

// The zone every run is made in: five hours behind UTC, with daylight time in
// summer where the system converts times by the date's own rules.
extern const char *const kZone;

// A fresh directory, removed with all it holds when the object goes.
class TempDir {
  public:
    TempDir();
    // A fresh directory in base, such as a file system the test needs.
    explicit TempDir(const std::string &base);
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const {
        return path_;
    }
    std::string operator/(const std::string &name) const {
        return path_ + "/" + name;
    }

  private:
    std::string path_;
};

// A broken-down time with the given fields and the rest zero.
std::tm civil(int year, int month, int day, int hour, int minute, int second = 0);

// Seconds since the epoch of a wall-clock time in zone.
std::time_t local_time(int year, int month, int day, int hour, int minute, int second = 0,
                       const char *zone = kZone);

// Writes bytes to path and sets its last-modification time.
void write_file(const std::string &path, const std::string &bytes, std::time_t mtime);

// Leaves a UNIX-domain socket at path.
void make_socket(const std::string &path);

// Sets a file's size to size bytes without writing them (a sparse file).
void make_sparse(const std::string &path, long long size, std::time_t mtime);

// The first twelve bytes of a GIF file and padding up to size bytes.
std::string gif_bytes(const char *version, unsigned width, unsigned height, unsigned packed,
                      std::size_t size = 13);

// A GIF89a file of 320 by 200 pixels and 256 colours, 1234 bytes long.
std::string gif();

// The line of a file of gif()'s bytes named name, last written on 7 May 1991 at
// 15:15 local time.
std::string line_of(const std::string &name);

struct Result {
    std::string raw_out; // standard output as written
    std::string out;     // the same with each "\r\n" as "\n" on Windows
    std::string err;
    int status;       // the exit status, or 128 and the signal number
    long max_rss_kib; // the run's peak resident memory
};

// Runs gifls in dir with args after the program's name. stdout_path, when given,
// takes the standard output in place of a capture. no_argv0 starts it with an
// empty argument vector.
Result run_gifls(const std::string &dir, const std::vector<std::string> &args,
                 const char *zone = kZone, const char *stdout_path = nullptr,
                 bool no_argv0 = false);

// Runs gifls in dir with standard output and standard error into one file, as
// 2>&1 does: out takes both, in the order written.
Result run_gifls_merged(const std::string &dir, const std::vector<std::string> &args);

// Runs gifls in dir as the user nobody where the tests run as root, so that
// modes bind it; dir and the way to it must be open to every user.
Result run_gifls_unprivileged(const std::string &dir, const std::vector<std::string> &args);

// Runs gifls as run_gifls does, with env ("NAME=value", or nullptr) in its
// environment, before and in place of any setting of that name of the tests' own.
Result run_gifls_env(const std::string &dir, const std::vector<std::string> &args, const char *env,
                     const char *stdout_path = nullptr, const char *zone = kZone,
                     bool no_argv0 = false);

// Runs gifls in dir with the resource limit resource (RLIMIT_NOFILE, RLIMIT_NPROC)
// set to value. A limit on processes binds no root, so as root gifls then runs
// as the user nobody.
Result run_gifls_limited(const std::string &dir, int resource, long value,
                         const std::vector<std::string> &args = {});

// Runs gifls in dir with SIGPIPE ignored and its standard output a pipe whose
// reader takes the first line and goes away, as `gifls | head -1` does.
Result run_gifls_into_closed_pipe(const std::string &dir, const std::vector<std::string> &args);

// Runs gifls in dir with its standard output a pipe that is left unread, so that
// the listing stalls once the pipe is full, from its first line until meanwhile
// has run; then reads the rest.
Result run_gifls_pausing(const std::string &dir, const std::vector<std::string> &args,
                         const std::function<void()> &meanwhile);

// Runs gifls in dir on a terminal; out is what the terminal was sent, without its
// cursor controls and carriage returns.
Result run_gifls_on_terminal(const std::string &dir, const std::vector<std::string> &args);

// text with each "\r\n" turned to "\n".
std::string unix_line_ends(const std::string &text);

// The lines of out, each with its line feed, in sorted order.
std::vector<std::string> sorted_lines(const std::string &out);

// Starts argv, its PATH searched, in a process group of its own, with env
// ("NAME=value") added to its environment, its standard output and error
// appended to log; its pid, or -1.
int start_process(const std::vector<std::string> &argv, const std::string &log,
                  const std::vector<std::string> &env = {});

// Runs argv as start_process does, to its end, its output into *out when given,
// else discarded; its exit status, or -1.
int run_quietly(const std::vector<std::string> &argv, std::string *out = nullptr);

// Whether the shell finds tool.
bool have(const char *tool);

// Why what (a volume mounted, a share served) cannot be done here through FUSE,
// as root, with tools, which the Debian packages give; empty when it can.
std::string cannot_fuse(const char *what, const std::vector<const char *> &tools,
                        const char *packages);

#endif
