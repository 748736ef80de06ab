// The administration form: its controls, its start-up and its handlers. See admin_form.h.
#include "form/admin_form.h"

#include "browser/browser.h"
#include "dao/dao.h"
#include "database/admin_recovery.h"
#include "database/log_maintenance.h"
#include "form/widgets.h"
#include "settings/registry_values.h"
#include "shipdb/shipdb.h"
#include "ui/message_box.h"
#include "ui/window_registration.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace bvs::admin {
namespace {

constexpr const char* kTitle = "BVSAdmin";
// The two toggle captions have the same length, 36 characters, because the running one is padded
// with leading spaces.
constexpr const char* kRunningCaption = "     Running Click to Stop Webserver";
constexpr const char* kStoppedCaption = "Not Running Click to Start Webserver";

// Passing the size means the view does not have to end in a null character, so a substring view
// converts correctly.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Maps the three Qt check states onto the settings' Checked, Dimmed and Unchecked values; any
// other state reads as Unchecked.
int checkValue(const QCheckBox* box) {
    switch (box->checkState()) {
    case Qt::Checked:
        return Checked;
    case Qt::PartiallyChecked:
        return Dimmed;
    default:
        return Unchecked;
    }
}

// This is the inverse of checkValue. Any value other than Checked or Dimmed clears the box, so an
// unexpected stored number shows as unchecked.
void setCheckValue(QCheckBox* box, int value) {
    box->setCheckState(value == Checked  ? Qt::Checked
                       : value == Dimmed ? Qt::PartiallyChecked
                                         : Qt::Unchecked);
}

// The box has no parent until a layout that is installed on a widget takes it, and that widget
// then owns it.
QCheckBox* checkBox(const char* name, const char* caption, const char* tip) {
    auto* box = new SettingCheckBox(caption);
    box->setObjectName(name);
    box->setToolTip(tip);
    return box;
}

QLineEdit* textBox(const char* name, const char* tip) {
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    // The tip may be null: RefreshTxt passes nullptr and so gets no tooltip.
    if (tip) edit->setToolTip(tip);
    return edit;
}

QPushButton* button(const char* name, const char* caption) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    return b;
}

/// The hourglass pointer for the guard's lifetime; the arrow comes back when it ends.
class WaitCursor {
  public:
    // Qt stacks override cursors, so each guard pushes one and pops one, and nested guards give
    // the right pointer back in order.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

/// A calendar day as the log's cut-off takes it.
std::chrono::year_month_day dayOf(const QDate& date) {
    // QDate months 1 to 12 and days 1 to 31 map directly, so 5 January 2026 becomes
    // 2026y/January/5d.
    return std::chrono::year_month_day{std::chrono::year(date.year()),
                                       std::chrono::month(static_cast<unsigned>(date.month())),
                                       std::chrono::day(static_cast<unsigned>(date.day()))};
}

/// A day in the short date format (US English: 1/5/2026).
std::string shortDate(const QDate& date) {
    return date.toString("M/d/yyyy").toStdString();
}

/// The question before a log operation, which says that the cut-off's own midnight counts.
std::string logQuestion(const char* text, const QDate& date) {
    // With the delete question and 1/5/2026 this gives "This will permanently delete all records
    // prior to 1/5/2026", a blank line, then "Records stamped 1/5/2026 12:00:00 AM (midnight at
    // its start) are included."
    return text + shortDate(date) + "\n\nRecords stamped " + shortDate(date) +
           " 12:00:00 AM (midnight at its start) are included.";
}

// Joins the names with ", " between them: {"IP", "Port"} gives "IP, Port", and an empty list gives
// an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& n : names)
        out += (out.empty() ? "" : ", ") + n;
    return out;
}

} // namespace

/// Marks the form busy for the guard's lifetime: Save, the toggle, the File menu, the database
/// buttons and closing the window are off, so that no click starts a second operation inside
/// a running one (the service waits let window events run).
class AdminFrm::BusyGuard {
  public:
    // A counter rather than a flag, so with nested guards the form stays busy until the outermost
    // one ends.
    explicit BusyGuard(AdminFrm& form) : form_(form) {
        ++form_.busy_;
        form_.updateEnabled();
    }
    // This also runs when an operation throws, so the controls are enabled again on every path
    // out.
    ~BusyGuard() {
        --form_.busy_;
        form_.updateEnabled();
    }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

  private:
    AdminFrm& form_; ///< the form kept busy
};

AdminFrm::AdminFrm(std::filesystem::path programFolder, QWidget* parent)
    : QMainWindow(parent), connection_(std::move(programFolder)) {
    setObjectName("AdminFrm");
    setWindowTitle("BVS Server Admin");
    setWindowIcon(QIcon(":/graphics/gearsh.ico"));

    // setCentralWidget hands the tab widget, and with it both pages, to the main window.
    SSTab1 = new QTabWidget;
    SSTab1->setObjectName("SSTab1");
    auto* configuration = new QWidget;
    auto* dataUtils = new QWidget;
    buildConfigurationTab(configuration);
    buildDataUtilsTab(dataUtils);
    SSTab1->addTab(configuration, "Configuration");
    SSTab1->addTab(dataUtils, "Data Utils");
    setCentralWidget(SSTab1);

    sb = new QLabel;
    sb->setObjectName("sb");
    // A stretch of 1 lets the panel take the status bar's free width.
    statusBar()->addWidget(sb, 1);
    buildMenus();

    // The timer has this window as its parent. It is started only at the end of Form_Load, so the
    // first one-second tick comes after start-up.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &AdminFrm::Timer1_Timer);

    // A setup that updates the program can find the window and ask it to close.
    ui::RegisterWindow(*this, "AdminFrm");
    // Form_Load runs last because loadreg can call updateEnabled, which touches the buttons, the
    // File menu and its actions, so every control must already exist.
    Form_Load();
}

AdminFrm::~AdminFrm() = default;

void AdminFrm::buildConfigurationTab(QWidget* tab) {
    IP = textBox("IP", "The static IP address of this computer");
    Proxy =
        textBox("Proxy", "Static address of the Wan port on your firewall (provided by your ISP)");
    Port = textBox("Port", "Default is Port 80 if not used by another application. ");
    // At most 5 characters by typing; a longer stored text is shown whole, so that the port
    // rule judges it as it stands.
    Port->setValidator(new TypedLengthValidator(5, Port));
    // textChanged also fires on setText, so values that showSettings writes pass through
    // Port_Change as well as typed ones.
    connect(Port, &QLineEdit::textChanged, this, &AdminFrm::Port_Change);
    RefreshTxt = textBox("RefreshTxt", nullptr);

    auto* boxes = new QGridLayout;
    boxes->addWidget(new QLabel("IP Address xxx.xxx.xxx.xxx"), 0, 0);
    boxes->addWidget(IP, 0, 1);
    boxes->addWidget(new QLabel("Proxy Address xxx.xxx.xxx.xxx"), 1, 0);
    boxes->addWidget(Proxy, 1, 1);
    boxes->addWidget(new QLabel("Server port"), 2, 0);
    boxes->addWidget(Port, 2, 1);
    boxes->addWidget(new QLabel("Refresh interval (seconds)"), 3, 0);
    boxes->addWidget(RefreshTxt, 3, 1);

    EnableProxy = checkBox("EnableProxy", "Proxy Server Enabled",
                           "Enable if you are using a firewall device and wish to grant offsite "
                           "access. ");
    LogUsers = checkBox("LogUsers", "User Logging", "Enable user logging");
    LogIP = checkBox("LogIP", "IP Logging",
                     "Enable Logging of IP addresses that communicate with the service");
    Mil = checkBox("Mil", "Military Time", "Use 24 hour time instead of am/pm");
    LastFirst =
        checkBox("LastFirst", "Show Lastname, First", "Checked: Smith, Anna     Clear: Anna Smith");
    // LastFirst starts checked. It stays that way if the registry cannot be read at start-up,
    // because a failed loadreg leaves the controls as they are.
    LastFirst->setChecked(true);
    ReturnTime = checkBox("ReturnTime", "Return Time Required",
                          "Require users to enter the time that they expect to  return  when "
                          "checking out.");
    extendedlogging = checkBox("extendedlogging", "Extended Logging", "Used for diagnostics.");
    auto* checks = new QGridLayout;
    checks->addWidget(EnableProxy, 0, 0);
    checks->addWidget(LogUsers, 1, 0);
    checks->addWidget(LogIP, 2, 0);
    checks->addWidget(Mil, 3, 0);
    checks->addWidget(LastFirst, 0, 1);
    checks->addWidget(ReturnTime, 1, 1);
    checks->addWidget(extendedlogging, 2, 1);

    auto* logoFrame = new QGroupBox("Main Logo");
    auto* logoLabel = new QLabel("Enter the file name of the main logo for display.  This file "
                                 "must be placed in the Graphics directory");
    logoLabel->setWordWrap(true);
    Logo = textBox("Logo", "The logo at the top of the page.");
    auto* logoLayout = new QVBoxLayout(logoFrame);
    logoLayout->addWidget(logoLabel);
    logoLayout->addWidget(Logo);

    AnonymousLevel = new QComboBox;
    AnonymousLevel->setObjectName("AnonymousLevel");
    AnonymousLevel->setToolTip("Set Anonymous user Rights Level");
    for (const auto& item : anonymousLevelItems())
        AnonymousLevel->addItem(qs(item));
    // No level is chosen until the settings fill the box. If none is ever chosen, settingsView
    // reads -1.
    AnonymousLevel->setCurrentIndex(-1);
    auto* level = new QHBoxLayout;
    level->addWidget(new QLabel("Anonymous Rights:"));
    level->addWidget(AnonymousLevel, 1);

    auto* classFrame = new QGroupBox("Class");
    classFrame->setToolTip("Class C for subnet mask 255.255.255.0");
    Option1 = new QRadioButton("A");
    Option2 = new QRadioButton("B");
    Option3 = new QRadioButton("C");
    classGroup_ = new QButtonGroup(this);
    // The ids run 1 to 3, so A is 1, B is 2 and C is 3. checkedId() gives -1 when no option is
    // checked.
    int id = 1;
    for (auto [option, name] : {std::pair{Option1, "Option1"}, std::pair{Option2, "Option2"},
                                std::pair{Option3, "Option3"}}) {
        option->setObjectName(name);
        classGroup_->addButton(option, id++);
    }
    auto* classLayout = new QHBoxLayout(classFrame);
    classLayout->addWidget(Option1);
    classLayout->addWidget(Option2);
    classLayout->addWidget(Option3);

    Save = button("Save", "Save");
    connect(Save, &QPushButton::clicked, this, &AdminFrm::Save_Click);
    // The lamp: a filled frame around the toggle whose colour shows the service's state.
    Shape1 = new QFrame;
    Shape1->setObjectName("Shape1");
    // Without an auto-filled background the palette's Window colour is never painted, and the lamp
    // would show no colour.
    Shape1->setAutoFillBackground(true);
    Command2 = button("Command2", "Status");
    connect(Command2, &QPushButton::clicked, this, &AdminFrm::Command2_Click);
    auto* lampLayout = new QHBoxLayout(Shape1);
    lampLayout->setContentsMargins(6, 6, 6, 6);
    lampLayout->addWidget(Command2);
    // The lamp is red until the first timer tick shows the real state.
    setLamp(false);
    Openinbrowser = button("Openinbrowser", "Open in Browser");
    Openinbrowser->setToolTip("Open Page  in Browser Initial User = admin");
    connect(Openinbrowser, &QPushButton::clicked, this, &AdminFrm::Openinbrowser_Click);

    BVSlogo = new ClickableLabel;
    BVSlogo->setObjectName("BVSlogo");
    BVSlogo->setPixmap(QIcon(":/graphics/gearsh.ico").pixmap(32, 32));
    BVSlogo->setCursor(Qt::PointingHandCursor);
    connect(BVSlogo, &ClickableLabel::clicked, this, &AdminFrm::BVSlogo_Click);
    Label7 = new ClickableLabel("The board's maker");
    Label7->setObjectName("Label7");
    Label7->setCursor(Qt::PointingHandCursor);
    connect(Label7, &ClickableLabel::clicked, this, &AdminFrm::Label7_Click);

    auto* actions = new QHBoxLayout;
    actions->addWidget(Save);
    actions->addWidget(Shape1, 1);
    actions->addWidget(Openinbrowser);
    auto* links = new QHBoxLayout;
    links->addWidget(BVSlogo);
    links->addStretch(1);
    links->addWidget(Label7);

    auto* left = new QVBoxLayout;
    left->addLayout(boxes);
    left->addLayout(checks);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(logoFrame);
    right->addLayout(level);
    right->addWidget(classFrame);
    right->addStretch(1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto* page = new QVBoxLayout(tab);
    page->addLayout(columns, 1);
    page->addLayout(actions);
    page->addLayout(links);
}

void AdminFrm::buildDataUtilsTab(QWidget* tab) {
    auto* frame = new QGroupBox("Oldest date to maintain in active logs");
    cal = new QCalendarWidget;
    cal->setObjectName("cal");
    Command4 = button("Command4", "Delete Log Data");
    Command4->setToolTip("Clears Log Data in primary database prior to a given date");
    connect(Command4, &QPushButton::clicked, this, &AdminFrm::Command4_Click);
    Command6 = button("Command6", "Archive Log Data");
    Command6->setToolTip(
        "Copies Database Records to the archive database before the date provided");
    connect(Command6, &QPushButton::clicked, this, &AdminFrm::Command6_Click);
    auto* frameButtons = new QVBoxLayout;
    frameButtons->addWidget(Command4);
    frameButtons->addWidget(Command6);
    frameButtons->addStretch(1);
    auto* frameLayout = new QHBoxLayout(frame);
    frameLayout->addWidget(cal);
    frameLayout->addLayout(frameButtons);

    RepairPrimary = button("RepairPrimary", "Repair/Compact Primary Database");
    RepairPrimary->setToolTip("Copies Primary database (bvs2k.mdb) to the backup database ( "
                              "bvsbak.mdb ) then cleans up Primary");
    connect(RepairPrimary, &QPushButton::clicked, this, &AdminFrm::RepairPrimary_Click);
    Command3 = button("Command3", "Repair/Compact Archive Database");
    Command3->setToolTip("Copies Archive Database (archive.mdb) to the backup database ( "
                         "arcbak.mdb ) then cleans up Archive");
    connect(Command3, &QPushButton::clicked, this, &AdminFrm::Command3_Click);
    RecreateAdmin = button("RecreateAdmin", "Recover Admin Account");
    RecreateAdmin->setToolTip(
        "Recovers login with admin privledges . (you shouldnt have needed to do this)");
    connect(RecreateAdmin, &QPushButton::clicked, this, &AdminFrm::RecreateAdmin_Click);
    auto* repairs = new QHBoxLayout;
    repairs->addWidget(RepairPrimary);
    repairs->addWidget(Command3);
    repairs->addWidget(RecreateAdmin);

    auto* page = new QVBoxLayout(tab);
    page->addWidget(frame, 1);
    page->addLayout(repairs);
}

void AdminFrm::buildMenus() {
    Fi = menuBar()->addMenu("File");
    Fi->setObjectName("Fi");
    sa = Fi->addAction("&Save", this, &AdminFrm::sa_Click);
    sa->setObjectName("sa");
    ca = Fi->addAction("&Cancel", this, &AdminFrm::ca_Click);
    ca->setObjectName("ca");
    ex = Fi->addAction("E&xit", this, &AdminFrm::ex_Click);
    ex->setObjectName("ex");
    // Help and About act on a click of the menu bar item itself.
    helpmenu = menuBar()->addAction("Help", this, &AdminFrm::helpmenu_Click);
    helpmenu->setObjectName("helpmenu");
    About = menuBar()->addAction("About", this, &AdminFrm::About_Click);
    About->setObjectName("About");
}

// ---- Settings, start-up and the File menu -------------------------------------------------

void AdminFrm::Form_Load() {
    // The settings are loaded first, so the controls show them even when the database cannot be
    // opened. An open failure is only reported, and the timer still starts.
    loadreg();
    // The service name must be set before the timer starts, because every tick asks for the
    // service's state.
    ctlService1.setServiceName(kServiceName);
    try {
        connection_.openMainDatabase();
    } catch (const std::exception& e) {
        message(e.what());
    }
    Timer1->start();
}

bool AdminFrm::loadreg() {
    StoredSettings stored;
    try {
        stored = StoredSettings::read();
    } catch (const RegistryReadError& e) {
        // A message is shown only when reading first fails, so the timer's retry every second does
        // not pile up message boxes.
        if (!settingsUnreadable_) {
            settingsUnreadable_ = true;
            updateEnabled();
            message("The settings cannot be read from the registry: " + std::string(e.what()) +
                    "\n\nSaving is off until they can be read.");
        }
        return false;
    }
    // applyStored is given the controls' present values along with the stored ones, and its result
    // is what the controls show.
    showSettings(applyStored(settingsView(), stored));
    // The first successful read after a failure turns saving back on.
    if (settingsUnreadable_) {
        settingsUnreadable_ = false;
        updateEnabled();
    }
    return true;
}

bool AdminFrm::savesettings() {
    // Settings that could not be read are never written over with what the form shows.
    if (settingsUnreadable_) return false;
    const SettingsView view = settingsView();
    // An invalid refresh interval only produces a warning; the settings are still written.
    if (!refreshIsValid(view.RefreshTxt)) message(std::string(kRefreshMessage));
    std::string failure;
    // writeSettings returns the names of the values it could not write and puts the reason in
    // failure.
    const auto notWritten = writeSettings(settingWrites(view), failure);
    if (!notWritten.empty())
        message("These settings were not saved: " + joined(notWritten) + "\n\n" + failure);
    // Reading the registry back makes the controls show what is actually stored, including the old
    // value of any setting that was not written.
    loadreg();
    return notWritten.empty();
}

void AdminFrm::Port_Change() {
    const std::string text = Port->text().toStdString();
    // Replacing the text only when it differs ends the recursion: setText fires textChanged again,
    // portInRange then returns the same text, and nothing more happens.
    const std::string inRange = portInRange(text);
    if (inRange != text) Port->setText(qs(inRange));
}

void AdminFrm::sa_Click() {
    BusyGuard guard(*this);
    savesettings();
}

void AdminFrm::ca_Click() {
    // Cancel and Exit both just ask the window to close, so closeEvent decides, and it refuses
    // while busy.
    close();
}

void AdminFrm::ex_Click() {
    close();
}

void AdminFrm::About_Click() {
    // BVS_VERSION must be a string literal, because it is joined to the text around it at compile
    // time.
    message("BVSAdmin " BVS_VERSION "\n\nThe administration program of the in/out board's "
            "server: its settings, its service and its databases.");
}

// ---- Service control, status and browser --------------------------------------------------

void AdminFrm::Timer1_Timer() {
    // Settings that could not be read are read again, so that saving comes back on its own.
    if (settingsUnreadable_ && !busy()) loadreg();
    // This refreshes the toggle, the lamp, the browser button and the title every second. It also
    // runs during service waits, because those waits let window events run.
    showServiceState(ctlService1.stateText());
    setWindowTitle(qs("Web Server Status " + ctlService1.stateText()));
}

void AdminFrm::Command2_Click() {
    BusyGuard guard(*this);
    // Any state other than "Stopped" counts as running, so a pending state gets a stop request
    // rather than a start.
    if (ctlService1.stateText() != "Stopped") {
        try {
            ctlService1.stop();
        } catch (const std::exception& e) {
            message("The service " + ctlService1.serviceName() +
                    " could not be stopped: " + e.what());
            return;
        }
        // The browser button goes off at once; the next tick sets it again from the actual state.
        Openinbrowser->setEnabled(false);
        return;
    }
    // The service starts with the settings that the form shows.
    if (!savesettings()) return;
    try {
        ctlService1.start();
    } catch (const std::exception& e) {
        message("The service " + ctlService1.serviceName() + " could not be started: " + e.what());
        return;
    }
    Openinbrowser->setEnabled(true);
}

void AdminFrm::Save_Click() {
    BusyGuard guard(*this);
    if (!savesettings()) return;
    // The restart happens only when the state is exactly "Started". A stopped or pending service
    // keeps its state, and the saved settings wait for its next start.
    if (ctlService1.stateText() != "Started") return;
    const std::string& name = ctlService1.serviceName();
    try {
        ctlService1.stop();
    } catch (const std::exception& e) {
        message("The service " + name + " could not be stopped: " + e.what());
        return;
    }
    const int limit = serviceWaitLimitMs();
    // waitForStop gives the state text after waiting up to limit milliseconds. Anything but
    // "Stopped" stops the restart.
    const std::string state = waitForStop(ctlService1, limit);
    if (state != "Stopped") {
        message("The service " + name + " did not stop within " + waitLimitText(limit) +
                " and was not started again. Its state is: " + state);
        return;
    }
    // startAndWait returns an empty text on success; otherwise it returns the message to show.
    if (auto failure = startAndWait(ctlService1, limit); !failure.empty()) message(failure);
}

void AdminFrm::Openinbrowser_Click() {
    // The address is built from the IP and port as the form shows them now, which may not be what
    // is saved.
    openPage(boardAddress(IP->text().toStdString(), Port->text().toStdString()));
}

void AdminFrm::Label7_Click() {
    openPage(kMakerSite);
}

void AdminFrm::BVSlogo_Click() {
    openPage(kProductSite);
}

void AdminFrm::helpmenu_Click() {
    const int answer = ui::ShowMessageBox(
        {"help and support can be found at " + std::string(kProductHost) + " Open it now?", kTitle,
         ui::MsgIcon::None, ui::MsgButtons::YesNo, this});
    // Only a Yes answer opens the page; No or closing the box does nothing.
    if (answer == ui::IDYES) openPage(kSupportPage);
}

// ---- Database maintenance ----------------------------------------------------------------

void AdminFrm::Command4_Click() {
    nukedata();
}

void AdminFrm::nukedata() {
    // nukedata and Command6_Click differ only in their texts and in archives: false here deletes
    // the rows, while true moves them into the archive.
    maintainLog({"This will permanently delete all records prior to ", "Delete Log Records",
                 "No Records to Delete", "Deleted", false});
}

void AdminFrm::Command6_Click() {
    maintainLog({"This will Archive records prior to ", "Archive Log Records",
                 "No Records to Archive", "Archived", true});
}

void AdminFrm::RepairPrimary_Click() {
    compact(CompactionTarget::Primary);
}

void AdminFrm::Command3_Click() {
    compact(CompactionTarget::Archive);
}

void AdminFrm::RecreateAdmin_Click() {
    BusyGuard guard(*this);
    WaitCursor wait;
    try {
        // The reset password is obtained before the session opens, so if that step throws, no
        // database is opened.
        const std::string reset = shipdb::resetPassword();
        MaintenanceSession session(connection_.programFolder(), shipdb::databasePassword());
        // recoverAdministrator receives the main database and asks its questions through this
        // callback, which returns the button that was pressed.
        recoverAdministrator(session.main(), reset, [this](const std::string& question) {
            return ui::ShowMessageBox(
                {question, kTitle, ui::MsgIcon::Stop, ui::MsgButtons::YesNoCancel, this, 1});
        });
        // The session is closed explicitly, so "Done Processing" appears only after closing
        // succeeds; a throw from close is reported like any other error.
        session.close();
        message("Done Processing");
    } catch (const std::exception& e) {
        message(e.what());
    }
}

// ---- Helpers -------------------------------------------------------------------------------

void AdminFrm::compact(CompactionTarget target) {
    BusyGuard guard(*this);
    WaitCursor wait;
    // runCompaction is given the program's own connection, which compaction closes and reopens,
    // and the service control. Its three callbacks show a message, write "Done" in panel 1 and
    // beep.
    runCompaction(target, connection_, ctlService1,
                  {[this](const std::string& text) { message(text); },
                   [this] { sb->setText("Done"); }, [] { QApplication::beep(); }});
}

void AdminFrm::maintainLog(const LogOperation& op) {
    BusyGuard guard(*this);
    // The day is read once, so the question and the operation use the same date.
    const QDate day = cal->selectedDate();
    // Any answer other than Yes returns before a database is opened or the pointer changes.
    if (ui::ShowMessageBox({logQuestion(op.question, day), op.title, ui::MsgIcon::Stop,
                            ui::MsgButtons::YesNo, this, 1}) != ui::IDYES)
        return;
    WaitCursor wait;
    try {
        MaintenanceSession session(connection_.programFolder(), shipdb::databasePassword());
        // The archive is opened before the count, so if opening it throws, nothing has been
        // counted or moved.
        dao::Database* archive = op.archives ? &session.openArchive() : nullptr;
        // One cut-off string serves both the count and the operation, so both judge the same rows.
        const std::string cutOff = logCutOff(dayOf(day));
        // When no row is old, the "none" message is shown; the session is still closed and "Done
        // Processing" still follows.
        if (countOldLogRows(session.main(), cutOff) == 0) {
            message(op.none);
        } else {
            // The lambda captures op by reference, which is valid because op outlives this call.
            auto progress = [this, &op](long rows, long total) {
                showLogProgress(op.done, rows, total);
            };
            if (archive)
                archiveOldLogRows(session.main(), *archive, cutOff, progress);
            else
                deleteOldLogRows(session.main(), cutOff, progress);
        }
        session.close();
        message("Done Processing");
    } catch (const std::exception& e) {
        message(e.what());
    }
    // The panel is cleared after success, after an error and after "nothing to do". After a No
    // answer the function returned earlier, before anything was written to it.
    sb->clear();
}

void AdminFrm::showLogProgress(const char* done, long rows, long total) {
    // Builds the progress line from the verb and the two counts. For example, "Archived", 500 and
    // 2000 give "Archived 500 of 2000 log rows".
    sb->setText(qs(std::string(done) + " " + std::to_string(rows) + " of " + std::to_string(total) +
                   " log rows"));
    // The operation holds the form's thread: the panel is painted at once.
    sb->repaint();
}

SettingsView AdminFrm::settingsView() const {
    SettingsView v;
    v.IP = IP->text().toStdString();
    v.Proxy = Proxy->text().toStdString();
    v.Port = Port->text().toStdString();
    v.RefreshTxt = RefreshTxt->text().toStdString();
    v.Logo = Logo->text().toStdString();
    v.EnableProxy = checkValue(EnableProxy);
    v.LogUsers = checkValue(LogUsers);
    v.LogIP = checkValue(LogIP);
    v.Mil = checkValue(Mil);
    v.LastFirst = checkValue(LastFirst);
    v.ReturnTime = checkValue(ReturnTime);
    v.extendedlogging = checkValue(extendedlogging);
    v.AnonymousLevel = AnonymousLevel->currentIndex();
    // -1 (no option checked) becomes 0, and a checked C gives 3.
    v.Class = classGroup_->checkedId() > 0 ? classGroup_->checkedId() : 0;
    return v;
}

void AdminFrm::showSettings(const SettingsView& v) {
    IP->setText(qs(v.IP));
    Proxy->setText(qs(v.Proxy));
    Port->setText(qs(v.Port));
    RefreshTxt->setText(qs(v.RefreshTxt));
    Logo->setText(qs(v.Logo));
    setCheckValue(EnableProxy, v.EnableProxy);
    setCheckValue(LogUsers, v.LogUsers);
    setCheckValue(LogIP, v.LogIP);
    setCheckValue(Mil, v.Mil);
    setCheckValue(LastFirst, v.LastFirst);
    setCheckValue(ReturnTime, v.ReturnTime);
    setCheckValue(extendedlogging, v.extendedlogging);
    AnonymousLevel->setCurrentIndex(v.AnonymousLevel);
    // button() gives null for 0 or any unknown id. The current option then stays checked, so this
    // line never clears a selection.
    if (auto* option = classGroup_->button(v.Class)) option->setChecked(true);
}

void AdminFrm::showServiceState(const std::string& state) {
    // Any state other than "Stopped" counts as running, the same rule that Command2_Click uses.
    const bool running = state != "Stopped";
    Command2->setText(running ? kRunningCaption : kStoppedCaption);
    setLamp(running);
    Openinbrowser->setEnabled(running);
}

void AdminFrm::setLamp(bool running) {
    // The palette is copied, changed and set again, because a widget's palette cannot be edited in
    // place.
    QPalette palette = Shape1->palette();
    palette.setColor(QPalette::Window, running ? QColor(0, 255, 0) : QColor(255, 0, 0));
    Shape1->setPalette(palette);
}

void AdminFrm::updateEnabled() {
    const bool idle = !busy();
    const bool known = !settingsUnreadable_;
    // Save, the toggle and the Save menu item need both an idle form and readable settings.
    // Cancel, Exit and the database buttons need only an idle form. The browser button is left to
    // the service state.
    Save->setEnabled(idle && known);
    Command2->setEnabled(idle && known);
    sa->setEnabled(idle && known);
    // Disabling the File menu's own action keeps the whole menu from opening while busy.
    Fi->menuAction()->setEnabled(idle);
    ca->setEnabled(idle);
    ex->setEnabled(idle);
    for (auto* b : {Command4, Command6, RepairPrimary, Command3, RecreateAdmin})
        b->setEnabled(idle);
}

void AdminFrm::message(const std::string& text) {
    ui::ShowMessageBox({text, kTitle, ui::MsgIcon::None, ui::MsgButtons::Ok, this});
}

void AdminFrm::openPage(std::string_view address) {
    // A nonzero result from launchBrowser means the browser did not start. browserProgram names
    // the program in the report.
    if (launchBrowser(address) != 0)
        message("The browser (" + browserProgram() + ") could not be started to open " +
                std::string(address));
}

// The window's close button and the Cancel and Exit menu items all arrive here.
void AdminFrm::closeEvent(QCloseEvent* event) {
    // An operation or a service wait in progress is finished before the program ends.
    if (busy())
        event->ignore();
    else
        event->accept();
}

} // namespace bvs::admin
