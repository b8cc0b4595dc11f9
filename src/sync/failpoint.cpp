#include "sync/failpoint.h"

#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace zelvo::sync {

namespace {

struct Armed {
    std::string name;
    long passage = 1;
    long seen = 0;
    bool active = false;
};

Armed& armed() {
    static Armed state = [] {
        Armed a;
        const char* text = std::getenv("ZELVO_FAILPOINT");
        if (text == nullptr || *text == '\0') return a;
        std::string setting(text);
        auto colon = setting.rfind(':');
        if (colon != std::string::npos) {
            a.passage = std::strtol(setting.c_str() + colon + 1, nullptr, 10);
            if (a.passage < 1) a.passage = 1;
            setting.resize(colon);
        }
        a.name = setting;
        a.active = true;
        return a;
    }();
    return state;
}

}  // namespace

void failpoint(std::string_view name) {
    Armed& a = armed();
    if (!a.active || name != a.name) return;
    if (++a.seen < a.passage) return;
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 137);
#else
    kill(getpid(), SIGKILL);
#endif
}

}  // namespace zelvo::sync
