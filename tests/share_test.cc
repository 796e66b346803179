// Runs on a real SMB share: a Samba server on 127.0.0.1, serving a scratch
// directory, mounted through smbnetfs (FUSE). Needs root, /dev/fuse, smbd and
// smbnetfs; elsewhere these cases skip, saying why, except under CI, where they
// must run.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support.h"

namespace {

const std::time_t kMay7 = local_time(1991, 5, 7, 15, 15);

// A TCP port on 127.0.0.1 that nothing listens on, as the system hands one out.
int free_port() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// Whether something listens on port of 127.0.0.1.
bool listening(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

void put(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// Waits up to five seconds for ready to hold.
template <typename F> bool wait_for(F ready) {
    for (int i = 0; i < 100; i++) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A Samba server on a port of its own, serving served() as the share "pics",
// and smbnetfs mounting it at mnt(), the share at share(); both stopped,
// whatever happens, when the object goes.
class Share {
  public:
    Share() = default;
    void start_all() {
        ASSERT_GT(port_, 0);
        for (const char *d : {"srv", "served", "run", "home", "home/.smb", "mnt"})
            ASSERT_EQ(mkdir((scratch_ / d).c_str(), 0755), 0) << d;
        std::string run_dir = scratch_ / "run";
        std::string conf = scratch_ / "srv/smb.conf";
        put(conf, "[global]\n"
                  "smb ports = " +
                      std::to_string(port_) + "\n" +
                      "interfaces = 127.0.0.1\nbind interfaces only = yes\n"
                      "disable netbios = yes\nserver role = standalone server\n"
                      "map to guest = Bad User\nguest account = root\n"
                      "server min protocol = SMB2\nload printers = no\n"
                      "printcap name = /dev/null\ndisable spoolss = yes\n"
                      "pid directory = " +
                      run_dir + "\nlock directory = " + run_dir + "\nstate directory = " + run_dir +
                      "\ncache directory = " + run_dir + "\nprivate dir = " + run_dir +
                      "\nncalrpc dir = " + run_dir + "/ncalrpc\nlog file = " + run_dir +
                      "/smbd.log\n"
                      "[pics]\npath = " +
                      served() + "\nread only = no\nguest ok = yes\nforce user = root\n");
        smbd_ = start_process({"smbd", "--foreground", "--no-process-group", "-s", conf},
                              scratch_ / "run/smbd.out");
        ASSERT_GT(smbd_, 0);
        ASSERT_TRUE(wait_for([&] { return listening(port_); })) << "smbd does not listen";
        // The client's own configuration, in a home of its own: guests, no browsing.
        std::string home = scratch_ / "home";
        put(home + "/.smb/smb.conf", "[global]\nclient min protocol = SMB2\n");
        put(home + "/.smb/smbnetfs.conf", "auth \"guest\" \"\"\n");
        put(home + "/.smb/smbnetfs.auth", "");
        put(home + "/.smb/smbnetfs.host", "");
        // smbnetfs takes a password only from files no one else may read.
        for (const char *f : {"smb.conf", "smbnetfs.conf", "smbnetfs.auth", "smbnetfs.host"})
            chmod((home + "/.smb/" + f).c_str(), 0600);
        home_env_ = "HOME=" + home;
        smbnetfs_ =
            start_process({"smbnetfs", mnt(), "-f", "-o",
                           "config=" + home + "/.smb/smbnetfs.conf,smb_query_browsers=false"},
                          scratch_ / "run/smbnetfs.out", {home_env_});
        ASSERT_GT(smbnetfs_, 0);
        struct stat out;
        ASSERT_EQ(stat(scratch_.path().c_str(), &out), 0);
        ASSERT_TRUE(wait_for([&] {
            struct stat in;
            return stat(share().c_str(), &in) == 0 && in.st_dev != out.st_dev;
        })) << "nothing mounted at "
            << mnt();
    }
    ~Share() {
        if (smbnetfs_ > 0) {
            if (run_quietly({"fusermount", "-u", mnt()}) != 0)
                run_quietly({"umount", "-l", mnt()});
            kill(smbnetfs_, SIGTERM);
            waitpid(smbnetfs_, nullptr, 0);
        }
        if (smbd_ > 0) {
            kill(smbd_, SIGTERM);
            waitpid(smbd_, nullptr, 0);
        }
    }
    Share(const Share &) = delete;
    Share &operator=(const Share &) = delete;

    // The directory the server serves, written to directly.
    std::string served() const {
        return scratch_ / "served";
    }
    std::string mnt() const {
        return scratch_ / "mnt";
    }
    // The host's directory in the mount, and the share in it.
    std::string host() const {
        return mnt() + "/127.0.0.1:" + std::to_string(port_);
    }
    std::string share() const {
        return host() + "/pics";
    }

  private:
    TempDir scratch_;
    int port_ = free_port();
    pid_t smbd_ = -1;
    pid_t smbnetfs_ = -1;
    std::string home_env_; // kept alive: the child's environment points into it
};

// Why a share cannot be served and mounted here, or empty when it can.
std::string cannot_share() {
    return cannot_fuse("serving a share and mounting it", {"smbd", "smbnetfs", "fusermount"},
                       "samba smbnetfs smbclient fuse3");
}

struct Case {
    // "share": in the share; "host": in the host's directory, above it; "down":
    // in the share of a server that does not answer
    const char *where;
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    bool sorted; // the lines of a pattern come in the server's order
};

TEST(Share, ListsAsOnADisk) {
    std::string why = cannot_share();
    if (!why.empty()) {
        if (std::getenv("CI") != nullptr)
            FAIL() << "CI must run these cases: " << why;
        GTEST_SKIP() << why;
    }
    Share s;
    ASSERT_NO_FATAL_FAILURE(s.start_all());
    const std::string d = s.served();
    write_file(d + "/CAT.GIF", gif_bytes("GIF89a", 320, 200, 0xF7, 1234), kMay7);
    write_file(d + "/cat2.gif", "Good morning\n", kMay7);
    write_file(d + "/Photo.Gif", gif_bytes("GIF87a", 640, 480, 0xF3, 45678), kMay7);
    write_file(d + "/notes.txt", "notes\n", kMay7);
    write_file(d + "/caf\xc3\xa9.gif", gif_bytes("GIF87a", 1, 1, 0x80, 35), kMay7);
    ASSERT_EQ(mkdir((d + "/Pics").c_str(), 0755), 0);
    write_file(d + "/Pics/DOG.GIF", gif_bytes("GIF89a", 100, 50, 0x81, 184), kMay7);

    const std::string cat = "   CAT       GIF      1234   5-07-91  03:15p - [320x200x256]\n";
    const std::string cat2 = "   cat2      gif        13   5-07-91  03:15p - NOT A GIF FILE\n";
    const std::string photo = "   Photo     Gif     45678   5-07-91  03:15p - [640x480x 16]\n";
    const std::string notes = "   notes     txt         6   5-07-91  03:15p - NOT A GIF FILE\n";
    // Columns count bytes: the name's five bytes are four characters.
    const std::string cafe = "   caf\xc3\xa9     gif        35   5-07-91  03:15p - [  1x  1x  2]\n";
    const std::string dog = "   DOG       GIF       184   5-07-91  03:15p - [100x 50x  4]\n";
    const std::string all = cat + cat2 + photo + cafe;
    const std::string none = "No GIFs here...\n";
    const std::string unreachable = "127.0.0.1:" + std::to_string(free_port()) + "/pics";
    const std::string down = "gifls: ../" + unreachable + ": Input/output error\n";
    const Case cases[] = {
        // Quoted patterns read the share; none is looked up as a name, which
        // would have smbnetfs refuse the server for a while, and every case
        // after it.
        {"share", {"*.gif"}, all, "", 0, true},
        {"share", {"*.GIF"}, all, "", 0, true},
        {"share", {"*.*"}, all + notes, "", 0, true},
        {"share", {"c???.gif"}, cat2 + cafe, "", 0, true},
        {"share", {"??.gif"}, none, "", 16, false},
        {"share", {"*.png"}, none, "", 16, false},
        {"share", {"Pics/*.gif"}, dog, "", 0, false},
        {"host", {"pics/*.GIF"}, all, "", 0, true},
        {"share", {"*.txt", "CAT.GIF"}, notes + cat, "", 0, false},
        {"share", {}, all, "", 0, true},
        // Names in another case print as the share spells them, beyond ASCII too.
        {"share", {"cat.gif", "CAT2.GIF", "pHOTO.gIF"}, cat + cat2 + photo, "", 0, false},
        {"share", {"CAF\xc3\x89.GIF"}, cafe, "", 0, false},
        {"host", {"pics/Caf\xc3\xa9.GIF"}, cafe, "", 0, false},
        {"share", {"pics/dog.gif"}, dog, "", 0, false},
        {"share",
         {"missing.gif"},
         none,
         "gifls: missing.gif: No such file or directory\n",
         16,
         false},
        // Directories, and headings where the arguments lie in more than one.
        {"host", {"pics"}, all, "", 0, true},
        {"host", {"pics/"}, all, "", 0, true},
        {"share", {"."}, all, "", 0, true},
        {"share", {"PICS"}, dog, "", 0, false},
        {"share",
         {"CAT.GIF", "Pics/DOG.GIF", "notes.txt"},
         ".:\n" + cat + "\nPics:\n" + dog + "\n.:\n" + notes,
         "",
         0,
         false},
        {"host",
         {"pics/Pics", "pics/cat2.gif"},
         "pics:\n" + cat2 + "\npics/Pics:\n" + dog,
         "",
         0,
         false},
        // A server that does not answer: its share cannot be read, and says so.
        {"host", {"../" + unreachable + "/*.gif"}, none, down, 16, false},
        {"host", {"../" + unreachable}, none, down, 16, false},
        {"down", {}, none, "gifls: .: Input/output error\n", 16, false},
        // A name SMB cannot hold is not looked up either: a lookup of it would
        // fail every request for a while, the named file's beside it.
        {"share",
         {"CAT.GIF", "x:y.gif", "a|b.gif", "Photo.Gif"},
         cat + photo,
         "gifls: x:y.gif: No such file or directory\n"
         "gifls: a|b.gif: No such file or directory\n",
         1,
         false},
        // And the share answers still.
        {"share", {"*.gif", "Photo.Gif"}, all + photo, "", 0, true},
    };
    for (const Case &c : cases) {
        std::string what = std::string(c.where) + ":";
        for (const std::string &a : c.args)
            what += " \"" + a + "\"";
        std::string where = c.where;
        Result r = run_gifls(where == "share"  ? s.share()
                             : where == "host" ? s.host()
                                               : s.mnt() + "/" + unreachable,
                             c.args);
        if (c.sorted)
            EXPECT_EQ(sorted_lines(r.out), sorted_lines(c.out)) << what;
        else
            EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(r.status, c.status) << what;
    }
}

} // namespace
