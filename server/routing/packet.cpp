// The packet entry, the form-post dispatch, the login and the status form (see packet.h).
#include "routing/packet.h"

#include "access/login_record.h"
#include "access/rights.h"
#include "html/fragments.h"
#include "html/message_pages.h"
#include "http/form_reader.h"
#include "http/page_client.h"
#include "http/request.h"
#include "http/response.h"
#include "pages/fixed_pages.h"
#include "pages/mass_checkout.h"
#include "routing/login.h"
#include "routing/route_handlers.h"
#include "routing/router.h"
#include "state/activity.h"
#include "state/database.h"
#include "state/globals.h"
#include "state/server_log.h"
#include "text/conversions.h"
#include "text/errors.h"
#include "text/escape.h"
#include "text/page_text.h"

#include "dao/dao.h"
#include "listener/client.h"
#include "listener/worker_pool.h"

#include <asio.hpp>

#include <exception>
#include <limits>

using namespace bvs;

// ---- The status form ---------------------------------------------------------------------------

UserRecord readStatusForm(const Request& request) {
    const std::vector<std::string> v = formValues(request);
    UserRecord record;
    if (v.size() != 6) return record;
    try {
        record.statusCode = CInt(v[1]);
    } catch (const RuntimeError&) {
        record.statusCode = 0; // no status radio value that is a number: out
    }
    try {
        record.userId = CInt(v[2]);
    } catch (const RuntimeError&) {
        // No user has an id that is no number: the status handler answers for user 0.
        record.userId = 0;
    }
    record.returnTime = v[4];
    record.remarks = v[5];
    const std::optional<UserNames> user = userNames(record.userId);
    record.groupId = user ? user->groupId : 0;
    record.timeStamp = serverNow();
    return record;
}

// ---- The packet entry ---------------------------------------------------------------------------

namespace {

// The post keywords in the order they are tested; the first that the posted form carries (a
// field named as the keyword, or the forms' hidden Page field valued so) decides.
constexpr std::string_view kKeywords[] = {
    "BVSuser",      "ALLuser",      "POPuser",          "MINIuser",
    "DateSelect",   "postadduser",  "postpickkilluser", "confirmuserdelete",
    "postedituser", "postaddgroup", "posteditgroup",    "masscheckout",
};

// The log page's bytes behind its head, made piece by piece from a snapshot of the server log:
// pageStart, every line escaped and followed by "<br>", pageEnd, as valid UTF-8.
class LogPageText {
  public:
    /// The next piece of at most about 64 KiB; empty at the end.
    std::string next() {
        switch (stage_) {
        case Stage::Start:
            stage_ = Stage::Lines;
            return validUtf8(pageStart());
        case Stage::Lines: {
            std::string out;
            while (out.size() < 64 * 1024) {
                const auto piece = log_.next();
                if (!piece) {
                    stage_ = Stage::End;
                    break;
                }
                out += validUtf8(escapeHtml(piece->text) + (piece->ended ? "<br>\r\n" : ""));
            }
            if (!out.empty()) return out;
            [[fallthrough]];
        }
        case Stage::End:
            stage_ = Stage::Done;
            return validUtf8(pageEnd());
        case Stage::Done:
            break;
        }
        return {};
    }
    /// Starts again at the beginning.
    void rewind() {
        log_.rewind();
        stage_ = Stage::Start;
    }

  private:
    enum class Stage { Start, Lines, End, Done };
    ServerLogSnapshot log_; ///< the log as it stood when the page was asked for
    Stage stage_ = Stage::Start;
};

// The log page: every line of the server log, escaped, each followed by "<br>". The log may be
// large: its length is counted in a first pass and the page is streamed behind the head, so it
// is never held whole.
void logPage(PageClient& client) {
    auto text = std::make_shared<LogPageText>();
    std::size_t length = 0;
    for (std::string piece = text->next(); !piece.empty(); piece = text->next())
        length += piece.size();
    text->rewind();
    client.Send(writeHttpHead(static_cast<std::int32_t>(length)));
    client.SendStream([text] { return text->next(); });
    client.CloseConnection();
}

// The date-range report post. A date may carry a time after it; one without a time stands for
// its midnight.
void dateRangePost(const Request& request, PageClient& client) {
    const std::string startText = readStartDate(request);
    const std::string endText = readEndDate(request);
    if (!IsDate(startText)) return messagePage("Start date invalid", client);
    if (!IsDate(endText)) return messagePage("End date invalid", client);
    const VbDate start = CDate(startText), end = CDate(endText);
    if (end < start) return messagePage("End date less than start date", client);
    const FormField* report = request.formField("report");
    const std::string code = report ? report->sent.substr(0, 6) : "";
    const RouteHandlers& h = routeHandlers();
    if (code == "dslrua" && h.logByUserRangeReport)
        h.logByUserRangeReport(client, shortDateTime(start), shortDateTime(end));
    else if (code == "dslre2" && h.logByGroupRangeReport)
        h.logByGroupRangeReport(client, shortDateTime(start), shortDateTime(end));
    else
        // The form's first choice, "Reports ....", names no report.
        messagePage("Please choose a report", client);
}

// The user id at the end of a post: the number after the last "|" of the value of its last
// field (a choice sent as "name|id"); 0, which no user has, when there is none.
std::int32_t userIdAtEnd(const Request& request) {
    if (request.form.empty() || !request.form.back().value.ok) return 0;
    const std::string& value = request.form.back().value.text;
    const size_t bar = value.rfind('|');
    if (bar == std::string::npos) return 0;
    try {
        return CInt(std::string_view(value).substr(bar + 1));
    } catch (const RuntimeError&) {
        return 0;
    }
}

// An add-user or edit-user post as a UserRecord; none when the form cannot be read: a field
// is missing (the edit form of a user above the viewer's level offers no level to choose), or
// a group, level or user id is no number. Such a post cannot pass the rights and is refused.
std::optional<UserRecord> readUserPost(const Request& request, bool edit) {
    try {
        return edit ? readEditUserForm(request) : readAddUserForm(request);
    } catch (const RuntimeError&) {
        return std::nullopt;
    }
}

// Runs the handler of the keyword at `order` (1 to 12) under the rights table.
void dispatchPost(int order, const Request& request, PageClient& client) {
    const RouteHandlers& h = routeHandlers();
    if (isForeignRequest(request, client)) return refuse(client);
    if (order <= 4) {
        UserRecord record = readStatusForm(request);
        if (const std::optional<UserNames> user = userNames(record.userId)) {
            record.firstName = user->firstName;
            record.lastName = user->lastName;
            record.groupId = user->groupId;
        }
        if (h.statusPost) h.statusPost(order, record, client);
        return;
    }
    const Viewer viewer = findViewer(client);
    switch (order) {
    case 5:
        if (!levelAllows(Access::Level4, viewer)) return refuse(client);
        return dateRangePost(request, client);
    case 6: {
        const std::optional<UserRecord> record = readUserPost(request, false);
        if (!record || !mayAddUser(viewer, record->securityLevel, record->groupId) ||
            !groupExists(record->groupId))
            return refuse(client);
        if (h.addUser) h.addUser(*record, client);
        return;
    }
    case 7: {
        const std::int32_t user = userIdAtEnd(request);
        if (!mayDeleteUser(viewer, storedUser(user))) return refuse(client);
        if (h.deleteUserPage) h.deleteUserPage(client, user);
        return;
    }
    case 8: {
        const std::int32_t user = userIdAtEnd(request);
        if (!mayDeleteUser(viewer, storedUser(user))) return refuse(client);
        if (h.deleteUser) h.deleteUser(client, user);
        return;
    }
    case 9: {
        const std::optional<UserRecord> record = readUserPost(request, true);
        if (!record ||
            !mayEditUser(viewer, storedUser(record->userId), record->securityLevel,
                         record->groupId) ||
            !groupExists(record->groupId))
            return refuse(client);
        if (h.editUser) h.editUser(*record, client);
        return;
    }
    case 10:
    case 11:
        if (!levelAllows(Access::Level5, viewer)) return refuse(client);
        if (const auto& handler = order == 10 ? h.addGroup : h.editGroup) handler(request, client);
        return;
    case 12:
        if (!levelAllows(Access::Level6, viewer)) return refuse(client);
        checkOutAll(client);
        homePage(client);
        return;
    }
}

} // namespace

std::optional<PasswordLogin> parsepkt(const Request& request, PageClient& client) {
    logClientIp(client.Address());
    if (request.target == "/bvs.log") {
        if (isServerHost(request, client) && findViewer(client).securityLevel == 6)
            logPage(client);
        else
            refuse(client);
        return std::nullopt;
    }
    if (request.hasKeyword("BVSpage")) {
        if (isForeignRequest(request, client)) {
            refuse(client);
            return std::nullopt;
        }
        return login(request, client);
    }
    if (request.method == "GET") {
        routeGet(request, client);
        return std::nullopt;
    }
    for (int i = 0; i < static_cast<int>(std::size(kKeywords)); ++i) {
        if (request.hasKeyword(kKeywords[i])) {
            dispatchPost(i + 1, request, client);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// ---- The listener's events and the request error trap ----------------------------------------

namespace {

/// Promised changes committed and not yet flushed (counted on the event loop only).
int unflushedChanges = 0;

/// Writes the failure of a request to the server log with the request's header lines only.
void logPacketError(const std::exception_ptr& failure, std::string_view loggedHead) {
    long number = 0;
    std::string source, description;
    try {
        std::rethrow_exception(failure);
    } catch (const RuntimeError& e) {
        number = e.number(), source = e.source(), description = e.description();
    } catch (const dao::Error& e) {
        number = e.number(), source = e.source(), description = e.description();
    } catch (const PageError& e) {
        number = e.number(), source = e.source(), description = e.what();
    } catch (const std::exception& e) {
        number = 0, source = "BVSServer", description = e.what();
    }
    description = "Error parsing packet \r\n\r\n" + description;
    writeLog("error #" + std::to_string(number) + "source " + source +
             "description:" + description);
    writeRequestLog(std::string(loggedHead));
}

/// The status that answers a request whose handling failed: 400 when a value of the request
/// could not be read (a number that is none, a field that is missing), else 500.
int failureStatus(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const RuntimeError& e) {
        const long n = e.number();
        if (n == kErrInvalidCall || n == kErrOverflow || n == kErrSubscript ||
            n == kErrTypeMismatch)
            return 400;
    } catch (...) {
    }
    return 500;
}

/// Where a request stands after one step on the server's thread.
struct Step {
    bool durable = false; ///< the step changed more than the activity records
    /// A login whose password is still to be compared: the request is not answered yet.
    std::optional<PasswordLogin> comparison;
};

/// Runs one step of a request under the request error trap as one transaction of the main
/// database, its answer held in `held`; `loggedHead` is what the log shows of the request.
///
/// Every request gets an answer: one that matches no page gets 404 Not Found, and one whose
/// handling fails gets 400 (a value it could not read) or 500, unless its page had gone out
/// whole already. Only a step that leaves a password to compare answers nothing.
template <class Work> Step runStep(HeldAnswer& held, std::string_view loggedHead, Work work) {
    Step step;
    long long changed = 0;
    std::exception_ptr failure;
    try {
        MainTransaction transaction;
        try {
            step.comparison = work();
        } catch (...) {
            failure = std::current_exception();
        }
        transaction.commit();
        changed = transaction.changes();
    } catch (...) {
        // The transaction failed: none of the answer goes out.
        held.discard();
        if (!failure) failure = std::current_exception();
    }
    if (failure) {
        // A login that the failed transaction leaves uncompared no longer counts against its user.
        if (step.comparison) comparisonBack(*step.comparison);
        step.comparison.reset();
        logPacketError(failure, loggedHead);
        if (!held.answered()) {
            held.discard();
            sendStatusPage(held, failureStatus(failure));
        }
        return step;
    }
    if (!step.comparison && !held.answered()) {
        held.discard();
        sendStatusPage(held, 404);
    }
    step.durable = changed > 0;
    return step;
}

/// The first step of a request: it is read, refused with its status when the server cannot
/// read it (http/request.h), else handed to parsepkt.
Step firstStep(HeldAnswer& held, const Request& request) {
    if (const int status = request.refusal) {
        writeLog("Request refused: " + std::to_string(status) + " " +
                 std::string(statusReason(status)));
        writeRequestLog(request.loggedHead);
        sendStatusPage(held, status);
        return Step{};
    }
    return runStep(held, request.loggedHead, [&] { return parsepkt(request, held); });
}

/// The step after a password comparison: its outcome applied. The comparison ends first, so
/// that it stops counting against the user also when the step fails before the outcome is
/// applied (the database busy or unreadable).
Step comparedStep(HeldAnswer& held, std::string_view loggedHead, PasswordLogin login,
                  const PasswordOutcome& outcome) {
    comparisonBack(login);
    return runStep(held, loggedHead, [&] { return finishLogin(std::move(login), outcome, held); });
}

/// The step of a login that found no room among the passwords waiting to be compared: it ends
/// its comparison unmade and answers with the wait page.
Step noRoomStep(HeldAnswer& held, std::string_view loggedHead, const PasswordLogin& login) {
    comparisonBack(login);
    return runStep(held, loggedHead, [&] {
        noRoomToCompare(held);
        return std::optional<PasswordLogin>();
    });
}

/// Answers a request whose changes could not be made safe on the disk.
void refuseUnflushed(PageClient& client) {
    writeLog("error #3043source DAO.Databasedescription:Disk or network error.");
    sendStatusPage(client, 500);
}

/// Hands the answer held to the client, once the changes it promises are on the disk: at once
/// when there are none and none are on their way, else from the event loop when the flusher's
/// thread has made them safe.
void deliver(const std::shared_ptr<listener::Client>& client, std::shared_ptr<HeldAnswer> held,
             bool durable) {
    if (!dbMain || (!durable && unflushedChanges == 0)) {
        ListenerPageClient pageClient(*client);
        held->releaseTo(pageClient);
        return;
    }
    if (durable) ++unflushedChanges;
    // The flusher's thread only hands the answer back to the event loop.
    dbMain->Flush([client, held, durable, executor = client->executor()](bool ok) mutable {
        asio::post(executor, [client = std::move(client), held = std::move(held), durable, ok] {
            if (durable) --unflushedChanges;
            ListenerPageClient pageClient(*client);
            if (ok)
                held->releaseTo(pageClient);
            else
                refuseUnflushed(pageClient);
        });
    });
}

/// One request of the listener on its way: what it must keep between its steps.
struct Pending {
    std::shared_ptr<listener::Client> client; ///< the connection to answer
    std::shared_ptr<HeldAnswer> held;         ///< its answer so far
    std::string loggedHead;                   ///< what the log shows of it
    bool durable = false;                     ///< a step changed more than the activity records
    std::shared_ptr<PendingLogin> mark;       ///< the address's mark while a comparison runs
};

/// Drops a login whose connection was reset before its password's turn came: the comparison ends
/// unmade (nothing of it is applied, nothing answered), the address may log in again, and the
/// connection closes.
void dropUncompared(Pending& request, const PasswordLogin& login) {
    comparisonBack(login);
    request.mark.reset();
    request.client->closeConnection();
}

/// Goes on with a request of the listener after a step: a password to compare goes to the
/// event loop's worker threads (a login from an address its user is known at ahead of the
/// others), and the outcome comes back to the loop as the next step (or, when too many logins
/// from elsewhere wait there already, the login is answered with the wait page at once); any
/// other request is delivered. A login whose connection is reset while it waits for a worker
/// is dropped uncompared.
void proceed(Pending request, Step step) {
    request.durable = request.durable || step.durable;
    if (!step.comparison) {
        request.mark.reset(); // the login's outcome is applied: the address may log in again
        deliver(request.client, std::move(request.held), request.durable);
        return;
    }
    if (!request.mark) request.mark = std::make_shared<PendingLogin>(step.comparison->address);
    auto login = std::make_shared<PasswordLogin>(std::move(*step.comparison));
    auto outcome = std::make_shared<PasswordOutcome>();
    auto waiting = std::make_shared<Pending>(std::move(request));
    const asio::any_io_executor loop = waiting->client->executor();
    listener::WorkerPool& workers = listener::WorkerPool::of(loop);
    // A known address's login waits ahead of the others, in a lane the one-login-per-address
    // rule bounds, in its user's line: the users' lines take turns, so that one account logging
    // in from many of its addresses holds up another user's login by at most one comparison per
    // worker. The others share a bounded lane, first come first served.
    using Lane = listener::WorkerPool::Lane;
    const Lane lane = login->knownAddress ? Lane::Ahead : Lane::Ordinary;
    const listener::WorkerPool::Line line =
        login->knownAddress ? static_cast<listener::WorkerPool::Line>(login->userId) : 0;
    const std::size_t mostWaiting = login->knownAddress ? std::numeric_limits<std::size_t>::max()
                                                        : mostLoginsWaiting(workers.size());
    // The worker reads the login's texts and writes the outcome, nothing else; the request and
    // what it holds of the loop's stay with the handler that runs on the loop.
    const std::optional<listener::WorkerPool::Ticket> ticket =
        workers.submit([compare = passwordCheck(), login,
                        outcome] { *outcome = comparePassword(compare, *login); },
                       [waiting, login, outcome] {
                           waiting->client->onHangUp(nullptr);
                           Step next = comparedStep(*waiting->held, waiting->loggedHead,
                                                    std::move(*login), *outcome);
                           proceed(std::move(*waiting), std::move(next));
                       },
                       loop, mostWaiting, lane, line);
    if (!ticket) {
        Step refused = noRoomStep(*waiting->held, waiting->loggedHead, *login);
        proceed(std::move(*waiting), std::move(refused));
        return;
    }
    // A login still waiting is taken back when its connection is reset, or when its user logs
    // in again from the same known address; one being compared is applied as usual, and so is
    // one whose client only ended its sending side (it may be waiting to read the answer). The
    // handlers hold the request weakly: the job owns it until then.
    std::function<bool()> takeBack = [request = std::weak_ptr<Pending>(waiting), login,
                                       ticket = *ticket, loop] {
        const std::shared_ptr<Pending> pending = request.lock();
        if (!pending || !listener::WorkerPool::of(loop).withdraw(ticket)) return false;
        dropUncompared(*pending, *login);
        return true;
    };
    waiting->mark->waitsAs(login->userId, login->knownAddress, takeBack);
    waiting->client->onHangUp([takeBack] { takeBack(); });
}

} // namespace

void handlePacket(PageClient& client, std::string_view packet) {
    HeldAnswer held(client.Address());
    const Request request = readRequest(packet);
    Step step = firstStep(held, request);
    bool durable = step.durable;
    // Here the password is compared on this thread, between the steps.
    while (step.comparison) {
        const PasswordOutcome outcome = comparePassword(passwordCheck(), *step.comparison);
        step = comparedStep(held, request.loggedHead, std::move(*step.comparison), outcome);
        durable = durable || step.durable;
    }
    if (durable && dbMain) {
        try {
            dbMain->Flush();
        } catch (const dao::Error&) {
            refuseUnflushed(client);
            return;
        }
    }
    held.releaseTo(client);
}

void svr_PacketReceived(const std::shared_ptr<listener::Client>& client,
                        const std::string& packet) {
    auto held = std::make_shared<HeldAnswer>(client->address());
    const Request request = readRequest(packet);
    Step step = firstStep(*held, request);
    proceed(Pending{client, std::move(held), request.loggedHead, false, nullptr}, std::move(step));
}

void svr_ClientSocketError(const std::shared_ptr<listener::Client>& client,
                           const std::error_code& error) {
    writeLog("Socket Error occured ");
}
