// tests/support/fixtures.cpp - scratch directories and whole-file helpers.
#include "tests/support/fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

// Gives tests self-removing directories, whole-file reads and writes, child processes and pipes.
// The file helpers stay silent on failure: an unreadable file comes back as an empty string and a
// failed write is not reported, which vm_hwm_kib and write_script inherit by building on them.
// ScratchDir and TestPipe release in their destructors what their constructors got.
ScratchDir::ScratchDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "corv-XXXXXX").string();
    char* made = mkdtemp(templ.data());
    path = made ? made : "";
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // An empty path means mkdtemp failed; the error_code form keeps a file system error from
    // throwing out of the destructor.
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    // Copies to end of file without asking for a size, which /proc files report as 0.
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

extern char** environ;

int run_helpers_at_once(const std::string& helper,
                        const std::vector<std::vector<std::string>>& args) {
    std::string path = std::string(CORV_TEST_HELPER_DIR) + "/" + helper;
    std::vector<pid_t> children;
    int failed = 0;
    for (const auto& list : args) {
        std::vector<std::string> words = list;
        words.insert(words.begin(), path);
        // These pointers lead into words, so it must not change before the spawn.
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_t pid;
        if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv.data(), environ) == 0)
            children.push_back(pid);
        else
            ++failed;
    }
    // Waiting starts only after the last spawn, so the helpers can overlap.
    for (pid_t pid : children) {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++failed;
    }
    return failed;
}

int ms_left(std::chrono::steady_clock::time_point end) {
    // The cast drops fractions: 0.9 ms left counts as 0.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now())
                    .count();
    return left < 0 ? 0 : int(left);
}

long vm_hwm_kib(pid_t pid) {
    std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmHWM:");
    // Skips the 6 characters of the label; atol passes over blanks and stops at the unit, so
    // "VmHWM:  5120 kB" gives 5120.
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

#include <cstdio>  // popen, for run_output

std::string write_script(const std::string& path, const std::string& body) {
    write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
    return path;
}

std::string run_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

TestPipe::TestPipe(bool full) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    read_end = ends[0];
    write_end = ends[1];
    fcntl(read_end, F_SETFL, O_NONBLOCK);
    if (!full) return;
    // Reopening through /proc makes a separate file description; a dup would share O_NONBLOCK with
    // write_end.
    int filler =
        open(("/proc/self/fd/" + std::to_string(write_end)).c_str(), O_WRONLY | O_NONBLOCK);
    // 4096 bytes is PIPE_BUF on Linux, so each write goes in whole or fails with EAGAIN, which
    // ends the loop.
    const std::string junk = std::string(4095, 'z') + "\n";
    while (filler >= 0 && write(filler, junk.data(), junk.size()) > 0) {
    }
    if (filler >= 0) close(filler);
}

TestPipe::~TestPipe() {
    if (read_end >= 0) close(read_end);
    if (write_end >= 0) close(write_end);
}

// Relies on the non-blocking read end: an empty pipe ends the loop even while a writer is open.
std::string TestPipe::drain() const {
    std::string got;
    char buf[65536];
    ssize_t n;
    while ((n = read(read_end, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
    return got;
}
