// The start-up progress form: a fixed 369 x 89 client area with the message, an icon and the
// progress bar at the places the form's design gives them.
#include "uSetupInit.h"

#include "uStubText.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>

namespace kst {

TSetupInit::TSetupInit(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("SetupInit");
    setFixedSize(369, 89);
    QFont font("Tahoma");
    font.setPointSize(8);
    setFont(font);

    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(56, 16, 297, 33);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    const QIcon icon = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setGeometry(16, 16, 32, 32);
    Image1->setPixmap(icon.pixmap(32, 32));
    Image2 = new QLabel(this);
    Image2->setObjectName("Image2");
    Image2->setGeometry(16, 16, 32, 32);
    Image2->setPixmap(icon.pixmap(32, 32));

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setGeometry(16, 56, 337, 17);
    ProgressBar->setTextVisible(false);
    ProgressBar->setRange(0, 0);

    FormCreate();
}

void TSetupInit::FormCreate() {
    // The second picture belongs to systems older than the ones this engine runs on.
    Image1->setVisible(true);
    Image2->setVisible(false);
}

void TSetupInit::FormShow() {
    setWindowTitle(QString::fromStdString(StubMessage(66)));
    Label1->setText(QString::fromStdString(StubMessage(67)));
}

void TSetupInit::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

} // namespace kst
