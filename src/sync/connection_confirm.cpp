/*
 * Writes the log-on keys into a connection's parameters and runs the confirm through ConfirmSteps.
 * The flag is set only after the connection has opened and the module switches have been applied,
 * and an exception on the way clears it again.
 */
#include "sync/connection_confirm.h"

#include <exception>

#include "server/params.h"

namespace zelvo::sync {

void setLoginParameters(server::ConnectionParams& params, const LoginKeys& keys,
                        std::string_view host) {
    params.set("DRIVERNAME", "InterXpress for Firebird");
    params.set("DATABASE", server::databaseString(host, keys.database));
    params.set("HostName", host);
    params.set("User_Name", keys.user);
    params.set("PASSWORD", keys.password);
    params.set("Response_Timeout", keys.responseSeconds);
}

ConfirmOutcome confirmConnection(server::Connection& connection, int chosen,
                                 std::string_view host, ConfirmSteps& steps) {
    steps.clearFlags();
    connection.close();
    if (chosen < 1 || chosen > 3) return ConfirmOutcome::NoChoice;
    try {
        // The keys are read inside the try, so an exception from loginKeys() also gives Failed.
        setLoginParameters(connection.params(), steps.loginKeys(chosen), host);
        connection.open();
        steps.setImportCommands(steps.importModule());
        steps.setExportCommands(steps.exportModule());
        steps.setFlag(chosen);
        // Must follow setImportCommands(), which switches this command too; connection 2 gets it
        // even without the import module.
        if (chosen == 2) steps.enableChangedRecordsCommand();
        return ConfirmOutcome::Connected;
    } catch (const std::exception&) {
        // The program ends after a failed log-on; leave nothing half open until then.
        steps.clearFlags();
        // An error while closing must not replace the Failed outcome.
        try {
            connection.close();
        } catch (const std::exception&) {
        }
        return ConfirmOutcome::Failed;
    }
}

}  // namespace zelvo::sync
