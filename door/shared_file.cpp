// SPDX-License-Identifier: MIT
// Files shared by the doors of several nodes.
#include "door/shared_file.h"

#include "platform/console.h"

namespace zelvoran {

namespace {

constexpr std::uint16_t LOCK_RETRY_MS = 20;
constexpr const char* REPLACEMENT_EXTENSION = ".$$$";

// Where the plain name starts: after the last folder separator of either system.
std::size_t plain_name_start(const Text& name) {
    std::size_t start = name.size();
    while (start > 0 && name[start - 1] != '/' && name[start - 1] != '\\' && name[start - 1] != ':') --start;
    return start;
}

}  // namespace

FileLock::FileLock(const Text& name, std::uint32_t wait_ms) {
    for (std::uint32_t waited = 0;; waited += LOCK_RETRY_MS) {
        held_ = file_try_lock(name, handle_);
        if (held_ || waited >= wait_ms) return;
        console_delay(LOCK_RETRY_MS);
    }
}

void FileLock::release() {
    if (!held_) return;
    file_unlock(handle_);
    handle_ = NO_HANDLE;
    held_ = false;
}

Text replacement_name(const Text& name) {
    std::size_t start = plain_name_start(name);
    std::size_t dot = name.size();
    // A leading dot (a hidden name) is no extension.
    for (std::size_t i = name.size(); i > start + 1; --i) {
        if (name[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    }
    Text temporary(name.view().substr(0, dot));
    return temporary.append(REPLACEMENT_EXTENSION);
}

FileReplacement::FileReplacement(const Text& name) : name_(name) {
    assign(file_, replacement_name(name));
    rewrite(file_);
    open_ = true;
}

FileReplacement::~FileReplacement() {
    if (!open_) return;
    close(file_);
    file_erase(file_.name);
}

bool FileReplacement::commit() {
    if (!open_) return false;
    open_ = false;
    close(file_);
    if (file_replace(file_.name, name_)) return true;
    file_erase(file_.name);
    return false;
}

}  // namespace zelvoran
