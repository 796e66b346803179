// The README's sample listing is the real listing of examples/, but for the dates
// and times, which are those of each checkout.
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// The lines of text with every date and time column blanked.
std::vector<std::string> without_times(const std::string &text) {
    static const std::regex stamp("[ 0-9][0-9]-[0-9][0-9]-[0-9][0-9]  [0-9][0-9]:[0-9][0-9][ap]");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(std::regex_replace(line, stamp, "<date>  <time>"));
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

} // namespace
