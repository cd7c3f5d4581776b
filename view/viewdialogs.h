#pragma once
// The dialogs that the table view opens, behind one interface so that tests can script the
// answers. The view uses the Qt implementation unless another one is injected.
#include <string>

#include "platform/graphics.h"

class QWidget;

class TViewDialogs {
public:
    virtual ~TViewDialogs() = default;

    // Text input with a title, a prompt (lines joined by the platform line break) and a default
    // text. True and the edited text in value when confirmed; false and value unchanged otherwise.
    virtual bool InputQuery(const std::string& title, const std::string& prompt, std::string& value) = 0;
    // A message box with one OK button.
    virtual void ShowMessage(const std::string& text) = 0;
    // File dialogs; an empty title keeps the dialog's own. True and the chosen name when confirmed.
    virtual bool OpenFileName(const std::string& title, std::string& fileName) = 0;
    virtual bool SaveFileName(const std::string& title, std::string& fileName) = 0;
    virtual bool SelectDirectory(const std::string& title, std::string& directory) = 0;
    // Preset with the value given; true and the chosen value when confirmed.
    virtual bool SelectColour(TColor& colour) = 0;
    virtual bool SelectFont(TFont& font) = 0;
};

// The Qt dialogs, modal over the given parent widget.
class TQtViewDialogs : public TViewDialogs {
public:
    explicit TQtViewDialogs(QWidget* parent) : parent_(parent) {}

    bool InputQuery(const std::string& title, const std::string& prompt, std::string& value) override;
    void ShowMessage(const std::string& text) override;
    bool OpenFileName(const std::string& title, std::string& fileName) override;
    bool SaveFileName(const std::string& title, std::string& fileName) override;
    bool SelectDirectory(const std::string& title, std::string& directory) override;
    bool SelectColour(TColor& colour) override;
    bool SelectFont(TFont& font) override;

private:
    QWidget* parent_;
};
