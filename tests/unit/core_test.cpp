// The shell's pure core: semantic versions, URLs, fatal reports, named threads.
#include <gtest/gtest.h>
#include <pthread.h>

#include <optional>
#include <source_location>
#include <string>

#include "shell/fatal.hpp"
#include "shell/semver.hpp"
#include "shell/thread.hpp"
#include "shell/url.hpp"

namespace {

struct VersionCase {
  const char* text;
  std::optional<shell::SemanticVersion> expected;
};

TEST(SemanticVersion, ParsesByTheSemverGrammar) {
  const VersionCase cases[] = {
      {"0.1.0", shell::SemanticVersion{0, 1, 0, "", ""}},
      {"1.2.3", shell::SemanticVersion{1, 2, 3, "", ""}},
      {"10.20.30", shell::SemanticVersion{10, 20, 30, "", ""}},
      {"1.0.0-alpha.1", shell::SemanticVersion{1, 0, 0, "alpha.1", ""}},
      {"1.0.0-alpha-beta", shell::SemanticVersion{1, 0, 0, "alpha-beta", ""}},
      {"1.0.0+build.7", shell::SemanticVersion{1, 0, 0, "", "build.7"}},
      {"1.0.0-rc.1+exp.sha.5114f85", shell::SemanticVersion{1, 0, 0, "rc.1", "exp.sha.5114f85"}},
      {"1.0.0+001", shell::SemanticVersion{1, 0, 0, "", "001"}},  // build identifiers may lead with 0
      {"18446744073709551615.0.0", shell::SemanticVersion{18446744073709551615ull, 0, 0, "", ""}},
      {"", std::nullopt},
      {"1", std::nullopt},
      {"1.2", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"01.2.3", std::nullopt},
      {"1.02.3", std::nullopt},
      {"1.2.03", std::nullopt},
      {"v1.2.3", std::nullopt},
      {" 1.2.3", std::nullopt},
      {"1.2.3 ", std::nullopt},
      {"1.2.3-", std::nullopt},
      {"1.2.3+", std::nullopt},
      {"1.2.3-01", std::nullopt},
      {"1.2.3-a..b", std::nullopt},
      {"1.2.3-a_b", std::nullopt},
      {"1.2.-3", std::nullopt},
      {"18446744073709551616.0.0", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(shell::parseSemanticVersion(c.text), c.expected);
  }
}

TEST(SemanticVersion, PrintsBackTheParsedText) {
  for (const char* text : {"0.1.0", "1.0.0-rc.1+exp.sha.5114f85", "2.3.4+build"}) {
    EXPECT_EQ(shell::parseSemanticVersion(text)->toString(), text);
  }
}

TEST(NormalizeWebUrl, NormalisesHttpUrls) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"http://localhost:1420", "http://localhost:1420/"},
      {"http://localhost:1420/", "http://localhost:1420/"},
      {"HTTP://LocalHost:1420/App?q=1", "http://localhost:1420/App?q=1"},
      {"https://example.org:443", "https://example.org/"},
      {"http://example.org:80/x", "http://example.org/x"},
      {"http://127.0.0.1:8080?x", "http://127.0.0.1:8080/?x"},
      {"localhost:1420", std::nullopt},
      {"ftp://example.org", std::nullopt},
      {"http://", std::nullopt},
      {"http://user:secret@example.org", std::nullopt},
      {"http://example.org:99999", std::nullopt},
      {"http://example.org:12a", std::nullopt},
      {"http://exa mple.org", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(shell::normalizeWebUrl(text), expected);
  }
}

TEST(FatalReport, NamesTheThreadTheLocationAndTheMessage) {
  const std::source_location where = std::source_location::current();
  const std::string report = shell::fatalReport("main", "error while running Pellora Bastor: boom", where);
  EXPECT_EQ(report, "fatal error in thread 'main' at " + std::string(where.file_name()) + ":" +
                        std::to_string(where.line()) + ":" + std::to_string(where.column()) +
                        ":\nerror while running Pellora Bastor: boom\n");
}

TEST(FatalDeathTest, OnTheMainThreadEndsTheProcessWithStatus101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(shell::fatal("Failed to setup app: no window"), testing::ExitedWithCode(101),
              "fatal error in thread 'main' at .*core_test.cpp:[0-9]+:[0-9]+:\nFailed to setup app: no window\n");
}

TEST(NamedThread, RunsWithItsNameAndStackSize) {
  std::string name;
  std::size_t stack = 0;
  const bool ok = shell::runOnNamedThread("create-generated-application-context", 8 * 1024 * 1024, [&] {
    name = std::string(shell::currentThreadName());
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(name, "create-generated-application-context");
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_EQ(shell::currentThreadName(), "main");
}

TEST(NamedThread, CarriesTheResultOut) {
  auto result = shell::computeOnNamedThread("worker", 1024 * 1024, [] { return std::string("built"); });
  EXPECT_EQ(result, "built");
}

TEST(NamedThreadDeathTest, AFatalErrorEndsOnlyTheThreadAfterItsReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The process survives the thread's fatal error; exit 7 proves it reached the end.
  EXPECT_EXIT(
      {
        auto result = shell::computeOnNamedThread("builder", 1024 * 1024, []() -> int { shell::fatal("it broke"); });
        std::exit(result ? 1 : 7);
      },
      testing::ExitedWithCode(7), "fatal error in thread 'builder' at .*:\nit broke\n");
}

TEST(NamedThreadDeathTest, AThreadThatCannotBeCreatedIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A stack larger than the address space cannot be had.
  EXPECT_EXIT(shell::runOnNamedThread("huge", std::size_t{1} << 62, [] {}), testing::ExitedWithCode(101),
              "unable to create thread with 4398046511104MiB stack: ");
}

}  // namespace
