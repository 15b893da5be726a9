#pragma once

#include "container/mdlAttachment.h"
#include "host/Folders.h"

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace host {
class Dialogs;
}

// The program's only window: the writer panel (Frame1) builds a video with attached
// subtitles, the reader panel (Frame2) lists, extracts and plays the attachment of a video.
// Every control is a public member under its object name; the handlers call the core and
// hold no file logic of their own. The reader keeps the attachment it shows loaded, with
// a bundle copy of its own, so that windows never see each other's working files.
class Form1 : public QWidget {
    Q_OBJECT

public:
    // Places are the folders the core works in; Ask answers every question to the user.
    Form1(const host::Folders& Places, host::Dialogs& Ask, QWidget* parent = nullptr);
    ~Form1() override;

    // Twips (1/1440 inch) in pixels at this window's logical DPI.
    static int TwipsToPixels(int Twips, int LogicalDpi);

    // The folder that holds the file at Path (made absolute), without a trailing '/' except
    // for the root folder itself, which is "/".
    static std::string FolderOfFile(const std::string& Path);

    QGroupBox* Frame1;
    QLabel* Label2;
    QLineEdit* Text4;
    QPushButton* Command8;
    QListWidget* ListSubtitle;
    QPushButton* Command6;
    QPushButton* Command7;
    QLabel* Label4;
    QLineEdit* Text6;
    QPushButton* Command10;
    QPushButton* Command1;
    QLabel* Label1;
    QGroupBox* Frame2;
    QLabel* Label3;
    QLineEdit* Text5;
    QPushButton* Command9;
    QListWidget* List1;
    QPushButton* Command4;
    QPushButton* Command5;
    QPushButton* Command2;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Feedback;

    void FitFont();
    void Form_Load();

    void Command8_Click();
    void Command10_Click();
    void Command6_Click();
    void Command7_Click();
    void Command1_Click();
    void Command9_Click();
    void Command2_Click();
    void Command4_Click();
    void Command5_Click();

    // Runs a file dialog in the folder of the file chosen last; remembers the choice.
    std::string ChooseFile(bool Save, const char* Filter, const std::string& Title);
    // True when nothing is at Path, or the user agreed to replace what is there.
    bool ConfirmReplace(const std::string& Path);
    void UpdateReaderButtons();

    void SetSource(const std::string& Path);
    void AddSubtitle(const std::string& Path);
    // Loads the attachment of Path into the reader. With QuietWhenNone a video without an
    // attachment just leaves the list empty, without the message.
    void LoadVideo(const std::string& Path, bool QuietWhenNone = false);
    void ShowNames(const std::vector<std::string>& Names);
    std::vector<std::string> ListedNames() const;

    host::Folders places_;
    host::Dialogs& ask_;
    bool running_ = false;        // a mux is under way (its yields run the event loop)
    bool closeRequested_ = false; // the window was closed during a run
    bool centred_ = false;
    bool outputChosen_ = false;   // Text6 came from the save dialog, where replacing was agreed
    std::string lastFolder_;      // where the next file dialog starts
    std::optional<mdlAttachment::LoadedAttachment> loaded_; // what List1 shows
};
