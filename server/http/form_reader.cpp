// The reading of posted forms (see form_reader.h).
#include "http/form_reader.h"

#include "state/server_log.h"
#include "text/conversions.h"

using namespace bvs;

namespace {

// A date value as the form sent it, decoded as a form value; a value whose escapes cannot be
// decoded stays as sent, which no date reading accepts.
std::string dateValue(const FormField& field) {
    return field.value.ok ? field.value.text : field.sent;
}

} // namespace

std::vector<std::string> formValues(const Request& request) {
    if (serverSettings.extendedlogging) writeRequestLog(request.loggedHead);
    // Of the header fields the form's reading recognises, Keep-Alive is converted, and its
    // failure ends the request; the body's length is the listener's to check.
    for (const HeaderField& field : request.headers)
        if (field.name == "Keep-Alive") (void)CInt(field.value.substr(0, field.value.find(' ')));
    std::vector<std::string> values(1);
    values.reserve(request.form.size() + 1);
    for (const FormField& field : request.form)
        values.push_back(field.value.get());
    return values;
}

UserRecord readUserForm(const Request& request, bool withUserId) {
    const std::vector<std::string> v = formValues(request);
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

std::string readStartDate(const Request& request) {
    const std::vector<FormField>& form = request.form;
    auto field = form.begin();
    while (field != form.end() && field->name != "DateSelect" &&
           !(field->name == "Page" && field->sent == "DateSelect"))
        ++field;
    if (field == form.end()) return "";
    do
        ++field;
    while (field != form.end() && !field->hasEquals);
    return field == form.end() ? "" : dateValue(*field);
}

std::string readEndDate(const Request& request) {
    const FormField* field = request.formField("enddate");
    return field ? dateValue(*field) : "";
}
