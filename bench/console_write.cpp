// SPDX-License-Identifier: MIT
// console_write of plain text into the text page, scrolling all the way, beside a plain memcpy
// of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

constexpr std::size_t TEXT_BYTES = 256 * 1024;

// Lines of 20 to 79 printable characters, each ending in CR LF.
std::string lines_text() {
    std::string text;
    unsigned seed = 12345;
    while (text.size() < TEXT_BYTES) {
        seed = seed * 1103515245u + 12345u;
        unsigned length = 20 + (seed >> 16) % 60;
        for (unsigned i = 0; i < length; ++i) text += static_cast<char>('!' + (i * 7 + length) % 90);
        text += "\r\n";
    }
    return text;
}

// No line ends at all: every 80 characters wrap and scroll.
std::string wrapping_text() {
    std::string text(TEXT_BYTES, ' ');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
    return text;
}

void write_text_bench(benchmark::State& state, const std::string& text, bool window) {
    test_machine::bind();
    if (window) console_window(1, 1, 80, 24);
    for (auto _ : state) {
        console_write(text.data(), text.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_console_write_lines(benchmark::State& state) { write_text_bench(state, lines_text(), false); }
void BM_console_write_lines_in_window(benchmark::State& state) { write_text_bench(state, lines_text(), true); }
void BM_console_write_wrapping(benchmark::State& state) { write_text_bench(state, wrapping_text(), false); }

void BM_memcpy_same_bytes(benchmark::State& state) {
    std::string text = lines_text();
    std::string into(text.size(), '\0');
    for (auto _ : state) {
        std::memcpy(into.data(), text.data(), text.size());
        benchmark::DoNotOptimize(into.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_console_write_lines);
BENCHMARK(BM_console_write_lines_in_window);
BENCHMARK(BM_console_write_wrapping);
BENCHMARK(BM_memcpy_same_bytes);
BENCHMARK_MAIN();
