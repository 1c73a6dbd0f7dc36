// Support for the session tests: the module start-up routines a program runs before its body, and
// a private temporary directory so that the files the kit writes in the current directory (the
// scratch file, RemoteAccess fixtures) never land in the source tree.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "comm/driver.h"
#include "comm/uart.h"
#include "env/multitasker.h"

// The start-up routines of the modules, in the order a program runs them after loading.
inline void run_module_start_up() {
    uart_start();
    init_driver_selection();
    environment_start();
}

class PrivateDirectory {
public:
    PrivateDirectory() {
        std::error_code error;
        previous_ = std::filesystem::current_path(error);
        std::string pattern = (std::filesystem::temp_directory_path() / "zelvoran-door-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data())) {
            path_ = made;
            std::filesystem::current_path(path_, error);
        }
    }
    ~PrivateDirectory() {
        std::error_code error;
        std::filesystem::current_path(previous_, error);
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    PrivateDirectory(const PrivateDirectory&) = delete;
    PrivateDirectory& operator=(const PrivateDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

inline std::string read_whole_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_whole_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}
