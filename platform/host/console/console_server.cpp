// SPDX-License-Identifier: MIT
#include "platform/host/console/console_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/host/console/console_sockets.h"
#include "platform/host/host_internal.h"
#include "platform/runtime.h"

namespace zelvoran {

namespace cp = console_protocol;

ConsoleRequests::Request ConsoleRequests::next(Reader& reader, std::size_t key_room) {
    Request request;
    if (!holding_) {
        if (!reader.next(held_)) {
            if (reader.faulty()) request.step = Step::fault;
            return request;
        }
        holding_ = true;
    }
    const cp::Frame& frame = held_;
    if (!greeted_ && frame.type != cp::HELLO) {
        request.step = Step::fault;
        return request;
    }
    switch (frame.type) {
        case cp::HELLO:
            if (greeted_ || frame.length != 2 || frame.payload[0] != cp::VERSION ||
                frame.payload[1] > cp::MODE_ATTACH) {
                request.step = Step::fault;
                return request;
            }
            greeted_ = true;
            request.step = Step::hello;
            request.mode = frame.payload[1];
            break;
        case cp::KEYS:
            if (frame.length > key_room) return request;  // kept until the keyboard has room
            request.step = Step::keys;
            request.keys = frame.payload;
            request.key_count = frame.length;
            break;
        case cp::SHELL_ENDED:
            request.step = Step::shell_ended;
            break;
        default:
            request.step = Step::fault;
            return request;
    }
    holding_ = false;
    return request;
}

namespace {

constexpr std::size_t MAX_CLIENTS = 8;
constexpr int LISTEN_BACKLOG = 8;
constexpr std::uint64_t HELLO_PATIENCE_MS = 2000;
// A client's queue holds at most this much before it counts as behind: one page and change.
constexpr std::size_t QUEUE_LIMIT = cp::HEADER_BYTES + cp::PAGE_PAYLOAD;
// The most a door reads from one client in one look: a flood cannot hold the door up.
constexpr int READS_PER_LOOK = 4;
constexpr int SHELL_LOOK_MS = 100;
// With no client, a connecting one wakes every wait and sleep (the listening socket is in the
// epoll set the waits watch); a program that neither waits nor sleeps looks this often.
constexpr std::uint64_t CONNECT_LOOK_MS = 1000;
constexpr std::uint16_t NODE_UNKNOWN = 0;

int line_descriptor = -1;

// The socket's name, kept where a signal handler can remove it.
struct SocketPath {
    char text[2][sizeof(sockaddr_un{}.sun_path)] = {};
    std::atomic<int> current{-1};
};
SocketPath socket_path;

void remove_socket_now() {
    int current = socket_path.current.exchange(-1);
    if (current >= 0) ::unlink(socket_path.text[current]);
}

std::string caller_address() {
    if (line_descriptor < 0) return std::string();
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(line_descriptor, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return std::string();
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&peer);
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        return std::string(text) + ":" + std::to_string(ntohs(in->sin_port));
    }
    if (peer.ss_family == AF_INET6) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&peer);
        ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        return "[" + std::string(text) + "]:" + std::to_string(ntohs(in6->sin6_port));
    }
    return std::string();
}

struct Client {
    int fd = -1;
    ConsoleRequests::Reader in;
    ConsoleRequests requests;
    std::string out;
    std::uint64_t since_ms = 0;
    bool watching = false;
    bool behind = false;       // a page was left out: the current one goes when the queue empties
    bool close_when_sent = false;
    bool wants_output = false;  // the epoll set waits for room to write
    bool gone = false;
};

class ConsoleServer final : public HostConsole {
public:
    ~ConsoleServer() override {
        for (auto& client : clients_) drop(*client);
        if (listen_fd_ >= 0) ::close(listen_fd_);
        if (epoll_fd_ >= 0) ::close(epoll_fd_);
    }
    bool open(std::string& problem);
    // With no listening socket: the only clients are those adopted.
    bool open_without_socket();
    // A client whose connection is made and whose peer is checked.
    void adopt(int fd);
    bool key_available() override;
    std::uint8_t read_key_byte() override { return keys_.pop(); }
    void show(const PageView& page, bool final) override;
    void restore() override;
    int input_descriptor() const override { return epoll_fd_; }
    bool page_seen() const override;
    void waited(bool input_ready) override;
    void describe_session(std::uint16_t node, const char* user_name, std::size_t length) override;
    bool run_sysop_shell() override;

    void end_in_signal();

private:
    void look();
    void accept_clients();
    bool make_room();
    void serve(Client& client);
    void handle(Client& client, const ConsoleRequests::Request& request);
    void queue_page(Client& client, const PageView& page);
    void flush(Client& client);
    void watch_output(Client& client, bool on);
    void drop(Client& client);
    void sweep();
    bool shell_ended(Client& client);
    cp::DoorDescription description(std::uint8_t role) const;
    bool rename_socket(std::uint16_t node);

    int listen_fd_ = -1;
    int epoll_fd_ = -1;
    std::vector<std::unique_ptr<Client>> clients_;
    Client* keyboard_ = nullptr;
    KeyQueue<ConsoleRequests::KEY_ROOM> keys_;
    KeyLookPacer pacer_;
    std::string directory_;
    std::uint16_t node_ = NODE_UNKNOWN;
    std::string user_name_;
    std::uint64_t started_ms_ = 0;
    std::atomic<bool> ended_{false};
};

ConsoleServer* open_server = nullptr;

void end_in_signal(void*) {
    if (open_server != nullptr) open_server->end_in_signal();
    remove_socket_now();
}

bool ConsoleServer::open(std::string& problem) {
    directory_ = console_directory(true, problem);
    if (directory_.empty()) return false;
    // Sockets left by doors that were killed.
    console_sockets_remove_gone(directory_);
    std::string path = directory_ + "/" + console_socket_name(node_, ::getpid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        problem = path + ": name too long for a socket";
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (listen_fd_ < 0 || epoll_fd_ < 0) {
        problem = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ::unlink(path.c_str());  // our own pid's: a door that died before us with the same pid
    mode_t mask = ::umask(0177);
    int bound = ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(mask);
    if (bound != 0 || ::listen(listen_fd_, LISTEN_BACKLOG) != 0) {
        problem = path + ": " + std::strerror(errno);
        return false;
    }
    std::memcpy(socket_path.text[0], path.c_str(), path.size() + 1);
    socket_path.current.store(0);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = nullptr;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &event);
    started_ms_ = host_now_ms();
    return true;
}

bool ConsoleServer::rename_socket(std::uint16_t node) {
    int current = socket_path.current.load();
    if (current < 0) return false;
    std::string path = directory_ + "/" + console_socket_name(node, ::getpid());
    if (path.size() >= sizeof socket_path.text[0]) return false;
    int other = 1 - current;
    std::memcpy(socket_path.text[other], path.c_str(), path.size() + 1);
    if (::rename(socket_path.text[current], socket_path.text[other]) != 0) return false;
    socket_path.current.store(other);
    return true;
}

void ConsoleServer::describe_session(std::uint16_t node, const char* user_name, std::size_t length) {
    user_name_.assign(user_name, length);
    if (node != node_) rename_socket(node);
    node_ = node;
}

cp::DoorDescription ConsoleServer::description(std::uint8_t role) const {
    cp::DoorDescription door;
    door.role = role;
    door.node = node_;
    door.pid = static_cast<std::uint32_t>(::getpid());
    door.seconds_on = static_cast<std::uint32_t>((host_now_ms() - started_ms_) / 1000);
    door.user_name = user_name_;
    door.door_name = program_invocation_short_name;
    door.caller_address = caller_address();
    return door;
}

// With no client there are no keys, only a client that may connect, and that wakes the waits:
// looked for only when a wait or a sleep woke on it, or after a long while without either.
bool ConsoleServer::key_available() {
    if (keys_.empty() && pacer_.due(clients_.empty() ? CONNECT_LOOK_MS : KeyLookPacer::LOOK_INTERVAL_MS)) look();
    return !keys_.empty();
}

void ConsoleServer::waited(bool input_ready) {
    pacer_.waited(input_ready);
    if (input_ready)
        look();
    else if (clients_.empty())
        pacer_.covered();  // the wait watched the listening socket: nobody came
}

void ConsoleServer::look() {
    accept_clients();
    for (std::size_t i = 0; i < clients_.size(); ++i) serve(*clients_[i]);
    sweep();
}

void ConsoleServer::accept_clients() {
    if (listen_fd_ < 0) return;
    for (;;) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        // Only our own user and root: checked before a byte is read or written.
        ucred peer{};
        socklen_t length = sizeof peer;
        bool allowed = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
                       length == sizeof peer && (peer.uid == ::geteuid() || peer.uid == 0);
        if (!allowed || !make_room()) {
            ::close(fd);
            continue;
        }
        adopt(fd);
    }
}

// Watchers left open never keep the sysop out: with every place taken, the watcher that came
// first is let go for the one that connects now. Only a table of keyboard and clients that have
// not said hello yet (they go within the hello's patience) refuses it.
bool ConsoleServer::make_room() {
    if (clients_.size() < MAX_CLIENTS) return true;
    for (auto& client : clients_) {
        if (client->gone || !client->watching || client.get() == keyboard_) continue;
        drop(*client);
        sweep();
        return true;
    }
    return false;
}

bool ConsoleServer::open_without_socket() {
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    started_ms_ = host_now_ms();
    return epoll_fd_ >= 0;
}

void ConsoleServer::adopt(int fd) {
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->since_ms = host_now_ms();
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = client.get();
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
    clients_.push_back(std::move(client));
}

void ConsoleServer::serve(Client& client) {
    if (client.gone) return;
    flush(client);
    for (int reads = 0; reads < READS_PER_LOOK && !client.gone; ++reads) {
        for (;;) {
            ConsoleRequests::Request request = client.requests.next(client.in, keys_.room());
            if (request.step == ConsoleRequests::Step::none) break;
            handle(client, request);
            if (client.gone) return;
        }
        if (client.in.room() == 0) break;  // keys wait for the keyboard to take them
        ssize_t got = ::recv(client.fd, client.in.space(), client.in.room(), MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            drop(client);
            return;
        }
        if (got < 0) break;
        client.in.filled(static_cast<std::size_t>(got));
    }
    if (!client.requests.greeted() && host_now_ms() - client.since_ms > HELLO_PATIENCE_MS) drop(client);
}

void ConsoleServer::handle(Client& client, const ConsoleRequests::Request& request) {
    using Step = ConsoleRequests::Step;
    switch (request.step) {
        case Step::hello: {
            std::uint8_t role = cp::ROLE_DESCRIBED;
            if (request.mode == cp::MODE_ATTACH) {
                client.watching = true;
                role = cp::ROLE_WATCHER;
                if (keyboard_ == nullptr) {
                    keyboard_ = &client;
                    role = cp::ROLE_KEYBOARD;
                }
            } else {
                client.close_when_sent = true;
            }
            cp::append_frame(client.out, cp::WELCOME, cp::welcome_payload(description(role)));
            if (client.watching) queue_page(client, console_page_view());
            flush(client);
            break;
        }
        case Step::keys:
            if (&client != keyboard_) break;  // a watcher's keys reach nothing
            for (std::size_t i = 0; i < request.key_count; ++i) keys_.push(request.keys[i]);
            host_note_activity();
            break;
        case Step::shell_ended:
            break;
        case Step::fault:
            drop(client);
            break;
        case Step::none:
            break;
    }
}

void ConsoleServer::queue_page(Client& client, const PageView& page) {
    std::string payload;
    payload.reserve(cp::PAGE_PAYLOAD);
    payload.push_back(static_cast<char>(page.cursor_column));
    payload.push_back(static_cast<char>(page.cursor_row));
    payload.push_back(static_cast<char>(page.cursor_visible ? 1 : 0));
    payload.append(reinterpret_cast<const char*>(page.cells), TEXT_PAGE_BYTES);
    cp::append_frame(client.out, cp::PAGE, payload);
    client.behind = false;
}

void ConsoleServer::flush(Client& client) {
    while (!client.gone) {
        if (client.out.empty() && client.behind) queue_page(client, console_page_view());
        if (client.out.empty()) break;
        ssize_t sent = ::send(client.fd, client.out.data(), client.out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            drop(client);
            return;
        }
        client.out.erase(0, static_cast<std::size_t>(sent));
    }
    if (client.gone) return;
    if (client.out.empty() && client.close_when_sent) {
        drop(client);
        return;
    }
    watch_output(client, !client.out.empty());
}

void ConsoleServer::watch_output(Client& client, bool on) {
    if (client.wants_output == on) return;
    client.wants_output = on;
    epoll_event event{};
    event.events = EPOLLIN | (on ? EPOLLOUT : 0u);
    event.data.ptr = &client;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, client.fd, &event);
}

void ConsoleServer::drop(Client& client) {
    if (client.gone) return;
    client.gone = true;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, client.fd, nullptr);
    ::close(client.fd);
    client.fd = -1;
    if (keyboard_ == &client) {
        keyboard_ = nullptr;
        keys_.clear();  // what it typed and the door has not read goes with it
    }
}

void ConsoleServer::sweep() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < clients_.size(); ++i)
        if (!clients_[i]->gone) clients_[kept++] = std::move(clients_[i]);
    clients_.resize(kept);
}

bool ConsoleServer::page_seen() const {
    for (const auto& client : clients_)
        if (client->watching && !client->gone) return true;
    return false;
}

// Clients are taken in by the looks (a wait that woke on the socket, the key looks), not here: a
// show comes up to 60 times a second while someone watches.
void ConsoleServer::show(const PageView& page, bool) {
    for (auto& client : clients_) {
        if (!client->watching || client->gone) continue;
        if (client->out.size() + cp::HEADER_BYTES + cp::PAGE_PAYLOAD > QUEUE_LIMIT)
            client->behind = true;  // it gets the page that is current when it has caught up
        else
            queue_page(*client, page);
        flush(*client);
    }
    sweep();
}

// The sysop's shell runs in the keyboard client's terminal, as that sysop's own program: the
// door waits until the client says it has ended, or goes.
bool ConsoleServer::run_sysop_shell() {
    look();
    if (keyboard_ == nullptr) return false;
    Client& client = *keyboard_;
    cp::append_frame(client.out, cp::SHELL, {});
    bool ended = false;
    while (!ended && !client.gone && !host_stop_requested()) {
        flush(client);
        host_wait_readable(client.fd, SHELL_LOOK_MS);
        ended = shell_ended(client);
    }
    sweep();
    return true;
}

// Reads what the client has sent during the shell: true once it says the shell has ended. Keys
// typed meanwhile reach nothing.
bool ConsoleServer::shell_ended(Client& client) {
    if (client.gone) return false;
    if (client.in.room() > 0) {
        ssize_t got = ::recv(client.fd, client.in.space(), client.in.room(), MSG_DONTWAIT);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            drop(client);
            return false;
        }
        if (got > 0) client.in.filled(static_cast<std::size_t>(got));
    }
    for (;;) {
        ConsoleRequests::Request request = client.requests.next(client.in, ConsoleRequests::KEY_ROOM);
        switch (request.step) {
            case ConsoleRequests::Step::none: return false;
            case ConsoleRequests::Step::shell_ended: return true;
            case ConsoleRequests::Step::fault: drop(client); return false;
            default: break;
        }
    }
}

void ConsoleServer::restore() {
    end_in_signal();
    remove_socket_now();
}

// The door is ending: each client is told, as far as its socket takes it now.
void ConsoleServer::end_in_signal() {
    if (ended_.exchange(true)) return;
    std::uint8_t frame[cp::HEADER_BYTES + 2] = {cp::ENDED, 2, 0, static_cast<std::uint8_t>(exit_code & 0xFF),
                                                 static_cast<std::uint8_t>(exit_code >> 8)};
    for (auto& client : clients_) {
        if (client->gone || !client->requests.greeted() || !client->watching) continue;
        if (!client->out.empty()) {
            ssize_t sent = ::send(client->fd, client->out.data(), client->out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent != static_cast<ssize_t>(client->out.size())) continue;
            client->out.clear();
        }
        ssize_t sent = ::send(client->fd, frame, sizeof frame, MSG_DONTWAIT | MSG_NOSIGNAL);
        (void)sent;
    }
}

}  // namespace

void console_server_note_line(int descriptor) { line_descriptor = descriptor; }

HostConsole* console_server_serving(int client_fd) {
    auto* server = new ConsoleServer;
    if (!server->open_without_socket()) {
        delete server;
        ::close(client_fd);
        return nullptr;
    }
    server->adopt(client_fd);
    return server;
}

HostConsole* console_server_open() {
    static bool opened = false;
    if (opened) return open_server;
    opened = true;
    auto* server = new ConsoleServer;
    std::string problem;
    if (!server->open(problem)) {
        std::fprintf(stderr, "zelvoran: the sysop's console is not offered: %s\n", problem.c_str());
        delete server;
        return nullptr;
    }
    open_server = server;
    host_add_restore(end_in_signal, nullptr);
    return server;
}

}  // namespace zelvoran
