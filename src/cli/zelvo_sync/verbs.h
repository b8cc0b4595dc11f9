// The verbs of zelvo-sync. Each takes the arguments after the verb, prints what it did, and
// returns the exit code; errors are thrown (zelvo::Error, UsageError).
#pragma once

#include <string>
#include <vector>

namespace zelvo::cli {

// zelvo-sync schema --database DB [--user NAME] [--schema FILE]
int schemaVerb(const std::vector<std::string>& args);

// zelvo-sync export --connection N [--config FILE] [--from D --to D] [--only GROUPS]
//                   [--host HOST] [--database PATH]
int exportVerb(const std::vector<std::string>& args);

// zelvo-sync import --connection N [--product TOVALI|MIRUTE] [--only GROUP,...] [--config FILE]
//                   [--host HOST] [--database PATH]
int importVerb(const std::vector<std::string>& args);

// zelvo-sync changed --connection N [--config FILE] [--pdf FILE]
int changedVerb(const std::vector<std::string>& args);

}  // namespace zelvo::cli
