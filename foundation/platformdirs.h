// Where this platform keeps what the program needs outside its own folder: the
// per-user configuration file (the data directory of each instance), the
// per-user data folder, the folder of the instance lock files, the installation
// prefixes; and the few file-system primitives the state files are built on.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mv {

struct PlatformDirs {
    std::string configFile;    // $XDG_CONFIG_HOME/Valdor/DemoMorvaten.conf
    std::string userDataDir;   // $XDG_DATA_HOME/Valdor/DemoMorvaten/
    std::string lockDir;       // $XDG_RUNTIME_DIR/ or the temporary folder, with '/'
    std::vector<std::string> installPrefixes;   // each with a trailing '/'
    bool systemGerman = false; // the user's language is German

    // From HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_RUNTIME_DIR, TMPDIR and the
    // locale variables of the process.
    static PlatformDirs FromEnvironment();
};

// Value `key` of the configuration file; empty when the file or the key is missing.
std::string ConfigValue(const std::string& file, const std::string& key);
// Sets (or with an empty value removes) `key`, creating the file and its folders.
// Returns false with the platform's error text.
[[nodiscard]] bool SetConfigValue(const std::string& file, const std::string& key, const std::string& value,
                    std::string& err);

// One instance slot, held by an exclusive lock on a file for the life of the
// process (the kernel drops it when the process ends, however it ends).
class InstanceLock {
public:
    InstanceLock() = default;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();
    // Tries "KaluBrenz1", then "KaluBrenz2" in dir; returns the slot taken, 0 for none.
    int Acquire(const std::string& dir);
    void Release();
    int slot() const { return slot_; }

private:
    int fd_ = -1;
    int slot_ = 0;
};

bool FileExists(const std::string& path);        // a regular file (or a link to one)
bool DirectoryExists(const std::string& path);
bool IsAbsolutePath(const std::string& path);     // starts with '/'
std::string WithSlash(std::string dir);           // trailing '/' added when missing
std::string ExtractFileExt(const std::string& name);   // from the last '.' of the last part, with the dot
bool HasDirectoryPart(const std::string& name);
// d exists and a test file can be created in it and 4096 bytes written to it.
bool IsWritableDirectory(const std::string& d);
// Creates dir with all missing parents.
[[nodiscard]] bool MakeDirectories(const std::string& dir);
// The directory of the running program, with a trailing '/'.
std::string ExecutableDir();
bool BelowAnyPrefix(const std::string& path, const std::vector<std::string>& prefixes);
// path lies inside dir once both are resolved ("..", symbolic links), so that
// no name can lead out of dir.
bool InsideDirectory(const std::string& dir, const std::string& path);
// Renames a damaged file to name.bad, or name.1.bad ... when that is taken:
// nothing is ever overwritten. False when it cannot be put aside.
[[nodiscard]] bool RenameAside(const std::string& name, std::string& aside);

// Whole file, at most `limit` bytes; `size` is the file's real size.
// Returns false when the file cannot be opened or read.
[[nodiscard]] bool ReadFileLimited(const std::string& path, size_t limit, std::string& out, size_t& size);
// Writes a temporary file beside `path`, flushes it to the disk and renames it
// over `path`, so the old file stays whole until the new one is complete.
// Returns false with the platform's error text; the old file is then untouched.
[[nodiscard]] bool WriteFileSafely(const std::string& path, const void* data, size_t n, std::string& err);
// Copies src to dst (safely, as above).
[[nodiscard]] bool CopyFileSafely(const std::string& src, const std::string& dst, std::string& err);

}  // namespace mv
