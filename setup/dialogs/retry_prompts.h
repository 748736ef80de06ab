// The web media retry prompts: after a failed extraction (TRetryExtract), after a failed download
// on the URL moniker road (TRetryDownloadEx) and on the HTTP client road (TRetryDownload, with the
// proxy settings to edit). Every text comes from the message table when the prompt is shown.
// The extraction and moniker prompts close with OK by themselves after 60 seconds.
//
// Prompts go the road of message boxes (ui/message_box.h): without a screen, or with an answer
// file, they are answered by a line of words:
//   TRetryExtract     download | extract | cancel
//   TRetryDownloadEx  resume | newcopy | cancel
//   TRetryDownload    yes [SERVER [PORT [USER [PASSWORD]]]] | no
// ("ok" stands for the checked choice). With no line the prompt takes what its timer or its
// default button would: Download, Resume, Yes. A silent run shows no prompt: its caller fails.
#pragma once

#include <string>

#include <QDialog>

class QLineEdit;
class QRadioButton;

namespace kst {

/// How a prompt ended.
struct PromptResult {
    bool ok = false;        ///< OK or Yes
    bool automatic = false; ///< nobody answered: the timer or the default chose
};

/// TRetryExtract: OK with Download (fetch a fresh copy) or Extract (try again), or Cancel.
struct RetryExtractResult : PromptResult {
    bool download = true;
};
RetryExtractResult ShowRetryExtract();

/// TRetryDownloadEx: OK with Resume or NewCopy, or Cancel.
struct RetryDownloadExResult : PromptResult {
    bool resume = true;
};
RetryDownloadExResult ShowRetryDownloadEx();

/// The proxy settings that TRetryDownload edits.
struct ProxyEdits {
    std::string server, port, user, password;
};
/// TRetryDownload: Yes with the edited proxy settings, or No.
struct RetryDownloadResult : PromptResult {
    ProxyEdits proxy;
};
RetryDownloadResult ShowRetryDownload(const ProxyEdits& current);

/// The form of TRetryExtract.
class TRetryExtract : public QDialog {
  public:
    TRetryExtract();
    QRadioButton* Download; ///< fetch a fresh copy (checked)
    QRadioButton* Extract;  ///< extract the existing data again
};

/// The form of TRetryDownloadEx.
class TRetryDownloadEx : public QDialog {
  public:
    TRetryDownloadEx();
    QRadioButton* Resume;  ///< resume the broken download (checked)
    QRadioButton* NewCopy; ///< download a new copy
};

/// The form of TRetryDownload.
class TRetryDownload : public QDialog {
  public:
    explicit TRetryDownload(const ProxyEdits& current);
    QLineEdit* Server;
    QLineEdit* Port;
    QLineEdit* User;
    QLineEdit* Password; ///< the proxy password (hidden as typed)
};

} // namespace kst
