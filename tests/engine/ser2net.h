// Debian's ser2net as the serial device server of a test: one pseudo-terminal
// served on two local ports, raw TCP and Telnet with the COM-port option.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "common/hex.h"

extern char** environ;

namespace mvtest {

inline bool WaitFor(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        ::poll(nullptr, 0, 10);
    }
    return true;
}

inline int FreeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Whether something listens on the local port. A test connection would not
// do: ser2net takes the device for it and turns the next client away while it
// lets go.
inline bool Listening(int port) {
    std::ifstream in("/proc/net/tcp");
    char want[16];
    std::snprintf(want, sizeof want, ":%04X", port);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state;
        f >> slot >> local >> remote >> state;
        if (local.size() > 5 && local.compare(local.size() - 5, 5, want) == 0 && state == "0A") return true;
    }
    return false;
}

struct PtyEnd {
    int master = -1, slave = -1;
    std::string path;
    PtyEnd() {
        char name[256] = {0};
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) return;
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        path = name;
    }
    ~PtyEnd() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
};

// ser2net serving one pseudo-terminal on two local ports: raw and RFC 2217.
struct Ser2net {
    static std::string Program() {
        for (const char* p : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"})
            if (::access(p, X_OK) == 0) return p;
        return {};
    }
    std::string dir = MakeTempDir("ser2net");
    int rawPort = FreeTcpPort(), comPort = FreeTcpPort();
    pid_t pid = -1;

    explicit Ser2net(const std::string& device) {
        const std::string cfg = dir + "/ser2net.yaml";
        std::ofstream(cfg) << "connection: &raw\n"
                              "  accepter: tcp,127.0.0.1," << rawPort << "\n"
                              "  connector: serialdev," << device << ",9600e81,local\n"
                              "connection: &com\n"
                              "  accepter: telnet(rfc2217),tcp,127.0.0.1," << comPort << "\n"
                              "  connector: serialdev," << device << ",9600e81,local\n";
        const std::string prog = Program(), out = dir + "/ser2net.out";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        const char* argv[] = {prog.c_str(), "-n", "-d", "-c", cfg.c_str(), nullptr};
        if (posix_spawn(&pid, prog.c_str(), &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        if (pid < 0 || !WaitFor([&] { return Listening(rawPort) && Listening(comPort); }, 5000))
            {
            std::ifstream log(out);
            std::stringstream s;
            s << log.rdbuf();
            ADD_FAILURE() << "ser2net did not start: " << s.str();
        }
    }
    ~Ser2net() { Kill(); }
    void Kill() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    std::string Url(bool com) const {
        return std::string(com ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(com ? comPort : rawPort);
    }
};

#define SKIP_WITHOUT_SER2NET()                                                                         \
    if (Ser2net::Program().empty())                                                                    \
    GTEST_SKIP() << "ser2net is not installed (scripts/deps.sh installs it); the device-server tests " \
                    "cannot run"

}  // namespace mvtest
