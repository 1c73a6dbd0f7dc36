// SPDX-License-Identifier: MIT
// The keys a door gets from today's clients: the key door runs as a process with COM1 wired as a
// plain, a TELNET and a UTF-8 line, a TCP caller on 127.0.0.1 types each input, and the keys
// `door_get_key` gives are compared with the table.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/loopback.h"
#include "support/programs.h"
#include "support/tcp_caller.h"

namespace {

// After each input the caller types this, once the door has had time to take the input alone.
constexpr char MARKER = 'z';
// Longer than the door's pause after an ESC, so a lone ESC is handed out as itself.
constexpr auto SETTLE = std::chrono::milliseconds(150);

struct KeyCase {
    const char* name;
    std::string typed;
    std::vector<int> plain, telnet, utf8;
};

const std::vector<KeyCase>& key_cases() {
    static const std::vector<KeyCase> cases = {
        {"CR LF", "\r\n", {13, 10}, {13}, {13}},
        {"CR NUL", std::string("\r\0", 2), {13}, {13}, {13}},
        {"CR", "\r", {13}, {13}, {13}},
        {"LF", "\n", {10}, {13}, {13}},
        {"LF LF", "\n\n", {10, 10}, {13, 13}, {13, 13}},
        {"ESC O A", "\x1bOA", {27, 'O', 'A'}, {5}, {5}},
        {"ESC [ A", "\x1b[A", {5}, {5}, {5}},
        {"a lone ESC", "\x1b", {27}, {27}, {27}},
    };
    return cases;
}

// The keys reported between the marker before and the marker after.
std::vector<std::vector<int>> keys_between_markers(const std::string& report) {
    std::vector<std::vector<int>> groups(1);
    std::size_t at = 0;
    while ((at = report.find("key ", at)) != std::string::npos) {
        int key = std::stoi(report.substr(at + 4));
        at += 4;
        if (key == MARKER)
            groups.emplace_back();
        else
            groups.back().push_back(key);
    }
    return groups;
}

std::vector<std::vector<int>> keys_for(const std::string& options) {
    int port = free_tcp_port();
    EXPECT_GT(port, 0);
    ScratchDirectory folder;
    ChildOptions child;
    child.arguments = {KEY_DOOR_PATH, "1", "38400"};
    child.clean_environment = true;
    child.environment = {"ZELVORAN_HEADLESS=1",
                         "ZELVORAN_COM1=listen:127.0.0.1:" + std::to_string(port) + options};
    child.directory = folder.path();
    ChildProcess door(child);
    TcpCaller caller;
    std::vector<std::vector<int>> groups(key_cases().size());
    if (!door.wait_for_stderr("waiting for a caller") ||
        !caller.dial(door, static_cast<std::uint16_t>(port)) || !door.wait_for_stderr("ready\n")) {
        ADD_FAILURE() << "the door did not start: " << door.stderr_text();
        return groups;
    }
    std::size_t markers = 0;
    for (const KeyCase& c : key_cases()) {
        caller.send(c.typed);
        std::this_thread::sleep_for(SETTLE);
        caller.send(std::string(1, MARKER));
        ++markers;
        std::string marker_seen = "key " + std::to_string(static_cast<int>(MARKER)) + "\n";
        bool seen = door.wait_for([&] {
            door.take_output();
            std::size_t count = 0;
            for (std::size_t at = 0; (at = door.stderr_text().find(marker_seen, at)) !=
                                     std::string::npos;
                 ++at)
                ++count;
            return count >= markers;
        });
        if (!seen) {
            ADD_FAILURE() << c.name << ": the marker never came: " << door.stderr_text();
            return groups;
        }
    }
    caller.send("q");
    EXPECT_TRUE(door.wait_exit());
    groups = keys_between_markers(door.stderr_text());
    groups.resize(key_cases().size());  // what follows the last marker is the 'q'
    return groups;
}

TEST(CallerKeys, WhatDoorGetKeyGivesOnPlainTelnetAndUtf8Lines) {
    struct Line {
        const char* options;
        std::vector<int> KeyCase::*expected;
    };
    const Line lines[] = {{"", &KeyCase::plain}, {",telnet", &KeyCase::telnet},
                          {",utf8", &KeyCase::utf8}};
    for (const Line& line : lines) {
        SCOPED_TRACE(std::string("line options '") + line.options + "'");
        std::vector<std::vector<int>> got = keys_for(line.options);
        for (std::size_t i = 0; i < key_cases().size(); ++i) {
            SCOPED_TRACE(key_cases()[i].name);
            EXPECT_EQ(got[i], key_cases()[i].*line.expected);
        }
    }
}

}  // namespace
