// SPDX-License-Identifier: MIT
// The interpreter's speed over BBS-style ANSI art, on the headless console's text page.
// `bench_ansi_feed --feed-once FILE` feeds FILE once through `feed_all` (for callgrind's
// --toggle-collect=feed_all) and prints the page's checksum; otherwise Google Benchmark runs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ansi/ansi.h"
#include "ansi_stream.h"
#include "platform/console.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

const std::string& stream() {
    static const std::string data = ansi_bench::load_stream();
    return data;
}

// As the output path feeds it: texts of at most 255 characters.
__attribute__((noinline)) void feed_all(const std::string& data) {
    ansi_bench::for_each_text(data, [](const Text& text) { ansi_feed(text); });
}

void start_page() {
    test_machine::bind();
    console_foreground(7);
    console_background(0);
    console_clear();
}

void BM_AnsiFeedTexts(benchmark::State& state) {
    const std::string& data = stream();
    start_page();
    for (auto _ : state) feed_all(data);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_AnsiFeedTexts)->Unit(benchmark::kMillisecond);

void BM_AnsiFeedOneRun(benchmark::State& state) {
    const std::string& data = stream();
    start_page();
    for (auto _ : state) ansi_feed(data.data(), data.size());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_AnsiFeedOneRun)->Unit(benchmark::kMillisecond);

std::uint64_t page_sum() {
    std::uint64_t sum = 0;
    for (std::uint8_t row = 1; row <= SCREEN_ROWS; ++row)
        for (std::uint8_t column = 1; column <= SCREEN_COLUMNS; ++column)
            sum = sum * 31 + test_machine::char_at(column, row);
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--feed-once") == 0) {
        std::string data = ansi_bench::read_whole_file(argv[2]);
        start_page();
        feed_all(data);
        std::printf("bytes=%zu pagesum=%016llx\n", data.size(),
                    static_cast<unsigned long long>(page_sum()));
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--stream-path") == 0) {
        stream();
        std::printf("%s/bench/art-4000000.ans\n", ZELVORAN_BINARY_DIR);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
