// Runs the built kxillum as a user would, in a sandbox of its own: a fresh
// temporary directory as HOME, the state store inside it, no rig unless a test
// names one, and nothing inherited that could steer the tool.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kx::test {

struct ToolRun {
    int exit = -1;   // the exit status; 128 + signal when it was killed
    int signal = 0;  // the signal that killed it, if one did
    std::string out;
    std::string err;
};

using EnvOverride = std::pair<std::string, std::optional<std::string>>;  // nullopt: unset

// A tool process running in the background, for what a user does while it
// runs (Ctrl-C). One still running when its owner goes is killed.
class CToolProcess {
public:
    CToolProcess(int pid, std::string outPath, std::string errPath);
    ~CToolProcess();
    CToolProcess(CToolProcess&& other) noexcept;
    CToolProcess(const CToolProcess&) = delete;
    CToolProcess& operator=(const CToolProcess&) = delete;
    CToolProcess& operator=(CToolProcess&&) = delete;

    void Signal(int signal) const;
    ToolRun Wait();  // once

private:
    int m_pid = -1;
    std::string m_outPath;
    std::string m_errPath;
};

class CToolSandbox {
public:
    CToolSandbox();
    ~CToolSandbox();
    CToolSandbox(const CToolSandbox&) = delete;
    CToolSandbox& operator=(const CToolSandbox&) = delete;

    const std::string& Dir() const { return m_dir; }
    std::string StateFile() const { return m_dir + "/state.db"; }
    std::string RuntimeDir() const { return m_dir + "/run"; }
    // Where a `kxillum serve` of the sandbox says where it serves.
    std::string RuntimeFile() const { return RuntimeDir() + "/kxillum/service.json"; }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    ToolRun Run(const std::vector<std::string>& args, const std::vector<EnvOverride>& env = {}) const;
    CToolProcess Start(const std::vector<std::string>& args, const std::vector<EnvOverride>& env = {}) const;
    // Another program in the same sandbox (OtherHostPath(): a host of the library beside the tool).
    ToolRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<EnvOverride>& env = {}) const;
    // All of them at once, each its own process; the results in the same order.
    std::vector<ToolRun> RunAll(const std::vector<std::vector<std::string>>& commands,
                                const std::vector<EnvOverride>& env = {}) const;

private:
    CToolProcess StartProgram(const std::string& program, const std::vector<std::string>& args,
                              const std::vector<EnvOverride>& env) const;

    std::string m_dir;
    mutable int m_started = 0;  // each process gets output files of its own
};

// The built tool, the other host (OtherHost.cpp), the source tree's example
// rigs and this folder's test rigs.
std::string ToolPath();
std::string OtherHostPath();
std::string ExampleRig(const std::string& name);
std::string TestRig(const std::string& name);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);

}  // namespace kx::test
