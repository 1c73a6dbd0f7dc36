// SPDX-License-Identifier: MIT
/// @file
/// A private folder made the current directory for a test, so that the files a door writes (its
/// scratch file, a high-score table) are its own and go when the test ends.
#pragma once

#include <string>

namespace zelvoran {

namespace test_machine {

/// Makes a new folder under $TMPDIR (else /tmp) and makes it the current directory; at the end of
/// its life goes back to the directory that was current and removes the folder with all it holds.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    /// The folder's absolute path.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

}  // namespace test_machine

}  // namespace zelvoran
