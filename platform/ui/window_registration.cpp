// A top-level window's entry in the window table. See window_registration.h.
#include "ui/window_registration.h"

#include "windows/window_table.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <optional>

namespace bvs::ui {
namespace {

/// How often a shown window looks for a close request.
constexpr int kCloseRequestPollMs = 250;

/// Lives as a child of its window: follows the window's showing and title, and answers close
/// requests while the window is in the table.
class WindowRegistration : public QObject {
  public:
    WindowRegistration(QWidget& window, std::string className)
        : QObject(&window), window_(window), className_(std::move(className)) {
        window.installEventFilter(this);
        QObject::connect(&window, &QWidget::windowTitleChanged, this, [this](const QString& t) {
            if (id_) windows::retitleWindow(*id_, t.toStdString());
        });
        poll_.setInterval(kCloseRequestPollMs);
        QObject::connect(&poll_, &QTimer::timeout, this, [this] { answerCloseRequest(); });
        follow();
    }
    ~WindowRegistration() override { leave(); }
    WindowRegistration(const WindowRegistration&) = delete;
    WindowRegistration& operator=(const WindowRegistration&) = delete;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A minimised window gets a hide event too but stays visible, and stays in the table.
        if (watched == &window_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            follow();
        return false;
    }

  private:
    void follow() {
        if (window_.isVisible() && !id_) {
            id_ = windows::registerWindow(className_, window_.windowTitle().toStdString());
            poll_.start();
        } else if (!window_.isVisible()) {
            leave();
        }
    }

    void leave() {
        poll_.stop();
        if (id_) windows::unregisterWindow(*id_);
        id_.reset();
    }

    void answerCloseRequest() {
        if (!id_) return;
        std::error_code ec;
        // Removed first, so that a close question waiting for its answer is not asked again.
        if (!std::filesystem::remove(windows::closeRequestFile(*id_), ec)) return;
        window_.close();
    }

    QWidget& window_;
    std::string className_;
    std::optional<std::string> id_; ///< the table entry while the window is shown
    QTimer poll_;                   ///< looks for close requests while the window is shown
};

} // namespace

void RegisterWindow(QWidget& window, const std::string& className) {
    new WindowRegistration(window, className); // owned by the window
}

} // namespace bvs::ui
