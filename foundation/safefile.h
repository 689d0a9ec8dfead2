// Opening the program's files so that nothing put under their names can hold
// the program (a pipe, a device), make it read without end (a file without line
// ends, a huge file), lead it out of its data directory (a symbolic link), or
// leave half a file in place of a whole one (a failed write).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mv {

struct T_AllgVar;

enum class FileFault : uint8_t { None, Missing, NotRegular, TooLarge, LineTooLong, LeadsOutside, System };

// How reading a file went; the limit it broke, or the system's error number.
struct FileCheck {
    FileFault fault = FileFault::None;
    size_t limit = 0;
    int err = 0;
    explicit operator bool() const { return fault == FileFault::None; }
};

// What a file of one kind may hold. maxLine 0: a binary file, no lines.
struct TextLimits {
    size_t maxBytes;
    size_t maxLine;
};
namespace limits {
inline constexpr TextLimits kInfoTexts{8u << 20, 4096};      // information texts: a few MB
inline constexpr TextLimits kPortTable{64u << 10, 4096};     // a line per port
inline constexpr TextLimits kCommandFile{512u << 10, 16384}; // send lists, telegrams, commands, responses
inline constexpr TextLimits kNamesFile{64u << 10, 4096};     // 14 file names
inline constexpr TextLimits kConfigFile{64u << 10, 4096};    // a data directory per instance
inline constexpr TextLimits kLanguageFile{4u << 20, 4096};   // the program texts
inline constexpr size_t kCaptureLine = 1u << 16;             // one line of a text capture (decode)
}  // namespace limits

// Opens path only to read it: never waits for the other end of a pipe, and
// takes nothing but a regular file. -1 with the reason in c otherwise.
[[nodiscard]] int OpenRegular(const std::string& path, FileCheck& c);
// The same as a stream for reading (binary); null with the reason in c.
[[nodiscard]] std::FILE* OpenRegularStream(const std::string& path, FileCheck& c);
// The whole file, refused when it is larger than lim.maxBytes or, for a text,
// holds a line longer than lim.maxLine.
[[nodiscard]] FileCheck ReadWhole(const std::string& path, const TextLimits& lim, std::string& out);
// The sentence for the user: names the file and, for a broken limit, the limit.
std::string DescribeFileCheck(const T_AllgVar& av, const std::string& path, const FileCheck& c);

// path is a symbolic link (or a chain of them) whose final target lies outside
// dir, or a chain that never ends. A link inside dir, or no link, is fine.
bool LinkLeadsOutside(const std::string& dir, const std::string& path);

// A new file written beside its target under a name that cannot collide, and
// renamed over the target only when it is complete: a failed write leaves the
// earlier file as it was and no partial file behind.
class FileReplacement {
public:
    FileReplacement() = default;
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;
    ~FileReplacement();
    // Creates the temporary file; false with the system's error number.
    [[nodiscard]] bool Begin(const std::string& target, int& err);
    const std::string& temp() const { return temp_; }
    int fd() const { return fd_; }
    // Closes the descriptor (for writers that open the temporary name themselves).
    void CloseFd();
    // Flushes it to the disk and puts it in place; false with the error number,
    // the temporary file then is gone and the target untouched.
    [[nodiscard]] bool Commit(int& err);
    // Drops the temporary file.
    void Abandon();

private:
    std::string target_, temp_;
    int fd_ = -1;
};

// An exclusive advisory lock on a lock file, held for the life of the object
// (the kernel drops it when the process ends, however it ends).
class FileLock {
public:
    FileLock() = default;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { Release(); }
    // Creates the file when missing. False, with the holder, when another
    // program has it; true when the file cannot be made at all (nobody can).
    [[nodiscard]] bool Take(const std::string& path);
    void Release();
    int holderPid = 0;
    std::string holderProgram;

private:
    int fd_ = -1;
};

// Who holds an advisory lock on the file (device and inode): the process and
// its command name, from the kernel's list of locks. False when nobody does.
bool LockHolder(dev_t dev, ino_t ino, int& pid, std::string& program);

}  // namespace mv
