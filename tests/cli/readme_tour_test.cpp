// README.md's tour of kxillum, run as written: each `$ ` line through the
// shell with the built tool on PATH (as the README's set-up line puts it),
// in a fresh sandbox whose state is the default rig's initial lighting, and
// its output (stdout and stderr as a terminal shows them) and exit code held
// to what the README prints. A stale README fails here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ToolRunner.h"

namespace kx::test {
namespace {

struct TourStep {
    std::string command;  // as the README shows it, without "$ " and its "# exit N"
    int exit = 0;
    std::string output;  // every line the README shows under it
    bool varies = false;  // the README marks its output as varying: only its line count is held
};

// The first code block after "A tour on the default rig", and the commands
// an `<!-- output varies: ... -->` line before it names.
std::vector<TourStep> ReadTour(const std::string& readme) {
    const size_t section = readme.find("A tour on the default rig");
    if (section == std::string::npos) return {};
    const size_t open = readme.find("\n```\n", section);
    const size_t close = readme.find("\n```\n", open + 5);
    if (open == std::string::npos || close == std::string::npos) return {};
    std::vector<std::string> varying;
    const std::string before = readme.substr(section, open - section);
    for (size_t at = before.find("<!-- output varies: "); at != std::string::npos;
         at = before.find("<!-- output varies: ", at + 1)) {
        const size_t from = at + 20, to = before.find(" -->", from);
        varying.push_back(before.substr(from, to - from));
    }
    std::vector<TourStep> steps;
    std::istringstream block(readme.substr(open + 5, close - open - 4));
    for (std::string line; std::getline(block, line);) {
        if (line.rfind("$ ", 0) == 0) {
            TourStep step;
            step.command = line.substr(2);
            if (const size_t mark = step.command.find("    # exit "); mark != std::string::npos) {
                step.exit = std::stoi(step.command.substr(mark + 11));
                step.command.erase(mark);
            }
            for (const std::string& v : varying) step.varies = step.varies || step.command.rfind(v, 0) == 0;
            steps.push_back(step);
        } else if (!steps.empty()) {
            steps.back().output += line + "\n";
        }
    }
    // A blank line separates the steps: it is no output of the one before.
    for (TourStep& step : steps)
        while (step.output.size() >= 2 && step.output.compare(step.output.size() - 2, 2, "\n\n") == 0) step.output.pop_back();
    return steps;
}

size_t Lines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(ReadmeTour, RunsAsWritten) {
    const std::vector<TourStep> steps = ReadTour(ReadFile(std::string(KXILLUM_SOURCE_DIR) + "/README.md"));
    ASSERT_GE(steps.size(), 10u) << "README.md's tour was not found";
    CToolSandbox sandbox;
    // The tour's relative paths (examples/rigs/...) are the source tree's; the state is the user's default one.
    ASSERT_EQ(::symlink((std::string(KXILLUM_SOURCE_DIR) + "/examples").c_str(), sandbox.Path("examples").c_str()), 0);
    std::string folder = ToolPath();
    folder.erase(folder.rfind('/'));
    const std::vector<EnvOverride> env = {{"PATH", folder + ":/usr/bin:/bin"}, {"KXILLUM_STATE", std::nullopt}};
    for (const TourStep& step : steps) {
        SCOPED_TRACE("$ " + step.command);
        ToolRun run = sandbox.RunProgram("/bin/sh", {"-c", step.command + " 2>&1"}, env);
        EXPECT_EQ(run.exit, step.exit) << run.out;
        // The README shows the home folder as ~, as a shell prompt does.
        const std::string home = sandbox.Path("home") + "/";
        for (size_t at = run.out.find(home); at != std::string::npos; at = run.out.find(home, at))
            run.out.replace(at, home.size(), "~/");
        if (step.varies)
            EXPECT_EQ(Lines(run.out), Lines(step.output)) << run.out;
        else
            EXPECT_EQ(run.out, step.output);
    }
}

}  // namespace
}  // namespace kx::test
