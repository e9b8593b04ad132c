// The updater's streamed SHA-256 over a 512 MB file against sha256sum on
// the same file in the same run, with this process's resident memory
// before and after.
//
//   zarvo_sha256_throughput [MEGABYTES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/PosixFiles.h"
#include "platform/linux/TemporaryDirectory.h"
#include "release/FileDigest.h"

namespace {

using Clock = std::chrono::steady_clock;

long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  // The number after the six-character "VmRSS:" prefix is read with atol, which skips the padding
  // spaces and stops at the trailing "kB", so the result is in KiB; -1 comes back when no such
  // line is read.
  while (std::getline(status, line))
    if (line.starts_with("VmRSS:"))
      return std::atol(line.c_str() + 6);
  return -1;
}

// Runs work the given number of times on the steady clock and returns the fastest run in seconds,
// so a run slowed by other load does not count; with runs of 0 the 1e9 starting value is returned.
template <typename Work> double bestSeconds(int runs, Work work) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    work();
    best = std::min(
        best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

} // namespace

int main(int argc, char **argv) {
  long megabytes = argc > 1 ? std::atol(argv[1]) : 512;
  // The process id in the name keeps two runs at once from writing the same file.
  std::string path = platform::linux_impl::temporaryDirectory() +
                     "/quorin-sha256-bench-" + std::to_string(getpid());
  {
    std::ofstream out(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    unsigned state = 12345;
    for (long m = 0; m < megabytes; ++m) {
      for (auto &byte : block)
        byte = char((state = state * 1103515245 + 12345) >> 24);
      out.write(block.data(), std::streamsize(block.size()));
    }
  }
  platform::linux_impl::PosixFiles files;
  // Warm the page cache so both readers start alike.
  sha256Of(files, path);

  // The readings surround only the updater's three hashings, so the difference is what streaming
  // the file left resident in this process.
  long before = residentKiB();
  std::string ours;
  double oursSeconds = bestSeconds(3, [&] { ours = *sha256Of(files, path); });
  long after = residentKiB();
  // The path is single-quoted for the shell and the output is discarded, so each timed run is the
  // child's start plus its hashing.
  std::string command = "sha256sum '" + path + "' >/dev/null";
  double theirsSeconds =
      bestSeconds(3, [&] { (void)!std::system(command.c_str()); });
  unlink(path.c_str());

  double mb = double(megabytes);
  // Throughput is megabytes over the best time, and the ratio is theirs over ours: 512 MB at 1.0 s
  // for the updater and 0.8 s for sha256sum prints 512 and 640 MB/s and a ratio of 0.80.
  std::printf("SHA-256 of %ld MB: updater %.0f MB/s, sha256sum %.0f MB/s, "
              "ratio %.2f\n",
              megabytes, mb / oursSeconds, mb / theirsSeconds,
              theirsSeconds / oursSeconds);
  std::printf("resident memory: %ld KiB before, %ld KiB after (%+ld KiB)\n",
              before, after, after - before);
  return 0;
}
