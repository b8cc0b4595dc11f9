#include "common/sql_quote.h"

#include "common/error.h"
#include "common/translation.h"

namespace zelvo {

std::string quoteSqlString(std::string_view value) {
    std::string quoted;
    quoted.reserve(value.size() + 2);
    quoted.push_back('\'');
    for (char c : value) {
        if (c == '\0') {
            throw Error(fill(translate("common",
                                       "The value \"%1...\" holds a NUL byte and cannot be used "
                                       "in an SQL text; correct the record that holds it."),
                             {value.substr(0, value.find('\0'))}));
        }
        if (c == '\'') quoted.push_back('\'');
        quoted.push_back(c);
    }
    quoted.push_back('\'');
    return quoted;
}

std::string quoteSqlName(std::string_view name) {
    std::string quoted;
    quoted.reserve(name.size() + 2);
    quoted.push_back('"');
    for (char c : name) {
        if (c == '"') quoted.push_back('"');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    return quoted;
}

}  // namespace zelvo
