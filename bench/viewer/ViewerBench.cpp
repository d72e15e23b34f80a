// Showing a long body in the viewer's editor (ShownBody, then laying out and
// painting what is in view), against decoding its bytes to text, the least
// any showing must do: a 1 MB body of one line and a 32 MiB one (the most the
// service takes in one request). The aim: at most ten times the decode.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <cstdio>
#include <string>

#include "../RatioReporter.h"
#include "core/Texts.h"
#include "mail/QtCp932.h"
#include "mail/ShownBody.h"
#include "widgets/JpFonts.h"

namespace {

// One line of `bytes` CP932 bytes, Japanese and Latin mixed, no line break.
const std::string& Body(long long bytes) {
    static std::string oneMb, big;
    std::string& b = bytes > 2 * 1024 * 1024 ? big : oneMb;
    if (b.empty()) {
        const std::string piece = vm::jp("長い本文のテストです abc ");
        while (static_cast<long long>(b.size()) < bytes) b += piece;
    }
    return b;
}

void Decode(benchmark::State& state) {
    const std::string& body = Body(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(vm::FromCp932(body));
}

void Show(benchmark::State& state) {
    const std::string& body = Body(state.range(0));
    QPlainTextEdit editor;  // as MemoHonbun is made
    editor.setFont(vm::MinchoPx(12));
    editor.resize(600, 340);
    editor.show();
    for (auto _ : state) {
        bool cut = false;
        editor.setPlainText(vm::ShownBody(body, cut));
        editor.repaint();
        QCoreApplication::processEvents();
    }
}

constexpr long long kOneMb = 1024 * 1024;
constexpr long long kLargest = 32 * 1024 * 1024;
BENCHMARK(Decode)->Arg(kOneMb)->Arg(kLargest)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(Show)->Arg(kOneMb)->Arg(kLargest)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vm::bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.printRatio("Show / decode, a 1 MB body of one line", "Show/1048576", "Decode/1048576",
                        10, false);
    reporter.printRatio("Show / decode, a 32 MiB body", "Show/33554432", "Decode/33554432", 10,
                        false);
    benchmark::Shutdown();
    return 0;
}
