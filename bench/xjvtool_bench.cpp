// Container tool benchmark: whole-process times of the built Xjvtool.
//
//  1. Decrypting a 50 MB container against the pipeline
//     `unzip -p container | openssl enc -d -aes-128-ctr` on the same
//     container. Goal: the tool at least as fast as the pipeline.
//  2. Decrypting a 200 KB container against `/bin/true` and against
//     `openssl enc -d -aes-128-ctr` on the same 200 KB. Goal: within four
//     times /bin/true, and faster than openssl.
//
// Every figure is the median of several runs, all taken in this one run.
// Build it in a tree without sanitizers, where Xjvtool is linked statically.

#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The started programs inherit this environment, PATH included.
extern char** environ;

namespace {

using Bench::median;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string readFile(const fs::path& p)
{
    // A missing file yields an empty string, which for the key is caught by the length check in
    // main.
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& p, const std::string& s)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(s.data(), static_cast<std::streamsize>(s.size()));
}

std::string randomBytes(std::size_t n, unsigned seed)
{
    // The fixed seed gives the same bytes in every run, so results stay comparable.
    std::mt19937_64 gen(seed);
    std::string s(n, '\0');
    // Fills whole 8-byte words only: for n = 20 it writes bytes 0 to 15 and leaves the last four
    // zero. Both sizes used in main are multiples of 8.
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const auto v = gen();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

std::string hex(const std::string& bytes)
{
    static const char* d = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps a byte above 127 from becoming a negative index into the digit
    // table; 0xAF gives "af".
    for (unsigned char c : bytes) {
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

// Starts a program (no shell) with the given standard input and output
// descriptors; -1 means /dev/null.
pid_t start(const std::vector<std::string>& argv, int in, int out, const fs::path& cwd)
{
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&fa, in, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (out >= 0)
        posix_spawn_file_actions_adddup2(&fa, out, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    // Changes the directory of the child alone, not that of the benchmark.
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<char*> args;
    // The pointers borrow from argv, which must stay unchanged until the spawn call has returned.
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // A name without a slash is looked up in PATH, which is how openssl and unzip are found.
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0].c_str());
        std::exit(2);
    }
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int finish(pid_t pid)
{
    int st = 0;
    // A signal can interrupt the wait before the child has ended, so it is repeated.
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal becomes -1, so callers that test for nonzero treat a crash like a failed
    // exit.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

double millisSince(Clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double timeRun(const std::vector<std::string>& argv, const fs::path& cwd)
{
    // The clock starts before the spawn, so process creation counts; the /bin/true runs show how
    // much of a small figure that is.
    const auto t0 = Clock::now();
    const int rc = finish(start(argv, -1, -1, cwd));
    const double ms = millisSince(t0);
    // A failed run ends the benchmark, so its time never enters a median.
    if (rc != 0) {
        std::fprintf(stderr, "%s ended with %d\n", argv[0].c_str(), rc);
        std::exit(2);
    }
    return ms;
}

// `a | b > outFile`, both started at once, timed until both have ended.
double timePipeline(const std::vector<std::string>& a, const std::vector<std::string>& b, const fs::path& outFile,
                    const fs::path& cwd)
{
    const auto t0 = Clock::now();
    int p[2];
    // Close-on-exec leaves each child only the copies made onto descriptors 0 and 1. If the second
    // program inherited the pipe's write end, it would never see the end of its input.
    if (pipe2(p, O_CLOEXEC) != 0)
        std::exit(2);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t first = start(a, -1, p[1], cwd);
    const pid_t second = start(b, p[0], out, cwd);
    ::close(p[0]);
    ::close(p[1]);
    ::close(out);
    // The parent's own pipe ends must be closed before this wait, or the reader would wait for
    // more input forever. Both programs are already running, so the order of the two waits does
    // not matter.
    const int rc1 = finish(first), rc2 = finish(second);
    const double ms = millisSince(t0);
    if (rc1 != 0 || rc2 != 0) {
        std::fprintf(stderr, "pipeline ended with %d / %d\n", rc1, rc2);
        std::exit(2);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path bin = PELVANE_BIN_DIR;
    const std::string tool = (bin / "Xjvtool").string();
    std::string key = readFile(bin / "xjvtool.key");
    // A line ending after the key would otherwise make it longer than the 16 bytes AES-128 needs.
    while (!key.empty() && (key.back() == '\n' || key.back() == '\r'))
        key.pop_back();
    if (!fs::exists(tool) || key.size() != 16) {
        std::fprintf(stderr, "build Xjvtool first (it and its key file belong in %s)\n", bin.c_str());
        return 2;
    }
    // Text that is not a number counts as 0 and is raised to 1, so the medians always have a
    // value.
    const int bigRounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int smallRounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 101;

    std::string tmpl = (fs::temp_directory_path() / "xjvbench-XXXXXX").string();
    // mkdtemp writes the chosen name over the X characters in place, so tmpl holds the real path
    // afterwards.
    if (mkdtemp(tmpl.data()) == nullptr)
        return 2;
    const fs::path dir = tmpl;
    const std::string k = hex(key);
    // Both -K and -iv take the 32 hex digits of the 16-byte key; the comparison with the source
    // below confirms that this setup decrypts the container.
    const std::vector<std::string> opensslDecrypt { "openssl", "enc", "-d", "-aes-128-ctr", "-nosalt", "-K", k, "-iv",
                                                    k };

    // 1. 50 MB: image data does not compress, so random bytes stand for it.
    const std::string big = randomBytes(50u * 1024 * 1024, 1);
    writeFile(dir / "big.jpg", big);
    timeRun({ tool, "encrypt", (dir / "big.jpg").string() }, dir);
    std::vector<double> toolBig, pipeBig;
    for (int i = 0; i < bigRounds; ++i) {
        // The tool works on a fresh copy and the pipeline reads big.xjv itself. Copying happens
        // before the clock starts.
        fs::copy_file(dir / "big.xjv", dir / "run.xjv", fs::copy_options::overwrite_existing);
        toolBig.push_back(timeRun({ tool, "decrypt", (dir / "run.xjv").string(), "jpg" }, dir));
        std::vector<std::string> b = opensslDecrypt;
        pipeBig.push_back(timePipeline({ "unzip", "-p", (dir / "big.xjv").string(), "big" }, b, dir / "pipe.jpg", dir));
    }
    // Checks the files present after the last round, outside the timed part.
    const bool bigSame = readFile(dir / "run.jpg") == big && readFile(dir / "pipe.jpg") == big;

    // 2. 200 KB.
    const std::string small = randomBytes(200u * 1024, 2);
    writeFile(dir / "small.jpg", small);
    timeRun({ tool, "encrypt", (dir / "small.jpg").string() }, dir);
    fs::copy_file(dir / "small.xjv", dir / "s.xjv");
    timeRun({ tool, "decrypt", (dir / "s.xjv").string(), "bin" }, dir); // s.bin: the plain 200 KB
    // In counter mode decryption only XORs a key stream over the input, so any bytes cost the same
    // work. The output of these openssl runs is not compared with anything.
    writeFile(dir / "small.cipher", readFile(dir / "s.bin")); // stands in as ciphertext of the same size
    std::vector<double> trueSmall, toolSmall, opensslSmall;
    for (int i = 0; i < smallRounds; ++i) {
        trueSmall.push_back(timeRun({ "/bin/true" }, dir));
        fs::copy_file(dir / "small.xjv", dir / "s.xjv", fs::copy_options::overwrite_existing);
        toolSmall.push_back(timeRun({ tool, "decrypt", (dir / "s.xjv").string(), "jpg" }, dir));
        // Works on a copy, so the file arguments do not pile up in the shared command from round
        // to round.
        std::vector<std::string> o = opensslDecrypt;
        o.insert(o.end(), { "-in", (dir / "small.cipher").string(), "-out", (dir / "o.jpg").string() });
        opensslSmall.push_back(timeRun(o, dir));
    }
    // Has to read s.jpg before the directory is removed.
    const bool smallSame = readFile(dir / "s.jpg") == small;
    fs::remove_all(dir);

    const double tb = median(toolBig), pb = median(pipeBig);
    const double ts = median(toolSmall), bt = median(trueSmall), os = median(opensslSmall);
    std::printf("Xjvtool benchmark (medians; %d rounds of 50 MB, %d rounds of 200 KB)\n", bigRounds, smallRounds);
    std::printf("  50 MB decrypt, Xjvtool            %9.2f ms\n", tb);
    std::printf("  50 MB unzip -p | openssl enc -d   %9.2f ms\n", pb);
    std::printf("  200 KB decrypt, Xjvtool           %9.3f ms\n", ts);
    std::printf("  /bin/true                         %9.3f ms\n", bt);
    std::printf("  200 KB openssl enc -d             %9.3f ms\n", os);
    std::printf("  outputs identical to the sources: %s\n", bigSame && smallSame ? "yes" : "NO");
    // The factor is tool time over pipeline time: 120 ms against 150 ms prints 0.80x and meets the
    // goal. The /bin/true goal below is met up to 4.00x.
    std::printf("goal 50 MB decrypt <= pipeline:      %s (%.2fx)\n", tb <= pb ? "met" : "NOT met", tb / pb);
    std::printf("goal 200 KB decrypt <= 4 x /bin/true: %s (%.2fx)\n", ts <= 4 * bt ? "met" : "NOT met", ts / bt);
    std::printf("goal 200 KB decrypt < openssl enc:   %s (%.2fx)\n", ts < os ? "met" : "NOT met", ts / os);
    // Only wrong output makes the exit status 1; a missed goal is just printed.
    return bigSame && smallSame ? 0 : 1;
}
