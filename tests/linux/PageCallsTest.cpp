// Which scripts the page's script runner may run as a direct call: only
// those whose call means exactly what the script would.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/linux/PageCalls.h"

using namespace platform::linux_impl;

namespace {

using Argument = std::variant<double, std::string_view>;

TEST(PageCallsTest, CallsWithLiteralArgumentsAreTakenApart) {
  struct Case {
    const char *script;
    const char *function;
    std::vector<Argument> arguments;
  };
  const Case cases[] = {
      {"window.__onCollapsedPointer && window.__onCollapsedPointer(250, 20)",
       "__onCollapsedPointer",
       {250.0, 20.0}},
      {"window.__onCollapsedPointer && window.__onCollapsedPointer(-1, -1)",
       "__onCollapsedPointer",
       {-1.0, -1.0}},
      {"window.$f_1 && window.$f_1()", "$f_1", {}},
      {"window.f && window.f(0.25,1e-05, -0, 0, 3.)",
       "f",
       {0.25, 1e-05, -0.0, 0.0, 3.0}},
      {"window.f && window.f('QUJD+/==', 0.5)", "f", {"QUJD+/==", 0.5}},
      {"window.f && window.f('', 'a b,c)')", "f", {"", "a b,c)"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script);
    auto call = pageCallOf(c.script);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->function, c.function);
    EXPECT_EQ(call->arguments, c.arguments);
  }
  // Negative zero keeps its sign, as the page's unary minus gives it.
  EXPECT_TRUE(std::signbit(
      std::get<double>(pageCallOf("window.f && window.f(-0)")->arguments[0])));
}

TEST(PageCallsTest, AnythingElseIsLeftToThePage) {
  for (const char *script : {
           "window.f && window.g(1)",  // another function called
           "window.f && window.f(1);", // more after the call
           "window.f && window.f(1) || x",
           "window.f(1)", // called unguarded
           "f && f(1)",
           "window.f && window.f(010)", // octal to the page
           "window.f && window.f(08)",
           "window.f && window.f(1-2)", // an expression
           "window.f && window.f(- 1)",
           "window.f && window.f(--1)",
           "window.f && window.f(1e)",
           "window.f && window.f(1e999)",   // not finite here
           "window.f && window.f(x)",       // a name
           "window.f && window.f(\"a\")",   // another quote
           "window.f && window.f('a\\'b')", // an escape
           "window.f && window.f('a\nb')",  // a line break
           "window.f && window.f(1,)",
           "window.f && window.f(1",
           "window.1f && window.1f(1)", // not a name
       }) {
    EXPECT_FALSE(pageCallOf(script)) << script;
  }
  EXPECT_FALSE(pageCallOf(std::string_view("window.f && window.f('a\0b')", 27)))
      << "a NUL inside a string";
}

} // namespace
