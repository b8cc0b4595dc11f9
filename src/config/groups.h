// The nine groups of data a run can move, with the configuration keys that switch them on.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

namespace zelvo::config {

// In the order the settings are written: CLIENTES, FORNECED, SIRBMOV, SIPGMOV, CTLANCAM, the
// billing keys, ENTRADAS, SAIDAS, BANCOS.
enum class Group {
    Customers,          // "CLIENTES"
    Suppliers,          // "FORNECED"
    Receivables,        // "SIRBMOV"
    Payables,           // "SIPGMOV"
    AccountingEntries,  // "CTLANCAM"
    Billing,            // "COB2", "COBRANCA", "SIBOLETO"
    IncomingInvoices,   // "ENTRADAS"
    OutgoingInvoices,   // "SAIDAS"
    BankMovements,      // "BANCOS"
};

inline constexpr std::size_t kGroupCount = 9;

inline constexpr std::array<Group, kGroupCount> kAllGroups = {
    Group::Customers,        Group::Suppliers,         Group::Receivables,
    Group::Payables,         Group::AccountingEntries, Group::Billing,
    Group::IncomingInvoices, Group::OutgoingInvoices,  Group::BankMovements,
};

// The keys that store a group's flag in a connection section. Billing has three, read in this
// order ("COB2", "COBRANCA", "SIBOLETO") and written alike; every other group has one.
std::span<const std::string_view> groupKeys(Group group);

// The group's caption in the settings dialog, UTF-8 ("Cadastro de Clientes", "Cobrança", ...).
std::string_view groupCaption(Group group);

// Which groups are on. Indexed by Group.
struct GroupFlags {
    std::array<bool, kGroupCount> on{};

    bool& operator[](Group group) { return on[static_cast<std::size_t>(group)]; }
    bool operator[](Group group) const { return on[static_cast<std::size_t>(group)]; }
    friend bool operator==(const GroupFlags&, const GroupFlags&) = default;
};

}  // namespace zelvo::config
