#include "gui/termination.h"

#include <QCoreApplication>

#ifndef _WIN32
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace zelvo::gui {

#ifndef _WIN32

namespace {

// The handler may only write to a descriptor; the event loop reads the other end.
int wakeUp[2] = {-1, -1};

extern "C" void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wakeUp[0], &byte, 1);
}

void listen() {
    if (wakeUp[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeUp) != 0) return;
    auto* notifier =
        new QSocketNotifier(wakeUp[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char byte = 0;
        [[maybe_unused]] const ssize_t ignored = ::read(wakeUp[1], &byte, 1);
        QCoreApplication::exit(0);
    });
}

}  // namespace

void quitOnTerminationRequest() {
    if (!QCoreApplication::instance()) return;
    listen();
    if (wakeUp[0] < 0) return;
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

#else

// Windows ends a windowed program through its window messages, which Qt turns into a close.
void quitOnTerminationRequest() {}

#endif

}  // namespace zelvo::gui
