#include <chrono>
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

std::string reply(const std::string &status, const std::string &extra = "",
                  const std::string &body = "") {
  return "HTTP/1.1 " + status +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
         "Connection: close\r\n\r\n" + body;
}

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

TEST(CurlHttp, ReportsStatusBodyAndSendsHeaders) {
  std::string seen;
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

TEST(CurlHttp, FollowsRedirectsToTheFinalStatus) {
  LoopbackServer server([&](const std::string &head) {
    if (head.starts_with("GET /start"))
      return reply("302 Found", "Location: /end\r\n");
    return reply("503 Service Unavailable");
  });
  EXPECT_EQ(get(server.url("/start")).status, 503);
}

TEST(CurlHttp, NoResponseGivesNoStatus) {
  LoopbackServer silent([](const std::string &) { return std::string(); });
  auto start = std::chrono::steady_clock::now();
  auto timedOut = get(silent.url("/"), 0.3);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(timedOut.status);
  EXPECT_FALSE(timedOut.error.empty());
  EXPECT_LT(took, std::chrono::seconds(2));

  int port;
  {
    LoopbackServer closed([](const std::string &) { return reply("200 OK"); });
    port = closed.port();
  }
  EXPECT_FALSE(get("http://127.0.0.1:" + std::to_string(port) + "/").status);
}

TEST(CurlHttp, DeliversTheResultOnTheMainLoop) {
  LoopbackServer server(
      [](const std::string &) { return reply("401 Unauthorized"); });
  platform::linux_impl::GLibMainQueue mainQueue;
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
  ASSERT_TRUE(spinMainLoopUntil([&] { return result.has_value(); }));
  EXPECT_EQ(result->status, 401);
  EXPECT_TRUE(onMainThread);
}
