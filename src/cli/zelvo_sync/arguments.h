// Command-line options of zelvo-sync: "--name value" pairs after the verb.
#pragma once

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvo::cli {

// A mistake in the command line: the program prints it with the usage and exits with 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Arguments {
  public:
    // Reads "--name value" pairs (also "--name=value"). Names outside `known` and options
    // without a value are UsageErrors; so is "--password" in any form, which is refused with a
    // pointer to ZELVO_PASSWORD (a password on the command line shows in the process list
    // and the shell history).
    // `flags` are names that take no value ("--upgrade").
    Arguments(const std::vector<std::string>& args, const std::set<std::string>& known,
              const std::set<std::string>& flags = {});

    bool has(const std::string& name) const { return values_.count(name) != 0; }
    std::string value(const std::string& name, const std::string& fallback = {}) const;
    // The value of a required option; a UsageError names the option when it is missing.
    std::string required(const std::string& name) const;

  private:
    std::map<std::string, std::string> values_;
};

}  // namespace zelvo::cli
