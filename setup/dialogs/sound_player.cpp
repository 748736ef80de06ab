// The sound player of the dialogs (see sound_player.h).
#include "dialogs/sound_player.h"

#include "state/setup_log.h"
#include "system/file_system.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

#include <filesystem>

namespace kst {
namespace {

void logNotPlayed(const std::string& hostPath, const std::string& reason) {
    WriteLogLine("      The sound " + toEnginePath(hostPath) + " is not played: " + reason);
}

// The one sound effect, owned by the application, so that it ends before Qt does. A file it
// cannot read or decode turns its status to Error once it tried: that is logged then.
QSoundEffect& effect() {
    static QPointer<QSoundEffect> sound;
    if (!sound) {
        sound = new QSoundEffect(QCoreApplication::instance());
        QObject::connect(sound, &QSoundEffect::statusChanged, sound, [] {
            if (sound->status() == QSoundEffect::Error)
                logNotPlayed(sound->source().toLocalFile().toStdString(),
                             "it is no sound this machine can play");
        });
    }
    return *sound;
}

} // namespace

void PlaySoundFile(const std::string& hostPath) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(hostPath, ec)) {
        logNotPlayed(hostPath, "the file does not exist");
        return;
    }
    if (QMediaDevices::audioOutputs().isEmpty()) {
        logNotPlayed(hostPath, "this machine has no sound device");
        return;
    }
    QSoundEffect& sound = effect();
    const QUrl source = QUrl::fromLocalFile(QString::fromStdString(hostPath));
    sound.stop();
    if (sound.source() == source && sound.status() == QSoundEffect::Error) {
        logNotPlayed(hostPath, "it is no sound this machine can play"); // tried before
        return;
    }
    sound.setSource(source);
    sound.play(); // starts once the file is loaded
}

} // namespace kst
