// The administration program's one window, `AdminFrm`: the Configuration tab with the server's
// settings, the service toggle with its status lamp, Save, and the browser links; the Data
// Utils tab with the database maintenance controls; the File, Help and About menus; the status
// bar; and the one-second timer that shows the service's state.
//
// The handlers keep the names of the form's events and stay thin: the settings' rules live in
// settings/, the service control and its waits in service/, the browser in browser/, the
// program's database connection and the maintenance operations in database/. Every message box goes
// through ui::ShowMessageBox with the title "BVSAdmin". No handler pumps window events except the
// service waits; while an operation or a wait runs, one busy guard keeps Save, the toggle, the File
// menu, the database buttons and closing the window from starting another.
#pragma once

#include "database/compaction_run.h"
#include "database/main_connection.h"
#include "service/service_control.h"
#include "settings/admin_settings.h"

#include <QMainWindow>

#include <filesystem>
#include <string>

class QAction;
class QButtonGroup;
class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTimer;

namespace bvs::admin {

class ClickableLabel;

class AdminFrm : public QMainWindow {
    Q_OBJECT
  public:
    /// Builds the form and runs its start-up (`Form_Load`) for the program in `programFolder`.
    explicit AdminFrm(std::filesystem::path programFolder, QWidget* parent = nullptr);
    ~AdminFrm() override;

    /// True while an operation or a service wait runs.
    bool busy() const { return busy_ > 0; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    class BusyGuard;

    // ---- Settings, start-up and the File menu ----
    void Form_Load();
    /// Fills the settings' controls from the registry. Gives false when the registry cannot be
    /// read: the controls then keep what they showed and saving stays off until a read succeeds.
    bool loadreg();
    /// Writes the settings' controls to the registry, then shows what is stored. Gives false
    /// when a value could not be written (reported) or the settings are not known.
    bool savesettings();
    void Port_Change();
    void sa_Click();
    void ca_Click();
    void ex_Click();
    void About_Click();

    // ---- Service control, status and browser ----
    void Timer1_Timer();
    void Command2_Click();
    void Save_Click();
    void Openinbrowser_Click();
    void Label7_Click();
    void BVSlogo_Click();
    void helpmenu_Click();

    // ---- Database maintenance ----
    void Command4_Click();
    void nukedata();
    void Command6_Click();
    void RepairPrimary_Click();
    void Command3_Click();
    void RecreateAdmin_Click();

    // ---- Helpers ----
    void buildConfigurationTab(QWidget* tab);
    void buildDataUtilsTab(QWidget* tab);
    void buildMenus();
    SettingsView settingsView() const;
    void showSettings(const SettingsView& view);
    void showServiceState(const std::string& state);
    void setLamp(bool running);
    /// Sets what may be used now, from the busy guard and whether the settings are known.
    void updateEnabled();
    /// A message box with the title "BVSAdmin" and an OK button.
    void message(const std::string& text);
    /// Opens a page in the browser and reports a browser that cannot be started.
    void openPage(std::string_view address);
    /// What tells deleting old log rows and archiving them apart.
    struct LogOperation {
        const char* question; ///< the question, before the chosen day
        const char* title;    ///< the question's title
        const char* none;     ///< the message when no row is old
        const char* done;     ///< the progress panel's verb ("Deleted")
        bool archives;        ///< moves the rows into the archive rather than deleting them
    };
    /// Asks, then deletes or archives the log rows up to the chosen day; shows what happened.
    void maintainLog(const LogOperation& op);
    /// Compacts a database with the service stopped around it; shows what happened.
    void compact(CompactionTarget target);
    /// Shows in panel 1 how far a log operation is ("Deleted 500 of 2000 log rows").
    void showLogProgress(const char* done, long rows, long total);

    MainConnection connection_;       ///< the program's connection to bvs2k.mdb (BaseMode)
    ServiceControl ctlService1;       ///< the server's service
    int busy_ = 0;                    ///< depth of the busy guard
    bool settingsUnreadable_ = false; ///< the last loadreg could not read the registry

    // Configuration tab
    QTabWidget* SSTab1 = nullptr;
    QLineEdit* IP = nullptr;
    QLineEdit* Proxy = nullptr;
    QLineEdit* Port = nullptr;
    QLineEdit* RefreshTxt = nullptr;
    QLineEdit* Logo = nullptr;
    QCheckBox* EnableProxy = nullptr;
    QCheckBox* LogUsers = nullptr;
    QCheckBox* LogIP = nullptr;
    QCheckBox* Mil = nullptr;
    QCheckBox* LastFirst = nullptr;
    QCheckBox* ReturnTime = nullptr;
    QCheckBox* extendedlogging = nullptr;
    QComboBox* AnonymousLevel = nullptr;
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QRadioButton* Option3 = nullptr;
    QButtonGroup* classGroup_ = nullptr;
    QPushButton* Save = nullptr;
    QFrame* Shape1 = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* Openinbrowser = nullptr;
    ClickableLabel* BVSlogo = nullptr;
    ClickableLabel* Label7 = nullptr;
    QTimer* Timer1 = nullptr;

    // Data Utils tab: the database maintenance controls
    QCalendarWidget* cal = nullptr;
    QPushButton* Command4 = nullptr;
    QPushButton* Command6 = nullptr;
    QPushButton* RepairPrimary = nullptr;
    QPushButton* Command3 = nullptr;
    QPushButton* RecreateAdmin = nullptr;

    // Menus and status bar
    QMenu* Fi = nullptr;
    QAction* sa = nullptr;
    QAction* ca = nullptr;
    QAction* ex = nullptr;
    QAction* helpmenu = nullptr;
    QAction* About = nullptr;
    QLabel* sb = nullptr; ///< panel 1 of the status bar
};

} // namespace bvs::admin
