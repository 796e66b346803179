#!/usr/bin/python3
"""A read-only FUSE passthrough of SOURCE at MOUNTPOINT that behaves as a share
across a network: every lookup, open and read waits DELAY seconds (0.001), the
kernel caches no name or attribute, and requests are served concurrently, as
many at once as come (lookups in one directory too).

    bench/share.py SOURCE MOUNTPOINT [DELAY]      (Debian: python3-pyfuse3)
"""
import errno
import os
import stat
import sys

import pyfuse3
import trio


class Share(pyfuse3.Operations):
    def __init__(self, source, delay):
        super().__init__()
        self.delay = delay
        self.paths = {pyfuse3.ROOT_INODE: source}

    def _attr(self, path):
        try:
            st = os.lstat(path)
        except OSError as e:
            raise pyfuse3.FUSEError(e.errno)
        ino = pyfuse3.ROOT_INODE if path == self.paths[pyfuse3.ROOT_INODE] else st.st_ino
        self.paths[ino] = path
        a = pyfuse3.EntryAttributes()
        a.st_ino = ino
        for k in ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size", "st_atime_ns",
                  "st_mtime_ns", "st_ctime_ns"):
            setattr(a, k, getattr(st, k))
        a.st_blksize = 4096
        a.st_blocks = (st.st_size + 511) // 512
        # Nothing is cached: every access is a lookup on the share.
        a.entry_timeout = 0
        a.attr_timeout = 0
        return a

    async def lookup(self, parent_inode, name, ctx=None):
        await trio.sleep(self.delay)
        return self._attr(os.path.join(self.paths[parent_inode], os.fsdecode(name)))

    async def getattr(self, inode, ctx=None):
        return self._attr(self.paths[inode])

    async def readlink(self, inode, ctx):
        return os.fsencode(os.readlink(self.paths[inode]))

    async def opendir(self, inode, ctx):
        return inode

    async def readdir(self, fh, start_id, token):
        path = self.paths[fh]
        names = os.listdir(path)
        for i in range(start_id, len(names)):
            attr = self._attr(os.path.join(path, names[i]))
            if not pyfuse3.readdir_reply(token, os.fsencode(names[i]), attr, i + 1):
                break

    async def releasedir(self, fh):
        pass

    async def open(self, inode, flags, ctx):
        await trio.sleep(self.delay)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise pyfuse3.FUSEError(errno.EROFS)
        try:
            return pyfuse3.FileInfo(fh=os.open(self.paths[inode], os.O_RDONLY))
        except OSError as e:
            raise pyfuse3.FUSEError(e.errno)

    async def read(self, fh, off, size):
        await trio.sleep(self.delay)
        return os.pread(fh, size, off)

    async def release(self, fh):
        os.close(fh)

    async def forget(self, inode_list):
        pass


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    delay = float(sys.argv[3]) if len(sys.argv) == 4 else 0.001
    share = Share(os.path.abspath(sys.argv[1]), delay)
    options = set(pyfuse3.default_options)
    options.add("fsname=share")
    options.add("ro")
    pyfuse3.init(share, sys.argv[2], options)
    try:
        trio.run(pyfuse3.main, 1, 1000)
    finally:
        pyfuse3.close()


if __name__ == "__main__":
    main()
