// A device server on the network played by a test: a listening socket on
// 127.0.0.1 and the one connection it accepts.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/hex.h"

namespace mvtest {

struct FakeServer {
    int listener = -1, conn = -1;
    int port = 0;
    FakeServer() {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            ADD_FAILURE() << "listen";
        port = ntohs(a.sin_port);
    }
    ~FakeServer() {
        if (conn >= 0) ::close(conn);
        if (listener >= 0) ::close(listener);
    }
    std::string Url(const char* scheme) const { return std::string(scheme) + "://127.0.0.1:" + std::to_string(port); }
    void Send(const std::string& hex) {
        const auto b = Hex(hex);
        ASSERT_EQ(::send(conn, b.data(), b.size(), MSG_NOSIGNAL), ssize_t(b.size()));
    }
    void Hangup() {
        ::close(conn);
        conn = -1;
    }
    // Waits up to ms for the client to connect.
    bool Accept(int ms) {
        pollfd l{listener, POLLIN, 0};
        if (::poll(&l, 1, ms) <= 0) return false;
        conn = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return conn >= 0;
    }
    // Takes what the client sends for ms milliseconds.
    std::vector<uint8_t> Drain(int ms) {
        std::vector<uint8_t> got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            pollfd f{conn, POLLIN, 0};
            ::poll(&f, 1, 10);
            uint8_t buf[512];
            ssize_t r;
            while ((r = ::recv(conn, buf, sizeof buf, MSG_DONTWAIT)) > 0) got.insert(got.end(), buf, buf + r);
        }
        return got;
    }
};

}  // namespace mvtest
