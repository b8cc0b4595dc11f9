#include "xbase/folder.h"

#include <fstream>
#include <iterator>

#include "common/error.h"
#include "common/text.h"
#include "common/translation.h"

namespace zelvo::xbase {

namespace {

class DiskFolder final : public Folder {
  public:
    explicit DiskFolder(std::filesystem::path path) : path_(std::move(path)) {}

    std::string description() const override { return path_.string(); }

    std::optional<std::string> find(std::string_view name) const override {
        std::error_code ec;
        // The exact name wins, so two files differing only in case stay reachable.
        if (std::filesystem::is_regular_file(path_ / std::string(name), ec)) {
            return std::string(name);
        }
        if (!std::filesystem::is_directory(path_, ec)) {
            throw Error(fill(translate("xbase", "The data folder %1 does not exist or cannot be "
                                                "read; check the configured folder"),
                             {path_.string()}));
        }
        std::optional<std::string> found;
        for (const auto& entry : entriesNamed(name, ec)) {
            std::string stored = entry.path().filename().string();
            if (found) {
                throw Error(fill(translate("xbase", "Two files in %1 are named %2 and %3; keep only "
                                                    "one of them"),
                                 {path_.string(), *found, stored}));
            }
            found = stored;
        }
        if (ec) {
            throw Error(fill(translate("xbase", "Unable to list the folder %1: %2"),
                             {path_.string(), ec.message()}));
        }
        return found;
    }

    bool contains(std::string_view name) const override {
        std::error_code ec;
        for (const auto& entry : entriesNamed(name, ec)) {
            std::error_code typeError;
            if (entry.is_regular_file(typeError)) return true;
        }
        return false;
    }

    std::unique_ptr<File> open(const std::string& storedName, OpenMode mode) override {
        return openDiskFile(path_ / storedName, mode);
    }

    std::unique_ptr<File> create(const std::string& name) override {
        return createDiskFile(path_ / name);
    }

    std::string pathOf(const std::string& storedName) const override {
        return (path_ / storedName).string();
    }

  private:
    // The entries whose names equal `name` without regard to case, in listing order; `ec` tells
    // whether the folder could be listed.
    std::vector<std::filesystem::directory_entry> entriesNamed(std::string_view name,
                                                               std::error_code& ec) const {
        std::vector<std::filesystem::directory_entry> named;
        for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
            if (equalsIgnoringCase(entry.path().filename().string(), name)) named.push_back(entry);
        }
        return named;
    }

    std::filesystem::path path_;
};

}  // namespace

std::shared_ptr<Folder> diskFolder(const std::filesystem::path& path) {
    return std::make_shared<DiskFolder>(path);
}

std::optional<std::string> MemoryFolder::find(std::string_view name) const {
    for (const auto& [stored, store] : files_) {
        if (equalsIgnoringCase(stored, name)) return stored;
    }
    return std::nullopt;
}

std::unique_ptr<File> MemoryFolder::open(const std::string& storedName, OpenMode) {
    auto it = files_.find(storedName);
    if (it == files_.end()) {
        throw Error(fill(translate("xbase", "Unable to open %1: no such file"), {storedName}));
    }
    return MemoryStore::open(it->second);
}

std::unique_ptr<File> MemoryFolder::create(const std::string& name) {
    return MemoryStore::open(add(name, {}));
}

std::shared_ptr<MemoryStore> MemoryFolder::add(const std::string& name,
                                               std::vector<std::uint8_t> bytes) {
    if (auto existing = find(name); existing && *existing != name) files_.erase(*existing);
    auto store = std::make_shared<MemoryStore>(name, std::move(bytes));
    store->shareFaults(faults_);
    files_[name] = store;
    return store;
}

std::shared_ptr<MemoryStore> MemoryFolder::addCopyOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(fill(translate("xbase", "Unable to open %1"), {path.string()}));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    return add(path.filename().string(), std::move(bytes));
}

std::vector<std::string> MemoryFolder::names() const {
    std::vector<std::string> out;
    for (const auto& [name, store] : files_) out.push_back(name);
    return out;
}

std::shared_ptr<MemoryStore> MemoryFolder::store(std::string_view name) const {
    auto stored = find(name);
    if (!stored) {
        throw Error(fill(translate("xbase", "No file named %1 in the memory folder"), {name}));
    }
    return files_.at(*stored);
}

}  // namespace zelvo::xbase
