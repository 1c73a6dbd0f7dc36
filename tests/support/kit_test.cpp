#include "support/kit_test.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
    return std::remove(path);
}

}  // namespace

TempDir::TempDir() {
    char here[PATH_MAX];
    if (getcwd(here, sizeof here) != nullptr) previous_ = here;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zelvoran-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

TempDir::~TempDir() {
    if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
        // Nowhere better to go; the folder is removed all the same.
    }
    nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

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
