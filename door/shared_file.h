// SPDX-License-Identifier: MIT
/// @file
/// Files shared by the doors of several nodes: a lock held for a scope (an advisory lock on a file
/// of its own, so that a file replaced whole can be locked the same way), and a file replaced whole
/// (written under a temporary name, then renamed into place, so that a reader never finds it half
/// written and a failed write leaves the old one). Under DOS, where one node runs, the lock is
/// always had at once.
#pragma once

#include <cstdint>

#include "../platform/files.h"
#include "../platform/short_text.h"

namespace zelvoran {

/// How long a lock waits for another node to give it up, by default.
inline constexpr std::uint32_t LOCK_WAIT_MS = 5000;

/// An exclusive lock on the file `name` (made empty when missing), held from construction until
/// `release` or the end of the scope. Every node that works on the same data takes the same lock
/// file (for example "SCORES.LCK" beside "SCORES.DAT") before it reads or writes the data.
class FileLock {
public:
    /// Takes the lock, waiting up to `wait_ms` (in the console's delay) while another holds it;
    /// `held` says whether it was had.
    explicit FileLock(const Text& name, std::uint32_t wait_ms = LOCK_WAIT_MS);
    ~FileLock() { release(); }  ///< gives the lock up
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    bool held() const { return held_; }  ///< this program holds the lock
    void release();  ///< gives the lock up now (once; nothing when not held)

private:
    std::int32_t handle_ = NO_HANDLE;
    bool held_ = false;
};

/// The temporary name a file is written under before it replaces `name`: the name with its
/// extension made ".$$$" (a DOS name stays a DOS name), or ".$$$" added when it has none.
Text replacement_name(const Text& name);

/// A file written whole to replace `name`: `file()` is a text file open for writing under
/// `replacement_name(name)`, written with the runtime's text-file operations; `commit` closes it
/// and renames it over `name`. Dropped without a commit, the temporary is removed and `name` is
/// left as it was. Opening and writing stop the program on failure as any file operation does
/// unless I/O checking is off. Hold a `FileLock` around it when other nodes may write the file too.
class FileReplacement {
public:
    explicit FileReplacement(const Text& name);  ///< opens the temporary (`rewrite`)
    ~FileReplacement();  ///< removes the temporary when not committed
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    TextFile& file() { return file_; }  ///< the temporary, to write the new contents to
    /// Closes the temporary and puts it in the place of `name`; false, with `name` as it was and
    /// the temporary removed, when that cannot be done. Once only.
    bool commit();

private:
    Text name_;
    TextFile file_;
    bool open_ = false;
};

}  // namespace zelvoran
