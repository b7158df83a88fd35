// The page's JSON API over the boards: what each route of /api/ answers,
// made of the same documents as `kxillum --json` prints.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "service/Commands.h"
#include "service/lighting/Boards.h"
#include "service/lighting/Lights.h"
#include "service/lighting/Profiles.h"
#include "service/page/HttpPolicy.h"

namespace kx::service::http {

// The commands the page shares with the notification-area menu, which the
// composition root hands in: run on the library thread, answering at once.
struct PageCommands {
    std::function<CommandOutcome()> saveDefault, applyDefault;
    LogonHooks logon;  // unset: the logon switch is not available
};

// The API over the boards. Each call runs on the library thread (through
// `onLibrary`) and answers once, on that thread: the caller moves the answer
// back to its own loop.
class CApi {
public:
    using Post = std::function<void(std::function<void()>)>;
    using Answer = std::function<void(Response)>;
    CApi(CBoards& boards, CProfileLoads& profiles, CLights& lights, Post onLibrary, PageCommands commands = {})
        : m_boards(boards), m_profiles(profiles), m_lights(lights), m_onLibrary(std::move(onLibrary)),
          m_commands(std::move(commands)) {}

    // Every route but Events.
    void Handle(Route route, Answer answer);
    // The /api/zones document as one line of JSON, or nullopt when a read failed; on the library thread.
    std::optional<std::string> ZonesDocument(CallResult* failed = nullptr);

private:
    void Run(Route route, const Answer& answer);
    void RunCommand(const std::function<CommandOutcome()>& command, const char* what, const Answer& answer);
    void RunLogon(Route::Kind kind, const Answer& answer);
    CBoards& m_boards;
    CProfileLoads& m_profiles;
    CLights& m_lights;
    Post m_onLibrary;
    PageCommands m_commands;
};

}  // namespace kx::service::http
