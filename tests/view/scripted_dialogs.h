#pragma once
// Dialogs with scripted answers for the view tests: each call takes the next answer of its
// kind (none left: the dialog is cancelled) and is written to a log.
#include <QGuiApplication>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "view/viewdialogs.h"

class TScriptedDialogs : public TViewDialogs {
public:
    // Answers, in order; std::nullopt cancels that dialog.
    std::deque<std::optional<std::string>> Texts;      // input boxes
    std::deque<std::optional<std::string>> FileNames;  // open and save dialogs
    std::deque<std::optional<std::string>> Directories;
    std::deque<std::optional<TColor>> Colours;
    std::deque<std::optional<TFont>> Fonts;
    // One entry per call, e.g. "InputQuery|title|prompt|default", "ShowMessage|text".
    std::vector<std::string> Log;
    // One entry per call: whether the wait cursor was showing then.
    std::vector<bool> WaitCursorAtDialog;

    bool InputQuery(const std::string& title, const std::string& prompt, std::string& value) override {
        Note();
        Log.push_back("InputQuery|" + title + "|" + prompt + "|" + value);
        return Take(Texts, value);
    }
    void ShowMessage(const std::string& text) override {
        Note();
        Log.push_back("ShowMessage|" + text);
    }
    bool OpenFileName(const std::string& title, std::string& fileName) override {
        Note();
        Log.push_back("OpenFileName|" + title);
        return Take(FileNames, fileName);
    }
    bool SaveFileName(const std::string& title, std::string& fileName) override {
        Note();
        Log.push_back("SaveFileName|" + title);
        return Take(FileNames, fileName);
    }
    bool SelectDirectory(const std::string& title, std::string& directory) override {
        Note();
        Log.push_back("SelectDirectory|" + title);
        return Take(Directories, directory);
    }
    bool SelectColour(TColor& colour) override {
        Note();
        Log.push_back("SelectColour|" + std::to_string(colour));
        return Take(Colours, colour);
    }
    bool SelectFont(TFont& font) override {
        Note();
        Log.push_back("SelectFont|" + font.Name);
        return Take(Fonts, font);
    }

private:
    void Note() { WaitCursorAtDialog.push_back(QGuiApplication::overrideCursor() != nullptr); }
    template <typename T>
    static bool Take(std::deque<std::optional<T>>& answers, T& value) {
        if (answers.empty()) return false;
        std::optional<T> answer = answers.front();
        answers.pop_front();
        if (!answer) return false;
        value = *answer;
        return true;
    }
};
