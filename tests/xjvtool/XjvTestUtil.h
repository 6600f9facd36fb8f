#pragma once

// Helpers of the container tool's tests: scratch folders, whole files, and
// running programs (the built tool, python3, openssl, unzip) with their
// output caught in files.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace xjvtest {

namespace fs = std::filesystem;

inline std::string toolPath()
{
    return std::string(PELVANE_BIN_DIR) + "/Xjvtool";
}

inline std::string sourceDir()
{
    return std::string(PELVANE_SOURCE_DIR) + "/tests/xjvtool";
}

inline std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

inline std::string toHex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The key the built tool uses, as shipped beside it.
inline std::string shippedKey()
{
    std::string key = readFile(std::string(PELVANE_BIN_DIR) + "/xjvtool.key");
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r'))
        key.pop_back();
    return key;
}

// A folder of its own for one test, removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        std::string tmpl = (fs::temp_directory_path() / "xjvtest-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        _path = fs::canonical(tmpl);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        fs::remove_all(_path, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return _path; }
    std::string file(const std::string& name) const { return (_path / name).string(); }
    std::string write(const std::string& name, const std::string& content) const
    {
        writeFile(_path / name, content);
        return file(name);
    }
    std::string read(const std::string& name) const { return readFile(_path / name); }
    bool has(const std::string& name) const { return fs::exists(fs::symlink_status(_path / name)); }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(_path))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    fs::path _path;
};

struct RunResult {
    int status = -1; // exit code, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program by argument list (no shell) in the given folder; standard
// input is empty, standard output and error are caught whole.
inline RunResult run(const std::vector<std::string>& argv, const fs::path& cwd)
{
    ScratchDir capture;
    const std::string outPath = capture.file("stdout"), errPath = capture.file("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    RunResult result;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        result.err = "cannot start " + argv[0];
        return result;
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}

inline RunResult runTool(const std::vector<std::string>& args, const fs::path& cwd, const std::string& tool = toolPath())
{
    std::vector<std::string> argv { tool };
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, cwd);
}

// AES-128-CTR by the openssl command line tool, key and counter block the
// same 16 bytes as the container tool uses them.
inline std::string opensslCtr(const std::string& data, const std::string& key, const ScratchDir& dir)
{
    const std::string in = dir.write("openssl.in", data);
    const std::string out = dir.file("openssl.out");
    const RunResult r = run({ "openssl", "enc", "-aes-128-ctr", "-nosalt", "-K", toHex(key), "-iv", toHex(key), "-in",
                              in, "-out", out },
                            dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    std::string result = readFile(out);
    fs::remove(in);
    fs::remove(out);
    return result;
}

// Splits the tool's output into lines (each ended by a line feed).
inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto nl = text.find('\n', start);
        if (nl == std::string::npos) {
            out.push_back(text.substr(start) + "<no line feed>");
            break;
        }
        out.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

// "Operation completed in " + a decimal number + " ms".
inline bool isTimingLine(const std::string& line)
{
    const std::string head = "Operation completed in ", tail = " ms";
    if (line.size() <= head.size() + tail.size() || line.rfind(head, 0) != 0
        || line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    const std::string digits = line.substr(head.size(), line.size() - head.size() - tail.size());
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

} // namespace xjvtest
