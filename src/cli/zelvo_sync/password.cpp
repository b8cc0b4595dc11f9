#include "password.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/error.h"
#include "common/translation.h"

namespace zelvo::cli {

std::string serverPassword(const std::string& user) {
    if (const char* fromEnvironment = std::getenv("ZELVO_PASSWORD")) return fromEnvironment;

    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        throw zelvo::Error(translate("zelvo-sync",
                                     "No password: set the environment variable ZELVO_PASSWORD, "
                                     "or run the command from a terminal to be asked for it."));
    termios saved{};
    const bool canHide = ::tcgetattr(tty, &saved) == 0;
    if (canHide) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    const std::string prompt = fill(translate("zelvo-sync", "Password for %1: "), {user});
    (void)!::write(tty, prompt.data(), prompt.size());
    std::string password;
    char c;
    while (::read(tty, &c, 1) == 1 && c != '\n' && c != '\r') password += c;
    if (canHide) ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    return password;
}

}  // namespace zelvo::cli
