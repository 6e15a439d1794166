// tests/support/fixtures.h - scratch directories and file helpers for tests.
#pragma once

#include <string>

// A fresh directory under the system's temporary directory, removed by the
// destructor.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);
