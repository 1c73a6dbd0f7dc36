// SPDX-License-Identifier: MIT
// Real BBS screens, when the shared test material is beside the repository: each file fed whole,
// byte by byte and in uneven pieces must leave the same page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "screen.h"

namespace {

using namespace ansi_test;
namespace fs = std::filesystem;

fs::path art_folder() { return fs::path(ZELVORAN_SOURCE_DIR) / ".." / "shared" / "testdata" / "ans"; }

std::vector<fs::path> art_files() {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(art_folder(), error)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (entry.is_regular_file() && extension == ".ans") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Pieces of 1 to 255 characters, sizes from a small generator.
void feed_uneven(std::string_view bytes, std::uint32_t seed) {
    for (std::size_t at = 0; at < bytes.size();) {
        seed = seed * 1103515245u + 12345u;
        std::size_t piece = 1 + (seed >> 16) % Text::capacity;
        piece = std::min(piece, bytes.size() - at);
        ansi_feed(Text(bytes.substr(at, piece)));
        at += piece;
    }
}

TEST(AnsiRealArt, SamePageWhateverTheSplit) {
    std::vector<fs::path> files = art_files();
    if (files.empty()) GTEST_SKIP() << "no shared test material in " << art_folder();
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::string art = contents(file);
        fresh_screen();
        feed_in_pieces(art);
        Screen whole = capture();

        fresh_screen();
        feed_in_pieces(art, 1);
        EXPECT_TRUE(capture() == whole) << "byte by byte";

        fresh_screen();
        ansi_feed(art.data(), art.size());
        EXPECT_TRUE(capture() == whole) << "as one run";

        for (std::uint32_t seed : {1u, 2u, 3u}) {
            fresh_screen();
            feed_uneven(art, seed);
            EXPECT_TRUE(capture() == whole) << "uneven pieces, seed " << seed;
        }
        // Splits of two texts at a spread of offsets.
        std::size_t step = std::max<std::size_t>(1, art.size() / 97);
        for (std::size_t offset = 1; offset < art.size(); offset += step) {
            fresh_screen();
            feed_split(art, offset);
            if (capture() != whole) {
                ADD_FAILURE() << "split at " << offset;
                break;
            }
        }
    }
}

}  // namespace
