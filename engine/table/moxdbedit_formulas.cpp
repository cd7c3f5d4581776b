// "Interpret" cells: formulas whose references take their values from PRIORITYVALUES, from
// tagged columns of the same row and from the tables that DEPENDENCIES names.
#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "engine/table/dbfiles.h"
#include "engine/table/dependencies.h"
#include "engine/formulas/expressions.h"
#include "engine/table/moxdbedit.h"
#include "engine/text/stringlists.h"

namespace {

// The value that the first table of the list with a column tagged name gives for the row:
// the same row, or the table's last row when it is shorter. None when no table has the tag
// or the first one that has it has no rows (its row -1 would be the tagged name again).
std::optional<std::string> ValueFromDependencies(const TStringList& files, const std::string& name,
                                                 int32_t row) {
    for (const std::string& file : files.Lines()) {
        // A file that has become unreadable since it was listed counts as no table.
        try {
            const int32_t column = FindColumnByTagInFile(file, name);
            if (column == -1) continue;
            const int32_t rows = RowCountOfFile(file);
            if (rows <= 0) return std::nullopt;
            return CellFromFile(file, std::min(row, rows - 1), column);
        } catch (...) {
        }
    }
    return std::nullopt;
}

}  // namespace

// One evaluation and everything it has looked up. The settings, the columns and the files do
// not change while it runs, so what one reference found serves every later reference to the
// same thing, and the dependency list is built only when a reference first needs it.
struct TMOXDBEDIT::TFormulaEvaluation {
    int32_t Nesting = 0;        // GetInterpretedCell calls now running
    int32_t Substitutions = 0;  // references replaced so far, in every formula
    bool BoundReached = false;  // some reference went beyond a bound: nothing has a value

    bool PrioritiesSplit = false;
    TStringList Priorities;
    bool DependenciesBuilt = false;
    TStringList Dependencies;
    std::map<std::pair<int32_t, int32_t>, std::string> ShownCells;  // (row, column)
    std::map<std::pair<int32_t, std::string>, std::optional<std::string>> DependencyValues;

    class TScope;

    // The value of one reference for the row; False when no source has one.
    bool ValueOf(TMOXDBEDIT& table, const std::string& name, int32_t row, std::string& value) {
        if (!PrioritiesSplit) {
            SplitByChar(table.GetPRIORITYVALUES(), Priorities, 0, ';');
            PrioritiesSplit = true;
        }
        if (ValueOfBracketKey(Priorities, name, value)) return true;

        const int32_t column = table.FindColumnByTag(name);
        if (column != -1) {
            const auto key = std::make_pair(row, column);
            if (auto it = ShownCells.find(key); it != ShownCells.end()) {
                value = it->second;
                return true;
            }
            value = table.GetCell(row, column);
            if (BoundReached) return false;
            ShownCells.emplace(key, value);
            return true;
        }

        auto key = std::make_pair(row, name);
        auto it = DependencyValues.find(key);
        if (it == DependencyValues.end()) {
            if (!DependenciesBuilt) {
                BuildDependencyList(table.GetDEPENDENCIES(), table.ItemList->GetFileDirectory(), Dependencies);
                DependenciesBuilt = true;
            }
            it = DependencyValues.emplace(std::move(key), ValueFromDependencies(Dependencies, name, row)).first;
        }
        if (!it->second) return false;
        value = *it->second;
        return true;
    }
};

// Makes the table's current evaluation, or joins the one that is running.
class TMOXDBEDIT::TFormulaEvaluation::TScope {
public:
    explicit TScope(TMOXDBEDIT& table) : table_(table) {
        if (!table_.FormulaEvaluation) {
            own_.emplace();
            table_.FormulaEvaluation = &*own_;
        }
    }
    ~TScope() {
        if (own_) table_.FormulaEvaluation = nullptr;
    }
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;
    TFormulaEvaluation& operator*() const { return *table_.FormulaEvaluation; }

private:
    TMOXDBEDIT& table_;
    std::optional<TFormulaEvaluation> own_;
};

std::string TMOXDBEDIT::GetInterpretedCell(int32_t row, int32_t column) {
    try {
        if (row < 0 || row >= GetROWSCOUNT() || column < 0 || column >= GetCOLUMNSCOUNT()) return std::string();
        TFormulaEvaluation::TScope scope(*this);
        TFormulaEvaluation& evaluation = *scope;
        if (evaluation.BoundReached) return std::string();
        if (evaluation.Nesting >= MaxFormulaNesting) {
            evaluation.BoundReached = true;
            return std::string();
        }
        ++evaluation.Nesting;
        struct TLeave {
            int32_t& nesting;
            ~TLeave() { --nesting; }
        } leave{evaluation.Nesting};

        std::string text = GetRawCell(row, column);
        if (text.empty()) return std::string();
        // A text whose reference has no value keeps its brackets and so never evaluates.
        if (!InterpretText(text, row) || evaluation.BoundReached) return std::string();
        if (!EvaluateExpression(text)) return std::string();
        return text;
    } catch (...) {
        return std::string();
    }
}

bool TMOXDBEDIT::InterpretText(std::string& text, int32_t row) {
    try {
        TFormulaEvaluation::TScope scope(*this);
        TFormulaEvaluation& evaluation = *scope;
        if (evaluation.BoundReached) return false;
        std::string work = text;
        int32_t substitutions = 0;
        std::string name = FirstVariableName(work);
        while (!name.empty()) {
            if (++substitutions > MaxFormulaSubstitutions ||
                ++evaluation.Substitutions > MaxEvaluationSubstitutions) {
                evaluation.BoundReached = true;
                return false;
            }
            std::string value;
            if (!evaluation.ValueOf(*this, name, row, value)) return false;
            // The value replaces "[" + name + "]" as "(" + value + ")". A text that grows
            // beyond what the evaluator takes could never evaluate.
            if (work.size() + value.size() > MaxExpressionLength + name.size()) {
                evaluation.BoundReached = true;
                return false;
            }
            SubstituteVariable(name, value, work);
            name = FirstVariableName(work);
        }
        text = std::move(work);
        return true;
    } catch (...) {
        return false;
    }
}

int32_t TMOXDBEDIT::FindColumnByTag(const std::string& tag) {
    try {
        const std::string needle = "[" + tag + "]";
        const int32_t columns = GetCOLUMNSCOUNT();
        for (int32_t c = 0; c < columns; ++c) {
            if (GetCell(-1, c).find(needle) != std::string::npos) return c;
        }
    } catch (...) {
    }
    return -1;
}
