// The server password for a command: from the environment variable ZELVO_PASSWORD, or typed at
// a prompt without echo. Never from the command line, never printed.
#pragma once

#include <string>

namespace zelvo::cli {

// ZELVO_PASSWORD when set; otherwise asks on the terminal ("Password for USER: ") with echo
// off. Throws zelvo::Error when there is no terminal to ask on.
std::string serverPassword(const std::string& user);

}  // namespace zelvo::cli
