// The runtime under real-mode DOS, as far as the serial drivers need it: heap blocks from a fixed
// arena, the program's end through the exit chain and int 21h AH=4Ch, and the memory routines the
// compiler may call.
#include "platform/runtime.h"

#include <cstddef>

#include "platform/cpu.h"
#include "platform/dos/dos.h"

ExitProc exit_proc = nullptr;
std::uint16_t exit_code = 0;

namespace {

constexpr std::uint8_t DOS_TERMINATE = 0x4C;

// The heap: a fixed arena of blocks, each after a header giving its size and whether it is free.
// A block is taken first-fit and split; a released block joins the free blocks around it.
constexpr std::uint16_t ARENA_BYTES = 16384;
constexpr std::uint16_t ALIGNMENT = 4;

struct Header {
    std::uint16_t size;  // bytes after the header
    bool free;
};
constexpr std::uint16_t HEADER_BYTES = (sizeof(Header) + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;

alignas(ALIGNMENT) constinit std::uint8_t arena[ARENA_BYTES] = {};
constinit bool arena_ready = false;

Header* header_at(std::uint16_t offset) { return reinterpret_cast<Header*>(arena + offset); }

std::uint16_t next_of(std::uint16_t offset) {
    return static_cast<std::uint16_t>(offset + HEADER_BYTES + header_at(offset)->size);
}

void ready_arena() {
    *header_at(0) = Header{static_cast<std::uint16_t>(ARENA_BYTES - HEADER_BYTES), true};
    arena_ready = true;
}

// Joins every run of free blocks into one.
void join_free_blocks() {
    for (std::uint16_t at = 0; at < ARENA_BYTES; at = next_of(at)) {
        Header* block = header_at(at);
        while (block->free && next_of(at) < ARENA_BYTES && header_at(next_of(at))->free)
            block->size = static_cast<std::uint16_t>(block->size + HEADER_BYTES +
                                                     header_at(next_of(at))->size);
    }
}

}  // namespace

void* allocate(std::uint32_t size) {
    if (!arena_ready) ready_arena();
    if (size == 0) size = 1;
    if (size > ARENA_BYTES) halt(runtime_error::HEAP_OVERFLOW);
    const auto wanted = static_cast<std::uint16_t>((size + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT);
    for (std::uint16_t at = 0; at < ARENA_BYTES; at = next_of(at)) {
        Header* block = header_at(at);
        if (!block->free || block->size < wanted) continue;
        if (block->size >= wanted + HEADER_BYTES + ALIGNMENT) {
            const auto rest = static_cast<std::uint16_t>(block->size - wanted - HEADER_BYTES);
            block->size = wanted;
            *header_at(next_of(at)) = Header{rest, true};
        }
        block->free = false;
        return arena + at + HEADER_BYTES;
    }
    halt(runtime_error::HEAP_OVERFLOW);
}

void release(void* block, std::uint32_t) {
    if (block == nullptr) return;
    const auto offset = static_cast<std::uint16_t>(static_cast<std::uint8_t*>(block) - arena);
    header_at(static_cast<std::uint16_t>(offset - HEADER_BYTES))->free = true;
    join_free_blocks();
}

void halt(std::uint16_t code) {
    exit_code = code;
    while (exit_proc != nullptr) {
        const ExitProc current = exit_proc;
        exit_proc = nullptr;
        current();
    }
    Registers r;
    r.set_ah(DOS_TERMINATE);
    r.set_al(static_cast<std::uint8_t>(exit_code));
    for (;;) dos_call(r);
}

extern "C" void dos_exit(int code) { halt(static_cast<std::uint16_t>(code)); }

// What the compiler may call for copies and clears of objects.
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
}
