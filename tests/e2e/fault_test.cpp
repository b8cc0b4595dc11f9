// Faults while the synchroniser runs: the server going away in the middle of an export or an
// import, the disk refusing a write, a table locked by the accounting program, a damaged index
// file and a configuration file the user made read-only. Each run that meets one must say what
// happened and what to do, lose nothing, and leave the installation so that the next run
// completes with every row in place exactly once.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <thread>

#include "common/atomic_file.h"
#include "fault_installation.h"
#include "xbase/lock.h"

namespace zelvo::faults {
namespace {

constexpr int kRecords = 7;

bool mentions(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// The server going away.

// A relay between the programs and the run's server that drops every connection at once, and
// takes no new ones, after the programs have sent a given number of bytes: to the client this
// is a server that stopped. Going silent instead, it keeps every connection open and forwards
// nothing more either way: a network that stopped answering without saying so.
class Relay {
  public:
    enum class Cut { Drop, Silence };
    Relay(int serverPort, long cutAfter, Cut how = Cut::Drop)
        : serverPort_(serverPort), cutAfter_(cutAfter), how_(how) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 8) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error(std::string("relay: ") + std::strerror(errno));
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~Relay() {
        stop_ = true;
        thread_.join();
        dropAll();
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    std::string host() const { return "127.0.0.1/" + std::to_string(port_); }
    long sent() const { return sent_; }
    bool cut() const { return cut_; }

  private:
    struct Pair {
        int client, server;
    };

    void loop() {
        while (!stop_) {
            if (cut_ && how_ == Cut::Silence) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            std::vector<pollfd> fds;
            if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
            for (const Pair& p : pairs_) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            // A connection accepted now joins the next poll: its descriptors have no entry in
            // this one, and reading them unpolled would block the relay.
            std::size_t i = 0;
            const bool incoming = listener_ >= 0 && (fds[0].revents & POLLIN);
            if (listener_ >= 0) i = 1;
            std::vector<Pair> open;
            for (const Pair& p : pairs_) {
                bool alive = pump(fds[i].revents, p.client, p.server, true) &&
                             pump(fds[i + 1].revents, p.server, p.client, false);
                i += 2;
                if (alive) {
                    open.push_back(p);
                } else {
                    ::close(p.client);
                    ::close(p.server);
                }
            }
            pairs_ = open;
            if (incoming) accept();
            if (cutAfter_ >= 0 && sent_ >= cutAfter_ && !cut_) {
                cut_ = true;
                if (how_ == Cut::Drop) dropAll();
            }
        }
    }

    void accept() {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
        if (server < 0 ||
            ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            if (server >= 0) ::close(server);
            return;
        }
        pairs_.push_back({client, server});
    }

    // Moves what one side sent to the other; false when that side closed.
    bool pump(short revents, int from, int to, bool fromClient) {
        if (!(revents & (POLLIN | POLLHUP | POLLERR))) return true;
        char buffer[16384];
        const ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0) return false;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer + done, static_cast<std::size_t>(n - done));
            if (w <= 0) return false;
            done += w;
        }
        if (fromClient) sent_ += n;
        return true;
    }

    void dropAll() {
        for (const Pair& p : pairs_) {
            ::close(p.client);
            ::close(p.server);
        }
        pairs_.clear();
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }

    int serverPort_;
    long cutAfter_;
    Cut how_;
    int listener_ = -1;
    int port_ = 0;
    std::vector<Pair> pairs_;
    std::atomic<long> sent_{0};
    std::atomic<bool> cut_{false}, stop_{false};
    std::thread thread_;
};

// The server stops after a share of what a whole run sends (measured on an identical
// installation first), so the cut falls in different steps: while marking, between batches,
// near the end. The run must fail saying the server was lost, keep everything, and the next
// run must complete with every row once.
TEST(ServerStops, InTheMiddleOfAnExportOrAnImportAndTheNextRunCompletes) {
    const std::optional<TcpServer> server = tcpServer();
    if (!server) GTEST_SKIP() << "no Firebird server on 127.0.0.1 (ZELVO_TEST_FB_* not set)";

    // What one whole export and one whole import send to the server.
    long exportBytes = 0, importBytes = 0;
    {
        Installation measured(kRecords, server);
        {
            Relay relay(portOf(server->host), -1);
            const Ran exported = measured.sync("export", relay.host());
            ASSERT_EQ(exported.exitCode, 0) << exported.output;
            exportBytes = relay.sent();
        }
        Relay relay(portOf(server->host), -1);
        const Ran imported = measured.sync("import", relay.host());
        ASSERT_EQ(imported.exitCode, 0) << imported.output;
        importBytes = relay.sent();
    }

    const struct {
        const char* verb;
        double share;
    } cases[] = {{"export", 0.1}, {"export", 0.5}, {"export", 0.8},
                 {"import", 0.1}, {"import", 0.5}, {"import", 0.8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " stopped after " + std::to_string(c.share));
        Installation installation(kRecords, server);
        const bool importing = std::string(c.verb) == "import";
        if (importing) {
            const Ran exported = installation.sync("export");
            ASSERT_EQ(exported.exitCode, 0) << exported.output;
        }
        const long total = importing ? importBytes : exportBytes;
        Ran stopped;
        {
            Relay relay(portOf(server->host), static_cast<long>(total * c.share));
            stopped = installation.sync(c.verb, relay.host());
            ASSERT_TRUE(relay.cut()) << stopped.output;
        }
        EXPECT_NE(stopped.exitCode, 0) << stopped.output;
        EXPECT_TRUE(mentions(stopped.output, "server") || mentions(stopped.output, "connection"))
            << stopped.output;
        EXPECT_TRUE(mentions(stopped.output, "execute o mesmo comando de novo")) << stopped.output;
        if (!importing) {
            const Ran again = installation.sync("export");
            ASSERT_EQ(again.exitCode, 0) << again.output;
        }
        const Ran again = installation.sync("import");
        ASSERT_EQ(again.exitCode, 0) << again.output;
        installation.expectEveryRowOnce();
    }
}

// The network goes silent in the middle of an export or an import: the run ends within its
// response limit (three seconds here, set in the configuration) with a message that says so,
// and the next run completes with every row once.
TEST(ServerStops, ANetworkThatGoesSilentEndsTheRunWithinTheLimit) {
    const std::optional<TcpServer> server = tcpServer();
    if (!server) GTEST_SKIP() << "no Firebird server on 127.0.0.1 (ZELVO_TEST_FB_* not set)";
    for (const char* verb : {"export", "import"}) {
        SCOPED_TRACE(verb);
        Installation installation(kRecords, server);
        {
            std::string ini = readBytes(installation.ini);
            const std::size_t section = ini.find("[CONEXAO1]");
            ASSERT_NE(section, std::string::npos) << ini;
            const std::size_t lineEnd = ini.find('\n', section);
            ASSERT_NE(lineEnd, std::string::npos) << ini;
            ini.insert(lineEnd + 1, "TEMPOLIMITE1=3\r\n");
            writeBytes(installation.ini, ini);
        }
        const bool importing = std::string(verb) == "import";
        if (importing) {
            ASSERT_EQ(installation.sync("export").exitCode, 0);
        }
        Ran stopped;
        const auto start = std::chrono::steady_clock::now();
        {
            Relay relay(portOf(server->host), 6000, Relay::Cut::Silence);
            stopped = installation.sync(verb, relay.host());
            ASSERT_TRUE(relay.cut()) << stopped.output;
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(30)) << stopped.output;
        EXPECT_NE(stopped.exitCode, 0) << stopped.output;
        EXPECT_TRUE(mentions(stopped.output, "não respondeu em 3 segundos")) << stopped.output;
        if (!importing) {
            ASSERT_EQ(installation.sync("export").exitCode, 0);
        }
        const Ran again = installation.sync("import");
        ASSERT_EQ(again.exitCode, 0) << again.output;
        installation.expectEveryRowOnce();
    }
}

// ---------------------------------------------------------------------------------------------
// The disk refusing a write.

// A small memory-backed disk mounted over a folder, keeping the folder's files, filled until
// only `spare` bytes are free. Needs the right to mount (root in CI).
class FullDisk {
  public:
    FullDisk(const fs::path& folder, std::uintmax_t spare) : folder_(folder) {
        const fs::path saved = folder.string() + ".saved";
        fs::rename(folder, saved);
        fs::create_directory(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8m") != 0) {
            error_ = std::strerror(errno);
            fs::remove(folder);
            fs::rename(saved, folder);
            return;
        }
        mounted_ = true;
        for (const auto& entry : fs::directory_iterator(saved))
            fs::copy(entry.path(), folder / entry.path().filename());
        fs::remove_all(saved);
        struct statvfs info {};
        ::statvfs(folder.c_str(), &info);
        const std::uintmax_t free = std::uintmax_t(info.f_bavail) * info.f_frsize;
        filler_ = folder / "filler.bin";
        writeBytes(filler_, std::string(free > spare ? free - spare : 0, '\0'));
    }
    ~FullDisk() {
        if (!mounted_) return;
        // The files go back to the real disk so the installation's clean-up finds them.
        const fs::path saved = folder_.string() + ".saved";
        std::error_code ignored;
        fs::create_directory(saved, ignored);
        fs::remove(filler_, ignored);
        for (const auto& entry : fs::directory_iterator(folder_, ignored))
            fs::copy(entry.path(), saved / entry.path().filename(), ignored);
        if (::umount(folder_.c_str()) != 0) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    // Gives the disk its room back, as a user would after freeing space.
    void makeRoom() { fs::remove(filler_); }

  private:
    fs::path folder_, filler_;
    bool mounted_ = false;
    std::string error_;
};

// The destination's disk fills up during an import, at different points: before the first
// append, within the first tables, later on.
TEST(DiskRefusesAWrite, AnImportStopsSayingSoAndTheNextRunCompletes) {
    for (const std::uintmax_t spare :
         {std::uintmax_t(0), std::uintmax_t(8192), std::uintmax_t(24576)}) {
        SCOPED_TRACE("free bytes " + std::to_string(spare));
        Installation installation(kRecords);
        const Ran exported = installation.sync("export");
        ASSERT_EQ(exported.exitCode, 0) << exported.output;
        {
            FullDisk disk(installation.destination, spare);
            if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small disk: " << disk.error();
            const Ran full = installation.sync("import");
            EXPECT_NE(full.exitCode, 0) << full.output;
            EXPECT_TRUE(mentions(full.output, "No space left on device")) << full.output;
            EXPECT_TRUE(mentions(full.output, installation.destination.string())) << full.output;
            EXPECT_TRUE(mentions(full.output, "execute o mesmo comando de novo")) << full.output;
            disk.makeRoom();
        }
        // Moved back to the real disk: the rest of the run's files must have survived.
        fs::rename(installation.destination.string() + ".saved", installation.destination);
        const Ran again = installation.sync("import");
        ASSERT_EQ(again.exitCode, 0) << again.output;
        installation.expectEveryRowOnce();
    }
}

// ---------------------------------------------------------------------------------------------
// The accounting program holding a lock.

// A lock another program holds on a table file, as the accounting program takes it: one byte
// of the table's lock scheme, the header's while it appends, a record's while it edits one
// (record 0 stands for the header).
class HeldLock {
  public:
    HeldLock(const fs::path& folder, const std::string& table, std::uint32_t record) {
        xbase::TableOptions options;
        options.mode = xbase::OpenMode::ReadOnly;
        xbase::Table t(folder, table, options);
        t.open();
        const xbase::TableLockMap map{xbase::lockSchemeFor(t.layout()), t.layout().headerLength,
                                      t.layout().recordLength};
        const fs::path file = t.path();
        t.close();
        fd_ = ::open(file.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start =
            static_cast<off_t>(record == 0 ? map.headerOffset() : map.recordOffset(record));
        lock.l_len = 1;
        if (fd_ < 0 || ::fcntl(fd_, F_OFD_SETLK, &lock) != 0)
            throw std::runtime_error("cannot lock " + file.string() + ": " + std::strerror(errno));
    }
    ~HeldLock() { ::close(fd_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

  private:
    int fd_ = -1;
};

TEST(TableLocked, TheRunNamesTheTableAndTheNextRunCompletes) {
    const struct {
        const char* name;
        bool importing;
        const char* table;
        std::uint32_t record;  // 0: the header
    } cases[] = {
        {"a pending customer being edited during the export", false, "CLIENTES", 2},
        {"an accounting entry being edited during the export", false, "CTLANCAM", 3},
        {"customers being appended to during the import", true, "CLIENTES", 0},
        {"payables being appended to during the import", true, "SIPGMOV", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation(kRecords);
        if (c.importing) {
            const Ran exported = installation.sync("export");
            ASSERT_EQ(exported.exitCode, 0) << exported.output;
        }
        const fs::path folder = c.importing ? installation.destination : installation.origin;
        {
            HeldLock lock(folder, c.table, c.record);
            const Ran locked = installation.sync(c.importing ? "import" : "export");
            EXPECT_NE(locked.exitCode, 0) << locked.output;
            EXPECT_TRUE(mentions(locked.output, c.table)) << locked.output;
        }
        if (!c.importing) {
            // A table in use stops the whole upload: nothing reached the server.
            for (const data::ServerTable& table : data::serverTables())
                EXPECT_EQ(installation.serverColumn("select count(*) from " + table.name),
                          std::vector<std::string>{"0"})
                    << table.name;
            const Ran again = installation.sync("export");
            ASSERT_EQ(again.exitCode, 0) << again.output;
        }
        const Ran again = installation.sync("import");
        ASSERT_EQ(again.exitCode, 0) << again.output;
        installation.expectEveryRowOnce();
    }
}

// ---------------------------------------------------------------------------------------------
// A damaged index file.

TEST(CorruptIndex, TheRunRefusesBeforeWritingTheTableAndRunsOnceRepaired) {
    enum class Damage { Truncated, GarbageNode, RootPastTheEnd };
    const struct {
        const char* name;
        bool importing;
        const char* table;
        Damage damage;
        bool rebuild;  // zelvo-xbase reindex can mend it; else the file is restored from a copy
    } cases[] = {
        {"export, customers' index cut short", false, "CLIENTES", Damage::Truncated, false},
        {"export, payables' index with a garbage node", false, "SIPGMOV", Damage::GarbageNode,
         true},
        {"import, customers' index root past the end", true, "CLIENTES", Damage::RootPastTheEnd,
         false},
        {"import, receivables' index with a garbage node", true, "SIRBMOV", Damage::GarbageNode,
         true},
        {"import, suppliers' index cut short", true, "FORNECED", Damage::Truncated, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Installation installation(kRecords);
        if (c.importing) {
            const Ran exported = installation.sync("export");
            ASSERT_EQ(exported.exitCode, 0) << exported.output;
        }
        const fs::path folder = c.importing ? installation.destination : installation.origin;
        const fs::path dbf = folder / (std::string(c.table) + ".dbf");
        // The tables keep their orders in index files of their own names, opened with them.
        const fs::path cdx = folder / (data::findLocalTable(c.table)->indexFiles.at(0) + ".cdx");
        const std::string original = readBytes(cdx);
        std::string bytes = original;
        ASSERT_GE(bytes.size(), 2048u);
        switch (c.damage) {
            case Damage::Truncated:
                bytes.resize(bytes.size() / 2 + 100);
                break;
            case Damage::GarbageNode:
                std::fill(bytes.end() - 512, bytes.end(), '\xA5');
                break;
            case Damage::RootPastTheEnd:
                bytes[0] = bytes[1] = bytes[2] = '\0';
                bytes[3] = '\x10';
                break;
        }
        writeBytes(cdx, bytes);
        const std::string tableBefore = readBytes(dbf);

        const Ran refused = installation.sync(c.importing ? "import" : "export");
        EXPECT_NE(refused.exitCode, 0) << refused.output;
        EXPECT_TRUE(mentions(refused.output, cdx.filename().string())) << refused.output;
        EXPECT_TRUE(mentions(refused.output, "REINDEX")) << refused.output;
        EXPECT_EQ(readBytes(dbf), tableBefore) << "the table was written despite its index";

        // The user's remedy, then a run again: a file whose tag directory survived is rebuilt
        // from the table; one without it comes back from a copy.
        if (c.rebuild) {
            const Ran reindexed = run(
                program("zelvo-xbase") + " reindex " + shellQuoted(dbf) + " " + shellQuoted(cdx),
                installation.root);
            ASSERT_EQ(reindexed.exitCode, 0) << reindexed.output;
        } else {
            writeBytes(cdx, original);
        }
        if (!c.importing) {
            const Ran again = installation.sync("export");
            ASSERT_EQ(again.exitCode, 0) << again.output;
        }
        const Ran again = installation.sync("import");
        ASSERT_EQ(again.exitCode, 0) << again.output;
        installation.expectEveryRowOnce();
    }
}

// ---------------------------------------------------------------------------------------------
// A read-only configuration file.

TEST(ReadOnlyConfiguration, SavingIsRefusedAndTheRunsStillReadIt) {
    Installation installation(kRecords);
    const std::string before = readBytes(installation.ini);
    fs::permissions(installation.ini,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    config::ConfigFile file(installation.ini);
    config::Settings settings = *file.loadSettings();
    settings.connections[0].origin = "9";
    try {
        file.saveSettings(settings);
        ADD_FAILURE() << "a read-only configuration file was replaced";
    } catch (const WriteError& e) {
        EXPECT_TRUE(mentions(e.what(), installation.ini.string())) << e.what();
    }
    EXPECT_EQ(readBytes(installation.ini), before);
    EXPECT_EQ(fs::status(installation.ini).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    for (const char* verb : {"export", "import"}) {
        const Ran ran = installation.sync(verb);
        ASSERT_EQ(ran.exitCode, 0) << verb << ": " << ran.output;
    }
    installation.expectEveryRowOnce();
}

}  // namespace
}  // namespace zelvo::faults
