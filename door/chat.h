// SPDX-License-Identifier: MIT
/// @file
/// The caller and the sysop: the caller's page, and a chat between the two, in a split screen on
/// a caller with ANSI (the caller above, the sysop below) and line by line on a plain one. The
/// sysop enters a chat with a function key the door allows, or the door starts one; Esc on the
/// sysop's keyboard ends it.
#pragma once

#include <cstdint>

#include "../platform/short_text.h"

namespace zelvoran {

/// What becomes of the door's screen when a chat ends.
enum class ChatEnd : std::uint8_t {
    restore,  ///< painted back as it was before the chat (on a plain caller's side, the sysop's alone)
    clear,    ///< cleared on both sides
    leave,    ///< the chat's screen stays
};

/// How a chat looks and ends.
struct ChatOptions {
    ChatEnd end = ChatEnd::restore;  ///< the door's screen after the chat
    /// Called once the chat has ended and `end` has been carried out, for a door that draws its
    /// screen again itself; nullptr for none.
    void (*redraw)() = nullptr;
    std::uint8_t caller_colour = 14;   ///< the caller's text (yellow)
    std::uint8_t sysop_colour = 11;    ///< the sysop's text (light cyan)
    std::uint8_t divider_colour = 9;   ///< the split screen's middle line (light blue)
    ShortText<60> title = "Chat with the sysop";  ///< on the middle line, or a line chat's first
    ShortText<60> end_text = "Chat ended.";        ///< a line chat's last line
};

/// The sysop command that enters a chat once the door allows it: F2.
inline constexpr std::uint8_t CHAT_COMMAND = 2;
/// Text columns each side types in: one less than the screen, so that no line ever wraps there.
inline constexpr std::uint8_t CHAT_WIDTH = 79;
/// How long `door_page_sysop` waits by default.
inline constexpr std::uint16_t PAGE_SECONDS = 30;

/// Lets the sysop enter a chat with the function key of `command`: 2, or 4 to 8, the keys the kit
/// keeps none of (F2 unless said, and for any other value). `door_get_key` holds the chat, then
/// reports the key as it reports any sysop key (0, with `sysop_command` set). The options serve
/// every chat from then on, `door_chat`'s too.
void door_allow_chat(const ChatOptions& options = ChatOptions(), std::uint8_t command = CHAT_COMMAND);
/// The sysop's key enters no chat any more (as before `door_allow_chat`).
void door_forbid_chat();

/// Holds a chat now, until the sysop presses Esc. Carrier, the time limit and the status bar are
/// kept while it runs; the sysop's function keys and the caller's cursor keys have no part in it.
void door_chat();

/// The caller pages the sysop: the console beeps every few seconds and the status bar shows
/// `bar_text` (a line naming the caller when empty) for up to `seconds`. True when the sysop
/// answered with a key; Esc, or no key in time, is no answer. The status bar is drawn again after.
bool door_page_sysop(std::uint16_t seconds = PAGE_SECONDS, const Text& bar_text = Text());

/// Inside the kit: the type of what `door_get_key` hands each sysop command to once the door has allowed a
/// chat (nullptr before), so that a door without chats carries none of its code.
using ChatKeyHandler = void (*)(std::uint8_t command);
/// What `door_get_key` hands each sysop command to (see `ChatKeyHandler`).
extern ChatKeyHandler chat_key_handler;

}  // namespace zelvoran
