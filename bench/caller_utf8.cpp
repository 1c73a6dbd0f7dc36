// SPDX-License-Identifier: MIT
// The UTF-8 caller's output translation over BBS-style ANSI art, beside a plain line's gathering
// of the same bytes (the anchor): the whole stream at once, and a byte at a time as a line's
// `send` takes it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ansi_stream.h"
#include "platform/host/lines/caller_codec.h"

using namespace zelvoran;

namespace {

const std::string& stream() {
    static const std::string data = ansi_bench::load_stream();
    return data;
}

const std::uint8_t* stream_bytes() { return reinterpret_cast<const std::uint8_t*>(stream().data()); }

// The anchor: a plain line's `send`, each byte appended as it is.
void BM_PlainGatherByByte(benchmark::State& state) {
    std::vector<std::uint8_t> out;
    out.reserve(stream().size());
    for (auto _ : state) {
        out.clear();
        for (char c : stream()) out.push_back(static_cast<std::uint8_t>(c));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream().size()));
}
BENCHMARK(BM_PlainGatherByByte)->Unit(benchmark::kMillisecond);

void BM_Utf8Encode(benchmark::State& state) {
    std::vector<std::uint8_t> out(stream().size() * CALLER_UTF8_MAX);
    for (auto _ : state) {
        benchmark::DoNotOptimize(caller_encode(stream_bytes(), stream().size(), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream().size()));
}
BENCHMARK(BM_Utf8Encode)->Unit(benchmark::kMillisecond);

// As a UTF-8 line gathers (`CallerCharset::put_glyph`): each byte's glyph appended to a growing
// buffer.
void BM_Utf8GatherByByte(benchmark::State& state) {
    std::vector<std::uint8_t> out;
    out.reserve(stream().size() * CALLER_UTF8_MAX);
    for (auto _ : state) {
        out.clear();
        for (char c : stream()) {
            const CallerGlyph& glyph = caller_glyph(static_cast<std::uint8_t>(c));
            out.insert(out.end(), glyph.bytes, glyph.bytes + glyph.length);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream().size()));
}
BENCHMARK(BM_Utf8GatherByByte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
