// The reading of posted forms (see form_reader.h).
#include "http/form_reader.h"

#include "state/server_log.h"
#include "text/conversions.h"
#include "text/request_text.h"

using namespace bvs;

std::vector<std::string> parseRequest(std::string_view request) {
    if (serverSettings.extendedlogging) writeRequestLog(request);
    return parseFormValues(request);
}

UserRecord readUserForm(std::string_view request, bool withUserId) {
    const std::vector<std::string> v = parseRequest(request);
    const size_t last = withUserId ? 16 : 15;
    if (v.size() <= last) raiseError(kErrSubscript, "readUserForm");
    UserRecord r;
    r.login = v[2];
    r.password = v[3];
    r.verifyPassword = v[4];
    r.firstName = v[5];
    r.lastName = v[6];
    r.title = v[7];
    r.phone = v[8];
    r.extension = v[9];
    r.mobile = v[10];
    r.pager = v[11];
    r.fax = v[12];
    r.email = v[13];
    r.groupId = CLng(v[14]);
    r.securityLevel = CLng(v[15]);
    if (withUserId) r.userId = CLng(v[16]);
    return r;
}
