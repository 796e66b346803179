// Runs on real volumes whose file systems compare names without regard to case:
// FAT and exFAT images, mounted through FUSE. Mounting needs root and /dev/fuse;
// elsewhere these cases skip, saying why, except under CI, where they must run.
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support.h"

namespace {

const std::time_t kMay7 = local_time(1991, 5, 7, 15, 15);

enum Kind { FAT, EXFAT };

// A scratch image, mounted through FUSE at mnt() by mount() and unmounted,
// whatever happens, when the object goes.
class Volume {
  public:
    Volume() = default;
    void mount(Kind kind) {
        std::string image = scratch_ / "image";
        ASSERT_EQ(mkdir(mnt().c_str(), 0755), 0);
        if (kind == FAT) {
            ASSERT_EQ(run_quietly({"mkfs.vfat", "-C", image, "8192"}), 0) << "mkfs.vfat";
            ASSERT_EQ(run_quietly({"fusefat", "-o", "rw+", image, mnt()}), 0) << "fusefat";
        } else {
            ASSERT_EQ(run_quietly({"truncate", "-s", "8M", image}), 0);
            ASSERT_EQ(run_quietly({"mkfs.exfat", image}), 0) << "mkfs.exfat";
            std::string dev;
            ASSERT_EQ(run_quietly({"losetup", "-f", "--show", image}, &dev), 0) << "losetup";
            loop_ = dev.substr(0, dev.find('\n'));
            ASSERT_EQ(run_quietly({"mount.exfat-fuse", loop_, mnt()}), 0) << "mount.exfat-fuse";
        }
        mounted_ = true;
        struct stat in;
        struct stat out;
        ASSERT_EQ(stat(mnt().c_str(), &in), 0);
        ASSERT_EQ(stat(scratch_.path().c_str(), &out), 0);
        ASSERT_NE(in.st_dev, out.st_dev) << "nothing mounted at " << mnt();
    }
    ~Volume() {
        if (mounted_ && run_quietly({"umount", mnt()}) != 0)
            run_quietly({"umount", "-l", mnt()});
        if (!loop_.empty())
            run_quietly({"losetup", "-d", loop_});
    }
    Volume(const Volume &) = delete;
    Volume &operator=(const Volume &) = delete;

    std::string mnt() const {
        return scratch_ / "mnt";
    }
    std::string parent() const {
        return scratch_.path();
    }

  private:
    TempDir scratch_;
    std::string loop_;
    bool mounted_ = false;
};

// Why volumes cannot be mounted here, or empty when they can.
std::string cannot_mount(Kind kind) {
    return cannot_fuse("mounting a volume",
                       kind == FAT
                           ? std::vector<const char *>{"mkfs.vfat", "fusefat"}
                           : std::vector<const char *>{"mkfs.exfat", "losetup", "mount.exfat-fuse"},
                       "dosfstools fusefat exfatprogs exfat-fuse");
}

class CaseBlindVolume : public testing::TestWithParam<Kind> {};

TEST_P(CaseBlindVolume, NamesCompareWithoutRegardToCase) {
    std::string why = cannot_mount(GetParam());
    if (!why.empty()) {
        if (std::getenv("CI") != nullptr)
            FAIL() << "CI must run these cases: " << why;
        GTEST_SKIP() << why;
    }
    Volume vol;
    ASSERT_NO_FATAL_FAILURE(vol.mount(GetParam()));
    write_file(vol.mnt() + "/CAT.GIF", gif_bytes("GIF89a", 320, 200, 0xF7, 1234), kMay7);
    write_file(vol.mnt() + "/cat2.gif", "Good morning\n", kMay7);
    write_file(vol.mnt() + "/Photo.Gif", gif_bytes("GIF87a", 640, 480, 0xF3, 45678), kMay7);
    write_file(vol.mnt() + "/notes.txt", "notes\n", kMay7);
    // A FAT volume here may hold no name beyond ASCII; exFAT does.
    bool beyond_ascii = true;
    try {
        write_file(vol.mnt() + "/\xc3\xa9t\xc3\xa9.jpg", "", kMay7);
    } catch (const std::exception &) {
        beyond_ascii = false;
    }
    const std::string cat = "   CAT       GIF      1234   5-07-91  03:15p - [320x200x256]\n";
    const std::string cat2 = "   cat2      gif        13   5-07-91  03:15p - NOT A GIF FILE\n";
    const std::string photo = "   Photo     Gif     45678   5-07-91  03:15p - [640x480x 16]\n";
    const std::string notes = "   notes     txt         6   5-07-91  03:15p - NOT A GIF FILE\n";
    // Columns count bytes: the name's five bytes are three characters.
    const std::string ete =
        "   \xc3\xa9t\xc3\xa9     jpg         0   5-07-91  03:15p - NOT A GIF FILE\n";
    const struct {
        bool in_parent; // run where the volume is mounted, with its directory in the pattern
        std::vector<std::string> args;
        std::string out;
        bool sorted;
        bool beyond_ascii = false; // a name beyond ASCII, which the volume must hold
    } cases[] = {
        {false, {"*.gif"}, cat + cat2 + photo, true},
        {false, {"*.GIF"}, cat + cat2 + photo, true},
        {false, {}, cat + cat2 + photo, true},
        {false, {"c*"}, cat + cat2, true},
        {false, {"PHOTO.GIF"}, photo, false},
        {false, {"photo.gif", "CAT2.GIF", "Notes.TXT"}, photo + cat2 + notes, false},
        {false, {"*.TXT"}, notes, false},
        {false, {"*.png"}, "No GIFs here...\n", false},
        {true, {"mnt/*.gif"}, cat + cat2 + photo, true},
        {true, {"mnt/cat.GIF"}, cat, false},
        // A name given in another case prints as the directory spells it.
        {false, {"cat.gif", "CAT2.gif", "pHOTO.gIF"}, cat + cat2 + photo, false},
        // A directory named lists its GIF files, whatever their case.
        {true, {"mnt"}, cat + cat2 + photo, true},
        {true, {"mnt/"}, cat + cat2 + photo, true},
        {false, {"."}, cat + cat2 + photo, true},
        {true, {"mnt/PHOTO.GIF", "mnt//"}, photo + cat + cat2 + photo, true},
        // Beyond ASCII too, the spelling the directory holds: the volume finds
        // the name, and tells that the two spellings are one entry.
        {false, {"\xc3\x89T\xc3\x89.JPG"}, ete, false, true},
        {true, {"mnt/\xc3\xa9T\xc3\x89.Jpg"}, ete, false, true},
    };
    for (const auto &c : cases) {
        if (c.beyond_ascii && !beyond_ascii)
            continue;
        std::string what = c.args.empty() ? "(no argument)" : c.args[0];
        Result r = run_gifls(c.in_parent ? vol.parent() : vol.mnt(), c.args);
        if (c.sorted)
            EXPECT_EQ(sorted_lines(r.out), sorted_lines(c.out)) << what;
        else
            EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, "") << what;
        EXPECT_EQ(r.status, c.out == "No GIFs here...\n" ? 16 : 0) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, CaseBlindVolume, testing::Values(FAT, EXFAT),
                         [](const testing::TestParamInfo<Kind> &info) {
                             return std::string(info.param == FAT ? "Fat" : "ExFat");
                         });

} // namespace
