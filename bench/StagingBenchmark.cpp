// Staging pasted files: 20 files of 100 MB copied into the attachments
// folder by the real file layer on the background queue, against one `cp`
// of the same files, while a 1 ms timer on the main loop records the
// longest time the loop went without running it.
//   zarvo_staging_benchmark [scratch folder] [runs]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <glib.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "attachments/PasteboardAttachments.h"
#include "platform/linux/GLibMainQueue.h"
#include "platform/linux/PosixFiles.h"
#include "platform/linux/SystemWallClock.h"
#include "platform/linux/WorkerPool.h"
#include "shell/PartServices.h"
#include "support/FakePlatform.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace linux_impl = platform::linux_impl;

namespace {

constexpr int kFiles = 20;
// Decimal bytes (100,000,000), not a multiple of the 1 MiB block, so the last write of each file
// is a partial one.
constexpr std::size_t kFileSize = 100u * 1000 * 1000;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Creates kFiles files named "source N.bin" and appends every path to paths in index order; a file
// already present at exactly kFileSize is kept as it is, so a second run skips the slow
// generation.
void makeSources(const std::string &folder, std::vector<std::string> &paths) {
  fs::create_directories(folder);
  std::vector<char> block(1 << 20);
  for (int i = 0; i < kFiles; ++i) {
    std::string path = folder + "/source " + std::to_string(i) + ".bin";
    paths.push_back(path);
    if (fs::exists(path) && fs::file_size(path) == kFileSize)
      continue;
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    for (std::size_t written = 0; written < kFileSize;) {
      // Only one byte in every 64 is refreshed per block, which keeps generation cheap while each
      // block still differs from the last.
      for (std::size_t k = 0; k < block.size(); k += 64)
        block[k] = static_cast<char>(std::rand());
      // After 95 full blocks (99,614,720 bytes) 385,280 bytes remain, less than a block, so the
      // last chunk is 385,280 bytes.
      std::size_t chunk = std::min(block.size(), kFileSize - written);
      // A failed or short write ends the program with status 1.
      if (write(fd, block.data(), chunk) != static_cast<ssize_t>(chunk))
        std::exit(1);
      written += chunk;
    }
    close(fd);
  }
}

// A 1 ms timer on the main loop that records the longest time the loop
// went without running it.
class StallMeter {
public:
  // The timer is registered with this as its data, so the meter must stay where it is for its
  // lifetime. Each firing records the gap since the previous one minus the 1 ms interval and keeps
  // the largest: firings 1 ms apart add 0, a 17 ms gap records 0.016 s.
  StallMeter() {
    source_ = g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
          auto &self = *static_cast<StallMeter *>(data);
          auto now = Clock::now();
          self.longest_ = std::max(
              self.longest_,
              std::chrono::duration<double>(now - self.last_).count() - 0.001);
          self.last_ = now;
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  // Removing the source stops the callback from being called on a destroyed meter.
  ~StallMeter() { g_source_remove(source_); }
  double longest() const { return longest_; }

private:
  guint source_;
  // Set at construction, so the first gap measured also counts any time before the loop first
  // runs.
  Clock::time_point last_ = Clock::now();
  double longest_ = 0;
};

// Result of one timed run: wall seconds (including the final sync), longest stall in seconds, and
// how many files the staging reported with a path.
struct Run {
  double seconds = 0;
  double longestStall = 0;
  std::size_t staged = 0;
};

// One cp of every file, run as a child while the main loop keeps turning.
Run runCp(const std::vector<std::string> &paths, const std::string &into) {
  fs::create_directories(into);
  // cp takes every source and then the destination folder; the char pointers point into these
  // strings, so argv must outlive the spawn, and the list ends in nullptr as g_spawn_async
  // requires.
  std::vector<std::string> argv{"cp"};
  argv.insert(argv.end(), paths.begin(), paths.end());
  argv.push_back(into + "/");
  std::vector<char *> pointers;
  for (auto &arg : argv)
    pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  Run result;
  bool done = false;
  GPid pid;
  StallMeter meter;
  auto start = Clock::now();
  // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for g_child_watch_add to reap; a failed spawn exits
  // with status 1.
  if (!g_spawn_async(
          nullptr, pointers.data(), nullptr,
          GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
          nullptr, &pid, nullptr))
    std::exit(1);
  // The watch closes the pid and sets done; until then each blocking iteration also lets the
  // meter's timer fire, which measures stalls while cp runs.
  g_child_watch_add(
      pid,
      [](GPid pid, gint, gpointer data) {
        g_spawn_close_pid(pid);
        *static_cast<bool *>(data) = true;
      },
      &done);
  while (!done)
    g_main_context_iteration(nullptr, TRUE);
  // sync makes the time include the copied data reaching the disk, the same as the staging run.
  sync();
  result.seconds = secondsSince(start);
  result.longestStall = meter.longest();
  return result;
}

// The real main queue, a pool of four workers, the real file layer and wall clock are swapped into
// an otherwise fake platform whose pasteboard offers the source paths and whose home is this run's
// folder.
Run runStaging(const std::vector<std::string> &paths, const std::string &home) {
  FakePlatform fakes;
  linux_impl::GLibMainQueue mainQueue;
  linux_impl::WorkerPool workers{4};
  linux_impl::PosixFiles files;
  linux_impl::SystemWallClock wallClock;
  fakes.processInfo.home = home;
  fakes.pasteboard.files = paths;
  platform::Platform platform = fakes.withSwaps({.mainQueue = &mainQueue,
                                                 .background = &workers,
                                                 .files = &files,
                                                 .wallClock = &wallClock});
  Run result;
  bool done = false;
  // The completion callback adds one for each entry of "files" that has a "path" key (the bool
  // adds 0 or 1) and then ends the loop below.
  PasteboardAttachments attachments(pastedAttachmentsServices(platform),
                                    [&](const nlohmann::json &c) {
                                      for (const auto &entry : c["files"])
                                        result.staged += entry.contains("path");
                                      done = true;
                                    });
  StallMeter meter;
  auto start = Clock::now();
  attachments.attachFromPasteboard();
  while (!done)
    g_main_context_iteration(nullptr, TRUE);
  sync();
  result.seconds = secondsSince(start);
  result.longestStall = meter.longest();
  return result;
}

} // namespace

int main(int argc, char **argv) {
  // Defaults: scratch folder /tmp/zarvo-staging-bench and 3 runs.
  std::string scratch = argc > 1 ? argv[1] : "/tmp/zarvo-staging-bench";
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::vector<std::string> sources;
  std::printf("staging: preparing %d files of %zu MB in %s\n", kFiles,
              kFileSize / 1000000, scratch.c_str());
  makeSources(scratch + "/sources", sources);
  // Flushes freshly generated sources so their write-back does not land inside the first measured
  // run.
  sync();

  std::vector<double> cpTimes, stageTimes, cpStalls, stageStalls;
  // Run 0 does cp then staging, run 1 staging then cp, and so on, since (run + turn) is even for
  // cp.
  for (int run = 0; run < runs; ++run) {
    // Alternate the order so neither side always meets a warmer cache.
    for (int turn = 0; turn < 2; ++turn) {
      // Both output folders are removed and synced before every turn, so each side copies into an
      // empty destination.
      fs::remove_all(scratch + "/cp");
      fs::remove_all(scratch + "/home");
      sync();
      if ((run + turn) % 2 == 0) {
        Run cp = runCp(sources, scratch + "/cp");
        cpTimes.push_back(cp.seconds);
        cpStalls.push_back(cp.longestStall);
      } else {
        Run staging = runStaging(sources, scratch + "/home");
        // Any run that staged fewer than kFiles files ends the program with status 1 before its
        // time is kept.
        if (staging.staged != kFiles) {
          std::fprintf(stderr, "staged %zu of %d files\n", staging.staged,
                       kFiles);
          return 1;
        }
        stageTimes.push_back(staging.seconds);
        stageStalls.push_back(staging.longestStall);
      }
    }
  }
  fs::remove_all(scratch + "/cp");
  fs::remove_all(scratch + "/home");

  // Takes a copy, sorts it and picks index size / 2: {3, 1, 2} gives 2, and an even count takes
  // the upper middle, {1, 2, 3, 4} gives 3.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  // Largest value, converted from seconds to milliseconds.
  auto worst = [](const std::vector<double> &v) {
    return *std::max_element(v.begin(), v.end()) * 1000;
  };
  // 20 files × 100,000,000 bytes / 1e6 gives 2000 MB.
  double megabytes = kFiles * kFileSize / 1e6;
  double cp = median(cpTimes), stage = median(stageTimes);
  // The ratio is cp's time over staging's: cp at 4.0 s and staging at 4.4 s print 500 and 455 MB/s
  // and 0.91x.
  std::printf("staging: cp %.2f s (%.0f MB/s), staging %.2f s (%.0f MB/s): "
              "%.2fx cp's throughput (goal >= 0.9)\n",
              cp, megabytes / cp, stage, megabytes / stage, cp / stage);
  // The loop does nothing during either; a stall beyond cp's is the
  // staging's own doing, the rest is the machine's scheduling.
  std::printf("staging: longest main-loop stall %.1f ms while staging, "
              "%.1f ms while cp ran (worst of %d runs; goal <= 16)\n",
              worst(stageStalls), worst(cpStalls), runs);
  return 0;
}
