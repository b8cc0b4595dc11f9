#include "sync/import/field_rules.h"

#include <algorithm>
#include <stdexcept>

#include "common/error.h"
#include "common/translation.h"
#include "common/text.h"

namespace zelvo::sync {

namespace {

int requiredField(const xbase::TableLayout& local, std::string_view localTable,
                  std::string_view name) {
    int index = local.fieldIndex(name);
    if (index < 0) {
        throw Error("Field " + std::string(name) + " not found in the local table " +
                    std::string(localTable) + " (" + local.fileName +
                    "): the table does not have the layout the import needs.");
    }
    return index;
}

bool isMemo(char type) {
    return type == 'M' || type == 'G' || type == 'P' || type == 'W';
}

}  // namespace

std::vector<FieldRule> fieldRules(const std::vector<std::string>& serverFields,
                                  const xbase::TableLayout& local, std::string_view localTable,
                                  int controle) {
    std::vector<FieldRule> rules;
    for (std::size_t i = 0; i < serverFields.size(); ++i) {
        const std::string& name = serverFields[i];
        if (i == 0) {
            if (equalsIgnoringCase(name, "CODIGO_LB")) continue;
            const bool renumbered = equalsIgnoringCase(name, "CODIGO_LC") ||
                                    equalsIgnoringCase(name, "CODIGO_PG") ||
                                    equalsIgnoringCase(name, "CODIGO_RB");
            rules.push_back({renumbered ? FieldRule::Kind::Renumber : FieldRule::Kind::Copy, i,
                             requiredField(local, localTable, name)});
            continue;
        }
        const int localIndex = local.fieldIndex(name);
        if (localIndex < 0) continue;
        if (equalsIgnoringCase(name, "NAT")) {
            rules.push_back(
                {FieldRule::Kind::Copy, i, requiredField(local, localTable, "NATURAL")});
        } else if (equalsIgnoringCase(name, "USUARIO")) {
            rules.push_back({FieldRule::Kind::Usuario, i, localIndex});
        } else if (equalsIgnoringCase(name, "FILIAL")) {
            rules.push_back({FieldRule::Kind::Filial, i, localIndex});
        } else {
            rules.push_back({FieldRule::Kind::Copy, i, localIndex});
        }
    }
    if (controle == kControleLancamentos) {
        auto code = std::ranges::find_if(
            serverFields, [](const std::string& n) { return equalsIgnoringCase(n, "CODIGO_LC"); });
        if (code == serverFields.end())
            throw Error(translate("sync", "The server table of accounting entries has no field "
                                          "CODIGO_LC."));
        rules.push_back({FieldRule::Kind::Docum,
                         static_cast<std::size_t>(code - serverFields.begin()),
                         requiredField(local, localTable, "DOCUM_LC")});
    }
    return rules;
}

std::string usuarioSinc(const Date& day) {
    // Characters 1-2, 4-5 and 9-10 of dd/MM/yyyy.
    const std::string text = formatDate(day);
    return "SINC" + text.substr(0, 2) + text.substr(3, 2) + text.substr(8, 2);
}

void applyFieldRules(const std::vector<FieldRule>& rules, std::span<const std::string_view> row,
                     std::int64_t nextCode, const Date& today,
                     const std::function<void(int, std::string_view)>& set) {
    for (const FieldRule& rule : rules) {
        switch (rule.kind) {
            case FieldRule::Kind::Copy:
            case FieldRule::Kind::Docum:
                if (rule.serverField >= row.size()) throw std::out_of_range("applyFieldRules");
                set(rule.localField, row[rule.serverField]);
                break;
            case FieldRule::Kind::Renumber:
                set(rule.localField, ZeroEsquerda(6, 0, static_cast<double>(nextCode)));
                break;
            case FieldRule::Kind::Usuario:
                set(rule.localField, usuarioSinc(today));
                break;
            case FieldRule::Kind::Filial:
                set(rule.localField, "001");
                break;
        }
    }
}

std::vector<int> fingerprintFields(const std::vector<FieldRule>& rules,
                                   const xbase::TableLayout& local) {
    std::vector<int> fields;
    for (const FieldRule& rule : rules) {
        if (rule.kind == FieldRule::Kind::Renumber || rule.kind == FieldRule::Kind::Usuario)
            continue;
        if (isMemo(local.fields[static_cast<std::size_t>(rule.localField)].type)) continue;
        if (std::ranges::find(fields, rule.localField) == fields.end())
            fields.push_back(rule.localField);
    }
    std::ranges::sort(fields);
    return fields;
}

std::uint64_t recordFingerprint(const xbase::Record& record, const std::vector<int>& fields) {
    std::uint64_t hash = 1469598103934665603ull;
    auto mix = [&](std::string_view bytes) {
        for (unsigned char c : bytes) {
            hash ^= c;
            hash *= 1099511628211ull;
        }
        hash ^= 0xFF;  // field separator that no text byte sequence can imitate by itself
        hash *= 1099511628211ull;
    };
    std::string scratch;
    for (int f : fields) {
        mix(record.layout().fields[static_cast<std::size_t>(f)].name);
        mix(record.text(f, scratch));
    }
    return hash;
}

}  // namespace zelvo::sync
