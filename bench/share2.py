#!/usr/bin/python3
"""The share of bench/share.py on libfuse 2: a read-only FUSE passthrough of
SOURCE at MOUNTPOINT whose every lookup, open and read waits DELAY seconds
(0.001), with nothing cached by the kernel and requests served on threads of
their own, as many at once as come.

    bench/share2.py SOURCE MOUNTPOINT [DELAY]     (Debian: python3-fusepy)
"""
import errno
import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class Share(Operations):
    def __init__(self, source, delay):
        self.source = source
        self.delay = delay

    def _path(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def getattr(self, path, fh=None):
        # A status call without an open file is the lookup of a name.
        if fh is None and path != "/":
            time.sleep(self.delay)
        try:
            st = os.lstat(self._path(path))
        except OSError as e:
            raise FuseOSError(e.errno)
        return {k: getattr(st, k) for k in ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size",
                                            "st_atime", "st_mtime", "st_ctime")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def readlink(self, path):
        return os.readlink(self._path(path))

    def open(self, path, flags):
        time.sleep(self.delay)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        try:
            return os.open(self._path(path), os.O_RDONLY)
        except OSError as e:
            raise FuseOSError(e.errno)

    def read(self, path, size, offset, fh):
        time.sleep(self.delay)
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)
        return 0


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    delay = float(sys.argv[3]) if len(sys.argv) == 4 else 0.001
    FUSE(Share(os.path.abspath(sys.argv[1]), delay), sys.argv[2], foreground=True, ro=True,
         nothreads=False, fsname="share2", entry_timeout=0, attr_timeout=0, negative_timeout=0)


if __name__ == "__main__":
    main()
