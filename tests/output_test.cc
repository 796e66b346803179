// Standard output into a pipe: lines held in its buffer are written once they
// have waited a tenth of a second, and not before, in a child whose standard
// output the test reads.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "system.h"

namespace {

// What the pipe gives within timeout_ms, or "" when nothing comes.
std::string read_within(int fd, int timeout_ms) {
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1)
        return "";
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

void pause_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The child's part: prints as told, its findings in its exit status, bit by bit.
[[noreturn]] void child(int out) {
    dup2(out, STDOUT_FILENO);
    static char buf[OUTPUT_BUFFER];
    buffer_output(buf, sizeof buf);
    int failed = 0;
    unsigned wait_us = 0;
    // Nothing held: nothing due, nothing to wait for.
    failed |= output_due(&wait_us) || wait_us != 0 ? 1 : 0;
    put_out("one\n");
    // Just written: held, due within a tenth of a second.
    failed |= output_due(&wait_us) || wait_us == 0 || wait_us > 100000 ? 2 : 0;
    pause_ms(150);
    failed |= !output_due(&wait_us) ? 4 : 0;
    write_held();
    // Written: nothing held.
    failed |= output_due(&wait_us) || wait_us != 0 ? 8 : 0;
    put_out("two\n");
    pause_ms(150);
    // Lines put after the first has waited its while write it with them.
    for (int i = 0; i < 20; i++)
        put_out("three, four, five, six, seven, eight, nine, ten, eleven\n");
    pause_ms(2000);
    _exit(failed);
}

TEST(Output, HeldLinesAreWrittenOnceTheyHaveWaited) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The child's standard output starts empty, as gifls's does.
    std::fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        child(fds[1]);
    }
    close(fds[1]);
    // Held at first, then written once the child finds it due.
    EXPECT_EQ(read_within(fds[0], 50), "");
    EXPECT_EQ(read_within(fds[0], 1000), "one\n");
    // "two" waits for the lines after it, which come after its while: it and
    // they, long before the child ends.
    std::string later;
    for (std::string more; !(more = read_within(fds[0], 1000)).empty();)
        later += more;
    std::string all = "two\n";
    for (int i = 0; i < 20; i++)
        all += "three, four, five, six, seven, eight, nine, ten, eleven\n";
    EXPECT_GE(later.size(), std::string("two\nthree, four").size());
    EXPECT_EQ(later, all.substr(0, later.size()));
    int ws;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 0) << "bits of the child's findings that failed";
    close(fds[0]);
}

} // namespace
