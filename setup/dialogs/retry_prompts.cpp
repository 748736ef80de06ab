// The web media retry prompts (see retry_prompts.h).
#include "dialogs/retry_prompts.h"

#include "dialogs/dialog_runtime.h"
#include "text/messages.h"
#include "text/text_helpers.h"

#include "ui/message_box.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <sstream>
#include <vector>

namespace kst {
namespace {

// Reads one entry of the message table as a QString.
QString msg(int entry) {
    return QString::fromStdString(StubMessage(entry));
}

QLabel* wrapped(int entry, QWidget* parent) {
    auto* label = new QLabel(msg(entry), parent);
    label->setWordWrap(true);
    return label;
}

// OK and Cancel (or Yes and No) with the message table's captions; the first is the default.
QDialogButtonBox* buttons(QDialog* d, int accept, int reject) {
    auto* box = new QDialogButtonBox(d);
    QPushButton* ok = box->addButton(msg(accept), QDialogButtonBox::AcceptRole);
    box->addButton(msg(reject), QDialogButtonBox::RejectRole);
    // OK (or Yes) is the default button, so Enter accepts the prompt.
    ok->setDefault(true);
    QObject::connect(box, &QDialogButtonBox::accepted, d, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, d, &QDialog::reject);
    return box;
}

// The owner: the dialog shown last, when there is one.
QWidget* ownerWindow() {
    // ActiveDialogWindow holds a native window id, with 0 for none. QWidget::find gives null when
    // no widget of this application has that id, and then the prompt is not centred.
    return ActiveDialogWindow ? QWidget::find(static_cast<WId>(ActiveDialogWindow)) : nullptr;
}

// Shows a prompt on screen, centred on its owner; with `autoOk`, a 60-second timer started when
// shown closes it with OK after `beforeOk`. Sets `automatic` when the timer closed it.
bool runOnScreen(QDialog& d, bool autoOk, bool& automatic,
                 const std::function<void()>& beforeOk = {}) {
    // adjustSize runs before the move, so rect() has the final size and the centring is exact.
    if (QWidget* owner = ownerWindow()) {
        d.setParent(owner, d.windowFlags() | Qt::Dialog);
        d.adjustSize();
        d.move(owner->geometry().center() - d.rect().center());
    }
    // The timer lives on the stack for the length of exec. Without autoOk it is never started, so
    // only the user closes the prompt. beforeOk runs before accept, so anything it sets is what
    // the caller reads afterwards.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(60000);
    QObject::connect(&timer, &QTimer::timeout, &d, [&] {
        automatic = true;
        if (beforeOk) beforeOk();
        d.accept();
    });
    if (autoOk) timer.start();
    const int result = d.exec();
    timer.stop();
    return result == QDialog::Accepted;
}

// The line is split on whitespace and only the first word is lowercased, so "Cancel" matches while
// proxy values keep their case. For example, "Yes Host 8080" gives yes, Host, 8080.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;)
        w.push_back(word);
    if (!w.empty()) w[0] = lowerCase(w[0]);
    return w;
}

} // namespace

TRetryExtract::TRetryExtract() {
    setWindowTitle(msg(76));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrapped(77, this));
    Download = new QRadioButton(msg(78), this);
    Download->setObjectName("Download");
    Download->setChecked(true);
    Extract = new QRadioButton(msg(79), this);
    Extract->setObjectName("Extract");
    layout->addWidget(Download);
    layout->addWidget(Extract);
    layout->addWidget(wrapped(80, this));
    layout->addWidget(buttons(this, 81, 82));
}

TRetryDownloadEx::TRetryDownloadEx() {
    setWindowTitle(msg(68));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrapped(85, this));
    layout->addWidget(wrapped(86, this));
    Resume = new QRadioButton(msg(87), this);
    Resume->setObjectName("Resume");
    Resume->setChecked(true);
    NewCopy = new QRadioButton(msg(88), this);
    NewCopy->setObjectName("NewCopy");
    layout->addWidget(Resume);
    layout->addWidget(NewCopy);
    layout->addWidget(wrapped(89, this));
    layout->addWidget(buttons(this, 81, 82));
}

TRetryDownload::TRetryDownload(const ProxyEdits& current) {
    setWindowTitle(msg(68));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(wrapped(69, this));
    auto* group = new QGroupBox(msg(70), this);
    auto* form = new QFormLayout(group);
    // Each edit starts with the current value and goes in as a labelled row of the proxy group.
    auto edit = [&](const char* name, const std::string& value, int label) {
        auto* e = new QLineEdit(QString::fromStdString(value), group);
        e->setObjectName(name);
        form->addRow(msg(label), e);
        return e;
    };
    Server = edit("Server", current.server, 71);
    Port = edit("Port", current.port, 72);
    User = edit("User", current.user, 83);
    Password = edit("Password", current.password, 84);
    Password->setEchoMode(QLineEdit::Password);
    layout->addWidget(group);
    layout->addWidget(wrapped(73, this));
    layout->addWidget(buttons(this, 74, 75));
}

// With no answer line the result is automatic, OK and Download. "cancel" refuses, "extract" picks
// Extract, and any other first word, "ok" among them, keeps OK with Download.
RetryExtractResult ShowRetryExtract() {
    RetryExtractResult r;
    if (bvs::ui::PromptsAnsweredWithoutScreen()) {
        const auto line = bvs::ui::AnswerPromptWithoutScreen(StubMessage(76), StubMessage(77));
        const auto w = words(line.value_or(""));
        r.automatic = !line;
        r.ok = w.empty() || w[0] != "cancel";
        r.download = w.empty() || w[0] != "extract";
        return r;
    }
    TRetryExtract form;
    // On a timed close Download is checked again, so the timer always chooses Download even when
    // the user had picked Extract.
    r.ok = runOnScreen(form, true, r.automatic, [&] { form.Download->setChecked(true); });
    r.download = form.Download->isChecked();
    return r;
}

// As with the extraction prompt: "cancel" refuses, "newcopy" picks NewCopy, and every other line,
// an empty one included, resumes.
RetryDownloadExResult ShowRetryDownloadEx() {
    RetryDownloadExResult r;
    if (bvs::ui::PromptsAnsweredWithoutScreen()) {
        const auto line = bvs::ui::AnswerPromptWithoutScreen(StubMessage(68), StubMessage(85));
        const auto w = words(line.value_or(""));
        r.automatic = !line;
        r.ok = w.empty() || w[0] != "cancel";
        r.resume = w.empty() || w[0] != "newcopy";
        return r;
    }
    TRetryDownloadEx form;
    // No beforeOk here, so a timed close keeps whichever choice is checked at that moment.
    r.ok = runOnScreen(form, true, r.automatic);
    r.resume = form.Resume->isChecked();
    return r;
}

RetryDownloadResult ShowRetryDownload(const ProxyEdits& current) {
    RetryDownloadResult r;
    r.proxy = current;
    if (bvs::ui::PromptsAnsweredWithoutScreen()) {
        const auto line = bvs::ui::AnswerPromptWithoutScreen(StubMessage(68), StubMessage(69));
        const auto w = words(line.value_or(""));
        r.automatic = !line;
        // Only "no" refuses. Words two to five replace server, port, user and password in that
        // order, and missing ones keep the current values: "yes host 3128" changes only the server
        // and the port.
        r.ok = w.empty() || w[0] != "no";
        std::string* edits[] = {&r.proxy.server, &r.proxy.port, &r.proxy.user, &r.proxy.password};
        for (size_t i = 1; i < w.size() && i <= 4; ++i)
            *edits[i - 1] = w[i];
        return r;
    }
    TRetryDownload form(current);
    // This prompt has no timer, so it stays until someone answers.
    r.ok = runOnScreen(form, false, r.automatic);
    r.proxy = {form.Server->text().toStdString(), form.Port->text().toStdString(),
               form.User->text().toStdString(), form.Password->text().toStdString()};
    return r;
}

} // namespace kst
