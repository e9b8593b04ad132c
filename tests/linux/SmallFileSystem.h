#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Runs `body` in a child process that sees a new tmpfs of `bytes` at the
// existing folder `mountPoint`: a real file system that fills up, made in
// user and mount namespaces of the child's own, so that no root is needed
// and nobody else sees it. The child is forked, not started afresh: call it
// before the test starts threads of its own, or from a test whose child
// starts none. Returns what `body` returned (empty when all held), or why
// the file system could not be made.
std::string onSmallFileSystem(const std::string &mountPoint, std::size_t bytes,
                              const std::function<std::string()> &body);
