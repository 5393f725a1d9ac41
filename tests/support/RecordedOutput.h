// Verbose output of backups and restores recorded from the server (tests/data/gbak, its
// README says how each file was made).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace kalto::test {

// The lines of a recorded output file, as the service sent them one by one.
inline std::vector<std::string> RecordedOutput(const std::string& name) {
    std::ifstream in(std::string(KALTO_TEST_DATA_DIR) + "/gbak/" + name);
    EXPECT_TRUE(in.good()) << name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace kalto::test
