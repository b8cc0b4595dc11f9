/*
 * Turns failures reported by the Firebird client into C++ exceptions. The API wrapper calls
 * checkException after a call that was given a Status; when an error is set, raise passes the
 * context to throwStatus, which copies the text and codes out of the status vector, clears it and
 * throws. The master and utility interfaces are fetched on first use and kept for the life of the
 * program.
 */
#include "server/firebird.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <string>

#include "common/translation.h"
#include "server/error.h"

namespace zelvo::server::fb {

Firebird::IMaster* master() {
    static Firebird::IMaster* const instance = Firebird::fb_get_master_interface();
    return instance;
}

Firebird::IUtil* util() {
    static Firebird::IUtil* const instance = master()->getUtilInterface();
    return instance;
}

Status::Status() : BaseStatusWrapper(master()->getStatus()) {}

Status::~Status() {
    dispose();
}

// Warnings alone leave STATE_ERRORS unset, so they pass without a throw.
void Status::checkException(Status* status) {
    if (status->dirty && (status->getState() & Firebird::IStatus::STATE_ERRORS)) status->raise();
}

void Status::raise() {
    std::string_view context = context_;
    throwStatus(context, this);
}

void throwStatus(std::string_view context, Firebird::IStatus* status) {
    char text[2048];
    unsigned length = util()->formatStatus(text, sizeof text, status);
    std::string serverMessage(text, length);
    while (!serverMessage.empty() && (serverMessage.back() == '\n' ||
                                      serverMessage.back() == '\r' || serverMessage.back() == ' '))
        serverMessage.pop_back();

    // The vector belongs to the status, so the codes and the SQLSTATE are copied out before init()
    // empties it for the next call.
    const intptr_t* errors = status->getErrors();
    long gds = (errors[0] == isc_arg_gds) ? static_cast<long>(errors[1]) : 0;
    int sqlCode = static_cast<int>(isc_sqlcode(reinterpret_cast<const ISC_STATUS*>(errors)));
    char state[6] = {};
    fb_sqlstate(state, reinterpret_cast<const ISC_STATUS*>(errors));
    std::string sqlState(state);
    status->init();

    // A context given as marked text is shown in the user's language; one composed by the
    // caller is already.
    std::string message =
        context.empty() ? serverMessage
                        : translate("server", std::string(context).c_str()) + ": " + serverMessage;
    // A LoginError is also a ServerError, so a handler for it has to come first.
    if (gds == kGdsLoginRefused || sqlState == "28000")
        throw LoginError(message, serverMessage, gds, sqlCode, sqlState);
    throw ServerError(message, serverMessage, gds, sqlCode, sqlState);
}

}  // namespace zelvo::server::fb
