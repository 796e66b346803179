/*
 * Builds scratch directories and GIF fixtures, runs the program under test in a forked child, and
 * gathers its output, exit status and peak memory into a Result. A runner calls prepare before the
 * fork; the child sets up its streams and ends in start, which executes the program, while the
 * parent waits in finish. Captures made as files lie in a TempDir local to the runner, so they are
 * read back after finish and before the runner returns. Defining GIFLS_WINE switches the runs, the
 * zone and the line-end handling to the Windows build.
 */
#include "support.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef GIFLS_WINE
// The Windows build runs under Wine. Windows turns times to local time with the
// offset in force now, not the one of the date, so its zone has no summer time.
const bool kWindows = true;
const char *const kZone = "EST5";
static const char *const kWine = GIFLS_WINE;
#else
const bool kWindows = false;
// The rules are spelled out, so no zone database is needed and they hold for 1991 too: daylight
// time from the second Sunday of March to the first Sunday of November. 7 May 1991 is thus four
// hours behind UTC here, and five under the Windows build's zone.
const char *const kZone = "EST5EDT,M3.2.0,M11.1.0";
static const char *const kWine = nullptr;
#endif

// Reads errno, so it has to be called straight after the call that failed.
static void fail(const std::string &what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

static std::string temp_base() {
    const char *base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; taken as it is, it would put the scratch directories in the
    // root directory.
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

TempDir::TempDir() : TempDir(temp_base()) {}

TempDir::TempDir(const std::string &base) {
    std::string tmpl = base + "/gifls-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's in tmpl and makes the directory with mode 0700.
    // A test that runs the program as another user must open it up first.
    if (mkdtemp(tmpl.data()) == nullptr)
        fail("mkdtemp");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // Errors go to ec, as a destructor must not throw. The iterator enters a directory when it is
    // incremented, so the chmod on an entry comes in time for the descent. Links are passed over
    // because chmod would change what they point to.
    std::error_code ec;
    // Give back any permission a test took away, so that all of it can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            chmod(it->path().c_str(), 0700);
    std::filesystem::remove_all(path_, ec);
}

// The fields of tm count years from 1900 and months from 0, so May 1991 becomes 91 and 4.
std::tm civil(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return tm;
}

// Changes TZ for the whole process around one mktime call and then puts it back, so no other
// thread may use the environment or local time meanwhile.
std::time_t local_time(int year, int month, int day, int hour, int minute, int second,
                       const char *zone) {
    std::string saved = std::getenv("TZ") != nullptr ? std::getenv("TZ") : "";
    // Kept apart from the value, since an empty TZ and an unset one mean different zones.
    bool had = std::getenv("TZ") != nullptr;
    setenv("TZ", zone, 1);
    tzset();
    std::tm tm = civil(year, month, day, hour, minute, second);
    // Lets mktime find from the zone's rules whether daylight time holds. The zero left by civil
    // would mean standard time and give a summer date one hour too late.
    tm.tm_isdst = -1;
    std::time_t t = std::mktime(&tm);
    if (had)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // The C library keeps its own copy of the zone, which has to follow the restored TZ.
    tzset();
    return t;
}

static void set_mtime(const std::string &path, std::time_t mtime) {
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    // Given a link, this sets the time of the link itself and leaves its target alone.
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        fail("utimensat " + path);
}

void write_file(const std::string &path, const std::string &bytes, std::time_t mtime) {
    {
        // The inner block closes the stream before the time is set; bytes flushed afterwards would
        // move the time to now.
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!f)
            fail("write " + path);
    }
    set_mtime(path, mtime);
}

void make_socket(const std::string &path) {
    sockaddr_un addr{};
    // A path that just fills sun_path is refused too, as one zero byte of addr must remain to end
    // it; copy adds none.
    if (path.size() >= sizeof addr.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        fail("socket " + path);
    // Closing the descriptor leaves the name in the file system, a socket that nothing listens on.
    close(fd);
}

void make_sparse(const std::string &path, long long size, std::time_t mtime) {
    write_file(path, gif_bytes("GIF89a", 1, 1, 0), mtime);
    // Growing the file leaves a hole that reads as zeros after the 13 header bytes.
    if (truncate(path.c_str(), static_cast<off_t>(size)) != 0)
        fail("truncate " + path);
    // truncate has just changed the modification time, so the one write_file set is gone.
    set_mtime(path, mtime);
}

std::string gif() {
    // The low three bits of 0xF7 are 7, which stands for 2^(7+1) = 256 colours.
    return gif_bytes("GIF89a", 320, 200, 0xF7, 1234);
}

// The fixed text after the name has to agree with gif() and with the time the test gives the file.
// The name is split at its last dot and padded to 8 and 3 columns: "top.gif" gives "top" and five
// spaces, then "gif". Longer parts are kept whole and push the rest to the right.
std::string line_of(const std::string &name) {
    std::size_t dot = name.rfind('.');
    std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    base.resize(std::max<std::size_t>(base.size(), 8), ' ');
    ext.resize(std::max<std::size_t>(ext.size(), 3), ' ');
    return "   " + base + "  " + ext + "      1234   5-07-91  03:15p - [320x200x256]\n";
}

// Sizes go low byte first: 320 is 0x0140, so 0x40 then 0x01. Bits above the sixteenth are dropped.
// version must have six characters for the fields to land at their offsets, and a size below what
// is already written cuts nothing.
std::string gif_bytes(const char *version, unsigned width, unsigned height, unsigned packed,
                      std::size_t size) {
    std::string b(version);
    b += static_cast<char>(width & 0xFF);
    b += static_cast<char>(width >> 8);
    b += static_cast<char>(height & 0xFF);
    b += static_cast<char>(height >> 8);
    b += static_cast<char>(packed);
    b += '\0';
    if (b.size() < size)
        b.append(size - b.size(), '\0');
    return b;
}

// A file that cannot be opened reads as empty, with no error.
static std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

namespace {

// The argument vector and environment of one run.
struct Launch {
    // Owns the text envp points into, so nothing may be added to it once envp is filled.
    std::vector<std::string> env;
    // Borrows the caller's argument strings, which must live until the program has been started.
    std::vector<char *> argv;
    std::vector<char *> envp;
    const char *program;
};

void prepare(Launch &l, const std::vector<std::string> &args, const char *zone, bool no_argv0,
             const char *extra_env = nullptr) {
    // Under Wine the vector always holds Wine and the program, so no_argv0 there drops just the
    // arguments; natively it leaves the terminating null alone.
    if (kWine != nullptr) {
        l.argv.push_back(const_cast<char *>(kWine));
        l.argv.push_back(const_cast<char *>(GIFLS_BINARY));
    } else if (!no_argv0) {
        l.argv.push_back(const_cast<char *>("gifls"));
    }
    if (!no_argv0)
        for (const std::string &a : args)
            l.argv.push_back(const_cast<char *>(a.c_str()));
    l.argv.push_back(nullptr);

    // Built from nothing instead of from the test runner's environment, so settings of the user's
    // shell do not reach the program.
    l.env = {std::string("TZ=") + zone};
    if (extra_env != nullptr)
        l.env.push_back(extra_env);
    if (kWine != nullptr) {
        // Wine needs its prefix and a UTF-8 locale, to turn file names into UTF-16.
        for (const char *name : {"WINEPREFIX", "HOME"})
            if (std::getenv(name) != nullptr)
                l.env.push_back(std::string(name) + "=" + std::getenv(name));
        // Wine's own debug messages would otherwise mix with the captured standard error.
        l.env.push_back("WINEDEBUG=-all");
        l.env.push_back("LC_ALL=C.UTF-8");
        l.env.push_back("PATH=/usr/bin:/bin");
    }
    // Comes after the last addition, as growing env may move its strings and leave these pointers
    // dangling.
    for (std::string &e : l.env)
        l.envp.push_back(e.data());
    l.envp.push_back(nullptr);
    // execve searches no PATH and start has changed directory by then, so a relative path would be
    // looked up from the test's directory.
    l.program = kWine != nullptr ? kWine : GIFLS_BINARY;
}

// In the child: moves to dir and starts the program, or ends with 126 or 127.
[[noreturn]] void start(const Launch &l, const std::string &dir) {
    if (chdir(dir.c_str()) != 0)
        _exit(126);
    // A hang shows as SIGALRM, not as a stuck test run; Wine's first start
    // makes its prefix, which takes a while.
    alarm(kWine != nullptr ? 90 : 20);
    // Only the standard streams, as from a shell: whatever the test runner left
    // open would count against a limit on descriptors.
    close_range(3, ~0u, 0);
    // The pending alarm outlives the exec, as do resource limits and ignored signals. execve
    // returns only on failure.
    execve(l.program, l.argv.data(), l.envp.data());
    _exit(127);
}

// In the child: standard output and error to these files, or ends with 126.
void redirect(const std::string &out_path, const std::string &err_path) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
        _exit(126);
    close(out);
    close(err);
}

// Waits for this one child, so the peak memory is its own and not the highest of all children so
// far. A run stopped by the alarm, signal 14, gives 128 + 14 = 142.
void finish(pid_t pid, Result &r) {
    int ws;
    struct rusage ru;
    if (wait4(pid, &ws, 0, &ru) != pid)
        fail("wait4");
    r.max_rss_kib = ru.ru_maxrss;
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
}

} // namespace

Result run_gifls(const std::string &dir, const std::vector<std::string> &args, const char *zone,
                 const char *stdout_path, bool no_argv0) {
    // zone and stdout_path stand in the opposite order in the two signatures; both are const char
    // *, so the compiler would not notice a swap.
    return run_gifls_env(dir, args, nullptr, stdout_path, zone, no_argv0);
}

Result run_gifls_env(const std::string &dir, const std::vector<std::string> &args, const char *env,
                     const char *stdout_path, const char *zone, bool no_argv0) {
    TempDir capture;
    // The child opens this before it changes directory, so a relative stdout_path counts from the
    // test runner's directory.
    std::string out_path = stdout_path != nullptr ? stdout_path : capture / "out";
    std::string err_path = capture / "err";
    Launch l;
    prepare(l, args, zone, no_argv0, env);

    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    // The child leaves by exec or _exit, never by return, so its copy of capture is not destroyed
    // and the directory stays for the parent.
    if (pid == 0) {
        redirect(out_path, err_path);
        start(l, dir);
    }
    Result r;
    finish(pid, r);
    // With a stdout_path, raw_out and out stay empty and the caller reads the file.
    if (stdout_path == nullptr)
        r.raw_out = slurp(out_path);
    // Converted for the Windows build alone, so a stray carriage return from the native program
    // still fails a comparison.
    r.out = kWindows ? unix_line_ends(r.raw_out) : r.raw_out;
    r.err = kWindows ? unix_line_ends(slurp(err_path)) : slurp(err_path);
    return r;
}

Result run_gifls_merged(const std::string &dir, const std::vector<std::string> &args) {
    TempDir capture;
    std::string path = capture / "out";
    Launch l;
    prepare(l, args, kZone, false);
    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        // Opened once and duplicated, so both streams share one file offset. Two opens would each
        // write from the start, over one another.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0)
            _exit(126);
        close(fd);
        start(l, dir);
    }
    Result r;
    finish(pid, r);
    r.raw_out = slurp(path);
    r.out = kWindows ? unix_line_ends(r.raw_out) : r.raw_out;
    return r;
}

// Runs l in dir with its standard output and error captured apart. In the
// child, before the start: resource limited to value (none when resource is
// negative), and, when nobody and run as root, the user nobody.
static Result run_captured(Launch &l, const std::string &dir, int resource, long value,
                           bool nobody) {
    TempDir capture;
    std::string out_path = capture / "out";
    std::string err_path = capture / "err";
    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        // Comes before the change of user: the files and their directory are open to their owner
        // alone, so nobody could not create them.
        redirect(out_path, err_path);
        struct rlimit lim = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
        if (resource >= 0 && setrlimit(resource, &lim) != 0)
            _exit(126);
        // The groups go before the user, as giving up root also gives up the right to change them.
        // When the tests do not run as root, the program keeps their user.
        if (nobody && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        start(l, dir);
    }
    Result r;
    finish(pid, r);
    r.raw_out = slurp(out_path);
    r.out = r.raw_out;
    r.err = slurp(err_path);
    return r;
}

Result run_gifls_unprivileged(const std::string &dir, const std::vector<std::string> &args) {
    Launch l;
    prepare(l, args, kZone, false);
    return run_captured(l, dir, -1, 0, true);
}

Result run_gifls_limited(const std::string &dir, int resource, long value,
                         const std::vector<std::string> &args) {
    Launch l;
    // LeakSanitizer's check at exit needs a thread of its own, which a limit on
    // processes denies; elsewhere the setting means nothing.
    prepare(l, args, kZone, false,
            resource == RLIMIT_NPROC ? "ASAN_OPTIONS=detect_leaks=0" : nullptr);
    return run_captured(l, dir, resource, value, resource == RLIMIT_NPROC);
}

// Starts gifls in dir with its standard output the write end of a pipe and its
// standard error err_path; gives the pid, and the read end in *read_fd.
static pid_t start_into_pipe(const std::string &dir, const std::vector<std::string> &args,
                             const std::string &err_path, bool ignore_sigpipe, int *read_fd) {
    Launch l;
    prepare(l, args, kZone, false);
    int fds[2];
    if (pipe(fds) != 0)
        fail("pipe");

    pid_t pid = fork();
    if (pid < 0)
        fail("fork");
    if (pid == 0) {
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || dup2(fds[1], 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        close(fds[0]);
        close(fds[1]);
        // An ignored signal stays ignored across exec, so the program sees its write fail with
        // EPIPE instead of being killed.
        if (ignore_sigpipe)
            signal(SIGPIPE, SIG_IGN);
        start(l, dir);
    }
    // While the parent held this end open, its reads would never come to the end of the output.
    close(fds[1]);
    *read_fd = fds[0];
    return pid;
}

Result run_gifls_into_closed_pipe(const std::string &dir, const std::vector<std::string> &args) {
    TempDir capture;
    std::string err_path = capture / "err";
    int fd;
    pid_t pid = start_into_pipe(dir, args, err_path, true, &fd);
    Result r;
    char c;
    // Reads byte by byte so as to take nothing beyond the first line. The line feed is consumed
    // but not stored.
    while (read(fd, &c, 1) == 1 && c != '\n')
        r.raw_out += c;
    // Goes before finish, as a program blocked on a full pipe would never end while this end
    // stayed open unread.
    close(fd);
    finish(pid, r);
    r.out = r.raw_out;
    r.err = kWindows ? unix_line_ends(slurp(err_path)) : slurp(err_path);
    return r;
}

Result run_gifls_pausing(const std::string &dir, const std::vector<std::string> &args,
                         const std::function<void()> &meanwhile) {
    TempDir capture;
    std::string err_path = capture / "err";
    int fd;
    pid_t pid = start_into_pipe(dir, args, err_path, false, &fd);
    Result r;
    char c;
    // One byte at a time leaves the rest in the pipe. Unlike the closed-pipe run, this keeps the
    // line feed. Output that ends without one ends the loop too, and meanwhile still runs.
    while (read(fd, &c, 1) == 1) {
        r.raw_out += c;
        if (c == '\n')
            break;
    }
    meanwhile();
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        r.raw_out.append(buf, static_cast<std::size_t>(n));
    close(fd);
    finish(pid, r);
    r.out = kWindows ? unix_line_ends(r.raw_out) : r.raw_out;
    r.err = kWindows ? unix_line_ends(slurp(err_path)) : slurp(err_path);
    return r;
}

Result run_gifls_on_terminal(const std::string &dir, const std::vector<std::string> &args) {
    Launch l;
    prepare(l, args, kZone, false);
    int master;
    // forkpty makes the terminal the child's standard input, output and error, so no redirect is
    // needed; error messages arrive in raw_out and err stays empty.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        fail("forkpty");
    if (pid == 0)
        start(l, dir);
    Result r;
    char buf[4096];
    ssize_t n;
    // The terminal's reader sees an error once the other side has closed.
    while ((n = read(master, buf, sizeof buf)) > 0)
        r.raw_out.append(buf, static_cast<std::size_t>(n));
    close(master);
    finish(pid, r);
    // The carriage returns come from the terminal, which sends each "\n" as "\r\n". raw_out itself
    // is edited, so here it is not the bytes as sent.
    for (const char *control : {"\x1b[?25l", "\x1b[?25h", "\r"})
        for (std::size_t at; (at = r.raw_out.find(control)) != std::string::npos;)
            r.raw_out.erase(at, std::strlen(control));
    r.out = r.raw_out;
    return r;
}

std::string unix_line_ends(const std::string &text) {
    std::string out;
    // Drops a carriage return only right before a line feed: "\r\r\n" becomes "\r\n", and a lone
    // one at the end stays.
    for (std::size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

std::vector<std::string> sorted_lines(const std::string &out) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t nl = out.find('\n', start);
        // A last line without a line feed is kept as it is: "b\na" gives "a" and "b\n".
        std::size_t end = nl == std::string::npos ? out.size() : nl + 1;
        lines.push_back(out.substr(start, end - start));
        start = end;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Does not wait, so the caller must reap the pid. A program that cannot be executed shows up there
// as status 127, not as -1 here.
int start_process(const std::vector<std::string> &argv, const std::string &log,
                  const std::vector<std::string> &env) {
    pid_t pid = fork();
    if (pid == 0) {
        // A group of its own: smbd, stopping, ends its whole group.
        setpgid(0, 0);
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        // putenv keeps the pointer and makes no copy, which is enough as env lives until the exec.
        // A PATH given in env also steers the search by execvp.
        for (const std::string &e : env)
            putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

int run_quietly(const std::vector<std::string> &argv, std::string *out) {
    TempDir capture;
    std::string path = capture / "out";
    pid_t pid = start_process(argv, out != nullptr ? path : "/dev/null");
    int ws;
    if (pid < 0 || waitpid(pid, &ws, 0) != pid)
        return -1;
    // Appends to what *out already holds; standard error is in the text too.
    if (out != nullptr) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        *out += text.str();
    }
    // A death by signal gives -1 here, not 128 and the signal number as in finish.
    return WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
}

bool have(const char *tool) {
    // command is built into the shell, hence sh. tool is pasted in as shell text, so it must be a
    // plain command name.
    return run_quietly({"sh", "-c", std::string("command -v ") + tool}) == 0;
}

// The first obstacle found is the one reported. The tools come last, as looking for each starts a
// process, and packages is printed whole whichever tool is absent.
std::string cannot_fuse(const char *what, const std::vector<const char *> &tools,
                        const char *packages) {
    if (kWindows)
        return "the Windows build is tried on the POSIX file system under Wine";
    if (geteuid() != 0)
        return std::string(what) + " needs root";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return "no /dev/fuse";
    for (const char *tool : tools)
        if (!have(tool))
            return std::string("no ") + tool + " (Debian: " + packages + ")";
    return "";
}
