#include "arguments.h"
#include "common/translation.h"

namespace zelvo::cli {

Arguments::Arguments(const std::vector<std::string>& args, const std::set<std::string>& known,
                     const std::set<std::string>& flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!arg.starts_with("--")) {
            throw UsageError(fill(translate("zelvo-sync", "unexpected argument \"%1\""), {arg}));
        }
        std::string name = arg.substr(2), value;
        bool hasValue = false;
        if (auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        if (name == "password")
            throw UsageError(translate("zelvo-sync",
                                       "the password is never taken from the command line: set "
                                       "ZELVO_PASSWORD or type it when asked"));
        if (flags.count(name)) {
            if (hasValue)
                throw UsageError(fill(translate("zelvo-sync", "--%1 takes no value"), {name}));
            values_[name] = "";
            continue;
        }
        if (!known.count(name))
            throw UsageError(fill(translate("zelvo-sync", "unknown option --%1"), {name}));
        if (!hasValue) {
            if (i + 1 >= args.size()) throw UsageError(fill(translate("zelvo-sync", "--%1 needs a value"), {name}));
            value = args[++i];
        }
        values_[name] = value;
    }
}

std::string Arguments::value(const std::string& name, const std::string& fallback) const {
    auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

std::string Arguments::required(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end() || it->second.empty()) throw UsageError(fill(translate("zelvo-sync", "--%1 is required"), {name}));
    return it->second;
}

}  // namespace zelvo::cli
