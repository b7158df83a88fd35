#include "tests/support/ToolRunner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace kx::test {

CToolSandbox::CToolSandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kxillum-cli.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_dir = pattern;
    std::filesystem::create_directories(m_dir + "/home");
    // The user's runtime folder: where a service of the sandbox says where it is, for the commands of the same sandbox.
    std::filesystem::create_directories(RuntimeDir());
    ::chmod(RuntimeDir().c_str(), 0700);
}

CToolSandbox::~CToolSandbox() {
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

ToolRun CToolSandbox::Run(const std::vector<std::string>& args, const std::vector<EnvOverride>& env) const {
    return Start(args, env).Wait();
}

ToolRun CToolSandbox::RunProgram(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<EnvOverride>& env) const {
    return StartProgram(program, args, env).Wait();
}

std::vector<ToolRun> CToolSandbox::RunAll(const std::vector<std::vector<std::string>>& commands,
                                          const std::vector<EnvOverride>& env) const {
    std::vector<CToolProcess> started;
    for (const std::vector<std::string>& args : commands) started.push_back(Start(args, env));
    std::vector<ToolRun> runs;
    for (CToolProcess& process : started) runs.push_back(process.Wait());
    return runs;
}

CToolProcess CToolSandbox::Start(const std::vector<std::string>& args, const std::vector<EnvOverride>& env) const {
    return StartProgram(ToolPath(), args, env);
}

CToolProcess CToolSandbox::StartProgram(const std::string& program, const std::vector<std::string>& args,
                                        const std::vector<EnvOverride>& env) const {
    std::map<std::string, std::string> vars = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", m_dir + "/home"},
        {"KXILLUM_STATE", StateFile()},
        {"XDG_RUNTIME_DIR", RuntimeDir()},
    };
    // The sanitizer builds need their settings in the child too.
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LD_LIBRARY_PATH"})
        if (const char* v = std::getenv(keep)) vars[keep] = v;
    for (const auto& [name, value] : env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : vars) envText.push_back(name + "=" + value);

    const std::string run = std::to_string(++m_started);
    const std::string outPath = m_dir + "/.stdout." + run;
    const std::string errPath = m_dir + "/.stderr." + run;
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || ::chdir(m_dir.c_str()) != 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return CToolProcess(pid, outPath, errPath);
}

CToolProcess::CToolProcess(int pid, std::string outPath, std::string errPath)
    : m_pid(pid), m_outPath(std::move(outPath)), m_errPath(std::move(errPath)) {}

CToolProcess::CToolProcess(CToolProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_outPath(std::move(other.m_outPath)), m_errPath(std::move(other.m_errPath)) {}

CToolProcess::~CToolProcess() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void CToolProcess::Signal(int signal) const {
    if (m_pid > 0) ::kill(m_pid, signal);
}

ToolRun CToolProcess::Wait() {
    if (m_pid <= 0) throw std::logic_error("the process was already waited for");
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0) {
        if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    m_pid = -1;
    ToolRun run;
    run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.out = ReadFile(m_outPath);
    run.err = ReadFile(m_errPath);
    return run;
}

std::string ToolPath() { return KXILLUM_TOOL_PATH; }
std::string OtherHostPath() { return KXILLUM_OTHER_HOST_PATH; }
std::string ExampleRig(const std::string& name) { return std::string(KXILLUM_SOURCE_DIR) + "/examples/rigs/" + name; }
std::string TestRig(const std::string& name) { return std::string(KXILLUM_SOURCE_DIR) + "/tests/cli/rigs/" + name; }

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace kx::test
