// SPDX-License-Identifier: MIT
// Shared test support: a fixture that binds the test machine for every test and gives it a
// private temporary folder as the current directory, with helpers for files in it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/test_machine.h"
#include "testing/scratch_directory.h"

using namespace zelvoran;

// A private folder, made the current directory for the life of the object.
using TempDir = test_machine::ScratchDirectory;

// Writes `bytes` to `name` (relative to the current directory), replacing it.
void write_file(const std::string& name, std::string_view bytes);
// The whole content of `name`; empty when it cannot be read.
std::string read_file(const std::string& name);
bool file_exists(const std::string& name);

// The base of the kit's tests: the test machine bound afresh and a private current directory.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string dir() const;

private:
    TempDir* temp_ = nullptr;
};
