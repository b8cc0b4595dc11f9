// Ending the program on a termination request from the system (SIGTERM, SIGINT, SIGHUP): the
// event loops are left as if the user had closed the main window, so the program ends the normal
// way, with its server connection closed.
#pragma once

namespace zelvo::gui {

// Installs the program's handlers. Call it once the application object exists, and again after
// each server log-on: the database client puts handlers of its own in place of the program's,
// and those wait for the connection to be logged out, which never happens while the program
// runs, so the request would go unanswered.
void quitOnTerminationRequest();

}  // namespace zelvo::gui
