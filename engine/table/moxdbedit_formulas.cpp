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


// The lookups of one operation or rendering. The dependency list and the priority values
// follow from the two settings and the table's directory alone (the files they reach do not
// change while one operation runs), so they are kept under those as their key.
struct TMOXDBEDIT::TFormulaLookups {
    bool DependenciesBuilt = false;
    std::string DependenciesText, BaseDirectory;
    TStringList Dependencies;

    bool PrioritiesSplit = false;
    std::string PrioritiesText;
    TStringList Priorities;
    // Per entry of Priorities: its value evaluated on its own, once asked for; empty when it
    // cannot stand in for its text (see StandInFor).
    std::vector<std::optional<std::string>> Evaluated;
    std::vector<char> EvaluatedKnown;

    // What the tables of the list were found to hold: the column of each tag asked for (-1
    // none) and the row count; nothing is kept of the table's own file, which the operation
    // itself may be changing.
    struct TListedTable {
        bool OwnKnown = false, Own = false;
        std::optional<int32_t> Rows;
        std::map<std::string, int32_t> Columns;
    };
    std::vector<TListedTable> Listed;

    const TStringList& DependencyList(TMOXDBEDIT& table) {
        const std::string& text = table.Header.Dependencies;
        const std::string base = table.ItemList->GetFileDirectory();
        if (!DependenciesBuilt || text != DependenciesText || base != BaseDirectory) {
            BuildDependencyList(text, base, Dependencies);
            DependenciesText = text;
            BaseDirectory = base;
            DependenciesBuilt = true;
            Listed.assign(static_cast<size_t>(Dependencies.Count()), TListedTable());
        }
        return Dependencies;
    }

    // The value that the first table of the list with a column tagged name gives for the row:
    // the same row, or the table's last row when it is shorter. None when no table has the tag
    // or the first one that has it has no rows (its row -1 would be the tagged name again).
    std::optional<std::string> ValueFromDependencies(TMOXDBEDIT& table, const std::string& name, int32_t row) {
        const std::vector<std::string>& files = DependencyList(table).Lines();
        for (size_t i = 0; i < files.size(); ++i) {
            const std::string& file = files[i];
            TListedTable& listed = Listed[i];
            // A file that has become unreadable since it was listed counts as no table.
            try {
                if (!listed.OwnKnown) {
                    listed.Own = table.IsOwnDatabaseFile(file);
                    listed.OwnKnown = true;
                }
                int32_t column = -1;
                if (const auto it = listed.Columns.find(name); it != listed.Columns.end() && !listed.Own) {
                    column = it->second;
                } else {
                    column = FindColumnByTagInFile(file, name);
                    if (!listed.Own) listed.Columns.emplace(name, column);
                }
                if (column == -1) continue;
                int32_t rows = 0;
                if (listed.Rows && !listed.Own) {
                    rows = *listed.Rows;
                } else {
                    rows = RowCountOfFile(file);
                    listed.Rows = rows;
                }
                if (rows <= 0) return std::nullopt;
                return CellFromFile(file, std::min(row, rows - 1), column);
            } catch (...) {
            }
        }
        return std::nullopt;
    }

    // The first entry "[" + name + "]=" + value of PRIORITYVALUES: its index and value.
    bool Priority(TMOXDBEDIT& table, const std::string& name, size_t& index, std::string& value) {
        const std::string& text = table.Header.PriorityValues;
        if (!PrioritiesSplit || text != PrioritiesText) {
            SplitByChar(text, Priorities, 0, ';');
            PrioritiesText = text;
            PrioritiesSplit = true;
            Evaluated.assign(static_cast<size_t>(Priorities.Count()), std::nullopt);
            EvaluatedKnown.assign(static_cast<size_t>(Priorities.Count()), 0);
        }
        return ValueOfBracketKey(Priorities, name, value, &index);
    }

    // The value of priority entry index evaluated once for every formula that uses it.
    const std::string* StandIn(size_t index, const std::string& value) {
        if (!EvaluatedKnown[index]) {
            Evaluated[index] = StandInFor(value);
            EvaluatedKnown[index] = 1;
        }
        return Evaluated[index] ? &*Evaluated[index] : nullptr;
    }

    // A value that goes into a formula as "(" + value + ")" is evaluated there as a group of
    // its own when it is one: its brackets balance and it holds no reference, interval or
    // bracket of another kind. Each pass of the evaluator then rewrites only inside that
    // group or around a number, so the group ends as the number it gives on its own: that
    // number can stand in for it. None for any other value, or one that does not evaluate.
    static std::optional<std::string> StandInFor(const std::string& value) {
        std::string group = BracketedValue(value);
        int64_t depth = 0;
        for (const char c : group) {
            if (c == '[' || c == ']' || c == ',') return std::nullopt;
            if (c == '(') ++depth;
            if (c == ')' && --depth < 0) return std::nullopt;
        }
        if (depth != 0 || !EvaluateExpression(group)) return std::nullopt;
        return group;
    }
};

TMOXDBEDIT::TLookupScope::~TLookupScope() {
    if (--table_.LookupDepth > 0 || !table_.Lookups) return;
    delete table_.Lookups;
    table_.Lookups = nullptr;
}

TMOXDBEDIT::TFormulaLookups& TMOXDBEDIT::FormulaLookups() {
    if (!Lookups) Lookups = new TFormulaLookups();
    return *Lookups;
}

// A substituted priority value in a formula text, and the number that can stand in for it.
struct TMOXDBEDIT::TStandIn {
    size_t At = 0, Length = 0;  // of "(" + value + ")" in the text
    const std::string* Number = nullptr;
};

// One evaluation and everything it has looked up. The settings, the columns and the files do
// not change while it runs, so what one reference found serves every later reference to the
// same thing.
struct TMOXDBEDIT::TFormulaEvaluation {
    int32_t Nesting = 0;        // GetInterpretedCell calls now running
    int32_t Substitutions = 0;  // references replaced so far, in every formula
    bool BoundReached = false;  // some reference went beyond a bound: nothing has a value

    std::map<std::pair<int32_t, int32_t>, std::string> ShownCells;  // (row, column)
    std::map<std::pair<int32_t, std::string>, std::optional<std::string>> DependencyValues;

    class TScope;

    // The value of one reference for the row; False when no source has one. A priority value
    // that can be evaluated on its own gives its number in standIn.
    bool ValueOf(TMOXDBEDIT& table, const std::string& name, int32_t row, std::string& value,
                 const std::string** standIn) {
        TFormulaLookups& lookups = table.FormulaLookups();
        size_t entry = 0;
        if (lookups.Priority(table, name, entry, value)) {
            if (standIn) *standIn = lookups.StandIn(entry, value);
            return true;
        }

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
        if (it == DependencyValues.end())
            it = DependencyValues.emplace(std::move(key), lookups.ValueFromDependencies(table, name, row)).first;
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
        TLookupScope lookups(*this);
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
        std::vector<TStandIn> standIns;
        if (!InterpretWithStandIns(text, row, &standIns) || evaluation.BoundReached) return std::string();
        // Priority values evaluated once stand in for their texts; a text with intervals is
        // evaluated as it stands, since their rewriting is bounded by the text's length.
        if (!standIns.empty() && text.find(',') == std::string::npos) {
            std::string shorter;
            size_t from = 0;
            for (const TStandIn& s : standIns) {
                shorter.append(text, from, s.At - from);
                shorter += '(';
                shorter += *s.Number;
                shorter += ')';
                from = s.At + s.Length;
            }
            shorter.append(text, from, std::string::npos);
            text.swap(shorter);
        }
        if (!EvaluateExpression(text)) return std::string();
        return text;
    } catch (...) {
        return std::string();
    }
}

bool TMOXDBEDIT::InterpretText(std::string& text, int32_t row) { return InterpretWithStandIns(text, row, nullptr); }

bool TMOXDBEDIT::InterpretWithStandIns(std::string& text, int32_t row, std::vector<TStandIn>* standIns) {
    try {
        TLookupScope lookups(*this);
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
            const std::string* standIn = nullptr;
            if (!evaluation.ValueOf(*this, name, row, value, standIns ? &standIn : nullptr)) return false;
            // The value replaces "[" + name + "]" as "(" + value + ")". A text that grows
            // beyond what the evaluator takes could never evaluate.
            if (work.size() + value.size() > MaxExpressionLength + name.size()) {
                evaluation.BoundReached = true;
                return false;
            }
            const size_t reference = name.size() + 2;
            const size_t before = work.size();
            const size_t at = SubstituteVariable(name, value, work);
            if (standIns && at != std::string::npos) {
                // Stand-ins after the reference move with it; one inside the reference (a name
                // that took in an earlier value) goes with it.
                const size_t length = work.size() + reference - before;
                std::vector<TStandIn> kept;
                TStandIn added{at, length, standIn};
                bool placed = standIn == nullptr;
                for (TStandIn s : *standIns) {
                    if (s.At >= at && s.At < at + reference) continue;
                    if (s.At >= at + reference) {
                        s.At = s.At + length - reference;
                        if (!placed) {
                            kept.push_back(added);
                            placed = true;
                        }
                    }
                    kept.push_back(s);
                }
                if (!placed) kept.push_back(added);
                standIns->swap(kept);
            }
            name = FirstVariableName(work);
        }
        text = std::move(work);
        return true;
    } catch (...) {
        return false;
    }
}

bool TMOXDBEDIT::DependenciesReachOwnFile() {
    if (Header.Dependencies.empty() || ItemList->GetFileName().empty()) return false;
    TLookupScope lookups(*this);
    for (const std::string& file : FormulaLookups().DependencyList(*this).Lines())
        if (IsOwnDatabaseFile(file)) return true;
    return false;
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
