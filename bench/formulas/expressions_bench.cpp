// Formula evaluation: the short texts a table shows after its references are replaced, and
// the longest texts the evaluator accepts, in the shapes that cost it most.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/formulas/expressions.h"
#include "platform/numtext.h"

namespace {

const std::vector<std::string>& TypicalFormulas() {
    static const std::vector<std::string> formulas = {
        "3*2+4",          "sindeg(30)+1",        "(12.5+7.5)*2/4", "(5)*2",
        "(+10)*(+2.5)",   "abs(-5)-3",           "5*(1,3)",        "(19.99)*(3)*(1+0.2)",
        "1/3+1/3",        "log(1000)*cosdeg(60)",
    };
    return formulas;
}

// 10^5 evaluations of short formulas should take well under a second.
void BM_EvaluateTypicalFormula(benchmark::State& state) {
    const auto& formulas = TypicalFormulas();
    size_t k = 0;
    for (auto _ : state) {
        std::string t = formulas[k++ % formulas.size()];
        benchmark::DoNotOptimize(EvaluateExpression(t));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EvaluateTypicalFormula);

std::string Repeat(const std::string& piece, size_t limit) {
    std::string t;
    while (t.size() + piece.size() <= limit) t += piece;
    return t;
}

// The slowest shapes at the length limit: one pass per bracket, one rewrite per operation.
void BM_EvaluateLongestText(benchmark::State& state) {
    const size_t n = MaxExpressionLength;
    std::string text;
    switch (state.range(0)) {
        case 0: text = std::string(n / 2 - 1, '(') + "1" + std::string(n / 2 - 1, ')'); break;
        case 1: text = Repeat("1+", n - 1) + "1"; break;
        case 2: text = Repeat("2*", n - 1) + "1"; break;
        case 3: text = Repeat("(1)", n); break;
        case 4: text = Repeat("(1+1)", n); break;
        case 5: text = Repeat("1/3+", n - 1) + "1"; break;
        case 6: text = Repeat("(1,", n / 8) + "1" + std::string(n / 24, ')'); break;
        case 7: text = Repeat("-(", n / 2) + "1" + std::string(n / 4, ')'); break;
        default: text = Repeat("abs1", n); break;
    }
    std::string result = text;
    state.SetLabel(EvaluateExpression(result) ? result.substr(0, 20) : "fails");
    for (auto _ : state) {
        std::string t = text;
        benchmark::DoNotOptimize(EvaluateExpression(t));
    }
}
BENCHMARK(BM_EvaluateLongestText)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

void BM_FloatToStr(benchmark::State& state) {
    const Extended values[] = {6, 0.5L, 1.0L / 3, 1e-7L, 123456.789L, 2.5e20L};
    size_t k = 0;
    for (auto _ : state) benchmark::DoNotOptimize(FloatToStr(values[k++ % 6]));
}
BENCHMARK(BM_FloatToStr);

void BM_TryStrToFloat(benchmark::State& state) {
    const char* texts[] = {"6", "0.5", "0.333333333333333", "1E-7", "123456.789", "+2.5E20"};
    size_t k = 0;
    Extended v;
    for (auto _ : state) benchmark::DoNotOptimize(TryStrToFloat(texts[k++ % 6], v));
}
BENCHMARK(BM_TryStrToFloat);

}  // namespace

BENCHMARK_MAIN();
