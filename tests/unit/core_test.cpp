// The shell's pure core: semantic versions, URLs, fatal reports, named
// threads, and the guard at every callback from C.
#include <gtest/gtest.h>
#include <pthread.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/idle.hpp"
#include "core/callback_guard.hpp"
#include "shell/fatal.hpp"
#include "shell/invoke.hpp"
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

// What throws at a callback from C: a full resource table, a JSON value of
// the wrong type, and something that is no std::exception at all.
[[noreturn]] void throwLengthError() { throw std::length_error("the resource table is full"); }
[[noreturn]] void throwJsonError() {
  const nlohmann::json number = 1;
  (void)number.at("key");
  throw std::logic_error("unreachable");
}
[[noreturn]] void throwNonStandard() { throw 42; }

TEST(CallbackGuard, PassesOnWhatTheCallableReturns) {
  EXPECT_EQ(shell::guarded("a test", shell::OnThrow::Log, -1, [] { return 5; }), 5);
  int runs = 0;
  shell::guarded("a test", shell::OnThrow::Fatal, [&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

TEST(CallbackGuard, TurnsAnyExceptionIntoItsTextAndTheFallback) {
  const auto text = [](void (*thrower)()) {
    return shell::catching([&] { thrower(); return std::string("returned"); },
                           [](const std::string& what) { return "caught: " + what; });
  };
  EXPECT_EQ(text(throwLengthError), "caught: the resource table is full");
  EXPECT_EQ(text(throwJsonError), "caught: [json.exception.type_error.304] cannot use at() with number");
  EXPECT_EQ(text(throwNonStandard), "caught: an exception of unknown type");
  EXPECT_EQ(shell::guarded("a test", shell::OnThrow::Log, -1, []() -> int { throwLengthError(); }), -1);
  EXPECT_EQ(shell::guarded("a test", shell::OnThrow::Log, nullptr, []() -> const char* { throwNonStandard(); }), nullptr);
  bool after = false;
  shell::guarded("a test", shell::OnThrow::Log, [&] {
    throwJsonError();
    after = true;
  });
  EXPECT_FALSE(after);
}

TEST(CallbackGuard, RejectsTheCommandBeingAnsweredOnce) {
  std::vector<std::pair<bool, shell::Json>> answers;
  const auto respond = [&] {
    return shell::Responder([&](bool ok, const shell::Json& value) { answers.emplace_back(ok, value); }, "dropped");
  };
  shell::Responder thrown = respond();
  shell::answering(thrown, [] { throwLengthError(); });
  shell::Responder unknown = respond();
  shell::answering(unknown, [] { throwNonStandard(); });
  // Answered before it threw: the answer stands.
  shell::Responder answered = respond();
  shell::answering(answered, [&] {
    answered.resolve("done");
    throwJsonError();
  });
  EXPECT_EQ(answers, (std::vector<std::pair<bool, shell::Json>>{
                         {false, "internal error: the resource table is full"},
                         {false, "internal error: an exception of unknown type"},
                         {true, "done"}}));
}

// fatal() inside a named thread unwinds to the thread's top: no guard on
// the way may stop it, or the thread would go on after its fatal error.
TEST(CallbackGuard, LetsAFatalErrorOfANamedThreadThrough) {
  for (int guard = 0; guard < 3; ++guard) {
    SCOPED_TRACE(guard);
    bool after = false;
    testing::internal::CaptureStderr();
    const bool ok = shell::runOnNamedThread("guarded", 1024 * 1024, [&] {
      const auto broken = [] { shell::fatal("it broke"); };
      if (guard == 0) shell::guarded("a test", shell::OnThrow::Log, broken);
      if (guard == 1) shell::catching(broken, [](const std::string&) {});
      if (guard == 2) {
        shell::Responder responder([](bool, const shell::Json&) {}, "dropped");
        shell::answering(responder, broken);
      }
      after = true;
    });
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(after);
    EXPECT_NE(report.find("fatal error in thread 'guarded' at "), std::string::npos) << report;
    EXPECT_NE(report.find(":\nit broke\n"), std::string::npos) << report;
  }
}

// An exception that reaches the top of a named thread is that thread's
// fatal error: its report, and the owner learns that it failed.
TEST(CallbackGuard, AnExceptionEndsANamedThreadWithItsReport) {
  testing::internal::CaptureStderr();
  const bool ok = shell::runOnNamedThread("thrower", 1024 * 1024, [] { throwLengthError(); });
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(testing::internal::RE::PartialMatch(
      report, testing::internal::RE("^fatal error in thread 'thrower' at .*thread\\.cpp:[0-9]+:[0-9]+:\n"
                                    "uncaught exception: the resource table is full\n$")))
      << report;
}

TEST(CallbackGuardDeathTest, AFatalGuardOnTheMainThreadEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(shell::guarded("Failed to setup app", shell::OnThrow::Fatal, [] { throwLengthError(); }),
              testing::ExitedWithCode(101),
              "fatal error in thread 'main' at .*core_test.cpp:[0-9]+:[0-9]+:\n"
              "Failed to setup app: the resource table is full\n");
}

// A real main loop: a source that throws runs once, the loop goes on with
// the next one, and the process does not end.
TEST(IdleGuard, AThrowingSourceIsRemovedAndTheLoopGoesOn) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  int thrown = 0;
  bool next = false;
  shell::runWhenIdle(G_PRIORITY_DEFAULT, "a test's idle", shell::OnThrow::Log, [&] {
    ++thrown;
    throwLengthError();
  });
  shell::runWhenIdle(G_PRIORITY_DEFAULT_IDLE, "a test's idle", shell::OnThrow::Log, [&] {
    next = true;
    g_main_loop_quit(loop);
  });
  // Should the loop not quit, this ends it and the test fails.
  const guint timeout = g_timeout_add_seconds(10, [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  if (next) g_source_remove(timeout);
  g_main_loop_unref(loop);
  EXPECT_EQ(thrown, 1);
  EXPECT_TRUE(next);
}

TEST(IdleGuardDeathTest, AThrowingSourceIsLoggedAndTheProcessGoesOn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g_setenv("G_MESSAGES_DEBUG", "shell", TRUE);
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        shell::runWhenIdle(G_PRIORITY_DEFAULT, "a test's idle", shell::OnThrow::Log, [] { throwNonStandard(); });
        shell::runWhenIdle(G_PRIORITY_DEFAULT_IDLE, "a test's idle", shell::OnThrow::Log,
                           [loop] { g_main_loop_quit(loop); });
        g_main_loop_run(loop);
        std::exit(7);  // only reached when the process survived the throw
      },
      testing::ExitedWithCode(7), "shell-ERROR: exception in a test's idle: an exception of unknown type\n");
}

TEST(IdleGuardDeathTest, AThrowDuringStartUpIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
        shell::runWhenIdle(G_PRIORITY_HIGH, "Failed to setup app", shell::OnThrow::Fatal, [] { throwJsonError(); });
        g_main_loop_run(loop);
      },
      testing::ExitedWithCode(101),
      "fatal error in thread 'main' at .*core_test.cpp:[0-9]+:[0-9]+:\n"
      "Failed to setup app: \\[json.exception.type_error.304\\] cannot use at\\(\\) with number\n");
}

}  // namespace
