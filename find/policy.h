// Every tuning constant of the read-ahead, in one place: the window's sizes, when
// workers start and how many, when an entry counts as slow, how threads wait. Each
// says what it does and what measurement set it, or that none did;
// doc/performance.md tells those measurements in full. The limits that a system
// sets (MAX_WORKERS, TREE_HELD) are system.h's.
#ifndef GIFLS_POLICY_H
#define GIFLS_POLICY_H

#include <cstdint>

// The window.

// Entries read ahead of the one the driver is shown. It bounds a million files:
// a bare lister held to 2,048 took 1.24 times as long as with 8,192. Beside 12
// busy processes on 6 processors, 100,000 files took 1.29, 0.97 and 0.84 times
// the floor with 4,096, 8,192 and 16,384, 1.52 to 1.72 with 2,048: a thread of the
// search kept from its processor a while stalls a small window. Quiet, 1,000,000
// files took as long with each. Its entries keep their names in a ring of their
// own: at most 2.9, 3.8 and 5.8 MiB on 1,000,000 files, where Entry's name
// room in every slot peaked at 9.7 MiB with 8,192.
constexpr unsigned WINDOW = 8192;
// Bytes of the ring the window's names lie in, one after another: room for
// names of 32 bytes on average, as long as most are, before the ring bounds the
// window instead; 256 KiB of the 3.8 MiB gifls takes at most. Not measured on
// its own.
constexpr unsigned NAME_RING = WINDOW * 32;
// Entries read from the directory at a time, and free slots that have the
// directory read on: in batches, so that sleeping threads are woken seldom. A
// directory that ends within the first batch starts no thread, unless its files
// prove to come slow. A quarter of the window when it held 2,048; with 8,192,
// a batch of 2,048 took 1,000 files on one thread, 1.39 times as long as 512,
// and 1,000,000 files as long.
constexpr unsigned BATCH = 512;
// Entries the reader reads before it publishes them to the workers: one lock a
// run of names, and work for a worker soon after the read begins. Not measured
// on its own.
constexpr unsigned PUBLISH = 64;
// Entries a worker claims at a time, at most: a claim and its marking done take
// the lock once for them all. Not measured on its own.
constexpr unsigned CLAIM = 32;
// The driver looks under the lock for entries done a run at a time, at most so
// many ahead, so that it moves head on, for the reader, at least as often. Not
// measured on its own.
constexpr unsigned LOOK_AHEAD = BATCH / 4;

// The workers.

// Workers at first, at most, beside the driver's thread. From memory more than
// ten made the slow runs of 100,000 files the usual ones until threads looked
// for their notify awake; with that, a dozen pay, and more slow the reader's
// own getdents64 (from 35-45 ms to 45-50 ms), whatever they wait on.
constexpr unsigned FIRST_WORKERS = 12;
// Entries waiting in the window for each of the first workers: on 6
// processors, 1,000 files took as long with 4 workers, one for each 128 of the
// first batch, as with 5, and 1.25 times as long with 2.
constexpr unsigned FIRST_SHARE = 128;
// Entries that wait to be claimed for each sleeping worker woken. A wake-up
// costs the thread that makes it some microseconds, and the reader is what a
// directory in memory waits on: it wakes a worker only when none is awake, and
// each worker woken wakes the next while this many more wait. From a slow
// device the workers block on their files, and a wake-up for each claim would
// keep the lock taken: there the reader alone wakes them, one more for each
// SHARE it publishes. Not measured on its own.
constexpr unsigned SHARE = 64;

// Slow devices.

// Work on one file that takes this long has waited on its device: a file in
// memory takes a few microseconds, one from a cold disk a hundred or more. Only
// files count: a subdirectory read ahead, whose getdents64 takes 105-139 us
// from memory on ext4 for 100 entries, tells nothing of the device.
constexpr std::uint64_t SLOW_US = 60;
// Slow files that tell a slow device, when they are also more than an eighth
// of the files examined: a loaded machine stalls one or two. The driver's
// thread works on so many entries alone before the first workers start, to
// measure what a slow device serves one request at a time. 100 warm files
// listed 50 times beside 16 busy processes (bench/threads-under-load) started no
// thread, though under a heavier load 1 run of 50 started 88.
constexpr unsigned SLOW_ENTRIES = 4;
// Files examined, and subdirectories read ahead as quick as a file from memory,
// before their times can prove that the files come from memory, and a tree's
// subdirectories are no more read ahead. Not measured on its own.
constexpr unsigned MEMORY_PROOF = BATCH / 8;
// How much more the first workers must serve than the driver's thread alone
// for a slow device to be given more: one that serves many requests at once
// serves them several times as many. An SMB share through smbnetfs, one
// request at a time, served 12 workers 8-14 % more than one thread (its client
// overlaps their round trips), and took as long with 3 workers as with 256.
constexpr unsigned GAIN_PERCENT = 50;
// Workers, at most, from a slow device that serves many requests at once: all
// at once, once the first ones show that it does. Against a measure of each
// count that doubled the workers while they served 8 % more (up to 256), 64 at
// once took 0.87-0.97 of the time on 30,000 cold files, 0.85 on a cold tree of
// 300 directories of 100, 0.97-1.04 on libfuse 2 and 1.01 on libfuse 3.
constexpr unsigned SLOW_WORKERS = 64;

// Waits.

// Tries of the window's lock, a pause apart, before its taker sleeps: some
// microseconds, more than a holder keeps it. With it and LOOK_US, the reader's
// waits for the lock on 100,000 warm files fell from 10-18 ms a run to under
// 2 ms, and the runs were 0.93-0.97 of those before.
constexpr unsigned LOCK_TRIES = 300;
// How long a wait for what comes soon looks for its notify before it sleeps. A
// thread woken from sleep on a virtual machine whose idle processors halt runs
// a hundred microseconds or more later; work from memory comes every few. One
// waiter on a condition looks at a time: 100,000 warm files then took 0.87 and
// 0.98 the time, and 0.89 and 0.91 the processor time, they took with every
// worker out of work looking (60 and 40 alternating runs, load 11 to 17 from
// other work); beside 30 busy processes 0.99 the time, 0.87 the processor time.
constexpr std::uint64_t LOOK_US = 300;
// How often the reader asks the system whether other work waits for the
// processors, which a wait that looks for its notify would keep from it: a
// few system calls each time, against some thousands of entries read between.
// Not measured on its own. Beside 12 busy processes on 6 processors, with a
// window of 2,048, the search that asked, and started its first workers for
// its share, took 100,000 files in 1.39 and 1.46 times the floor, where it had
// taken 1.68 and 1.54 with every wait looking (15 and 20 rounds).
constexpr std::uint64_t ASK_IDLE_US = 2000;

// Descriptors. An open short of a descriptor is tried again after a pause of
// SHORT_PAUSE_US, the first SHORT_PAUSES times, then of LONG_PAUSE_US: while
// other threads on its table hold descriptors, up to SHARED_TRIES times, since
// one soon comes free; on a table of its own up to OWN_TRIES. Not measured:
// they only bound how long a search waits for what may never come.
constexpr unsigned SHORT_PAUSES = 10;
constexpr unsigned SHORT_PAUSE_US = 50;
constexpr unsigned LONG_PAUSE_US = 1000;
constexpr unsigned SHARED_TRIES = 2000;
constexpr unsigned OWN_TRIES = 100;

#endif
