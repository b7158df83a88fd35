// The default profile: the one file that `kxillum save --default` writes and
// that `load --default`, `serve --apply-default` and each resume apply. An SDK
// client's save mode writes it too, since the boards forget their lighting
// over sleep and power-off.
#pragma once

#include <string>

namespace kx::service {

class IDefaultProfile {
public:
    virtual ~IDefaultProfile() = default;
    // Where it is, for lines.
    virtual std::string Where() const = 0;
    // False when there is none or it cannot be read; *error says which.
    virtual bool Read(std::string* text, std::string* error) = 0;
    // Replaces it whole (its folder made as needed); false, with the old file kept, when that fails.
    virtual bool Write(const std::string& text, std::string* error) = 0;
};

// default.json in the user's KxIllum configuration folder.
class CDefaultProfileFile final : public IDefaultProfile {
public:
    std::string Where() const override;
    bool Read(std::string* text, std::string* error) override;
    bool Write(const std::string& text, std::string* error) override;
};

}  // namespace kx::service
