// The folder a table lives in, with its memo and index files. File names are matched without
// regard to case, as on Windows, where the accounting program runs: CLIENTES.DBF, clientes.dbf
// and Clientes.Dbf are the same table.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/file.h"
#include "xbase/memory_file.h"

namespace zelvo::xbase {

class Folder {
  public:
    virtual ~Folder() = default;

    // The folder as the user knows it, for messages.
    virtual std::string description() const = 0;

    // The stored name of the file whose name equals `name` without regard to ASCII case;
    // none when there is no such file. Throws zelvo::Error when several files match.
    virtual std::optional<std::string> find(std::string_view name) const = 0;

    // Whether the folder holds a file (not a folder) whose name equals `name` without regard to
    // ASCII case. Never throws: a folder that is missing or cannot be read holds nothing, and
    // several matching files still mean there is one.
    virtual bool contains(std::string_view name) const = 0;

    // Opens the file of exactly this stored name (as find() returned it).
    virtual std::unique_ptr<File> open(const std::string& storedName, OpenMode mode) = 0;

    // Creates (or truncates) a file of this name.
    virtual std::unique_ptr<File> create(const std::string& name) = 0;

    // The full name of a file of this folder, for messages.
    virtual std::string pathOf(const std::string& storedName) const = 0;
};

// A folder on disk.
std::shared_ptr<Folder> diskFolder(const std::filesystem::path& path);

// A folder held in memory, for tests: its files are MemoryStores that tests reach directly to
// flip bytes or plan write failures. Every file of the folder obeys the folder's fault plan,
// so one plan counts the writes of an operation across the table and its companions.
class MemoryFolder final : public Folder {
  public:
    MemoryFolder() : faults_(std::make_shared<FaultPlan>()) {}

    std::string description() const override { return "memory"; }
    std::optional<std::string> find(std::string_view name) const override;
    bool contains(std::string_view name) const override { return find(name).has_value(); }
    std::unique_ptr<File> open(const std::string& storedName, OpenMode mode) override;
    std::unique_ptr<File> create(const std::string& name) override;
    std::string pathOf(const std::string& storedName) const override { return storedName; }

    // Adds (or replaces) a file with these bytes.
    std::shared_ptr<MemoryStore> add(const std::string& name, std::vector<std::uint8_t> bytes);
    // Adds a copy of a file on disk under its own name.
    std::shared_ptr<MemoryStore> addCopyOf(const std::filesystem::path& path);
    // The store of a file, found without regard to case; throws when absent.
    std::shared_ptr<MemoryStore> store(std::string_view name) const;
    // Every file's name.
    std::vector<std::string> names() const;

    FaultPlan& faults() { return *faults_; }

  private:
    std::map<std::string, std::shared_ptr<MemoryStore>> files_;
    std::shared_ptr<FaultPlan> faults_;
};

}  // namespace zelvo::xbase
