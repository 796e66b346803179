// The README's sample listing is the real listing of examples/, but for the dates
// and times, which are those of each checkout.
#include <dirent.h>
#include <fstream>
#include <glob.h>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// The lines of text with every date and time column blanked.
std::vector<std::string> without_times(const std::string &text) {
    static const std::regex stamp("[ 0-9][0-9]-[0-9][0-9]-[0-9][0-9]  [0-9][0-9]:[0-9][0-9][ap]");
    // The times of a JSON object, for --json.
    static const std::regex unix_time("\"mtime_unix\":-?[0-9]+");
    static const std::regex local("\"mtime\":\"[^\"]*\"");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        line = std::regex_replace(line, stamp, "<date>  <time>");
        line = std::regex_replace(line, unix_time, "\"mtime_unix\":<time>");
        lines.push_back(std::regex_replace(line, local, "\"mtime\":\"<time>\""));
    }
    return lines;
}

TEST(Readme, SampleIsTheListingOfTheExamples) {
    std::ifstream f(GIFLS_SOURCE "/README.md");
    ASSERT_TRUE(f) << "no README.md";
    std::string sample;
    bool in_sample = false;
    for (std::string line; std::getline(f, line);) {
        if (line == "$ cd examples && gifls | sort") {
            in_sample = true;
        } else if (in_sample) {
            if (line.rfind("$ ", 0) == 0 || line.rfind("```", 0) == 0)
                break;
            sample += line + "\n";
        }
    }
    ASSERT_FALSE(sample.empty()) << "no sample listing of examples/ in README.md";

    Result r = run_gifls(GIFLS_EXAMPLES, {});
    std::string sorted;
    for (const std::string &l : sorted_lines(r.out))
        sorted += l;
    EXPECT_EQ(without_times(sample), without_times(sorted));
    EXPECT_EQ(r.status, 0);
}

// The arguments of a command line, split at spaces, each with * or ? expanded
// in examples/ as a shell would expand it there.
std::vector<std::string> shell_words(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) {
        glob_t g;
        std::string where = std::string(GIFLS_EXAMPLES "/") + w;
        if (w.find_first_of("*?") != std::string::npos &&
            glob(where.c_str(), 0, nullptr, &g) == 0) {
            for (std::size_t i = 0; i < g.gl_pathc; i++)
                words.push_back(std::string(g.gl_pathv[i]).substr(where.size() - w.size()));
            globfree(&g);
        } else {
            words.push_back(w);
        }
    }
    return words;
}

// Every other run of gifls in examples/ that the README shows is what gifls
// prints there, line for line (sorted where the README sorts it).
TEST(Readme, ExamplesAreTheListings) {
    std::ifstream f(GIFLS_SOURCE "/README.md");
    ASSERT_TRUE(f) << "no README.md";
    const std::string prefix = "$ cd examples && gifls";
    std::vector<std::pair<std::string, std::string>> runs; // command line, what it printed
    for (std::string line; std::getline(f, line);) {
        if (line.rfind("$ ", 0) == 0 || line.rfind("```", 0) == 0)
            runs.emplace_back(line, "");
        else if (!runs.empty())
            runs.back().second += line + "\n";
    }
    int checked = 0;
    for (const auto &run : runs) {
        if (run.first.rfind(prefix, 0) != 0 || (run.first + " ")[prefix.size()] != ' ')
            continue;
        std::string args = run.first.substr(prefix.size());
        bool sorted = args.size() >= 7 && args.compare(args.size() - 7, 7, " | sort") == 0;
        if (sorted)
            args.erase(args.size() - 7);
        Result r = run_gifls(GIFLS_EXAMPLES, shell_words(args));
        std::string out;
        for (const std::string &l : sorted ? sorted_lines(r.out) : std::vector<std::string>{r.out})
            out += l;
        EXPECT_EQ(without_times(run.second), without_times(out)) << run.first;
        EXPECT_EQ(r.status, 0) << run.first;
        checked++;
    }
    EXPECT_GE(checked, 3) << "the README shows no runs in examples/";
}

} // namespace

namespace {

// The folders whose every file the table in ARCHITECTURE.md names; the seeds of
// the fuzz targets and the manual page's parts are named there as folders.
const char *const kSourceFolders[] = {"search", "probe", "find",      "line", "os",
                                      "util",   "tools", "tests",     "fuzz", "bench",
                                      "cmake",  "doc",   "packaging", ".ci"};
const char *const kNamedAsFolders[] = {"fuzz/corpus/", "doc/posix/", "doc/windows/"};

// Every file under rel, relative to the source, as "folder/name".
void list_files(const std::string &rel, std::set<std::string> *files) {
    DIR *d = opendir((std::string(GIFLS_SOURCE "/") + rel).c_str());
    if (d == nullptr)
        return;
    while (struct dirent *de = readdir(d)) {
        std::string name = de->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = rel + "/" + name;
        struct stat st;
        if (stat((std::string(GIFLS_SOURCE "/") + path).c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            list_files(path, files);
        else
            files->insert(path);
    }
    closedir(d);
}

TEST(Architecture, TheTableNamesEverySource) {
    std::ifstream f(GIFLS_SOURCE "/ARCHITECTURE.md");
    ASSERT_TRUE(f) << "no ARCHITECTURE.md";
    std::set<std::string> named;
    static const std::regex row("^\\| `([^`]+)` \\|");
    for (std::string line; std::getline(f, line);) {
        std::smatch m;
        if (std::regex_search(line, m, row) && m[1].str().find('/') != std::string::npos)
            named.insert(m[1].str());
    }
    std::set<std::string> files;
    for (const char *folder : kSourceFolders)
        list_files(folder, &files);
    for (const std::string &file : files) {
        bool as_folder = false;
        for (const char *folder : kNamedAsFolders)
            as_folder = as_folder || file.rfind(folder, 0) == 0;
        if (!as_folder) {
            EXPECT_EQ(named.count(file), 1u) << file << " is not in ARCHITECTURE.md's table";
        }
    }
    for (const std::string &name : named) {
        if (name.back() != '/') {
            EXPECT_EQ(files.count(name), 1u) << name << ", in ARCHITECTURE.md, is not there";
        }
    }
    // The walk found the sources at all.
    EXPECT_EQ(files.count("find/readahead.cc"), 1u);
}

} // namespace

// A newcomer reads the README in a few minutes: at most 16 KB, and its first
// block the two commands that CI and the tests run.
TEST(Readme, IsShortAndBeginsWithTheTwoCommands) {
    std::ifstream f(GIFLS_SOURCE "/README.md");
    ASSERT_TRUE(f) << "no README.md";
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_LE(text.size(), 16u * 1024u);
    const std::string first = "```sh\n"
                              "cmake --workflow --preset demo    # build gifls and run it on "
                              "examples/\n"
                              "cmake --workflow --preset test    # build gifls and pass every "
                              "test\n"
                              "```\n";
    EXPECT_EQ(text.find("```"), text.find(first));
}
