#include "components/translator.h"

#include <cstdint>
#include <functional>
#include <set>

#include "components/moxcomponents.h"
#include "engine/table/moxdbedit.h"

namespace {

// The distinct byte lengths of the column's non-empty cells, longest first. Upper-casing
// ASCII letters keeps a text's length, so no piece of another length can match a cell.
std::set<size_t, std::greater<size_t>> PhraseLengths(TMOXDBEDIT& dictionary, int32_t column) {
    std::set<size_t, std::greater<size_t>> lengths;
    const int32_t rows = dictionary.GetROWSCOUNT();
    for (int32_t row = 0; row < rows; ++row) {
        const size_t length = dictionary.GetCell(row, column).size();
        if (length > 0) lengths.insert(length);
    }
    return lengths;
}

}  // namespace

TTRANSLATOR::TTRANSLATOR(TComponent* owner) : TComponent(owner), Dictionary(std::make_unique<TMOXDBEDIT>(this)) {}

TTRANSLATOR::~TTRANSLATOR() = default;

std::string TTRANSLATOR::GetDICTIONARYFILE() {
    TLockGuard guard(TranslatorLock);
    return DictionaryFileName;
}

void TTRANSLATOR::SetDICTIONARYFILE(const std::string& fileName) {
    TLockGuard guard(TranslatorLock);
    DictionaryFileName.clear();
    try {
        // Read-only: the dictionary's file is never written, not even on destruction.
        if (Dictionary->OpenFile(fileName, true, true)) DictionaryFileName = fileName;
    } catch (...) {
        // Whatever went wrong, no half-open dictionary stays behind.
        DictionaryFileName.clear();
        Dictionary->NewDatabase("");
    }
}

std::string TTRANSLATOR::Translate(const std::string& text, const std::string& fromLanguage,
                                   const std::string& toLanguage) {
    TLockGuard guard(TranslatorLock);
    if (text.empty()) return text;
    try {
        const int32_t fromColumn = Dictionary->FindColumnByName(fromLanguage, true);
        const int32_t toColumn = Dictionary->FindColumnByName(toLanguage, true);
        if (fromColumn < 0 || toColumn < 0 || fromColumn == toColumn) return text;
        // Each lookup scans every row, so only the lengths that some phrase has are asked for:
        // the same pieces are found as when trying every length.
        const auto lengths = PhraseLengths(*Dictionary, fromColumn);
        std::string result = text;
        size_t position = 0;
        while (position < result.size()) {
            const size_t rest = result.size() - position;
            bool replaced = false;
            for (const size_t length : lengths) {
                if (length > rest) continue;
                const int32_t row = Dictionary->FindRowByValue(result.substr(position, length), fromColumn, true);
                if (row < 0) continue;
                const std::string translation = Dictionary->GetCell(row, toColumn);
                result.replace(position, length, translation);
                // The translation is never scanned again.
                position += translation.size();
                replaced = true;
                break;
            }
            if (!replaced) ++position;
        }
        return result;
    } catch (...) {
        return text;
    }
}

TStringList TTRANSLATOR::GetLanguages() {
    TLockGuard guard(TranslatorLock);
    TStringList languages;
    try {
        for (int32_t column = Dictionary->GetCOLUMNSCOUNT() - 1; column >= 0; --column)
            languages.Add(Dictionary->GetCell(-1, column));
    } catch (...) {
        languages.Clear();
    }
    return languages;
}

namespace translator {
void Register() { moxcomponents::RegisterComponents(moxcomponents::MoxComponentsPage, {"TTRANSLATOR"}); }
}  // namespace translator
