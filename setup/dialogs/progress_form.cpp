// The start-up progress form (see progress_form.h).
#include "dialogs/progress_form.h"

#include "text/messages.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>

namespace kst {

// The window has a title bar without the usual close and system buttons: CustomizeWindowHint
// switches off the default decorations and only WindowTitleHint is asked back. The form keeps a
// fixed 369 by 89 size.
TSetupInit::TSetupInit()
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setFixedSize(369, 89);
    QFont font("Tahoma");
    font.setPointSize(8);
    setFont(font);
    Label1 = new QLabel(this);
    Label1->setGeometry(56, 16, 297, 33);
    Label1->setWordWrap(true);
    const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    // Image2 carries the same standard information icon at the same place as Image1, and it is
    // hidden here, so Image1 is the one seen.
    Image1 = new QLabel(this);
    Image1->setGeometry(16, 16, 32, 32);
    Image1->setPixmap(icon.pixmap(32, 32));
    Image2 = new QLabel(this);
    Image2->setGeometry(16, 16, 32, 32);
    Image2->setPixmap(icon.pixmap(32, 32));
    Image2->hide(); // the icon of systems older than XP
    ProgressBar = new QProgressBar(this);
    ProgressBar->setGeometry(16, 56, 337, 17);
    ProgressBar->setTextVisible(false);
}

void TSetupInit::showEvent(QShowEvent* event) {
    // The title and the text are read from the message table each time the form is shown, not at
    // construction.
    setWindowTitle(QString::fromStdString(StubMessage(66)));
    Label1->setText(QString::fromStdString(StubMessage(67)));
    QWidget::showEvent(event);
}

} // namespace kst
