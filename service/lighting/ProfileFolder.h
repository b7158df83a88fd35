// Profiles as NAME.json in one folder, the same files `kxillum save` writes;
// what SDK clients and the page list, save, load and delete.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kx::service {

// Profiles by name (already checked as plain file names).
class IProfileStore {
public:
    virtual ~IProfileStore() = default;
    virtual std::vector<std::string> List() = 0;
    virtual bool Read(const std::string& name, std::string* text, std::string* error) = 0;
    virtual bool Write(const std::string& name, const std::string& text, std::string* error) = 0;
    virtual bool Remove(const std::string& name, std::string* error) = 0;
};

// "profiles" in the user's KxIllum configuration folder: where profiles
// live unless the service is given another folder.
std::string DefaultProfilesDir();

class CProfileFolder final : public IProfileStore {
public:
    // `dir` as the command line or the configuration folder gives it (host/FolderFiles.h).
    explicit CProfileFolder(std::string dir) : m_dir(std::move(dir)) {}

    std::vector<std::string> List() override;
    bool Read(const std::string& name, std::string* text, std::string* error) override;
    bool Write(const std::string& name, const std::string& text, std::string* error) override;
    bool Remove(const std::string& name, std::string* error) override;

private:
    std::string PathOf(const std::string& name) const;
    std::string m_dir;
};

// Which profile of the folder is the default: the one whose text is the
// default profile's (default.json keeps a copy of it for logon), the first
// such in `names`' order; none when there is no default profile or no profile
// holds its text. The one rule of the notification area's mark, `kxillum
// profiles` and the page's list.
std::optional<size_t> DefaultProfileIndex(const std::vector<std::string>& names,
                                          const std::function<std::string(const std::string&)>& textOf,
                                          const std::string& defaultText);

}  // namespace kx::service
