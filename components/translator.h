#pragma once
// TTRANSLATOR: translates a text by replacing, from left to right, the longest pieces that its
// dictionary knows. The dictionary is an ordinary table file: its column names are language
// names and each row holds one phrase in every language. The file is opened read-only and
// held in memory; the translator never writes it.
//
// Pieces are runs of bytes with no regard to words; source phrases match whole cells, ASCII
// letters folded; the lowest row wins among equal phrases; an inserted translation is never
// scanned again, and an empty target cell deletes the piece.
//
// Any thread may call any operation: each one holds the translator's lock for its whole run
// (the lock first, the dictionary's item list lock second).
#include <memory>
#include <string>

#include "platform/classes.h"
#include "platform/syncobjs.h"

class TMOXDBEDIT;

class TTRANSLATOR : public TComponent {
public:
    // Starts with the engine's new, empty table as dictionary.
    explicit TTRANSLATOR(TComponent* owner = nullptr);
    ~TTRANSLATOR() override;

    // The name of the dictionary file now open; '' when none is.
    std::string GetDICTIONARYFILE();
    // Opens the file anew (also under the same name), giving up the dictionary before. When
    // it does not open as a table, the dictionary is the empty table and the name reads ''.
    void SetDICTIONARYFILE(const std::string& fileName);

    // The text with its known pieces replaced. Unknown languages, two names of one column,
    // an empty text and any failure give the text unchanged.
    std::string Translate(const std::string& text, const std::string& fromLanguage, const std::string& toLanguage);
    // The column names, last column first; empty without a dictionary.
    TStringList GetLanguages();

private:
    std::unique_ptr<TMOXDBEDIT> Dictionary;
    std::string DictionaryFileName;
    TCriticalSection TranslatorLock;
};

namespace translator {
// Puts TTRANSLATOR on the component set's page.
void Register();
}  // namespace translator
