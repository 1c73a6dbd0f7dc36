// SPDX-License-Identifier: MIT
// The serial drivers under real DOS: SERCHECK.EXE, built from comm/ and platform/dos/, runs in
// DOSBox and drives COM1 at 115200 bps through the kit's own UART handler, over DOSBox's
// null-modem line to the test on 127.0.0.1.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>

#include "../comm/byte_pattern.h"
#include "support/dosbox.h"
#include "support/programs.h"

namespace {

constexpr std::size_t MEGABYTE = 1024 * 1024;
constexpr std::size_t ACK_EVERY = 512;       // as the program sends its acknowledgements
constexpr std::size_t RECEIVE_WINDOW = 1536;  // below the 2048-byte receive ring
// 1 MB at 11,520 bytes a second takes 91 s; the patience leaves room for a loaded machine.
constexpr int MEGABYTE_PATIENCE_MS = 200'000;
constexpr std::uint32_t IRQ4_BIT = 1u << 4;

const std::string GO = "G";
const std::string PEER_DONE = "K";

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(pattern_byte(i));
    return bytes;
}

// The first offset where two byte strings differ, for a failure message.
std::size_t first_difference(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

std::string describe_end(DosBoxRun& run) {
    return "DOSBox: " + describe_status(run.process().status()) + "\n" + run.process().stderr_text();
}

// Runs an echo of `values` to its end; what came back.
std::string echo_bytes(DosBoxRun& run, const std::string& values) {
    std::string echoed;
    if (!run.accept_line()) return echoed;
    if (!run.send(GO + values)) return echoed;
    run.receive(values.size(), echoed, 20'000);
    run.send(PEER_DONE);
    run.finish();
    return echoed;
}

std::string every_byte_value() {
    std::string values;
    for (int value = 0; value < 256; ++value) values.push_back(static_cast<char>(value));
    return values;
}

// The program ends as soon as its flush comes back, and DOSBox with it: the flush waits until
// the last byte has left the transmitter, so none is cut off (at 2400 bps a byte still in the
// shift register when the flush returned would be).
TEST(DosSerial, SendsThroughTheUartDriverIntactWithNoWaitAfterTheEnd) {
    struct Case {
        std::size_t kilobytes;
        int speed;
    };
    for (const Case& c : {Case{1024, 115200}, Case{1, 2400}}) {
        SCOPED_TRACE(c.speed);
        DosBoxRun run(dos_program("SERCHECK.EXE"),
                      "T " + std::to_string(c.kilobytes) + " " + std::to_string(c.speed));
        ASSERT_TRUE(run.accept_line()) << describe_end(run);
        ASSERT_TRUE(run.send(GO));
        std::string received;
        const std::string expected = pattern(c.kilobytes * 1024);
        const bool complete = run.receive(expected.size(), received, MEGABYTE_PATIENCE_MS);
        EXPECT_TRUE(complete) << received.size() << " bytes came";
        EXPECT_TRUE(received == expected) << "first difference at " << first_difference(received, expected);
        ASSERT_TRUE(run.finish()) << describe_end(run);
        EXPECT_EQ(run.report()["carrier"], "1");
    }
}

TEST(DosSerial, ReceivesOneMegabyteThroughTheHandlerIntoTheRing) {
    DosBoxRun run(dos_program("SERCHECK.EXE"), "R");
    ASSERT_TRUE(run.accept_line()) << describe_end(run);
    ASSERT_TRUE(run.send(GO));
    const std::string bytes = pattern(MEGABYTE);
    std::size_t sent = 0;
    std::size_t acknowledged = 0;
    const std::int64_t deadline = ChildProcess::now_ms() + MEGABYTE_PATIENCE_MS;
    while (acknowledged < MEGABYTE && ChildProcess::now_ms() < deadline) {
        // The window stays below the ring: DOSBox's null-modem takes bytes in a little faster
        // than the line's rate, so a peer that only paced itself would overrun the ring.
        const std::size_t room = acknowledged + RECEIVE_WINDOW - sent;
        const std::size_t chunk = std::min(room, MEGABYTE - sent);
        if (chunk > 0) {
            ASSERT_TRUE(run.send(std::string_view(bytes).substr(sent, chunk)));
            sent += chunk;
        }
        std::string acks;
        if (!run.receive(1, acks, 10'000)) break;
        ASSERT_EQ(acks, "A");
        acknowledged += ACK_EVERY;
    }
    EXPECT_EQ(acknowledged, MEGABYTE);
    ASSERT_TRUE(run.send(PEER_DONE));
    ASSERT_TRUE(run.finish()) << describe_end(run);
    auto report = run.report();
    EXPECT_EQ(report["received"], std::to_string(MEGABYTE));
    EXPECT_EQ(report["wrong"], "0");
    EXPECT_EQ(report["lost"], "0");
    EXPECT_EQ(report["peer_done"], "1");
}

// Every byte value goes to the door and comes back.
TEST(DosSerial, EchoesEveryByteValue) {
    DosBoxRun run(dos_program("SERCHECK.EXE"), "E");
    const std::string values = every_byte_value();
    const std::string echoed = echo_bytes(run, values);
    EXPECT_EQ(echoed.size(), values.size()) << describe_end(run);
    EXPECT_TRUE(echoed == values) << "first difference at " << first_difference(echoed, values);
    EXPECT_TRUE(run.process().exited()) << describe_end(run);
    EXPECT_EQ(run.report()["echoed"], "256");
    EXPECT_EQ(run.report()["peer_done"], "1");
}

// The same program with its code made 16 and 48 bytes longer: its data segment starts on another
// paragraph of the file, and every initialised variable (the ring sizes among them) is still read
// where the code looks for it.
TEST(DosSerial, EchoesWhereverTheDataStartsInTheFile) {
    constexpr std::size_t ECHO_BYTES = 3000;
    const std::string bytes = pattern(ECHO_BYTES);
    for (const char* program : {"SERCHECK.EXE", "SERCK16.EXE", "SERCK48.EXE"}) {
        SCOPED_TRACE(program);
        DosBoxRun run(dos_program(program), "E " + std::to_string(ECHO_BYTES));
        const std::string echoed = echo_bytes(run, bytes);
        EXPECT_EQ(echoed.size(), ECHO_BYTES) << describe_end(run);
        EXPECT_TRUE(echoed == bytes) << "first difference at " << first_difference(echoed, bytes);
        EXPECT_EQ(run.report()["echoed"], std::to_string(ECHO_BYTES));
    }
}

// Vector 0Ch (IRQ 4) and the master 8259's mask: the handler's while the port is open, and
// exactly what was there before once it is closed, after sixteen opens and closes before it.
TEST(DosSerial, VectorAndMaskRestoredExactlyAfterClose) {
    DosBoxRun run(dos_program("SERCHECK.EXE"), "E");
    echo_bytes(run, every_byte_value());
    ASSERT_TRUE(run.process().exited()) << describe_end(run);
    auto report = run.report();
    EXPECT_EQ(report["reopened"], "16");  // each close gave the rings back to the heap
    ASSERT_EQ(report["opened"], "1");
    const std::uint32_t vector_before = std::stoul(report["vector_before"], nullptr, 16);
    const std::uint32_t vector_open = std::stoul(report["vector_open"], nullptr, 16);
    const std::uint32_t mask_before = std::stoul(report["mask_before"], nullptr, 16);
    const std::uint32_t mask_open = std::stoul(report["mask_open"], nullptr, 16);
    EXPECT_NE(vector_open, vector_before);
    EXPECT_NE(vector_open >> 16, 0xF000u);  // the program's own segment, not the BIOS's
    EXPECT_EQ(mask_before & IRQ4_BIT, IRQ4_BIT);
    EXPECT_EQ(mask_open, mask_before & ~IRQ4_BIT);  // IRQ 4 alone unmasked
    EXPECT_EQ(report["vector_after"], report["vector_before"]);
    EXPECT_EQ(report["mask_after"], report["mask_before"]);
}

// DOSBox's BIOS has no FOSSIL resident: its int 14h does not answer the initialisation with the
// signature, and the selection says so.
TEST(DosSerial, FossilPathFindsNoFossilUnderDosBox) {
    DosBoxRun run(dos_program("SERCHECK.EXE"), "F");
    ASSERT_TRUE(run.finish()) << describe_end(run);
    auto report = run.report();
    EXPECT_EQ(report["mode"], "F");
    EXPECT_EQ(report["fossil"], "0");
}

// ZVFOSSIL.COM loaded, its functions called one by one (SERCHECK.EXE Z), then removed: after the
// removal the FOSSIL path finds no FOSSIL again.
TEST(DosSerial, ZvfossilAnswersTheFossilFunctionsAndGoesAgain) {
    DosBoxRun run({binary_path("ZVFOSSIL.COM"), dos_program("SERCHECK.EXE")},
                  {"ZVFOSSIL.COM", "SERCHECK.EXE Z", "copy REPORT.TXT FOSSIL.TXT", "ZVFOSSIL.COM U",
                   "SERCHECK.EXE F"});
    ASSERT_TRUE(run.accept_line()) << describe_end(run);
    ASSERT_TRUE(run.send("Gabc"));
    std::string received;
    EXPECT_TRUE(run.receive(7, received, 20'000));
    EXPECT_EQ(received, "BLOCKXY");
    ASSERT_TRUE(run.finish()) << describe_end(run);
    std::map<std::string, std::string> fossil;
    std::istringstream lines(run.drive_c_file("FOSSIL.TXT"));
    for (std::string entry; std::getline(lines, entry);) {
        if (!entry.empty() && entry.back() == '\r') entry.pop_back();
        const std::size_t equals = entry.find('=');
        if (equals != std::string::npos) fossil[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    EXPECT_EQ(fossil["init_ax"], "1954");
    EXPECT_EQ(fossil["init_bx"], "051B");  // revision 5, functions up to 1Bh
    EXPECT_EQ(fossil["vector_open_matches"], "1");  // IRQ 4 served by the resident
    EXPECT_EQ(fossil["info_bytes"], "19");
    EXPECT_EQ(fossil["info_size"], "19");
    EXPECT_EQ(fossil["info_revision"], "5");
    EXPECT_EQ(fossil["info_input_size"], "1024");
    EXPECT_EQ(fossil["info_ident"], "ZVFOSSIL");
    EXPECT_EQ(fossil["peek"], "0047");  // 'G', left in the ring
    EXPECT_EQ(fossil["read_block"], "4");
    EXPECT_EQ(fossil["read"], "Gabc");
    EXPECT_EQ(fossil["peek_empty"], "FFFF");
    EXPECT_EQ(fossil["write_block"], "5");
    EXPECT_EQ(fossil["no_wait"], "1");
    // Room, all sent, carrier, the bit that is always set.
    EXPECT_EQ(fossil["status_after_flush"], "6088");
    EXPECT_EQ(fossil["vector_after"], fossil["vector_before"]);
    EXPECT_EQ(fossil["mask_after"], fossil["mask_before"]);
    EXPECT_EQ(run.report()["fossil"], "0");
}

}  // namespace
