// SPDX-License-Identifier: MIT
// The driver selection layer on the test machine, with the UART driver (the FOSSIL side is in
// fossil_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "comm/driver.h"
#include "comm/fossil.h"
#include "comm/uart.h"
#include "comm_support.h"
#include "platform/cpu.h"
#include "platform/host/host.h"
#include "platform/pc/bus.h"
#include "platform/pc/model.h"
#include "platform/runtime.h"
#include "platform/test_machine.h"

using namespace zelvoran;

using namespace comm_test;
using test_machine::line;

namespace {

void select_uart(std::uint8_t port, std::int32_t speed = 38400) {
    start();
    use_uart_driver();
    select_port(port);
    ASSERT_TRUE(port_selected_ok);
    port_set_baud(speed);
}

std::string receive_all() {
    std::string bytes;
    while (port_char_waiting()) {
        std::uint8_t ch = 0;
        port_receive_char(ch);
        bytes.push_back(static_cast<char>(ch));
    }
    return bytes;
}

// A window hook that does something to COM1's line after a number of windows.
int windows_seen;
int windows_before_action;
void (*window_action)();
void count_windows() {
    if (++windows_seen == windows_before_action && window_action) window_action();
}
void after_windows(int count, void (*action)()) {
    windows_seen = 0;
    windows_before_action = count;
    window_action = action;
    window_hook_add(count_windows);
}

}  // namespace

TEST(DriverSelection, StartValues) {
    test_machine::bind();
    EXPECT_EQ(driver_kind, DriverKind::uart);
    EXPECT_EQ(selected_port, 1);
    EXPECT_FALSE(port_selected_ok);
    EXPECT_FALSE(keep_port_as_found);
    driver_kind = DriverKind::fossil;
    selected_port = 3;
    uart_rx_size = 10;
    uart_tx_size = 20;
    init_driver_selection();
    EXPECT_EQ(driver_kind, DriverKind::uart);
    EXPECT_EQ(selected_port, 1);
    EXPECT_EQ(uart_rx_size, 2048);
    EXPECT_EQ(uart_tx_size, 2048);
    use_fossil_driver();
    EXPECT_EQ(driver_kind, DriverKind::fossil);
    use_uart_driver();
    EXPECT_EQ(driver_kind, DriverKind::uart);
}

TEST(DriverSelection, DefaultPortsAndActivePorts) {
    test_machine::bind();
    std::uint16_t b1 = 0, b2 = 0, b3 = 0, b4 = 0;
    std::uint8_t i1 = 0, i2 = 0, i3 = 0, i4 = 0;
    get_default_ports(b1, b2, b3, b4, i1, i2, i3, i4);
    EXPECT_EQ(b1, 0x3F8);
    EXPECT_EQ(b2, 0x2F8);
    EXPECT_EQ(b3, 0x3E8);
    EXPECT_EQ(b4, 0x2E8);
    EXPECT_EQ(i1, 4);
    EXPECT_EQ(i2, 3);
    EXPECT_EQ(i3, 4);
    EXPECT_EQ(i4, 3);

    set_active_ports(0x100, 0x200, 0x300, 0x400, 5, 6, 7, 9);
    const std::uint16_t bases[] = {0x100, 0x200, 0x300, 0x400};
    const std::uint8_t irqs[] = {5, 6, 7, 9};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(active_ports.base[i], bases[i]);
        EXPECT_EQ(active_ports.irq[i], irqs[i]);
    }
    EXPECT_EQ(active_ports.port_count, 4);
}

TEST(DriverSelection, SelectOpensWithTheRingSizesAndClosesTheOthers) {
    start();
    const InterruptVector com2_vector = get_interrupt_vector(COM2_VECTOR);
    uart_rx_size = 100;
    uart_tx_size = 60;
    select_port(2);
    EXPECT_TRUE(port_selected_ok);
    EXPECT_EQ(selected_port, 2);
    EXPECT_TRUE(uart_port(2).is_open);
    EXPECT_EQ(uart_port(2).rx_size, 100);
    EXPECT_EQ(uart_port(2).tx_size, 60);
    select_port(3);
    EXPECT_TRUE(port_selected_ok);
    EXPECT_FALSE(uart_port(2).is_open);
    EXPECT_TRUE(uart_port(3).is_open);
    EXPECT_EQ(get_interrupt_vector(COM2_VECTOR), com2_vector);  // COM2's IRQ given back
}

TEST(DriverSelection, SelectingAPortOutOfRangeLeavesEverythingInert) {
    for (std::uint8_t port : {0, 5, 255}) {
        SCOPED_TRACE(port);
        start();
        select_port(1);
        select_port(port);
        EXPECT_FALSE(port_selected_ok);
        EXPECT_EQ(selected_port, port);
        EXPECT_FALSE(uart_port(1).is_open);  // closed by the select all the same

        const std::uint16_t divisor_before = divisor(1);
        port_set_baud(2400);
        EXPECT_EQ(divisor(1), divisor_before);

        // With CTS low and no carrier a send that waited would end the program.
        for (std::uint8_t com = 1; com <= 4; ++com) {
            line(com).set_cts(false);
            line(com).set_carrier(false);
        }
        port_send_char('x');
        settle();
        for (std::uint8_t com = 1; com <= 4; ++com) EXPECT_EQ(line(com).take_sent(), "");

        for (std::uint8_t com = 1; com <= 4; ++com) {
            line(com).set_carrier(true);
            line(com).push("y");
        }
        for (int i = 0; i < 64; ++i) cpu_pause();
        std::uint8_t ch = 'z';
        port_receive_char(ch);
        EXPECT_EQ(ch, 0);
        EXPECT_FALSE(port_char_waiting());
        EXPECT_FALSE(port_carrier());
        port_flush_output();  // returns at once
        port_purge_output();
        port_set_dtr(false);
        port_close(port);
    }
}

TEST(DriverSelection, UartSendReachesTheLineInOrder) {
    select_uart(1);
    const std::string bytes = all_byte_values(10000);
    for (char ch : bytes) port_send_char(static_cast<std::uint8_t>(ch));
    port_flush_output();
    EXPECT_TRUE(uart_port(1).status & TX_EMPTY);
    EXPECT_EQ(reg(1, UART_IER) & IER_TX_EMPTY, 0);
    settle();
    EXPECT_EQ(line(1).take_sent(), bytes);
}

TEST(DriverSelection, UartSendWaitsWhileCtsIsLow) {
    select_uart(1);
    line(1).set_cts(false);
    after_windows(500, [] { test_machine::line(1).set_cts(true); });
    port_send_char('w');
    EXPECT_GE(windows_seen, 500);
    settle();
    EXPECT_EQ(line(1).take_sent(), "w");
}

// The test clock moves only when told: a tenth of a millisecond per window here.
int ticks;
void slow_clock() {
    if (++ticks % 10 == 0) test_machine::advance_ms(1);
}

TEST(DriverSelection, UartSendWaitsWhileTheTransmitterIsBusy) {
    start();
    line(1).set_paced(true);  // at 300 bps a byte takes 33 ms
    use_uart_driver();
    select_port(1);
    port_set_baud(300);
    window_hook_add(slow_clock);
    const std::uint64_t start_ms = test_machine::now_ms();
    port_send_char('a');  // into the shift register
    port_send_char('b');  // into THR behind it
    EXPECT_LT(test_machine::now_ms() - start_ms, 10u);
    port_send_char('c');  // only once 'a' is out and THR has passed 'b' on
    EXPECT_GE(test_machine::now_ms() - start_ms, 30u);
    EXPECT_EQ(line(1).take_sent().substr(0, 1), "a");
    port_flush_output();
    while (test_machine::now_ms() - start_ms < 200) cpu_pause();
    EXPECT_EQ(line(1).take_sent(), "bc");
}

// A BBS may drop DTR as soon as the door has ended: the flush before the end comes back only once
// the last byte has left the shift register, not when it has gone into THR.
TEST(DriverSelection, UartFlushReturnsOnceTheLastByteIsOnTheLine) {
    start();
    line(1).set_paced(true);  // at 2400 bps a byte takes 4 ms
    use_uart_driver();
    select_port(1);
    port_set_baud(2400);
    window_hook_add(slow_clock);
    for (char ch : std::string("last bytes")) port_send_char(static_cast<std::uint8_t>(ch));
    port_flush_output();
    EXPECT_EQ(line(1).take_sent(), "last bytes");
    EXPECT_TRUE(reg(1, UART_LSR) & LSR_TEMT);
    port_set_dtr(false);
    EXPECT_FALSE(line(1).dtr());
}

// A few microseconds of the test clock per window: the kit's driver, which hands each byte over
// once THR is empty, keeps a paced line busy back to back, a frame a byte.
void fine_clock() { test_machine::advance_us(5); }

TEST(DriverSelection, UartSendKeepsAPacedLineAtItsSpeed) {
    constexpr std::size_t BYTES = 100;
    constexpr std::uint64_t FRAME_NS = 10ull * 1'000'000'000ull / 38400;  // 8N1 at 38400 bps
    start();
    line(1).set_paced(true);
    use_uart_driver();
    select_port(1);
    port_set_baud(38400);
    window_hook_add(fine_clock);
    const std::uint64_t start_us = test_machine::now_us();
    for (std::size_t i = 0; i < BYTES; ++i) port_send_char(static_cast<std::uint8_t>('A' + i % 26));
    std::string sent;
    std::uint64_t last_out_us = 0;
    while (sent.size() < BYTES && test_machine::now_us() - start_us < 1'000'000) {
        cpu_pause();
        const std::string now_sent = line(1).take_sent();
        if (!now_sent.empty()) last_out_us = test_machine::now_us();
        sent += now_sent;
    }
    ASSERT_EQ(sent.size(), BYTES);
    const std::uint64_t line_us = BYTES * FRAME_NS / 1000;
    EXPECT_GE(last_out_us - start_us, line_us);
    // The driver's start, not a gap a byte; the last bytes are seen after the program's last
    // wait, which may span several frames.
    EXPECT_LE(last_out_us - start_us, line_us + PACED_WAIT_NS / 1000);
}

namespace carrier_loss {
void report_sent() {
    std::fprintf(stderr, "ended with %u, sent [%s]\n", exit_code,
                 test_machine::line(1).take_sent().c_str());
}
void give_up() {
    if (windows_seen > 100000) {
        std::fprintf(stderr, "still waiting\n");
        std::_Exit(2);
    }
}
void send_while_cts_low() {
    select_uart(1);
    line(1).set_cts(false);
    after_windows(300, [] { test_machine::line(1).set_carrier(false); });
    window_hook_add(give_up);
    exit_proc = report_sent;
    port_send_char('x');
    std::fprintf(stderr, "the send came back\n");
    std::_Exit(1);
}
}  // namespace carrier_loss

TEST(DriverSelectionDeathTest, CarrierLostWhileWaitingToSendEndsWithZero) {
    EXPECT_EXIT(carrier_loss::send_while_cts_low(), testing::ExitedWithCode(0),
                "ended with 0, sent \\[\\]");
}

TEST(DriverSelection, UartReceiveAndCharWaiting) {
    select_uart(1);
    std::uint8_t ch = 'q';
    port_receive_char(ch);
    EXPECT_EQ(ch, 0);
    EXPECT_FALSE(port_char_waiting());
    receive(1, std::string("a\0b", 3));
    EXPECT_TRUE(port_char_waiting());
    EXPECT_EQ(receive_all(), std::string("a\0b", 3));
}

TEST(DriverSelection, CharWaitingWhenTheRingIsFull) {
    select_uart(1);
    receive(1, all_byte_values(3000));
    EXPECT_EQ(uart_buffer_count(1, 'I'), 0);
    EXPECT_TRUE(port_char_waiting());
    EXPECT_EQ(receive_all(), all_byte_values(2048));
}

// RTS flow control is asked for, not there from the open: once asked, RTS drops as the ring
// fills. With the FOSSIL driver the resident holds the caller back on its own.
TEST(DriverSelection, RtsFlowControlHoldsTheCallerBackOnceAsked) {
    select_uart(1);
    EXPECT_EQ(uart_port(1).handshake, 0);
    port_use_rts_flow_control();
    EXPECT_EQ(uart_port(1).handshake, HS_RTS);
    receive(1, all_byte_values(2047));
    EXPECT_FALSE(line(1).rts());
    EXPECT_EQ(receive_all(), all_byte_values(2047));
    EXPECT_TRUE(line(1).rts());

    select_uart(2);
    use_fossil_driver();
    port_use_rts_flow_control();
    EXPECT_EQ(uart_port(2).handshake, 0);
}

TEST(DriverSelection, SetBaudIsAlways8N1AndRaisesDtr) {
    select_uart(1);
    uart_set_line(1, 300, 7, 'E', 2);
    port_set_dtr(false);
    EXPECT_FALSE(line(1).dtr());
    port_set_baud(9600);
    EXPECT_EQ(reg(1, UART_LCR), LCR_DATA_8 | LCR_PARITY_NONE | LCR_STOP_1);
    EXPECT_EQ(divisor(1), 12);
    EXPECT_TRUE(line(1).dtr());
    EXPECT_EQ(line(1).speed_bps(), 9600u);
}

TEST(DriverSelection, CarrierDtrPurgeAndClose) {
    select_uart(3);
    EXPECT_TRUE(port_carrier());
    line(3).set_carrier(false);
    EXPECT_FALSE(port_carrier());
    line(3).set_carrier(true);
    port_set_dtr(false);
    EXPECT_FALSE(reg(3, UART_MCR) & MCR_DTR);
    EXPECT_FALSE(port_carrier());
    port_set_dtr(true);

    uart_port(3).handshake = HS_CTS;  // hold output so that there is something to purge
    line(3).set_cts(false);
    settle();
    uart_put_char(3, 'p');
    EXPECT_EQ(uart_buffer_count(3, 'O'), 1);  // the bytes held to send
    EXPECT_EQ(uart_output_held(3), 1);
    port_purge_output();
    EXPECT_EQ(uart_buffer_count(3, 'O'), 0);

    port_close(3);
    EXPECT_FALSE(uart_port(3).is_open);
    EXPECT_EQ(get_interrupt_vector(COM1_VECTOR), saved_vectors[4]);
    EXPECT_NE(test_machine::vector_handler(COM1_VECTOR), &uart_interrupt);
}

// COM1 on a paced line at 38400 bps, the windows counted. Time moves by the program's own waits;
// the hook stands in for it only if a wait spins instead, so that such a fault fails a test
// rather than hanging it.
std::size_t paced_windows;
void count_and_stand_in_for_time() {
    if (++paced_windows % 1000 == 0) test_machine::advance_us(260);
}
void start_paced_38400() {
    start();
    line(1).set_paced(true);
    use_uart_driver();
    select_port(1);
    port_set_baud(38400);
    paced_windows = 0;
    window_hook_add(count_and_stand_in_for_time);
}

// The last bytes of a paced line: port_flush_output returns once the ring is handed to the UART,
// so the last two bytes are still in its holding and shift registers. They go out on the line in
// their frame times after the port is closed, and when the program ends at once.
namespace last_bytes {
constexpr std::uint64_t FRAME_US = 10ull * 1'000'000 / 38400 + 1;  // 8N1 at 38400 bps
void send_goodbye() {
    start_paced_38400();
    for (char ch : std::string("Goodbye!\r\n")) port_send_char(static_cast<std::uint8_t>(ch));
    port_flush_output();
    port_close(1);
}
void report_sent() { std::fprintf(stderr, "sent [%s]\n", test_machine::line(1).take_sent().c_str()); }
void send_goodbye_and_halt() {
    send_goodbye();
    host_on_halt(report_sent);
    halt(0);
}
}  // namespace last_bytes

TEST(DriverSelection, PacedLineSendsItsLastBytesAfterTheClose) {
    last_bytes::send_goodbye();
    std::string sent = line(1).take_sent();
    test_machine::advance_us(2 * last_bytes::FRAME_US);
    cpu_pause();
    sent += line(1).take_sent();
    EXPECT_EQ(sent, "Goodbye!\r\n");
}

TEST(DriverSelectionDeathTest, PacedLineSendsItsLastBytesWhenTheProgramEnds) {
    EXPECT_EXIT(last_bytes::send_goodbye_and_halt(), testing::ExitedWithCode(0),
                "sent \\[Goodbye!\r\n\\]");
}

// A paced line's waits block in the idle wait until the line's next frame: on the test machine
// the waits move the clock, a frame a byte, with a few windows a byte rather than a spin.
namespace paced_waits {
constexpr std::uint64_t FRAME_NS = 10ull * 1'000'000'000ull / 38400;
constexpr std::size_t WINDOWS_A_BYTE = 64;
struct Case {
    const char* name;
    void (*send)(std::uint8_t byte);
    std::size_t bytes;
};
}  // namespace paced_waits

TEST(DriverSelection, PacedWaitsBlockInTheIdleWaitUntilTheNextFrame) {
    using namespace paced_waits;
    const Case cases[] = {
        {"port_send_char, waiting for THR", [](std::uint8_t b) { port_send_char(b); }, 1000},
        {"uart_wait_put_char, waiting for room in the ring",
         [](std::uint8_t b) { uart_wait_put_char(1, b); }, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_paced_38400();
        const std::uint64_t start_us = test_machine::now_us();
        for (std::size_t i = 0; i < c.bytes; ++i) c.send(static_cast<std::uint8_t>('a' + i % 26));
        port_flush_output();
        const std::uint64_t line_us = c.bytes * FRAME_NS / 1000;
        const std::uint64_t took_us = test_machine::now_us() - start_us;
        EXPECT_GE(took_us + 2 * FRAME_NS / 1000, line_us);  // the last two still in the UART
        EXPECT_LE(took_us, line_us + PACED_WAIT_NS / 1000);  // the last wait may span frames
        EXPECT_LE(paced_windows, c.bytes * WINDOWS_A_BYTE);
        const std::size_t sent = line(1).take_sent().size();  // the last two may be in the UART
        EXPECT_GE(sent + 2, c.bytes);
        EXPECT_LE(sent, c.bytes);
    }
}

// A paced line may show the caller's speed (the wiring's paced=2400) while the UART stays locked
// at 38400: the bytes leave a 2400 bps frame apart, and the line is still told 38400.
TEST(DriverSelection, APacedLineAtTheCallersSpeedWhateverTheDivisor) {
    constexpr std::size_t BYTES = 20;
    constexpr std::uint64_t FRAME_US = 10ull * 1'000'000 / 2400;  // 4166 us
    start();
    line(1).set_paced_bps(2400);
    use_uart_driver();
    select_port(1);
    port_set_baud(38400);
    EXPECT_EQ(divisor(1), 3);
    EXPECT_EQ(line(1).speed_bps(), 38400u);
    const std::uint64_t start_us = test_machine::now_us();
    for (std::size_t i = 0; i < BYTES; ++i) port_send_char(static_cast<std::uint8_t>('a' + i));
    port_flush_output();
    const std::uint64_t took_us = test_machine::now_us() - start_us;
    EXPECT_GE(took_us, (BYTES - 2) * FRAME_US);  // the last two may still be in the UART
    EXPECT_LE(took_us, BYTES * FRAME_US + PACED_WAIT_NS / 1000);
}
