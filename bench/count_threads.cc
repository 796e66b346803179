// A library to preload into a program: counts the threads it starts, and says
// how many on standard error as it exits. It stops nothing, so the program runs
// at its own pace, as under a tracer it would not.
#include <atomic>
#include <cstdio>

#include <dlfcn.h>
#include <pthread.h>

namespace {

std::atomic<int> started{0};

struct Report {
    ~Report() {
        std::fprintf(stderr, "threads started: %d\n", started.load());
    }
} report;

} // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*body)(void *),
                              void *arg) {
    using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
    static Create create = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    started++;
    return create(thread, attr, body, arg);
}
