/*
 * Exercises CurlHttp against LoopbackServer instances on 127.0.0.1. Each server's handler gets the
 * request head and returns the raw bytes to send back. Blocking calls go through the static
 * perform and performDownload. The asynchronous send and download run on a WorkerPool and are
 * observed by spinning the GLib main loop with spinMainLoopUntil. Some tests set TMPDIR or
 * http_proxy in the process environment and unset them before they end.
 */
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtest/gtest.h>
#include <optional>

#include "LoopbackServer.h"
#include "MainLoop.h"
#include "platform/linux/CurlHttp.h"
#include "platform/linux/GLibMainQueue.h"
#include "platform/linux/WorkerPool.h"

using platform::HttpRequest;
using platform::HttpResponse;
using platform::linux_impl::CurlHttp;

namespace {

// Pastes `extra` just before Connection: close, so it must be whole header lines each ending in
// \r\n. Content-Length always matches the body, e.g. reply("200 OK", "", "hello") announces 5.
std::string reply(const std::string &status, const std::string &extra = "",
                  const std::string &body = "") {
  return "HTTP/1.1 " + status +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
         "Connection: close\r\n\r\n" + body;
}

// Runs one blocking request on the calling thread, with the timeout in seconds and extra headers;
// no worker pool or main loop is involved.
HttpResponse
get(const std::string &url, double timeout = 2,
    std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpRequest request;
  request.url = url;
  request.timeout = timeout;
  request.headers = std::move(headers);
  return CurlHttp::perform(request);
}

} // namespace

TEST(CurlHttpTest, ReportsStatusBodyAndSendsHeaders) {
  std::string seen;
  // The handler keeps the request head in `seen`, so the test can check both the request line and
  // that the custom header reached the wire.
  LoopbackServer server([&](const std::string &head) {
    seen = head;
    return reply("200 OK", "", "hello");
  });
  auto response =
      get(server.url("/api/bootstrap"), 2, {{"Authorization", "Bearer abc"}});
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "hello");
  EXPECT_NE(seen.find("GET /api/bootstrap HTTP/1.1"), std::string::npos);
  EXPECT_NE(seen.find("Authorization: Bearer abc"), std::string::npos);
}

TEST(CurlHttpTest, FollowsRedirectsToTheFinalStatus) {
  LoopbackServer server([&](const std::string &head) {
    // Only the first request gets the 302; the follow-up to /end gets 503. A 503 result therefore
    // shows the redirect was followed and a non-2xx final status is reported as a status.
    if (head.starts_with("GET /start"))
      return reply("302 Found", "Location: /end\r\n");
    return reply("503 Service Unavailable");
  });
  EXPECT_EQ(get(server.url("/start")).status, 503);
}

TEST(CurlHttpTest, NoResponseGivesNoStatus) {
  // An empty reply makes the server send nothing, so only the 0.3 s timeout can end the request;
  // the 2 s bound shows that timeout cut it short.
  LoopbackServer silent([](const std::string &) { return std::string(); });
  auto start = std::chrono::steady_clock::now();
  auto timedOut = get(silent.url("/"), 0.3);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(timedOut.status);
  EXPECT_FALSE(timedOut.error.empty());
  EXPECT_LT(took, std::chrono::seconds(2));

  int port;
  {
    // The server goes out of scope at the block's end, so the request afterwards targets a port
    // that had a listener and is expected to give no status.
    LoopbackServer closed([](const std::string &) { return reply("200 OK"); });
    port = closed.port();
  }
  EXPECT_FALSE(get("http://127.0.0.1:" + std::to_string(port) + "/").status);
}

TEST(CurlHttpTest, DeliversTheResultOnTheMainLoop) {
  LoopbackServer server(
      [](const std::string &) { return reply("401 Unauthorized"); });
  platform::linux_impl::GLibMainQueue mainQueue;
  // send runs the request on a worker and hands the completion to the GLib main queue; the thread
  // is recorded up front and compared inside the completion.
  platform::linux_impl::WorkerPool workers(2);
  CurlHttp http(workers, mainQueue);
  std::optional<HttpResponse> result;
  GThread *mainThread = g_thread_self();
  bool onMainThread = false;
  HttpRequest request;
  request.url = server.url("/");
  http.send(request, [&](HttpResponse response) {
    onMainThread = g_thread_self() == mainThread;
    result = std::move(response);
  });
  // ASSERT ends the test if no result ever arrived, before result is dereferenced below.
  ASSERT_TRUE(spinMainLoopUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result->status, 401);
  EXPECT_TRUE(onMainThread);
}

namespace {

// Reads raw bytes so NUL and high bytes compare exactly; a file that cannot be opened yields an
// empty string.
std::string fileContents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Downloaded {
  platform::DownloadResult result;
  std::string contents; // of the file, read inside the completion
  // Both counters are read from the task after performDownload returns.
  std::int64_t received = 0;
  std::int64_t expected = 0;
};

// performDownload blocks here and runs the completion before returning, so the file is read inside
// it; the tests then expect the file to be gone.
Downloaded download(const std::string &url) {
  platform::linux_impl::CurlDownload task;
  Downloaded seen;
  HttpRequest request;
  request.url = url;
  request.timeout = 2;
  CurlHttp::performDownload(request, task,
                            [&](platform::DownloadResult result) {
                              if (result.file)
                                seen.contents = fileContents(*result.file);
                              seen.result = std::move(result);
                            });
  seen.received = task.countOfBytesReceived();
  seen.expected = task.countOfBytesExpectedToReceive();
  return seen;
}

std::string bytePattern(std::size_t size) {
  std::string body(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    body[i] = char(i * 7 + i / 251);
  return body;
}

} // namespace

TEST(CurlHttpDownloadTest, StreamsTheBodyToAFileRemovedAfterTheCompletion) {
  // 3 << 20 is 3,145,728 bytes.
  const std::string body = bytePattern(3 << 20);
  LoopbackServer server([&](const std::string &head) {
    if (head.starts_with("GET /moved"))
      return reply("302 Found", "Location: /image\r\n", "redirect body");
    return reply("200 OK", "", body);
  });
  auto seen = download(server.url("/moved"));
  ASSERT_TRUE(seen.result.file);
  EXPECT_EQ(seen.result.status, 200);
  EXPECT_TRUE(seen.result.error.empty());
  // EXPECT_TRUE on == avoids printing two 3 MiB strings when it fails.
  EXPECT_TRUE(seen.contents == body);
  EXPECT_EQ(seen.received, std::int64_t(body.size()));
  EXPECT_EQ(seen.expected, std::int64_t(body.size()));
  // The path is still reported, but the file no longer exists once the completion has returned.
  EXPECT_FALSE(std::filesystem::exists(*seen.result.file));
}

TEST(CurlHttpDownloadTest, CountsWithoutALengthAndReportsOtherStatuses) {
  LoopbackServer unsized([](const std::string &) {
    // Without Content-Length the body ends when the connection closes: 12 bytes are counted while
    // the expected size stays -1.
    return std::string("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") +
           "twelve bytes";
  });
  auto seen = download(unsized.url("/"));
  EXPECT_EQ(seen.contents, "twelve bytes");
  EXPECT_EQ(seen.received, 12);
  EXPECT_EQ(seen.expected, -1);

  LoopbackServer missing(
      [](const std::string &) { return reply("404 Not Found", "", "gone"); });
  auto notFound = download(missing.url("/"));
  EXPECT_EQ(notFound.result.status, 404);
  // A 404 is a completed transfer, so a file and the status are still handed on, and the file is
  // removed afterwards too.
  ASSERT_TRUE(notFound.result.file);
  EXPECT_FALSE(std::filesystem::exists(*notFound.result.file));
}

TEST(CurlHttpDownloadTest, AFailedTransferLeavesNoFile) {
  int port;
  {
    LoopbackServer closed([](const std::string &) { return reply("200 OK"); });
    port = closed.port();
  }
  // A temporary folder of the test's own: other programs use /tmp too.
  std::string folder =
      std::filesystem::temp_directory_path() / "curl-download-test-XXXXXX";
  // mkdtemp replaces the XXXXXX in folder's own buffer. Pointing TMPDIR at it lets the final
  // is_empty check see anything either failed download left behind.
  ASSERT_TRUE(mkdtemp(folder.data()));
  setenv("TMPDIR", folder.c_str(), 1);
  auto refused = download("http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_FALSE(refused.result.status);
  EXPECT_FALSE(refused.result.file);
  EXPECT_FALSE(refused.result.error.empty());

  // A body cut short by the peer is a transport error as well.
  LoopbackServer truncated([](const std::string &) {
    // Announces 100 bytes but sends 11 and closes.
    return std::string("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n"
                       "Connection: close\r\n\r\nonly a part");
  });
  auto cut = download(truncated.url("/"));
  EXPECT_FALSE(cut.result.file);
  EXPECT_FALSE(cut.result.error.empty());
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  unsetenv("TMPDIR");
  std::filesystem::remove_all(folder);
}

TEST(CurlHttpDownloadTest, RunsOffTheMainThread) {
  LoopbackServer server(
      [](const std::string &) { return reply("200 OK", "", "payload"); });
  platform::linux_impl::GLibMainQueue mainQueue;
  // Unlike send, download's completion is expected on the worker thread. Atomics carry the flags
  // from the worker back to the main thread.
  platform::linux_impl::WorkerPool workers(1);
  CurlHttp http(workers, mainQueue);
  GThread *mainThread = g_thread_self();
  std::atomic<bool> done{false}, onMainThread{true};
  HttpRequest request;
  request.url = server.url("/");
  // The returned task stays readable after completion: "payload" is 7 bytes, both received and
  // announced.
  auto task = http.download(request, [&](platform::DownloadResult result) {
    onMainThread = g_thread_self() == mainThread;
    done = result.status == 200;
  });
  ASSERT_TRUE(spinMainLoopUntil([&] { return done.load(); }));
  EXPECT_FALSE(onMainThread);
  EXPECT_EQ(task->countOfBytesReceived(), 7);
  EXPECT_EQ(task->countOfBytesExpectedToReceive(), 7);
}

TEST(CurlHttpTest, StopsReadingABodyBeyondTheCap) {
  const std::string body(2000, 'x');
  struct Case {
    const char *name;
    std::string reply;
    std::size_t cap;
    bool tooLarge;
  };
  // Without a length the body ends when the connection closes.
  std::string unannounced =
      "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
  // The body is 2000 bytes. A cap of 2000 passes, while 1999 rejects it both when the length is
  // announced and when the excess only shows while reading.
  const Case cases[] = {
      {"announced length over the cap", reply("200 OK", "", body), 1999, true},
      {"unannounced length over the cap", unannounced, 1999, true},
      {"exactly the cap", reply("200 OK", "", body), 2000, false},
      {"unannounced, exactly the cap", unannounced, 2000, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server([&](const std::string &) { return c.reply; });
    HttpRequest request;
    request.url = server.url("/");
    request.timeout = 2;
    // The download below reuses this request, so it gets the same cap.
    request.maxBodyBytes = c.cap;
    auto response = CurlHttp::perform(request);
    EXPECT_EQ(response.bodyTooLarge, c.tooLarge);
    if (c.tooLarge) {
      EXPECT_FALSE(response.error.empty());
      EXPECT_TRUE(response.body.empty());
    } else {
      EXPECT_EQ(response.body, body);
    }

    // A download stops at the same cap and leaves no file.
    platform::linux_impl::CurlDownload task;
    platform::DownloadResult downloaded;
    CurlHttp::performDownload(request, task, [&](platform::DownloadResult r) {
      downloaded = std::move(r);
    });
    EXPECT_EQ(downloaded.file.has_value(), !c.tooLarge);
    EXPECT_EQ(downloaded.error.empty(), !c.tooLarge);
    // Told apart from a failed transfer, with the response's status.
    EXPECT_EQ(downloaded.bodyTooLarge, c.tooLarge);
    // The status stays 200 even when the cap stopped the body.
    EXPECT_EQ(downloaded.status, std::optional<long>(200));
    // Received bytes never exceed the cap, so reading stopped rather than discarding afterwards.
    EXPECT_LE(task.countOfBytesReceived(), std::int64_t(c.cap));
  }
}

TEST(CurlHttpTest, ThisMachineIsReachedDirectlyOthersThroughTheUsersProxy) {
  std::vector<std::string> proxied, direct;
  LoopbackServer proxy([&](const std::string &head) {
    // Keeps only the request line, up to the first \r.
    proxied.push_back(head.substr(0, head.find('\r')));
    return reply("200 OK", "", "via proxy");
  });
  LoopbackServer local([&](const std::string &head) {
    direct.push_back(head.substr(0, head.find('\r')));
    return reply("200 OK", "", "direct");
  });
  // Removing both spellings means no inherited exclusion list is what keeps the loopback request
  // direct.
  for (const char *name : {"no_proxy", "NO_PROXY"})
    unsetenv(name);
  setenv("http_proxy", proxy.url("").c_str(), 1);

  EXPECT_EQ(get(local.url("/api/bootstrap")).body, "direct");
  // The .invalid host is never resolved here: the proxy receives the absolute URL in its request
  // line, as checked below.
  EXPECT_EQ(get("http://quorin-release.invalid/api/update").body, "via proxy");
  unsetenv("http_proxy");

  EXPECT_EQ(direct, std::vector<std::string>{"GET /api/bootstrap HTTP/1.1"});
  EXPECT_EQ(proxied, std::vector<std::string>{
                         "GET http://quorin-release.invalid/api/update "
                         "HTTP/1.1"});
}
