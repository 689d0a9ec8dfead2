/*
 * Diagnoses why a serial device path may be unusable, and turns the findings into text.
 * DiagnosePort resolves the path and checks, in order: whether it exists, whether it is a
 * character device, permission from the mode bits and the group file, and other processes holding
 * it open through their /proc fd links. For USB adapters it also looks for the two services named
 * below among running processes, then checks the adapter's latency timer. The missing-device and
 * not-serial cases end the check at once. Every file read is prefixed with env.root, so a fake
 * tree gives the same results. DescribeFindings formats the findings, and FixLatency writes the
 * timer.
 */
#include "link/portdiag.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "foundation/allgvar.h"
#include "foundation/textnumbers.h"

namespace mv {

namespace fs = std::filesystem;

namespace {

// Only the first line is read, with trailing CR, LF and spaces trimmed. A missing or unreadable
// file gives "".
std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// Group name and members of gid from <root>etc/group.
bool GroupEntry(const std::string& root, gid_t gid, std::string& name, std::vector<std::string>& members) {
    // Each line reads name:password:gid:members, with the gid compared as text, and the first
    // matching line wins. Example: "dialout:x:20:u1,u2" gives the name dialout and the members u1
    // and u2.
    std::ifstream in(root + "etc/group");
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::stringstream ss(line);
        for (std::string x; std::getline(ss, x, ':');) f.push_back(x);
        if (f.size() < 3 || f[2] != std::to_string(gid)) continue;
        name = f[0];
        members.clear();
        if (f.size() > 3) {
            std::stringstream ms(f[3]);
            for (std::string m; std::getline(ms, m, ',');) members.push_back(m);
        }
        return true;
    }
    return false;
}

// env.groups also holds the primary group, which Current appends.
bool HasGroup(const DiagEnv& env, gid_t g) {
    for (gid_t x : env.groups)
        if (x == g) return true;
    return false;
}

// Processes below <root>proc: id and command name.
struct Proc {
    pid_t pid;
    std::string comm;
    fs::path dir;
};
// Only all-digit directory names are processes. An unreadable proc directory yields an empty list
// through ec instead of throwing.
std::vector<Proc> Processes(const std::string& root) {
    std::vector<Proc> out;
    std::error_code ec;
    for (const auto& d : fs::directory_iterator(root + "proc", ec)) {
        const std::string name = d.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        out.push_back({pid_t(std::stol(name)), ReadLine((d.path() / "comm").string()), d.path()});
    }
    return out;
}

// The device path below root after following links, as the kernel names it ("/dev/ttyUSB0").
std::string RealDevice(const std::string& root, const std::string& device) {
    // A path that cannot be resolved, for example a missing device, comes back unchanged.
    // Otherwise the root prefix is removed. Example: with root "/tmp/r/", a link that resolves to
    // /tmp/r/dev/ttyUSB0 gives "/dev/ttyUSB0".
    std::error_code ec;
    const fs::path full = fs::path(root) / fs::path(device).relative_path();
    fs::path real = fs::canonical(full, ec);
    if (ec) return device;
    const std::string r = real.string();
    const std::string base = fs::path(root).lexically_normal().string();
    if (base != "/" && r.rfind(base, 0) == 0) return "/" + fs::path(r.substr(base.size())).relative_path().string();
    return r;
}

}  // namespace

// Asks getgroups for the count, then shrinks the list to the number actually filled in. The
// primary gid is appended because the supplementary list need not contain it.
DiagEnv DiagEnv::Current() {
    DiagEnv e;
    e.uid = ::getuid();
    e.self = ::getpid();
    if (const passwd* pw = ::getpwuid(e.uid)) e.user = pw->pw_name;
    const int n = ::getgroups(0, nullptr);
    e.groups.resize(size_t(n > 0 ? n : 0));
    if (n > 0) e.groups.resize(size_t(::getgroups(n, e.groups.data())));
    e.groups.push_back(::getgid());
    return e;
}

namespace {
// An FTDI adapter's latency timer above 1 ms delivers the line in lumps.
void AddLatency(const std::string& device, const std::string& real, const DiagEnv& env,
                std::vector<PortFinding>& out) {
    // The sysfs entry is found through the kernel's device name. A missing or non-numeric value
    // adds no finding, and the finding is fixable only if the file is writable.
    const std::string name = fs::path(real).filename().string();
    const std::string timer = env.root + "sys/bus/usb-serial/devices/" + name + "/latency_timer";
    const std::string value = ReadLine(timer);
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
        const int ms = std::stoi(value);
        if (ms > 1) out.push_back({PortIssue::Latency, device, timer, ms, ::access(timer.c_str(), W_OK) == 0});
    }
}
}  // namespace

std::vector<PortFinding> DiagnosePort(const std::string& device, const DiagEnv& env) {
    std::vector<PortFinding> out;
    const std::string real = RealDevice(env.root, device);
    const std::string full = env.root + fs::path(real).relative_path().string();
    struct stat sb {};
    if (::stat(full.c_str(), &sb) != 0) {
        out.push_back({PortIssue::Missing, device, {}, 0});
        return out;
    }
    // Plain files, folders and the memory devices (null, zero, full, random) are
    // no line; every program has /dev/null open, which says nothing of who holds a port.
    const bool memory = S_ISCHR(sb.st_mode) && major(sb.st_rdev) == 1;
    // plainFilesAreDevices lets a regular file stand in for a device.
    if (memory || (!S_ISCHR(sb.st_mode) && !(env.plainFilesAreDevices && S_ISREG(sb.st_mode)))) {
        out.push_back({PortIssue::NotSerial, device, {}, 0});
        return out;
    }
    // Permission from the mode bits, so that a fake root tells the same story.
    const mode_t m = sb.st_mode;
    const bool mayOwner = sb.st_uid == env.uid && (m & S_IRUSR) && (m & S_IWUSR);
    const bool mayGroup = HasGroup(env, sb.st_gid) && (m & S_IRGRP) && (m & S_IWGRP);
    const bool mayOther = (m & S_IROTH) && (m & S_IWOTH);
    // Root skips the permission check. When the group may read and write, the group file decides:
    // if the user is listed there but the group is not among the process's groups, the finding is
    // GroupNotActive, and otherwise NotInGroup.
    if (env.uid != 0 && !mayOwner && !mayGroup && !mayOther) {
        std::string group;
        std::vector<std::string> members;
        if ((m & S_IRGRP) && (m & S_IWGRP) && GroupEntry(env.root, sb.st_gid, group, members)) {
            bool listed = false;
            for (const auto& u : members) listed |= u == env.user;
            out.push_back({listed ? PortIssue::GroupNotActive : PortIssue::NotInGroup, device, group, 0});
        } else {
            out.push_back({PortIssue::NoPermission, device, {}, 0});
        }
    }
    // Who else has it open (only processes whose fds we may read are seen).
    const std::vector<Proc> procs = Processes(env.root);
    for (const Proc& p : procs) {
        // The program's own descriptors are skipped. After the first match the loop breaks, so
        // each process gives at most one finding.
        if (p.pid == env.self) continue;
        std::error_code ec;
        for (const auto& fd : fs::directory_iterator(p.dir / "fd", ec)) {
            std::error_code le;
            const fs::path target = fs::read_symlink(fd.path(), le);
            // The link target is compared with the resolved path, so a process that opened the
            // device through another link still matches.
            if (!le && target.string() == real) {
                out.push_back({PortIssue::HeldBy, device, p.comm, int(p.pid)});
                break;
            }
        }
    }
    // USB adapters draw the services that grab them.
    const std::string name = fs::path(real).filename().string();
    const bool usb = name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0;
    if (usb) {
        bool mm = false, brl = false;
        for (const Proc& p : procs) {
            mm |= p.comm == "ModemManager";
            brl |= p.comm == "brltty";
        }
        if (mm) out.push_back({PortIssue::ModemManager, device, "ModemManager", 0});
        if (brl) out.push_back({PortIssue::Brltty, device, "brltty", 0});
    }
    AddLatency(device, real, env, out);
    return out;
}

// For a port this program already holds, only the latency check is made.
std::vector<PortFinding> DiagnoseOwnPort(const std::string& device, const DiagEnv& env) {
    std::vector<PortFinding> out;
    AddLatency(device, RealDevice(env.root, device), env, out);
    return out;
}

// One line per finding, joined with '\n'. No findings give "".
std::string DescribeFindings(const T_AllgVar& av, const std::vector<PortFinding>& findings) {
    std::string s;
    for (const PortFinding& f : findings) {
        std::string line;
        switch (f.issue) {
        case PortIssue::Missing: line = av.Fmt(txt::portdiag::kMissing, {f.device}); break;
        case PortIssue::NotSerial: line = av.Fmt(txt::portdiag::kNotSerial, {f.device}); break;
        case PortIssue::NotInGroup: line = av.Fmt(txt::portdiag::kNotInGroup, {f.device, f.what, f.what}); break;
        case PortIssue::GroupNotActive: line = av.Fmt(txt::portdiag::kGroupNotActive, {f.what}); break;
        case PortIssue::NoPermission: line = av.Fmt(txt::portdiag::kNoPermission, {f.device}); break;
        case PortIssue::HeldBy: line = av.Fmt(txt::portdiag::kHeldBy, {f.device, f.what, f.number}); break;
        case PortIssue::ModemManager: line = av.Fmt(txt::portdiag::kModemManager, {f.device}); break;
        case PortIssue::Brltty: line = av.Text(txt::portdiag::kBrltty); break;
        case PortIssue::Latency:
            line = av.Fmt(txt::portdiag::kLatency, {f.device, f.number}) + " " +
                   (f.fixable ? av.Text(txt::portdiag::kLatencyFix) : av.Text(txt::portdiag::kLatencyRule));
            break;
        }
        if (!s.empty()) s += '\n';
        s += line;
    }
    return s;
}

std::string AdviceLines(const T_AllgVar& av, const std::string& device) {
    // Only /dev/ paths are diagnosed. A non-empty result starts with a newline so it can be
    // appended to an existing message.
    if (device.rfind("/dev/", 0) != 0) return {};
    const std::string d = DescribeFindings(av, DiagnosePort(device, DiagEnv::Current()));
    return d.empty() ? d : "\n" + d;
}

bool FixLatency(const PortFinding& f, std::string& error) {
    // f.what holds the timer path that AddLatency stored. If the stream failed with errno still 0,
    // EACCES is reported instead.
    std::ofstream out(f.what);
    if (out) out << "1\n";
    out.close();
    if (!out) {
        error = f.what + ": " + std::strerror(errno ? errno : EACCES);
        return false;
    }
    return true;
}

}  // namespace mv
