// Which volumes can hold '*' and '?' in a name, on Linux: known by the type that
// statfs gives and, for a FUSE volume, by the subtype of its mount.
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include "posix.h"

namespace {

// Types, as statfs gives them, of volumes whose names never hold '*' or '?'.
const unsigned long kWildcardFree[] = {
    0x4d44,     // FAT
    0x2011bab0, // exFAT
    0x5346544e, // NTFS
    0x7366746e, // NTFS, the kernel's newer driver
    0x517b,     // SMB
    0xff534d42, // CIFS
    0xfe534d42, // SMB2 and later
};

// The type of a FUSE volume, whose subtype the mount gives.
constexpr unsigned long FUSE_TYPE = 0x65735546;

// Types of FUSE mounts of such volumes, the subtype after the dot: SMB clients
// and a FAT driver. (exFAT's FUSE driver mounts as plain "fuseblk", as NTFS's,
// which can hold them, does.)
const char *const kWildcardFreeFuse[] = {"fuse.smbnetfs", "fuse.fusesmb", "fuse.fusefat"};

} // namespace

// The type field of the mount line line, with the device major:minor given as
// dev, after the " - " that ends its optional fields; nullptr when it is not
// that device's. The type ends at the next blank, written over with a NUL.
static char *mount_type(char *line, const char *dev) {
    // 36 35 98:0 /root /mnt rw,noatime master:1 - ext3 /dev/root rw
    char *field = std::strchr(line, ' ');
    field = field != nullptr ? std::strchr(field + 1, ' ') : nullptr;
    std::size_t len = std::strlen(dev);
    if (field == nullptr || std::strncmp(field + 1, dev, len) != 0 || field[1 + len] != ' ')
        return nullptr;
    char *type = std::strstr(field, " - ");
    if (type == nullptr)
        return nullptr;
    type += 3;
    type[std::strcspn(type, " \n")] = '\0';
    return type;
}

// Whether the FUSE mount of the device dev is one of a client or driver whose
// names never hold '*' or '?', by /proc/self/mountinfo.
static bool fuse_wildcard_free(dev_t dev) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "%u:%u", major(dev), minor(dev));
    std::FILE *f = std::fopen("/proc/self/mountinfo", "re");
    if (f == nullptr)
        return false;
    char line[4096];
    bool free = false;
    bool at_start = true; // whether line begins a line: a longer one comes in pieces
    while (!free && std::fgets(line, sizeof line, f) != nullptr) {
        bool whole = std::strchr(line, '\n') != nullptr;
        const char *type = at_start ? mount_type(line, wanted) : nullptr;
        at_start = whole;
        for (const char *t : kWildcardFreeFuse)
            free = free || (type != nullptr && std::strcmp(type, t) == 0);
    }
    std::fclose(f);
    return free;
}

bool holds_wildcards(int dfd) {
    struct statfs sf;
    if ((dfd == AT_FDCWD ? statfs(".", &sf) : fstatfs(dfd, &sf)) != 0)
        return false;
    unsigned long type = static_cast<unsigned long>(sf.f_type);
    for (unsigned long t : kWildcardFree)
        if (type == t)
            return false;
    struct stat st;
    if (type != FUSE_TYPE || fstatat(dfd, "", &st, AT_EMPTY_PATH) != 0)
        return true;
    return !fuse_wildcard_free(st.st_dev);
}
