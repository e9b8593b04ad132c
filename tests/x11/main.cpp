#include <cstdio>
#include <gtest/gtest.h>

#include "XvfbServer.h"

// Every test process gets an X server of its own.
int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests))
    return RUN_ALL_TESTS();
  XvfbServer server;
  if (!server.running()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  return RUN_ALL_TESTS();
}
