// SPDX-License-Identifier: MIT
// The runtime under real-mode DOS: the program's end through the exit chain and int 21h AH=4Ch,
// the heap in the part of the data segment DOS gave the program, the command line from the PSP,
// the environment from its segment, the clock, program execution through AH=4Bh, and the routines
// the compiler may call.
#include "platform/runtime.h"

#include <cstddef>

#include "platform/caller_terminal.h"
#include "platform/console.h"
#include "platform/cpu.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_console.h"
#include "platform/dos/dos_runtime.h"

namespace zelvoran {

ExitProc exit_proc = nullptr;
std::uint16_t exit_code = 0;
std::int32_t random_seed = 0;

extern "C" std::uint8_t __bss_end[];  // dos.ld: the end of the cleared data, where the heap starts

namespace {

constexpr std::uint8_t DOS_GET_DATE = 0x2A;
constexpr std::uint8_t DOS_GET_TIME = 0x2C;
constexpr std::uint8_t DOS_WRITE = 0x40;
constexpr std::uint8_t DOS_RESIZE_MEMORY = 0x4A;
constexpr std::uint16_t DOS_EXEC_PROGRAM = 0x4B00;
constexpr std::uint8_t DOS_EXIT_STATUS = 0x4D;
constexpr std::uint8_t DOS_TERMINATE = 0x4C;
constexpr std::uint16_t STANDARD_ERROR = 2;

// The PSP: the environment's segment, the two file control blocks, the command tail.
constexpr std::uint16_t PSP_ENVIRONMENT = 0x2C;
constexpr std::uint16_t PSP_FIRST_FCB = 0x5C;
constexpr std::uint16_t PSP_SECOND_FCB = 0x6C;
constexpr std::uint16_t PSP_COMMAND_TAIL = 0x80;  // a length byte, the bytes, CR
constexpr std::uint8_t COMMAND_TAIL_MAX = 126;
constexpr std::uint8_t CH_CR = 13;

constexpr std::uint32_t STACK_RESERVE = 0x2000;  // as dos.ld keeps below the segment's top
constexpr std::uint16_t ALIGNMENT = 4;
constexpr std::uint16_t RANGE_CHECK_ERROR = 201;

bool is_parameter_byte(char ch) { return static_cast<unsigned char>(ch) > 32; }

void write_standard_error(const char* chars, std::size_t count) {
    Registers r;
    r.set_ah(DOS_WRITE);
    r.bx = STANDARD_ERROR;
    r.cx = static_cast<std::uint16_t>(count);
    r.dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(chars));
    r.ds = dos_data_segment();
    dos_call(r);
}

// A message for standard error when the program ends, written once the page is shown.
constinit Text pending_message;

// ---- the heap: blocks after a header giving their size and whether they are free, taken
// first-fit and split; a released block joins the free blocks around it. It runs from the end of
// the cleared data to the stack's reserve below the top of the data segment.
struct Header {
    std::uint16_t size;  // bytes after the header
    bool free;
};
constexpr std::uint16_t HEADER_BYTES = (sizeof(Header) + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;

struct Heap {
    std::uint8_t* base = nullptr;
    std::uint16_t bytes = 0;
};
constinit Heap heap;

Header* header_at(std::uint16_t offset) { return reinterpret_cast<Header*>(heap.base + offset); }

std::uint16_t next_of(std::uint16_t offset) {
    return static_cast<std::uint16_t>(offset + HEADER_BYTES + header_at(offset)->size);
}

void ready_heap() {
    heap.base = __bss_end;
    heap.bytes = static_cast<std::uint16_t>(
        (dos_segment_top - STACK_RESERVE - reinterpret_cast<std::uintptr_t>(__bss_end)) / ALIGNMENT * ALIGNMENT);
    *header_at(0) = Header{static_cast<std::uint16_t>(heap.bytes - HEADER_BYTES), true};
}

// Joins every run of free blocks into one.
void join_free_blocks() {
    for (std::uint16_t at = 0; at < heap.bytes; at = next_of(at)) {
        Header* block = header_at(at);
        while (block->free && next_of(at) < heap.bytes && header_at(next_of(at))->free)
            block->size = static_cast<std::uint16_t>(block->size + HEADER_BYTES +
                                                     header_at(next_of(at))->size);
    }
}

// ---- the command line, copied from the PSP at the first use.
struct CommandTail {
    bool read = false;
    std::uint8_t length = 0;
    char bytes[COMMAND_TAIL_MAX + 1] = {};
};
constinit CommandTail command_tail;

const CommandTail& tail() {
    if (!command_tail.read) {
        command_tail.read = true;
        std::uint8_t length = far_byte(dos_psp_segment, PSP_COMMAND_TAIL);
        if (length > COMMAND_TAIL_MAX) length = COMMAND_TAIL_MAX;
        far_copy_in(command_tail.bytes, dos_psp_segment, PSP_COMMAND_TAIL + 1, length);
        command_tail.length = length;
    }
    return command_tail;
}

// Calls `found(start, end)` for each parameter up to the `index`-th; the number found.
template <class Found>
std::uint8_t each_parameter(std::uint8_t index, Found found) {
    const CommandTail& t = tail();
    std::uint8_t i = 0, n = 0;
    while (i < t.length && n < index) {
        while (i < t.length && !is_parameter_byte(t.bytes[i])) ++i;
        if (i >= t.length) break;
        std::uint8_t start = i;
        while (i < t.length && is_parameter_byte(t.bytes[i])) ++i;
        found(++n, start, i);
    }
    return n;
}

// ---- program execution
struct ExecState {
    std::uint16_t error = 0;
    std::uint16_t status = 0;
};
constinit ExecState exec_state;

// DOS's parameter block of AX=4B00h.
struct [[gnu::packed]] ExecParameters {
    std::uint16_t environment;  // 0: a copy of the program's own
    std::uint16_t tail_offset, tail_segment;
    std::uint16_t first_fcb_offset, first_fcb_segment;
    std::uint16_t second_fcb_offset, second_fcb_segment;
};

// Gives DOS back the memory past the data segment's top, so that a program it runs has it.
void give_back_memory() {
    Registers r;
    r.set_ah(DOS_RESIZE_MEMORY);
    r.es = dos_psp_segment;
    r.bx = static_cast<std::uint16_t>(dos_data_segment() + dos_segment_top / 16 - dos_psp_segment);
    dos_call(r);
}

std::uint16_t far_offset(const void* near) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(near));
}

}  // namespace

// ---- the program's end

void halt(std::uint16_t code) {
    exit_code = code;
    while (exit_proc != nullptr) {
        const ExitProc current = exit_proc;
        exit_proc = nullptr;
        current();
    }
    console_show_page();
    if (!pending_message.empty()) {
        write_standard_error(pending_message.chars, pending_message.length);
        write_standard_error("\r\n", 2);
    }
    Registers r;
    r.set_ah(DOS_TERMINATE);
    r.set_al(static_cast<std::uint8_t>(exit_code));
    for (;;) dos_call(r);
}

extern "C" void dos_exit(int code) { halt(static_cast<std::uint16_t>(code)); }

void halt_with_message(std::uint16_t code, const Text& message) {
    pending_message = "zelvoran: ";
    pending_message += message;
    halt(code);
}

// A DOS door's port is opened later by the door itself: nothing is on a line yet.
void refuse_start_with_message(std::uint16_t code, const Text& message) {
    halt_with_message(code, message);
}

void dos_runtime_error_halt(std::uint16_t code, const Text& file_name) {
    pending_message = "zelvoran: runtime error ";
    pending_message += decimal_text(code);
    if (!file_name.empty()) {
        pending_message += " on file \"";
        pending_message += file_name;
        pending_message += '"';
    }
    halt(code);
}

// A line handed over by a BBS is a Linux one; under DOS the door's port is the UART or FOSSIL.
void take_handed_line(std::uint8_t, HandedLine, std::int32_t) {}

bool caller_window(std::uint8_t, CallerWindow&) { return false; }
void caller_set_utf8(std::uint8_t, bool) {}
bool caller_utf8(std::uint8_t) { return false; }

void platform_start(int, char**) { console_start(); }

// DOS has no exceptions: a halt ends the program where it is called.
void platform_run_main(int (*call)(void* routine), void* routine, void (*)(const char*)) {
    halt(static_cast<std::uint16_t>(call(routine)));
}

// ---- the heap

void* allocate(std::uint32_t size) {
    if (heap.base == nullptr) ready_heap();
    if (size == 0) size = 1;
    if (size > heap.bytes) halt(runtime_error::HEAP_OVERFLOW);
    const auto wanted = static_cast<std::uint16_t>((size + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT);
    for (std::uint16_t at = 0; at < heap.bytes; at = next_of(at)) {
        Header* block = header_at(at);
        if (!block->free || block->size < wanted) continue;
        if (block->size >= wanted + HEADER_BYTES + ALIGNMENT) {
            const auto rest = static_cast<std::uint16_t>(block->size - wanted - HEADER_BYTES);
            block->size = wanted;
            *header_at(next_of(at)) = Header{rest, true};
        }
        block->free = false;
        return heap.base + at + HEADER_BYTES;
    }
    halt(runtime_error::HEAP_OVERFLOW);
}

void release(void* block, std::uint32_t) {
    if (block == nullptr) return;
    const auto offset = static_cast<std::uint16_t>(static_cast<std::uint8_t*>(block) - heap.base);
    header_at(static_cast<std::uint16_t>(offset - HEADER_BYTES))->free = true;
    join_free_blocks();
}

// ---- the command line

Text param_text(std::uint8_t index) {
    Text text;
    each_parameter(index, [&](std::uint8_t n, std::uint8_t start, std::uint8_t end) {
        if (n == index) text.assign(std::string_view(command_tail.bytes + start, end - start));
    });
    return text;
}

std::uint8_t param_count() {
    return each_parameter(COMMAND_TAIL_MAX, [](std::uint8_t, std::uint8_t, std::uint8_t) {});
}

// ---- DOS services

void dos_get_time(std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second,
                  std::uint16_t& hundredths) {
    Registers r;
    r.set_ah(DOS_GET_TIME);
    dos_call(r);
    hour = r.ch();
    minute = r.cl();
    second = static_cast<std::uint8_t>(r.dx >> 8);
    hundredths = static_cast<std::uint8_t>(r.dx);
}

void dos_get_date(std::uint16_t& year, std::uint8_t& month, std::uint8_t& day) {
    Registers r;
    r.set_ah(DOS_GET_DATE);
    dos_call(r);
    year = r.cx;
    month = static_cast<std::uint8_t>(r.dx >> 8);
    day = static_cast<std::uint8_t>(r.dx);
}

std::uint32_t program_id() { return dos_psp_segment; }

// The environment: NAME=value strings, each ended by a 0, the last followed by another 0.
Text dos_get_env(const Text& name) {
    if (name.empty()) return Text();
    const std::uint16_t segment = far_word(dos_psp_segment, PSP_ENVIRONMENT);
    if (segment == 0) return Text();
    std::uint16_t at = 0;
    while (far_byte(segment, at) != 0) {
        std::uint16_t i = 0;
        while (i < name.length && far_byte(segment, static_cast<std::uint16_t>(at + i)) == name.byte(i)) ++i;
        std::uint16_t end = static_cast<std::uint16_t>(at + i);
        bool match = i == name.length && far_byte(segment, end) == '=';
        Text value;
        if (match) {
            for (std::uint16_t v = static_cast<std::uint16_t>(end + 1); far_byte(segment, v) != 0; ++v)
                value.append(static_cast<char>(far_byte(segment, v)));
            return value;
        }
        while (far_byte(segment, at) != 0) ++at;
        ++at;
    }
    return Text();
}

void dos_exec(const Text& program, const Text& command_tail_text) {
    exec_state = ExecState{};
    if (program.empty()) {
        exec_state.error = runtime_error::FILE_NOT_FOUND;
        return;
    }
    char path[Text::capacity + 1];
    for (std::size_t i = 0; i < program.length; ++i) path[i] = program.chars[i];
    path[program.length] = '\0';
    char tail_bytes[COMMAND_TAIL_MAX + 2];
    std::uint8_t length = command_tail_text.length < COMMAND_TAIL_MAX ? command_tail_text.length : COMMAND_TAIL_MAX;
    tail_bytes[0] = static_cast<char>(length);
    for (std::uint8_t i = 0; i < length; ++i) tail_bytes[1 + i] = command_tail_text.chars[i];
    tail_bytes[1 + length] = static_cast<char>(CH_CR);
    const std::uint16_t data = dos_data_segment();
    ExecParameters parameters{0, far_offset(tail_bytes), data, PSP_FIRST_FCB, dos_psp_segment,
                              PSP_SECOND_FCB, dos_psp_segment};

    console_show_page();
    give_back_memory();
    Registers r;
    r.ax = DOS_EXEC_PROGRAM;
    r.ds = data;
    r.dx = far_offset(path);
    r.es = data;
    r.bx = far_offset(&parameters);
    dos_call(r);
    if ((r.flags & FLAG_CARRY) != 0) {
        exec_state.error = r.ax;
        return;
    }
    Registers status;
    status.set_ah(DOS_EXIT_STATUS);
    dos_call(status);
    exec_state.status = status.al();
}

std::uint16_t dos_error() { return exec_state.error; }
std::uint16_t dos_exit_status() { return exec_state.status; }

// The runtime takes over no interrupt vector of DOS's, so there is nothing to swap.
void dos_swap_vectors() {}

// ---- what the compiler and the freestanding headers may call
extern "C" {
void* memcpy(void* to, const void* from, std::size_t n) {
    auto* d = static_cast<std::uint8_t*>(to);
    const auto* s = static_cast<const std::uint8_t*>(from);
    while (n--) *d++ = *s++;
    return to;
}

void* memmove(void* to, const void* from, std::size_t n) {
    auto* d = static_cast<std::uint8_t*>(to);
    const auto* s = static_cast<const std::uint8_t*>(from);
    if (d < s) {
        while (n--) *d++ = *s++;
    } else {
        while (n--) d[n] = s[n];
    }
    return to;
}

void* memset(void* to, int value, std::size_t n) {
    auto* d = static_cast<std::uint8_t*>(to);
    while (n--) *d++ = static_cast<std::uint8_t>(value);
    return to;
}

int memcmp(const void* a, const void* b, std::size_t n) {
    const auto* x = static_cast<const std::uint8_t*>(a);
    const auto* y = static_cast<const std::uint8_t*>(b);
    for (; n; --n, ++x, ++y)
        if (*x != *y) return *x < *y ? -1 : 1;
    return 0;
}

const void* memchr(const void* in, int value, std::size_t n) {
    const auto* p = static_cast<const std::uint8_t*>(in);
    for (; n; --n, ++p)
        if (*p == static_cast<std::uint8_t>(value)) return p;
    return nullptr;
}

std::size_t strlen(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// 64-bit division, which the processor has no instruction for: shift and subtract.
std::uint64_t __udivmoddi4(std::uint64_t dividend, std::uint64_t divisor, std::uint64_t* remainder) {
    std::uint64_t quotient = 0, rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        rest = rest << 1 | ((dividend >> bit) & 1u);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= std::uint64_t{1} << bit;
        }
    }
    if (remainder != nullptr) *remainder = rest;
    return quotient;
}
}

}  // namespace zelvoran

// A text view asked for a position past its end: the runtime's range-check stop.
namespace std {
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) {
    zelvoran::halt(zelvoran::RANGE_CHECK_ERROR);
}
}  // namespace std
