// SPDX-License-Identifier: MIT
#include "support/kit_test.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>

using namespace zelvoran;

void write_file(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& name) {
    struct stat st{};
    return stat(name.c_str(), &st) == 0;
}

void KitTest::SetUp() {
    temp_ = new TempDir();
    test_machine::bind();
}

void KitTest::TearDown() {
    delete temp_;
    temp_ = nullptr;
}

std::string KitTest::dir() const { return temp_ != nullptr ? temp_->path() : std::string(); }
