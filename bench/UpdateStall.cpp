// The longest stall of the main loop while the updater downloads and
// verifies a release image of about 200 MB: the real main loop, worker
// threads, libcurl, file operations and tool stand-ins, a local HTTP peer.
//
//   zarvo_update_stall [MEGABYTES] [--favour-main-thread]
//
// On a busy machine the main thread also waits for a processor; with
// --favour-main-thread (as root) it runs at nice -10, so that what remains is
// what the updater itself makes it wait for.
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "TempTree.h"
#include "coding/Ed25519.h"
#include "platform/linux/ArchiveReleaseImages.h"
#include "platform/linux/CurlHttp.h"
#include "platform/linux/GLibMainQueue.h"
#include "platform/linux/PosixFiles.h"
#include "platform/linux/WorkerPool.h"
#include "release/BundleSeal.h"
#include "release/FileDigest.h"
#include "support/FakePlatform.h"
#include "shell/PartServices.h"
#include "update/QuorinUpdater.h"
#include "update/ReleaseConfiguration.h"

using namespace platform::linux_impl;

namespace {

// Serves one file to every GET, with its length, until destroyed.
class FilePeer {
public:
  // The zeroed address leaves port 0, so the kernel picks a free loopback port, which getsockname
  // reads back; the serving thread starts only after port_ is known.
  explicit FilePeer(std::string file) : file_(std::move(file)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    listen(listener_, 4);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // shutdown makes the blocked accept4 fail, so serve returns and join can complete; joining
  // before it would wait forever.
  ~FilePeer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  int port() const { return port_; }

private:
  // For each connection it reads once without parsing the request, so every path gets the same
  // file, then replies 200 with the file's current size and "Connection: close" and streams the
  // whole file with sendfile.
  void serve() {
    for (;;) {
      int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0)
        return;
      char request[4096];
      (void)!read(connection, request, sizeof request);
      int fd = open(file_.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat info;
      fstat(fd, &info);
      std::string head =
          "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(info.st_size) +
          "\r\nConnection: close\r\n\r\n";
      (void)!write(connection, head.data(), head.size());
      // sendfile advances offset itself; the loop ends once the whole size is sent or a call
      // returns 0 or an error.
      off_t offset = 0;
      while (offset < info.st_size &&
             sendfile(connection, fd, &offset, info.st_size - offset) > 0) {
      }
      close(fd);
      close(connection);
    }
  }

  std::string file_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// CPU time this thread has used, in milliseconds.
double threadCpuMilliseconds() {
  // RUSAGE_THREAD counts only the calling thread, so called from main it measures the main loop's
  // own work; user and system times are added: 1 s and 250,000 µs gives 1250 ms.
  rusage usage;
  getrusage(RUSAGE_THREAD, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The longest gap between firings of a 1 ms timer, beyond its 1 ms.
struct StallMeter {
  // last is set before the timer is added, so the first gap is measured from start rather than
  // from 0; the timer fires only while the default context is iterated.
  void start() {
    last = g_get_monotonic_time();
    source = g_timeout_add(1, tick, this);
  }
  static gboolean tick(gpointer data) {
    auto *meter = static_cast<StallMeter *>(data);
    gint64 now = g_get_monotonic_time();
    // Microseconds: a 4,000 µs gap between firings records 3,000 µs.
    meter->longest = std::max(meter->longest, now - meter->last - 1000);
    meter->last = now;
    return G_SOURCE_CONTINUE;
  }
  // Reads the longest stall in milliseconds and resets it, so each phase is measured on its own.
  double takeMilliseconds() {
    double ms = double(longest) / 1000;
    longest = 0;
    return ms;
  }
  gint64 last = 0, longest = 0;
  guint source = 0;
};

} // namespace

int main(int argc, char **argv) {
  // Defaults to a 200 MB payload; the flag is only recognised as the second argument.
  long megabytes = argc > 1 ? std::atol(argv[1]) : 200;
  bool favour = argc > 2 && std::string(argv[2]) == "--favour-main-thread";
  TempTree tree;
  // Anything that honours TMPDIR writes inside the tree, which is removed along with it.
  setenv("TMPDIR", tree.path().c_str(), 1);
  // The developer key signs both bundles; the release key countersigns the new one and its public
  // key goes into the release configuration below.
  writeEd25519Key(tree.path("developer.key"));
  writeEd25519Key(tree.path("release.key"));
  PosixFiles files;
  auto developerKey = *Ed25519SigningKey::fromPem(tree.read("developer.key"));
  auto releaseKey = *Ed25519SigningKey::fromPem(tree.read("release.key"));
  // The installed app, version 1.0.0 build 100, which the fake bundle below points at.
  tree.makeBundle("Applications/Quorin.app", "app.quorin.razod", "1.0.0",
                  "100");
  release::signBundle(files, tree.path("Applications/Quorin.app"),
                      developerKey);
  // The update, 1.1.0 build 110, given a payload of one 1 MiB block per megabyte from a fixed-seed
  // sequence, written before signing so the signatures cover it.
  tree.makeBundle("build/Quorin.app", "app.quorin.razod", "1.1.0", "110");
  {
    std::ofstream payload(
        tree.path("build/Quorin.app/Contents/Resources/payload.bin"),
        std::ios::binary);
    std::vector<char> block(1 << 20);
    unsigned state = 99;
    for (long m = 0; m < megabytes; ++m) {
      for (auto &byte : block)
        byte = char((state = state * 1103515245 + 12345) >> 24);
      payload.write(block.data(), std::streamsize(block.size()));
    }
  }
  release::signBundle(files, tree.path("build/Quorin.app"), developerKey);
  release::countersignBundle(files, tree.path("build/Quorin.app"), releaseKey);
  std::string image = tree.path("image.tar.gz");
  packImage(tree.path("build/Quorin.app"), image);
  FilePeer peer(image);

  FakePlatform fake;
  GLibMainQueue mainQueue;
  WorkerPool workers(4);
  CurlHttp http(workers, mainQueue);
  ArchiveReleaseImages images;
  Bytes releasePublicKey = releaseKey.publicKey();
  // Points the updater's release configuration at the test's release public key, base64-encoded,
  // so the countersignature made above is the one it expects.
  QuorinReleaseConfiguration::overrideForTesting(
      {"https://127.0.0.1",
       base64Encode(releasePublicKey.data(), releasePublicKey.size()),
       "quorin"});
  fake.bundle.path = tree.path("Applications/Quorin.app");
  fake.bundle.info = {{"CFBundleIdentifier", "app.quorin.razod"}};
  // Main queue, workers, HTTP, files and release images are real; everything else stays fake.
  platform::Platform platform = fake.withSwaps({.mainQueue = &mainQueue,
                                                .background = &workers,
                                                .http = &http,
                                                .files = &files,
                                                .releaseImages = &images});

  // Only this thread: the workers and the peer already run.
  bool favoured = favour && setpriority(PRIO_PROCESS, 0, -10) == 0;
  auto updater = QuorinUpdater::create(updaterServices(platform));
  updater->start();
  UpdateManifest manifest;
  manifest.version = "1.1.0";
  manifest.build = "110";
  // Only the port matters: the peer serves the image to any path.
  manifest.url = "http://127.0.0.1:" + std::to_string(peer.port()) +
                 "/Quorin-1.1.0.tar.gz";
  // Digest and size are taken from the served image itself, so they match what is downloaded.
  manifest.sha256 = *sha256Of(files, image);
  manifest.size = std::int64_t(std::filesystem::file_size(image));
  updater->manifest = manifest;

  StallMeter meter;
  std::string phase;
  double downloadStall = 0, verifyStall = 0, downloadCpu = 0, verifyCpu = 0;
  gint64 started = 0, verifying = 0, finished = 0;
  int progressReports = 0;
  // Counts every "downloading" state; on "verifying" it takes the download stall and the thread's
  // CPU so far, and on "ready" or "error" the verification stall and the CPU since. phase is set
  // last, and that ends the loop below.
  updater->onChange = [&](const nlohmann::json &state) {
    std::string next = state["phase"];
    if (next == "downloading")
      ++progressReports;
    if (next == "verifying") {
      downloadStall = meter.takeMilliseconds();
      downloadCpu = threadCpuMilliseconds();
      verifying = g_get_monotonic_time();
    }
    if (next == "ready" || next == "error") {
      verifyStall = meter.takeMilliseconds();
      verifyCpu = threadCpuMilliseconds() - downloadCpu;
      finished = g_get_monotonic_time();
    }
    phase = next;
  };
  // The same loop left alone for a while: what the machine itself costs.
  meter.start();
  // Three seconds with no updater work give the baseline stall the machine causes by itself.
  gint64 idleUntil = g_get_monotonic_time() + 3 * G_TIME_SPAN_SECOND;
  while (g_get_monotonic_time() < idleUntil)
    g_main_context_iteration(nullptr, TRUE);
  double idleStall = meter.takeMilliseconds();
  // Cumulative CPU up to now, subtracted from the download figure so the idle seconds are not
  // counted in it.
  double idleCpu = threadCpuMilliseconds();
  started = g_get_monotonic_time();
  updater->download();
  // Runs until the updater reaches "ready" or "error".
  while (phase != "ready" && phase != "error")
    g_main_context_iteration(nullptr, TRUE);

  // Times are in microseconds and printed as seconds; the size is in decimal megabytes.
  std::printf("release image of %.0f MB: %s after %.1f s (download %.1f s, "
              "%d progress states; verification %.1f s)\n",
              double(manifest.size) / 1e6, phase.c_str(),
              double(finished - started) / 1e6,
              double(verifying - started) / 1e6, progressReports,
              double(finished - verifying) / 1e6);
  std::printf("longest main-loop stall: %.2f ms while downloading, %.2f ms "
              "while verifying (%.2f ms in 3 s left alone)\n",
              downloadStall, verifyStall, idleStall);
  // The main thread's own work in each phase, its 1 ms meter included.
  std::printf("main-thread CPU: %.0f ms while downloading, %.0f ms while "
              "verifying\n",
              downloadCpu - idleCpu, verifyCpu);
  if (favoured)
    std::printf("(main thread at nice -10)\n");
  // Exit status 0 only when the update reached "ready".
  return phase == "ready" ? 0 : 1;
}
