/*
 * Drives libcurl's multi interface from Qt's event loop: libcurl's socket callback creates,
 * switches and drops QSocketNotifiers, its timer callback arms one single-shot QTimer, and both
 * paths end in act(), which calls curl_multi_socket_action and then collects finished transfers.
 * `running_` maps each attached easy handle to its Finished callback, and the once-a-second poke
 * timer runs only while that map has entries. The driver attaches and detaches the handles it is
 * given but never frees them.
 */
#include "protocols/CurlDriver.h"

#include <QSocketNotifier>

#include <vector>

namespace stowline::protocols {

namespace {
// How late a reply time-out may be noticed at most.
constexpr int kPokeMilliseconds = 1000;
} // namespace

CurlDriver::CurlDriver(QObject* parent) : QObject(parent) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlDriver::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlDriver::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    timer_.setSingleShot(true);
    // CURL_SOCKET_TIMEOUT with no events tells libcurl its timer ran out, so it handles whatever
    // time-outs are due.
    connect(&timer_, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
    poke_.setInterval(kPokeMilliseconds);
    connect(&poke_, &QTimer::timeout, this, &CurlDriver::pokeWatchedSockets);
}

CurlDriver::~CurlDriver() {
    // Handles are detached before the multi handle is cleaned up; their Finished callbacks are
    // dropped without being called.
    for (auto& [easy, finished] : running_)
        curl_multi_remove_handle(multi_, easy);
    running_.clear();
    curl_multi_cleanup(multi_);
    for (auto& [socket, watch] : watches_) {
        delete watch.read;
        delete watch.write;
    }
    curl_global_cleanup();
}

void CurlDriver::start(CURL* easy, Finished finished) {
    running_[easy] = std::move(finished);
    curl_multi_add_handle(multi_, easy);
    // The first transfer starts the poke timer; cancel and collectFinished stop it once no
    // transfer is left.
    if (!poke_.isActive())
        poke_.start();
}

void CurlDriver::cancel(CURL* easy) {
    // Only a handle this driver holds is detached; cancelling an unknown or already finished
    // handle changes nothing.
    if (running_.erase(easy) != 0)
        curl_multi_remove_handle(multi_, easy);
    stopPokesWhenIdle();
}

void CurlDriver::pokeWatchedSockets() {
    // The sockets are copied first because act() can make libcurl call onSocket, which adds or
    // erases entries of `watches_` during the loop.
    std::vector<curl_socket_t> sockets;
    sockets.reserve(watches_.size());
    for (const auto& [socket, watch] : watches_)
        sockets.push_back(socket);
    // No events: libcurl runs the transfers of the socket, looks at the socket itself and
    // checks their time-outs. A socket given up meanwhile is ignored.
    for (curl_socket_t socket : sockets)
        if (watches_.contains(socket))
            act(socket, 0);
}

void CurlDriver::stopPokesWhenIdle() {
    if (running_.empty())
        poke_.stop();
}

int CurlDriver::onSocket(CURL*, curl_socket_t socket, int what, void* driver, void*) {
    auto* self = static_cast<CurlDriver*>(driver);
    if (what == CURL_POLL_REMOVE)
        self->unwatch(socket);
    else
        self->watch(socket, what);
    return 0;
}

int CurlDriver::onTimer(CURLM*, long timeoutMs, void* driver) {
    auto* self = static_cast<CurlDriver*>(driver);
    // libcurl passes -1 to remove its timer; 0 fires on the next event-loop turn.
    if (timeoutMs < 0)
        self->timer_.stop();
    else
        self->timer_.start(static_cast<int>(timeoutMs));
    return 0;
}

void CurlDriver::watch(curl_socket_t socket, int what) {
    Watch& watch = watches_[socket];
    const auto ensure = [this, socket](QSocketNotifier*& notifier, QSocketNotifier::Type type,
                                       int events) {
        // A notifier is made once per socket and direction and afterwards only enabled or
        // disabled; its lambda carries the event bit that act() passes on to libcurl.
        if (!notifier) {
            notifier = new QSocketNotifier(socket, type, this);
            connect(notifier, &QSocketNotifier::activated, this,
                    [this, socket, events] { act(socket, events); });
        }
    };
    // CURL_POLL_INOUT wants both directions; CURL_POLL_IN alone disables an existing write
    // notifier, and CURL_POLL_OUT alone a read notifier.
    const bool wantRead = what == CURL_POLL_IN || what == CURL_POLL_INOUT;
    const bool wantWrite = what == CURL_POLL_OUT || what == CURL_POLL_INOUT;
    if (wantRead)
        ensure(watch.read, QSocketNotifier::Read, CURL_CSELECT_IN);
    if (wantWrite)
        ensure(watch.write, QSocketNotifier::Write, CURL_CSELECT_OUT);
    if (watch.read)
        watch.read->setEnabled(wantRead);
    if (watch.write)
        watch.write->setEnabled(wantWrite);
}

void CurlDriver::unwatch(curl_socket_t socket) {
    const auto found = watches_.find(socket);
    // A removal for a socket that was never watched is ignored.
    if (found == watches_.end())
        return;
    // The notifier may be the one whose signal is being delivered right now.
    for (QSocketNotifier* notifier : {found->second.read, found->second.write}) {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    }
    watches_.erase(found);
}

void CurlDriver::act(curl_socket_t socket, int events) {
    int stillRunning = 0;
    curl_multi_socket_action(multi_, socket, events, &stillRunning);
    collectFinished();
}

void CurlDriver::collectFinished() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        // Only CURLMSG_DONE ends a transfer; a done handle no longer in `running_`, because it was
        // cancelled, is skipped.
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        const auto found = running_.find(easy);
        if (found == running_.end())
            continue;
        // The callback is moved out and its entry erased before the call, so isRunning is already
        // false inside it; the handle is detached only afterwards, keeping curl_easy_getinfo
        // usable in the callback.
        Finished finished = std::move(found->second);
        running_.erase(found);
        finished(result);
        curl_multi_remove_handle(multi_, easy);
    }
    stopPokesWhenIdle();
}

} // namespace stowline::protocols
