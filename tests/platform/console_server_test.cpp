// SPDX-License-Identifier: MIT
// The door's side of the sysop's console with a client on a socket pair: the page it is sent,
// keys it types (and those left unread when it goes), and a client that stops reading, which must never hold the door up and must
// get the page that is current once it reads again.
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/host/console/console_protocol.h"
#include "platform/host/console/console_server.h"
#include "platform/host/host_internal.h"
#include "support/kit_test.h"

using namespace zelvoran;

namespace {

namespace cp = console_protocol;

class ConsoleServerTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair), 0);
        client_ = pair[1];
        server_.reset(console_server_serving(pair[0]));
        ASSERT_NE(server_, nullptr);
    }
    void TearDown() override {
        server_.reset();
        if (client_ >= 0) ::close(client_);
        KitTest::TearDown();
    }

    void say(std::string_view bytes) {
        ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
        server_->waited(true);
    }
    void say_frame(std::uint8_t type, std::string_view payload) {
        std::string frame;
        cp::append_frame(frame, type, payload);
        say(frame);
    }
    void attach() { say_frame(cp::HELLO, std::string{static_cast<char>(cp::VERSION), static_cast<char>(cp::MODE_ATTACH)}); }

    // The frames the door has sent so far.
    std::vector<std::pair<std::uint8_t, std::string>> frames() {
        char chunk[8192];
        for (ssize_t n; (n = ::recv(client_, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;) {
            for (ssize_t i = 0; i < n;) {
                std::size_t put = reader_.put(reinterpret_cast<std::uint8_t*>(chunk) + i, static_cast<std::size_t>(n - i));
                i += static_cast<ssize_t>(put);
                cp::Frame frame;
                while (reader_.next(frame))
                    taken_.emplace_back(frame.type, std::string(reinterpret_cast<const char*>(frame.payload), frame.length));
            }
        }
        return taken_;
    }
    static std::string page_text(const std::string& payload, int row) {
        std::string text;
        if (payload.size() != cp::PAGE_PAYLOAD) return text;
        for (int column = 0; column < SCREEN_COLUMNS; ++column)
            text += payload[3 + (row * SCREEN_COLUMNS + column) * 2];
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    }
    void show() { server_->show(console_page_view(), false); }

    std::unique_ptr<HostConsole> server_;
    int client_ = -1;
    cp::FrameReader<cp::DOOR_PAYLOAD_MAX> reader_;
    std::vector<std::pair<std::uint8_t, std::string>> taken_;
};

TEST_F(ConsoleServerTest, AnAttachedClientIsWelcomedWithThePageAndTypesOnTheKeyboard) {
    console_write("hello sysop");
    attach();
    auto got = frames();
    ASSERT_EQ(got.size(), 2u);
    cp::Frame welcome_frame{cp::WELCOME, reinterpret_cast<const std::uint8_t*>(got[0].second.data()), got[0].second.size()};
    cp::DoorDescription door;
    ASSERT_TRUE(cp::read_welcome(welcome_frame, door));
    EXPECT_EQ(door.role, cp::ROLE_KEYBOARD);
    EXPECT_EQ(door.pid, static_cast<std::uint32_t>(::getpid()));
    ASSERT_EQ(got[1].first, cp::PAGE);
    ASSERT_EQ(got[1].second.size(), cp::PAGE_PAYLOAD);
    EXPECT_EQ(page_text(got[1].second, 0), "hello sysop");
    EXPECT_EQ(got[1].second[0], 12);  // the cursor after the text, column 12 of row 1
    EXPECT_EQ(got[1].second[1], 1);

    say_frame(cp::KEYS, std::string("\0;a", 3));
    std::string keys;
    while (server_->key_available()) keys += static_cast<char>(server_->read_key_byte());
    EXPECT_EQ(keys, std::string("\0;a", 3));
}

TEST_F(ConsoleServerTest, KeysTheDoorHasNotReadGoWithTheClientThatTypedThem) {
    attach();
    say_frame(cp::KEYS, "abc");
    ASSERT_TRUE(server_->key_available());
    EXPECT_EQ(server_->read_key_byte(), 'a');
    ::close(client_);
    client_ = -1;
    server_->waited(true);
    EXPECT_FALSE(server_->key_available()) << "a key typed by a client that has left reached the door";
}

TEST_F(ConsoleServerTest, AClientThatStopsReadingGetsThePageThatIsCurrentWhenItReadsAgain) {
    attach();
    frames();
    taken_.clear();
    // The client reads nothing while the page changes far more than its socket holds.
    constexpr int CHANGES = 2000;
    for (int change = 1; change <= CHANGES; ++change) {
        console_goto(1, 1);
        console_write("change ");
        console_write_int(change);
        show();
    }
    // Reading again, it gets the backlog that was queued and then the page as it is now.
    std::string last;
    for (int round = 0; round < 100 && page_text(last, 0) != "change " + std::to_string(CHANGES); ++round) {
        for (auto& [type, payload] : frames())
            if (type == cp::PAGE) last = payload;
        server_->waited(true);
    }
    EXPECT_EQ(page_text(last, 0), "change " + std::to_string(CHANGES));
    std::size_t pages = 0;
    for (auto& frame : taken_) pages += frame.first == cp::PAGE;
    EXPECT_LT(pages, static_cast<std::size_t>(CHANGES)) << "every page was queued, none left out";
}

}  // namespace
