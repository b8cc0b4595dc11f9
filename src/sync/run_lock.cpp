#include "sync/run_lock.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/error.h"

#ifdef _WIN32
#include <io.h>
#include <sys/locking.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace zelvo::sync {

namespace {

bool tryLock(int fd) {
#ifdef _WIN32
    return ::_locking(fd, _LK_NBLCK, 1) == 0;
#else
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
#endif
}

void closeFile(int fd) {
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);  // releases the lock
#endif
}

}  // namespace

RunLock::RunLock(const std::filesystem::path& folder, const std::string& what,
                 std::chrono::milliseconds wait) {
    const std::filesystem::path path = folder / kRunLockFileName;
#ifdef _WIN32
    fd_ = ::_wopen(path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
#endif
    if (fd_ < 0) {
        throw Error("Não foi possível criar o arquivo " + path.string() + " (" +
                    std::strerror(errno) +
                    "), que impede duas sincronizações da mesma empresa ao mesmo tempo. "
                    "Verifique se a pasta da empresa existe e se este usuário pode gravar nela.");
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!tryLock(fd_)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            closeFile(fd_);
            fd_ = -1;
            throw Error("Outra exportação ou importação da empresa da pasta " + folder.string() +
                        " está em andamento, neste ou em outro computador; a " + what +
                        " não foi feita e nada foi alterado. Aguarde o fim da outra e tente de "
                        "novo.");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

RunLock::~RunLock() {
    if (fd_ >= 0) closeFile(fd_);
}

}  // namespace zelvo::sync
