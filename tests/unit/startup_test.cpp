// The agent's start-up: the context-creation thread and its failure.
#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>

#include "lib.hpp"
#include "shell/fatal.hpp"
#include "shell/thread.hpp"

namespace {

// Written on the creation thread and read by the test only after buildContextOnThread has handed
// back the built context, so plain globals are enough.
std::string gThreadName;
std::size_t gStackBytes = 0;

shell::ApplicationContext recordingBuilder() {
  gThreadName = std::string(shell::currentThreadName());
  pthread_attr_t attributes;
  // This GNU call fills in the attributes of the running thread, stack size included, and needs no
  // pthread_attr_init first; what it sets up is released by the destroy below.
  pthread_getattr_np(pthread_self(), &attributes);
  pthread_attr_getstacksize(&attributes, &gStackBytes);
  pthread_attr_destroy(&attributes);
  shell::ApplicationContext context;
  context.configuration.identifier = "built";
  return context;
}

// The expected message names this test file, since the place reported is that of the fatal() call.
shell::ApplicationContext failingBuilder() { shell::fatal("invalid package version: 0.1"); }

// An exception carries no place of its own, so the expected message names thread.cpp instead.
shell::ApplicationContext throwingBuilder() { throw std::length_error("too many icons"); }

TEST(ContextCreation, RunsOnItsOwnThreadWithAn8MiBStack) {
  shell::ApplicationContext context = pellora::buildContextOnThread(recordingBuilder);
  EXPECT_EQ(context.configuration.identifier, "built");
  EXPECT_EQ(gStackBytes, 8u * 1024 * 1024);
  EXPECT_NE(gThreadName.find("context"), std::string::npos);
  EXPECT_NE(gThreadName, "main");
}

TEST(ContextCreationDeathTest, AFailureInsideTheThreadEndsTheProcessWith101) {
  // The threadsafe style runs the test binary anew for the dying child instead of only forking,
  // which matters in a test about threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(pellora::buildContextOnThread(failingBuilder), testing::ExitedWithCode(101),
              "fatal error in thread 'create-generated-application-context' at .*startup_test.cpp:[0-9]+:[0-9]+:\n"
              "invalid package version: 0.1\n"
              "the generated application context failed during creation\n");
}

TEST(ContextCreationDeathTest, AnExceptionInsideTheThreadEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(pellora::buildContextOnThread(throwingBuilder), testing::ExitedWithCode(101),
              "fatal error in thread 'create-generated-application-context' at .*thread.cpp:[0-9]+:[0-9]+:\n"
              "uncaught exception: too many icons\n"
              "the generated application context failed during creation\n");
}

}  // namespace
