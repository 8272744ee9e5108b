#pragma once
// What every companion command keeps to on its command line: --help and
// --version answered on standard output, a word it does not know named, each
// subcommand in one shape, and every message and progress line on standard
// error prefixed with the command's name.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "posix/progress.h"
#include "store/site.h"
#include "text/numbers.h"

namespace tools {

inline constexpr int exit_usage = 2;

// One message on standard error, as "command: message", in one write.
inline void say(const std::string& command, const std::string& message) {
  std::string line = command + ": " + message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The working directory, a long step's progress shown under the command's name.
inline store::site working_site(const std::string& command) {
  store::site site;
  site.progress = [command](const std::string& what, int percent) { posix::progress_on_stderr(command, what, percent); };
  return site;
}

// One subcommand: how it is declared, and what it does once parsed with what
// its command shares.
template <class Context>
struct subcommand {
  CLI::App* app = nullptr;
  std::function<int(const Context&)> run;
};

// One line: the command's name, what is wrong, where to read more.
inline std::string usage_fault(const CLI::App* app, const CLI::Error& e) {
  std::string what = e.what();
  std::vector<const CLI::App*> commands = app->get_subcommands([](const CLI::App*) { return true; });
  bool no_command = !commands.empty() && app->get_subcommands().empty();
  // The first word nothing took is what was mistyped, whatever else the parser found wrong.
  if (std::vector<std::string> left = app->remaining(true); !left.empty()) {
    const std::string& word = left[0];
    if (word.size() > 1 && word[0] == '-') {
      what = "unknown option " + word;
    } else {
      what = (no_command ? "unknown command " : "unexpected argument ") + word;
    }
  } else if (no_command) {
    what = "a command is required:";
    for (const CLI::App* c : commands) what += " " + c->get_name();
  }
  return app->get_name() + ": " + what + " (see " + app->get_name() + " --help)\n";
}

// Names app and gives it --version, the build's version.
inline void set_up(CLI::App& app, const std::string& name) {
  app.name(name);
  app.set_version_flag("--version", name + " " + CAFE_VERSION);
  app.failure_message(usage_fault);
}

// Parses the command line into app: the status to end with at once (after
// --help, --version or a usage fault), or nothing when the command goes on.
inline std::optional<int> parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : exit_usage;
  }
  return std::nullopt;
}

// A whole number by the prompts' rule, from min to max; passed on without
// leading zeros, since the parser would read "010" as octal.
inline CLI::Validator whole_number(std::int64_t min, std::int64_t max = std::numeric_limits<std::int64_t>::max()) {
  std::string range = "from " + std::to_string(min);
  if (max != std::numeric_limits<std::int64_t>::max()) range += " to " + std::to_string(max);
  return CLI::Validator(
      [=](std::string& s) {
        text::number n = text::whole_number(s, min, max);
        if (!n.value) return "not a number " + range + ": " + s;
        s = std::to_string(*n.value);
        return std::string();
      },
      "NUMBER");
}

}  // namespace tools
