// SPDX-License-Identifier: MIT
// The cost of the PC model's interrupt windows: a port access with nothing pending, a UART
// register read with its line open, and one byte through a UART and its line.
#include <benchmark/benchmark.h>

#include "platform/cpu.h"
#include "platform/pc/uart.h"
#include "platform/test_machine.h"

using namespace zelvoran;

namespace {

constexpr std::uint16_t BASE = COM_BASE[0];

void BM_UnclaimedPortIn(benchmark::State& state) {
    test_machine::bind();
    for (auto _ : state) benchmark::DoNotOptimize(port_in(0x300));
}
BENCHMARK(BM_UnclaimedPortIn);

void BM_InterruptWindowIdle(benchmark::State& state) {
    test_machine::bind();
    for (auto _ : state) cpu_pause();
}
BENCHMARK(BM_InterruptWindowIdle);

void BM_LsrReadWithLineOpen(benchmark::State& state) {
    test_machine::bind();
    port_out(BASE + UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    for (auto _ : state) benchmark::DoNotOptimize(port_in(BASE + UART_LSR));
}
BENCHMARK(BM_LsrReadWithLineOpen);

void BM_ByteSentThroughThr(benchmark::State& state) {
    test_machine::bind();
    port_out(BASE + UART_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
    std::size_t sent = 0;
    for (auto _ : state) {
        while (!(port_in(BASE + UART_LSR) & LSR_THRE)) {
        }
        port_out(BASE + UART_THR, 'x');
        if (++sent % 4096 == 0) test_machine::line(1).take_sent();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(sent));
}
BENCHMARK(BM_ByteSentThroughThr);

}  // namespace

BENCHMARK_MAIN();
