// SPDX-License-Identifier: MIT
// The benchmark stream: a few MB of BBS-style ANSI art (CP437 cells, an SGR about every 6 cells,
// ESC[nC runs, ESC[row;colH excursions, ESC[2J now and then, CR LF after each 80 columns).
// Made by the shared generator script when it is there, else by the same model in C++.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/short_text.h"

using namespace zelvoran;

namespace ansi_bench {

// The generator's xorshift64* (32-bit outputs), so that the C++ model gives the same bytes.
class Rng {
public:
    explicit Rng(std::uint64_t seed) {
        state_ = seed * 0x9E3779B97F4A7C15ull + 0x1234567u;
        // Xorshift maps zero to zero, so a zero state would yield nothing but zeros; 1 replaces
        // it.
        if (state_ == 0) state_ = 1;
    }
    std::uint32_t next() {
        std::uint64_t x = state_;
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        state_ = x;
        return static_cast<std::uint32_t>((x * 0x2545F4914F6CDD1Dull) >> 32);
    }
    // Takes one draw from the sequence per call; `n` must not be 0.
    std::uint32_t below(std::uint32_t n) { return next() % n; }

private:
    std::uint64_t state_;
};

// Appends whole lines until `size` is reached, so the result may run past it by part of a line.
// The bytes depend on the order of the draws: an added, dropped or moved call to `r` shifts what
// follows.
inline std::string generate_stream(std::size_t size, std::uint64_t seed = 437, unsigned sgr_every = 6) {
    static constexpr std::uint8_t blocks[] = {176, 177, 178, 219, 220, 221, 222, 223};
    Rng r(seed);
    std::string out;
    auto glyph = [&]() -> std::uint8_t {
        std::uint32_t k = r.below(100);
        if (k < 40) return blocks[r.below(8)];
        if (k < 55) return static_cast<std::uint8_t>(179 + r.below(40));
        if (k < 70) return 32;
        return static_cast<std::uint8_t>(32 + r.below(224));
    };
    auto sgr = [&]() {
        std::uint32_t n = 1 + r.below(4);
        std::string body;
        std::uint32_t count = 0;
        auto add = [&](const std::string& p) {
            if (count++ > 0) body += ';';
            body += p;
        };
        // The reset counts towards `n`: with n = 1 it stands alone as ESC[0m and the loop below
        // adds nothing.
        if (r.below(2) == 0) add("0");
        while (count < n) {
            std::uint32_t k = r.below(10);
            if (k < 2) add("1");
            else if (k == 2) add(r.below(2) ? "5" : "7");
            else if (k < 7) add(std::to_string(30 + r.below(8)));
            else add(std::to_string(40 + r.below(8)));
        }
        return "\x1b[" + body + "m";
    };
    int row = 1;
    while (out.size() < size) {
        std::string line;
        if (r.below(100) == 0) {
            line += "\x1b[2J\x1b[H";
            row = 1;
        }
        int col = 0;
        // -1 never equals `col`, so most lines have no excursion. A cursor-right run that jumps
        // over the chosen column also skips it.
        int excursion_at = r.below(20) == 0 ? static_cast<int>(r.below(80)) : -1;
        while (col < 80) {
            if (col == excursion_at) {
                // Column at most 68 and at most 12 glyphs end at column 79, so an excursion never
                // wraps.
                std::uint32_t er = 1 + r.below(25), ec = 1 + r.below(68);
                line += "\x1b[" + std::to_string(er) + ";" + std::to_string(ec) + "H";
                for (std::uint32_t i = 0, n = 1 + r.below(12); i < n; ++i) line += static_cast<char>(glyph());
                // Back to the cell where the line broke off; `col` counts from 0, the sequence
                // from 1.
                line += "\x1b[" + std::to_string(row) + ";" + std::to_string(col + 1) + "H";
            }
            if (r.below(sgr_every) == 0) line += sgr();
            std::uint8_t g = glyph();
            if (g == 32 && col < 77 && r.below(3) == 0) {
                int n = static_cast<int>(3 + r.below(10));
                // The run stops short of the last cell, which a glyph must fill. At col = 75 with
                // n = 8, n becomes 5, then 4, and col ends at 79. The interpreter ignores a move
                // past column 80, so a longer run would leave `col` and the cursor apart.
                if (n > 80 - col) n = 80 - col;
                if (col + n >= 80) n = 80 - col - 1;
                if (n >= 3) {
                    line += "\x1b[" + std::to_string(n) + "C";
                    col += n;
                    continue;
                }
            }
            line += static_cast<char>(g);
            ++col;
        }
        line += "\r\n";
        // On the bottom row the line feed scrolls, so the row number stays at 25.
        if (row < 25) ++row;
        out += line;
    }
    return out;
}

inline std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The stream of `size` bytes, made once into the build directory.
inline std::string load_stream(std::size_t size = 4000000) {
    std::string path = std::string(ZELVORAN_BINARY_DIR) + "/bench/art-" + std::to_string(size) + ".ans";
    std::string data = read_whole_file(path);
    // A missing file reads as empty too. Any other content is reused as it stands, so a changed
    // generator takes effect only once the file is deleted.
    if (!data.empty()) return data;
    std::string script = std::string(ZELVORAN_SOURCE_DIR) + "/../shared/bench/gen_ansi.py";
    if (std::ifstream(script).good()) {
        std::string command = "python3 '" + script + "' --size " + std::to_string(size) + " -o '" +
                              path + "' 2>/dev/null";
        // If the script fails, `data` stays empty and the C++ model below takes over.
        if (std::system(command.c_str()) == 0) data = read_whole_file(path);
    }
    if (data.empty()) {
        data = generate_stream(size);
        std::ofstream(path, std::ios::binary) << data;
    }
    return data;
}

// Hands `data` to `take` as the output path carries it: texts of at most 255 characters.
template <typename Take>
void for_each_text(const std::string& data, Take take) {
    // One buffer serves all the calls, so `take` must finish with the text before it returns.
    Text text;
    for (std::size_t at = 0; at < data.size(); at += Text::capacity) {
        // With a capacity of 255, 600 bytes go out as 255, 255 and 90. The cuts may fall inside an
        // escape sequence, which the interpreter's lasting state allows.
        std::size_t n = data.size() - at < Text::capacity ? data.size() - at : Text::capacity;
        std::memcpy(text.chars, data.data() + at, n);
        text.length = static_cast<std::uint8_t>(n);
        take(text);
    }
}

}  // namespace ansi_bench
