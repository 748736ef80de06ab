// The service side of the service manager. See services.h.
//
// Control requests arrive on a Unix socket of the program's own event loop, one line each
// ("stop", "pause", "continue"); the answer ("ok" or "error <number> <text>") tells the
// controller whether the request was taken. The event itself runs afterwards as a handler of
// its own on the loop, so it never runs inside another handler. The state moves through the
// pending state while the event runs. After the stop event the loop is told to end; the state
// stays Stop Pending until the process is gone and the kernel has released the lock.
#include "services/services.h"
#include "services/service_files.h"

#include <asio.hpp>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bvs::svc {

using asio::local::stream_protocol;

struct ServiceHost::Impl {
    asio::io_context& loop;
    std::string name;
    Handlers handlers;
    bool acceptsPauseContinue = false;
    int lockFd = -1;                          ///< held for the life of the service
    State state = State::StartPending;        ///< the state last reported
    bool stopRequested = false;               ///< a stop has been queued
    bool stopByControl = false;               ///< the stop came through the control channel
    bool finished = false;                    ///< the stop event has run
    stream_protocol::acceptor acceptor{loop}; ///< the control channel
    asio::signal_set signals{loop};           ///< SIGTERM and SIGINT count as stop requests

    Impl(asio::io_context& l, std::string n) : loop(l), name(std::move(n)) {}

    void report(State s) {
        state = s;
        detail::writeState(name, s);
    }

    void takeLock() {
        // Started by the service manager: the lock it took is inherited under the descriptor
        // named in the environment. It is trusted only when it is this service's lock file and
        // the lock is ours (taking it again on the same open file description succeeds).
        if (const char* env = std::getenv("BVS_SERVICE_LOCK_FD")) {
            int fd = std::atoi(env);
            ::unsetenv("BVS_SERVICE_LOCK_FD");
            struct stat held {};
            struct stat file {};
            if (fd > 2 && ::fstat(fd, &held) == 0 &&
                ::stat(detail::lockPath(name).c_str(), &file) == 0 && held.st_dev == file.st_dev &&
                held.st_ino == file.st_ino && detail::takeLock(fd) &&
                ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0) {
                lockFd = fd;
                return;
            }
        }
        int fd = detail::openLockFile(name);
        if (fd < 0 || !detail::takeLock(fd)) {
            if (fd >= 0) ::close(fd);
            throw ServiceError(1056, "An instance of the service is already running.");
        }
        lockFd = fd;
    }

    void openControl() {
        auto path = detail::controlPath(name).string();
        ::unlink(path.c_str()); // a socket left by an ended instance; the lock says none lives
        stream_protocol::endpoint ep(path);
        acceptor.open(ep.protocol());
        acceptor.bind(ep);
        acceptor.listen();
        doAccept();
    }

    void doAccept() {
        acceptor.async_accept([this](std::error_code ec, stream_protocol::socket socket) {
            if (ec) return;
            auto sock = std::make_shared<stream_protocol::socket>(std::move(socket));
            auto buf = std::make_shared<asio::streambuf>(256);
            asio::async_read_until(
                *sock, *buf, '\n', [this, sock, buf](std::error_code ec, size_t) {
                    if (ec) return;
                    std::istream in(buf.get());
                    std::string word;
                    std::getline(in, word);
                    auto reply = std::make_shared<std::string>(control(word) + "\n");
                    asio::async_write(*sock, asio::buffer(*reply),
                                      [sock, reply](std::error_code, size_t) {});
                });
            if (!finished) doAccept();
        });
    }

    void doSignals() {
        signals.async_wait([this](std::error_code ec, int) {
            if (ec) return;
            requestStop();
            if (!finished) doSignals();
        });
    }

    /// Takes one control word and answers it; the event runs later on the loop.
    std::string control(const std::string& word) {
        if (word == "stop") {
            if (state == State::StartPending || stopRequested)
                return "error 1061 The service cannot accept control messages at this time.";
            stopByControl = true;
            requestStop();
            return "ok";
        }
        if (word == "pause" || word == "continue") {
            if (!acceptsPauseContinue)
                return "error 1052 The requested control is not valid for this service.";
            bool pause = word == "pause";
            if ((pause && state == State::Paused) || (!pause && state == State::Running))
                return "ok";
            if (state != State::Running && state != State::Paused)
                return "error 1061 The service cannot accept control messages at this time.";
            report(pause ? State::PausePending : State::ContinuePending);
            asio::post(loop, [this, pause] {
                bool ok = true;
                auto& handler = pause ? handlers.pause : handlers.resume;
                if (handler) handler(ok);
                // A stop taken meanwhile keeps its Stop Pending until the process has ended.
                if (!stopRequested) report(ok == pause ? State::Paused : State::Running);
            });
            return "ok";
        }
        return "error 1052 The requested control is not valid for this service.";
    }

    void requestStop() {
        if (stopRequested) return;
        stopRequested = true;
        report(State::StopPending);
        asio::post(loop, [this] {
            if (handlers.stop) handlers.stop();
            finish();
        });
    }

    /// Ends the service's part of the loop and tells the loop to end; the process follows.
    void finish() {
        finished = true;
        std::error_code ec;
        acceptor.close(ec);
        signals.cancel(ec);
        ::unlink(detail::controlPath(name).c_str());
        loop.stop();
    }
};

ServiceHost::ServiceHost(asio::io_context& loop, std::string name)
    : impl_(std::make_unique<Impl>(loop, std::move(name))) {
    detail::checkName(impl_->name);
}

ServiceHost::~ServiceHost() {
    std::error_code ec;
    impl_->acceptor.close(ec);
    impl_->signals.cancel(ec);
    if (impl_->lockFd >= 0) {
        if (!impl_->finished) ::unlink(detail::controlPath(impl_->name).c_str());
        ::close(impl_->lockFd);
    }
}

void ServiceHost::setHandlers(Handlers handlers) {
    impl_->handlers = std::move(handlers);
}

void ServiceHost::setAcceptsPauseContinue(bool accepts) {
    impl_->acceptsPauseContinue = accepts;
}

void ServiceHost::startDispatcher() {
    auto& d = *impl_;
    d.takeLock();
    d.report(State::StartPending);
    try {
        d.openControl();
    } catch (const std::system_error& e) {
        throw ServiceError(e.code().value(), "The service's control channel could not be opened: " +
                                                 std::string(e.what()));
    }
    d.signals.add(SIGTERM);
    d.signals.add(SIGINT);
    d.doSignals();
    asio::post(d.loop, [&d] {
        if (d.stopRequested) return;
        bool ok = true;
        if (d.handlers.start) d.handlers.start(ok);
        if (d.stopRequested) return;
        if (ok) {
            d.report(State::Running);
        } else {
            d.stopRequested = true;
            d.finish();
        }
    });
}

bool ServiceHost::stopped() const {
    return impl_->finished;
}

bool ServiceHost::stoppedByControl() const {
    return impl_->stopByControl;
}

} // namespace bvs::svc
