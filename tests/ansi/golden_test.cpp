// SPDX-License-Identifier: MIT
// Golden screens: ANSI art fed to the interpreter must leave exactly the page kept beside it
// (glyphs, foregrounds, backgrounds, cursor). ZELVORAN_UPDATE_GOLDEN=1 rewrites the kept page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "screen.h"

namespace {

using namespace ansi_test;

std::string data_path(const std::string& name) {
    return std::string(ZELVORAN_SOURCE_DIR) + "/tests/ansi/data/" + name;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(AnsiGolden, GalleryScreen) {
    std::string art = read_file(data_path("golden.ans"));
    ASSERT_FALSE(art.empty());

    fresh_screen();
    feed_in_pieces(art);
    std::string actual = render(capture());

    std::string golden_path = data_path("golden.screen");
    const char* update = std::getenv("ZELVORAN_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(golden_path, std::ios::binary) << actual;
        GTEST_SKIP() << "rewrote " << golden_path;
    }
    std::string expected = read_file(golden_path);
    ASSERT_FALSE(expected.empty()) << golden_path;
    EXPECT_TRUE(expected == actual) << line_diff(expected, actual);
}

TEST(AnsiGolden, GallerySameWhateverTheSplit) {
    std::string art = read_file(data_path("golden.ans"));
    ASSERT_FALSE(art.empty());
    fresh_screen();
    feed_in_pieces(art);
    Screen whole = capture();

    fresh_screen();
    feed_in_pieces(art, 1);
    EXPECT_TRUE(capture() == whole) << "byte by byte";

    for (std::size_t offset = 1; offset < art.size(); ++offset) {
        fresh_screen();
        feed_split(art, offset);
        Screen split = capture();
        if (split != whole) {
            ADD_FAILURE() << "split at " << offset << "\n" << line_diff(render(whole), render(split));
            break;
        }
    }
}

}  // namespace
