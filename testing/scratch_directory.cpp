// SPDX-License-Identifier: MIT
// A private folder as the current directory.
#include "testing/scratch_directory.h"

#include <ftw.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zelvoran {

namespace test_machine {

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }

}  // namespace

ScratchDirectory::ScratchDirectory() {
    char here[PATH_MAX];
    if (::getcwd(here, sizeof here) != nullptr) previous_ = here;
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zelvoran-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
    if (::chdir(path_.c_str()) != 0) throw std::runtime_error("cannot enter " + path_);
}

ScratchDirectory::~ScratchDirectory() {
    if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) {
        // Nowhere better to go; the folder is removed all the same.
    }
    ::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace test_machine

}  // namespace zelvoran
